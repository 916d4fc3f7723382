#pragma once

#include <string>
#include <string_view>

namespace vorlane {

// How a name database file's bytes hold its text. Windows tools write a
// byte-order mark before the text (Notepad's UTF-8, PowerShell's UTF-16);
// the text itself is the same lines whichever way it is held.
enum class FileEncoding {
    Plain,         // the bytes are the text (the ANSI code page, or UTF-8 without a mark)
    Utf8WithMark,  // EF BB BF, then the text
    Utf16Le,       // FF FE, then 16-bit units, low byte first
    Utf16Be,       // FE FF, then 16-bit units, high byte first
    // Not readable as lines: a file whose first line reads as 16-bit units
    // of ASCII with NULs between them, but without a mark to say which
    // order; and a mark followed by an odd number of bytes.
    Utf16WithoutMark,
    Utf16OddSize,
};

// The encoding of a file that begins with bytes. UTF-16 without a mark is
// told by its first line that is not empty, with the breaks before it and
// its own (up to 256 units): at least two units, each with a zero high byte
// and a non-zero low byte, in one order. Any other file without a mark is
// Plain, NULs and all.
FileEncoding detectEncoding(std::string_view bytes);

bool isUtf16(FileEncoding encoding);

// The mark a file of that encoding begins with; empty for the others.
std::string_view byteOrderMark(FileEncoding encoding);

// What the line refusing an unreadable file says after "The database PATH "
// or "The file PATH ": "is UTF-16 text without a byte-order mark". Empty for
// a readable encoding.
std::string_view unreadableReason(FileEncoding encoding);

// The UTF-16 units (the bytes after the mark, an even number) as UTF-8. A
// surrogate without its pair becomes the three bytes of its code point, so
// that utf16FromUtf8 gives back the very same units.
std::string utf8FromUtf16(std::string_view units, bool bigEndian);

// Appends text as UTF-16 units to *units. False when text is not UTF-8 (as
// utf8FromUtf16 makes it: surrogates may stand alone); *units then holds
// the units of the text before the fault.
bool utf16FromUtf8(std::string_view text, bool bigEndian, std::string* units);

}  // namespace vorlane
