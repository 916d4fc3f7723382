"""The name database on both programs: a name looked up and applied, a name
found by pattern and recorded with /w, and the files that cannot be read or
written."""

from __future__ import annotations

import os
import re
import stat
from pathlib import Path

import pytest

from sandbox import LINUX_PROGRAM, exit_status, windows_path

# An mtime no run of the program can produce: a rewrite shows even within the
# clock's resolution.
OLD_MTIME_NS = 1_000_000_000 * 1_000_000_000


def fill(template: str, key: str) -> bytes:
    return template.format(key=key, lkey=key.lower()).encode()


def fatal_open_error(path: str) -> re.Pattern[bytes]:
    return re.compile(
        rb"^Exception EFOpenError in module (vorlane|vorlane\.exe) at [0-9A-F]{8}\.\n"
        + re.escape(f"Cannot open file {path}.".encode())
        + rb"\r?\n$"
    )


@pytest.mark.parametrize("extra", [[], ["name=pc?d", "/w"]], ids=["lookup", "write-back"])
def test_name_in_the_file_is_applied_and_the_file_left_alone(target, files, extra):
    # LF breaks only, no break at the end, the key in another case; with /w
    # the name found is applied all the same and nothing is recorded.
    db = files / "names.txt"
    db.write_bytes(fill("# lab\n{lkey}=lab07\n\nDEADBEEF=lab08", target.key))
    os.utime(db, ns=(OLD_MTIME_NS, OLD_MTIME_NS))
    before = db.read_bytes()

    result = target.run([f"file={target.path(db)}", *extra])

    assert result.stdout == b"My name is lab07" + target.line_end
    assert result.code == 0
    assert target.name(result) == "lab07"
    assert db.read_bytes() == before
    assert db.stat().st_mtime_ns == OLD_MTIME_NS
    assert sorted(os.listdir(files)) == ["names.txt"]


WRITE_BACK_CASES = [
    # before (None: no file), after; {key} is this machine's key, {lkey} it in lowercase
    pytest.param(None, "{key}=pc0\r\n", id="missing-file"),
    pytest.param(
        "# lab machines\n\nDEADBEEF=lab08",
        "# lab machines\r\n\r\nDEADBEEF=lab08\r\n{key}=pc0\r\n",
        id="other-lines-kept",
    ),
    pytest.param(
        "# first\r\n{lkey}=\r\n{key}=lab99\r\n",
        "# first\r\n{key}=pc0\r\n{key}=lab99\r\n",
        id="empty-value-replaced",
    ),
]


@pytest.mark.parametrize("before,after", WRITE_BACK_CASES)
def test_write_back_records_the_name_found(target, files, before, after):
    db = files / "names.txt"
    if before is None:
        # Named relative to the current directory, which is where it goes.
        file_arg = "names.txt"
    else:
        db.write_bytes(fill(before, target.key))
        file_arg = target.path(db)

    result = target.run([f"file={file_arg}", "name=pc?d", "/w"], cwd=files)

    assert result.stdout == b"My name is pc0" + target.line_end
    assert result.code == 0
    assert target.name(result) == "pc0"
    assert db.read_bytes() == fill(after, target.key)
    assert sorted(os.listdir(files)) == ["names.txt", "names.txt.lock"]


# A directory at file= holds no names: the lookup finds none, and a claim
# cannot be written there.
def test_directory_holds_no_names(target, files):
    directory = files / "names"
    directory.mkdir()
    path = target.path(directory)

    result = target.run([f"file={path}"])
    assert result.lines == [f"This machine's volume key {target.key} has no name in {path}".encode()]
    assert (result.code, target.name(result)) == (exit_status(-13), "oldname")

    result = target.run([f"file={path}", "name=pc?d", "/w"])
    target.assert_not_claimed(result, f"Cannot create file {path}")
    assert list(directory.iterdir()) == []
    assert sorted(os.listdir(files)) == ["names", "names.lock"]


DATABASE = b"# lab\r\nDEADBEEF=lab08\r\n"


@pytest.mark.parametrize("extra", [[], ["name=pc?d", "/w"]], ids=["lookup", "write-back"])
@pytest.mark.parametrize("how", ["unreadable", "fifo", "device"])
def test_linux_file_that_cannot_be_opened_ends_in_the_fatal_report(
    machine, open_directory, how, extra
):
    db = open_directory / "names.txt"
    if how == "unreadable":
        db.write_bytes(DATABASE)
        db.chmod(0)
    elif how == "fifo":
        os.mkfifo(db)  # opened blocking, it would wait for a writer forever
    else:
        db = Path("/dev/null")

    result = machine.run_command([str(LINUX_PROGRAM), f"file={db}", *extra],
                                 as_nobody=how == "unreadable")

    assert fatal_open_error(str(db)).match(result.stdout), result.stdout
    assert result.code == 1
    assert (result.hostname, result.hostname_file) == ("oldname", b"oldname\n")
    if how == "unreadable":
        assert db.read_bytes() == DATABASE
    if how == "fifo":
        assert stat.S_ISFIFO(db.stat().st_mode)
    assert sorted(os.listdir(open_directory)) == ([] if how == "device" else ["names.txt"])


