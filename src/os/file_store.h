#pragma once

// The files of a shared name database, as the file store reaches them.
//
// A change to the file is made under the lock file beside it, on the file as
// it is at that moment, and goes like this:
//
//   std::unique_ptr<HeldLock> lock;
//   files.lockFile(lockPath, wait, &lock);         // 1. hold the lock
//   files.readFileAfter(...) or readWholeFile(...)  // 2. read the file as it is now
//   std::unique_ptr<Replacement> next;
//   files.writeFileBeside(file, text, &next);       // 3. the new text, flushed, beside it
//   next->putInPlace();                             // 4. in the file's place, in one step
//   lock.reset();                                   // 5. let the next writer in
//   next->placedHolds(text);                        // 6. read back what was put in place
//   next->settle();                                 // 7. settle
//
// Steps 6 and 7 need no lock: the Replacement holds the file it put in place,
// so another writer's replace since does not change what step 6 reads. Where
// no new file can be made beside the file (WrittenInPlace), step 3 has
// written the file itself, and there is no Replacement: it is read back with
// fileHolds before step 5, as the next writer may rewrite it.
//
// Words: "beside" is in the same folder, under a name of its own; "settle"
// is to make the replace durable (the folder flushed) and let go of the
// files it held. A lock or Replacement that ends lets go of what it still
// holds: a Replacement never put in place removes its file.
//
// On failure the operations leave the reason in lastErrorCode().

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "os/text_pieces.h"
#include "os/wait_clock.h"

namespace vorlane {

using Dword = std::uint32_t;

// What a path names, for the database's presence test.
enum class EntryKind { Missing, Directory, Present };

enum class ReadResult { Read, CannotOpen, TooLarge };

// The room readWholeFile leaves beyond what it read: a few thousand lines.
inline constexpr std::size_t kReadRoom = std::size_t{64} << 10;

enum class LockResult { Taken, Busy, Failed };

// How writeFileBeside wrote the text: into a new file beside the target, or
// into the target itself.
enum class WriteResult { Written, WrittenInPlace, ReadOnly, CannotCreate, WriteFailed };

// A held lock on a lock file. It is let go when the object ends.
class HeldLock {
public:
    virtual ~HeldLock() = default;
};

// A new file written beside its target, until it has taken the target's
// place and settled.
class Replacement {
public:
    // Removes the new file if it was never put in place, and lets go of the
    // files held.
    virtual ~Replacement() = default;

    // Puts the new file in the target's place in one atomic step: readers see
    // the old file or the new one. It keeps the file now in place open for
    // placedHolds. May be tried again after a failure.
    virtual bool putInPlace() = 0;

    // True when the file putInPlace put in place holds exactly the text of
    // pieces, read a part at a time through the handle it kept.
    virtual bool placedHolds(TextPieces pieces) = 0;

    // Makes the replace reach the disk and lets go of the files held. On a
    // large file this takes a good part of what the write takes, so a
    // writer calls it once it has let the lock go.
    virtual bool settle() = 0;
};

// Its WaitClock bounds the waits for the lock.
class FileStore : public WaitClock {
public:
    // The system's code for why the last failed operation failed.
    virtual Dword lastErrorCode() = 0;

    // Whether path names an entry, and whether that entry is a directory.
    virtual EntryKind findEntry(const std::string& path) = 0;

    // Reads a whole regular file, opened so that others may read it at the
    // same time but not write it. Anything that is not a regular file (a
    // FIFO, a device) cannot be opened; a file over sizeLimit bytes is not
    // read. The string is given kReadRoom bytes of room beyond the file's,
    // so that what readFileAfter adds to it later needs no second copy.
    virtual ReadResult readWholeFile(const std::string& path, std::uint64_t sizeLimit,
                                     std::string* contents) = 0;

    // Reads the regular file at path, of at most sizeLimit bytes, when it
    // begins with the bytes of start: what follows them is appended to
    // *rest. False when it begins otherwise or cannot be read. The start is
    // compared a part at a time, so a large file costs no second copy of it.
    virtual bool readFileAfter(const std::string& path, std::string_view start,
                               std::uint64_t sizeLimit, std::string* rest) = 0;

    // True when the regular file at path holds exactly the text of pieces,
    // read a part at a time.
    virtual bool fileHolds(const std::string& path, TextPieces pieces) = 0;

    // The path with every symbolic link in it followed to the file it ends
    // at; path itself when that cannot be told (nothing is there yet).
    virtual std::string finalPath(const std::string& path) = 0;

    // Takes the exclusive lock on byte 0 of lockPath, creating the file if
    // need be, and waits up to timeoutMilliseconds while another holds it
    // (Busy when that time runs out; 0 tries once). A waiter gets the lock
    // as soon as it is let go, so that a lab's writers follow one another
    // closely. Every writer of a database honours this lock, on any machine
    // that shares the file; the system releases it when the holder dies.
    virtual LockResult lockFile(const std::string& lockPath, Dword timeoutMilliseconds,
                                std::unique_ptr<HeldLock>* lock) = 0;

    // Creates a new file beside target, never through an existing name or
    // link, with target's protections (on Linux its owner, group, mode, ACL
    // and extended attributes; on Windows it gets the folder's inherited ACL
    // instead), writes the pieces one after another, flushes the file to the
    // disk and closes it: Written, with *replacement owning it. On failure
    // nothing is left behind.
    //
    // Where a new file would not do, the pieces are written into target
    // itself and flushed (WrittenInPlace, no replacement): no file can be
    // created beside it, it is a mount point or has other hard links that a
    // replace would split, or the new file cannot be given its owner or
    // attributes. Such a rewrite is not atomic. A target nobody may write
    // (no write permission, the read-only attribute, a read-only filesystem)
    // is ReadOnly, and nothing is written.
    virtual WriteResult writeFileBeside(const std::string& target, TextPieces contents,
                                        std::unique_ptr<Replacement>* replacement) = 0;

    // True when a file could not be opened or replaced only because another
    // program has it open, or is replacing it, at that moment: trying again
    // may succeed.
    virtual bool isTransientSharingError(Dword code) = 0;
};

}  // namespace vorlane