@pytest.mark.parametrize("extra", [[], ["name=pc?d", "/w"]], ids=["lookup", "write-back"])
@pytest.mark.parametrize("how", ["held", "fifo", "device"])
def test_windows_file_that_cannot_be_opened_ends_in_the_fatal_report(
    machine, wine_prefix, files, how, extra
):
    db = files / "names.txt"
    hold = None
    if how == "held":
        db.write_bytes(DATABASE)
        path = hold = windows_path(db)
    elif how == "fifo":
        os.mkfifo(db)
        path = windows_path(db)
    else:
        path = "NUL"

    result = machine.run_windows(wine_prefix, [f"file={path}", *extra], hold=hold)

    assert fatal_open_error(path).match(result.stdout), result.stdout
    assert result.code == 1
    assert result.computer_name == "OLDNAME"
    if how == "held":
        assert db.read_bytes() == DATABASE
    if how == "fifo":
        assert stat.S_ISFIFO(db.stat().st_mode)
    assert sorted(os.listdir(files)) == ([] if how == "device" else ["names.txt"])


@pytest.mark.parametrize("preview", [False, True], ids=["change", "preview"])
def test_write_back_never_hands_out_a_name_the_file_gives_another_machine(
    target, files, preview
):
    # No host answers to pc0: only the file says it is taken, in another case.
    db = files / "names.txt"
    db.write_bytes(b"DEADBEEF=PC0\r\n")

    preview_flag = ["/n"] if preview else []
    result = target.run([f"file={target.path(db)}", "name=pc?d", "/w", *preview_flag])

    assert result.code == 0
    if preview:
        assert result.lines == [b"pc0 is taken", b"pc1 is free", b"My name would be pc1",
                                target.preview_route]
        assert target.name(result) == "oldname"
        assert db.read_bytes() == b"DEADBEEF=PC0\r\n"
    else:
        assert result.lines == [b"My name is pc1"]
        assert target.name(result) == "pc1"
        assert db.read_bytes() == fill("DEADBEEF=PC0\r\n{key}=pc1\r\n", target.key)


def test_database_over_256_mib_is_not_read(target, files):
    db = files / "names.txt"
    with db.open("wb") as sparse:
        sparse.truncate((256 << 20) + 1)
    path = target.path(db)

    result = target.run([f"file={path}", "name=pc?d", "/w"])

    assert result.lines == [f"The database {path} is larger than 256 MiB".encode()]
    assert result.code == exit_status(-6)
    assert target.name(result) == "oldname"
    assert db.stat().st_size == (256 << 20) + 1


def test_write_back_on_a_full_filesystem_keeps_the_old_file(target):
    # The tmpfs exists only in the run's own mount namespace.
    path = target.path(target.machine.full / "names.txt")

    result, after = target.machine.run_on_full_filesystem(
        [f"file={path}", "name=pc?d", "/w"], {"names.txt": DATABASE},
        prefix=target.prefix, serial=target.key,
    )

    # The reason is the system's own text, which differs between the two.
    assert len(result.lines) == 1
    assert result.lines[0].startswith(
        (b"Failed to store name into database: Stream write error: ",
         f"Failed to store name into database: Cannot create file {path}: ".encode())
    ), result.lines
    assert result.code == exit_status(-15)
    assert target.name(result) == "oldname"
    assert after == {"names.txt": DATABASE, "names.txt.lock": b""}


# Files as Windows tools save them: Notepad's UTF-8 with a mark, PowerShell's
# UTF-16 ("> names.txt", Out-File), written back in their own encoding.
ENCODINGS = [
    pytest.param(lambda text: b"\xef\xbb\xbf" + text.encode(), id="utf-8-mark"),
    pytest.param(lambda text: b"\xff\xfe" + text.encode("utf-16-le"), id="utf-16-le"),
    pytest.param(lambda text: b"\xfe\xff" + text.encode("utf-16-be"), id="utf-16-be"),
]


@pytest.mark.parametrize("encode", ENCODINGS)
def test_a_file_with_a_byte_order_mark_is_looked_up_and_claimed_into(target, files, encode):
    db = files / "names.txt"
    db.write_bytes(encode(f"# läb\r\n{target.key.lower()}=lab07\r\n"))
    before = db.read_bytes()

    result = target.run([f"file={target.path(db)}"])

    assert result.lines == [b"My name is lab07"]
    assert result.code == 0
    assert db.read_bytes() == before

    # Another machine's file: the name found is claimed in it.
    db.write_bytes(encode("# läb\r\nDEADBEEF=pc0\r\n"))

    result = target.run([f"file={target.path(db)}", "name=pc?d", "/w"])

    assert result.lines == [b"My name is pc1"]
    assert result.code == 0
    assert target.name(result) == "pc1"
    assert db.read_bytes() == encode(f"# läb\r\nDEADBEEF=pc0\r\n{target.key}=pc1\r\n")
