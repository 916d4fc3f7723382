"""What a write of the database keeps: the file a link ends at, hard links,
owner, mode, ACL and extended attributes, and the rights it needs: a folder
that refuses new files, a file mounted on its own, an owner that cannot be
given away. The same for /etc/hostname on Linux. Each case checks the lines,
the exit code, and the bytes, mode and owner of the file after the run."""

from __future__ import annotations

import os
import stat
import subprocess
from pathlib import Path

import pytest

from sandbox import (
    LINUX_PROGRAM, LINUX_RECORD_TOOL, WINDOWS_PROGRAM, WINE, Machine, exit_status,
    root_filesystem_key, windows_path,
)

BEFORE = b"# lab\r\nDEADBEEF=lab08\r\n"
NOBODY = 65534


def after(key: str) -> bytes:
    return BEFORE + f"{key}=pc0\r\n".encode()


def state(path: Path) -> tuple[bytes, int, int, int]:
    """The file's bytes, permission bits, owner and group."""
    info = path.stat()
    return path.read_bytes(), stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid


def protections(path: Path) -> tuple[str, str]:
    """The ACL as getfacl shows it, and every extended attribute."""
    acl = subprocess.run(["getfacl", "-cn", str(path)], capture_output=True, text=True,
                         check=True).stdout
    attributes = subprocess.run(["getfattr", "-d", "-m", "-", "--absolute-names", str(path)],
                                capture_output=True, text=True, check=True).stdout
    return acl, attributes


@pytest.fixture
def linux_key() -> str:
    return root_filesystem_key()


@pytest.mark.parametrize("how", ["relative", "absolute"])
def test_a_linked_database_is_written_where_the_link_ends(target, files, how):
    shared = files.parent / "shared"
    shared.mkdir()
    real = shared / "names.txt"
    real.write_bytes(BEFORE)
    link = files / "names.txt"
    pointer = "../shared/names.txt" if how == "relative" else str(real)
    link.symlink_to(pointer)

    result = target.run([f"file={target.path(link)}", "name=pc?d", "/w"])

    assert result.lines == [b"My name is pc0"]
    assert result.code == 0
    assert target.name(result) == "pc0"
    assert state(real) == (after(target.key), 0o644, 0, 0)
    assert os.readlink(link) == pointer
    assert sorted(os.listdir(files)) == ["names.txt"]
    assert sorted(os.listdir(shared)) == ["names.txt", "names.txt.lock"]


def test_a_hard_linked_database_is_rewritten_in_place(target, files):
    # A replace would leave the other name with the old text.
    db = files / "names.txt"
    db.write_bytes(BEFORE)
    other = files / "copy.txt"
    os.link(db, other)

    result = target.run([f"file={target.path(db)}", "name=pc?d", "/w"])

    assert result.lines == [b"My name is pc0"]
    assert result.code == 0
    assert state(db) == (after(target.key), 0o644, 0, 0)
    assert db.stat().st_ino == other.stat().st_ino
    assert db.stat().st_nlink == 2
    assert sorted(os.listdir(files)) == ["copy.txt", "names.txt", "names.txt.lock"]


UTF16_WITHOUT_MARK = "# lab\r\nDEADBEEF=lab08\r\n".encode("utf-16-le")

# The claims that cannot be written: each says why, ends with its code, and
# leaves the file and the machine's name as they were. {path} is the file.
UNWRITABLE = [
    # Those bytes are not read, so a rewrite would drop them.
    pytest.param(BEFORE + b"\x00\x01hidden=1\r\n", 0o644,
                 "Failed to store name into database: The file {path} holds bytes after a NUL"
                 " byte and was left unchanged", -15, id="bytes-after-nul"),
    # Even for root on Linux, and under Wine, which would replace it.
    pytest.param(BEFORE, 0o444,
                 "Failed to store name into database: The file {path} is read-only and was left"
                 " unchanged", -15, id="read-only"),
    # Refused as it is read, before any search.
    pytest.param(UTF16_WITHOUT_MARK, 0o644,
                 "The database {path} is UTF-16 text without a byte-order mark and cannot be read",
                 -17, id="utf-16-without-mark"),
]


@pytest.mark.parametrize("contents,mode,line,code", UNWRITABLE)
def test_a_file_the_claim_cannot_be_written_into_is_left_as_it_was(
    target, files, contents, mode, line, code
):
    db = files / "names.txt"
    db.write_bytes(contents)
    db.chmod(mode)
    path = target.path(db)

    result = target.run([f"file={path}", "name=pc?d", "/w"])

    assert result.lines == [line.format(path=path).encode()]
    assert result.code == exit_status(code)
    assert target.name(result) == "oldname"
    assert state(db) == (contents, mode, 0, 0)
    lock = ["names.txt.lock"] if code == -15 else []
    assert sorted(os.listdir(files)) == ["names.txt", *lock]


def start_at_once(target, second: Machine, args: list[str]) -> list[subprocess.Popen]:
    """The program on the target's machine and on a second one, started
    together; under Wine both in the test run's prefix, on one server."""
    if target.platform == "linux":
        command = [str(LINUX_PROGRAM), *args]
    else:
        target.prefix.set_serial(target.key)
        command = [WINE, str(WINDOWS_PROGRAM), *args]
    return [machine.spawn(command, prefix=target.prefix, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            for machine in (target.machine, second)]


@pytest.mark.parametrize("contents,mode,line,code", UNWRITABLE[:2])
def test_two_machines_with_one_command_line_both_end_without_a_change(
    target, files, tmp_path, contents, mode, line, code
):
    # Neither may apply pc0 unclaimed: each would then hold the name.
    db = files / "names.txt"
    db.write_bytes(contents)
    db.chmod(mode)
    path = target.path(db)
    second = Machine(tmp_path / "second")

    runs = start_at_once(target, second, [f"file={path}", "name=pc?d", "/w"])
    outputs = [run.communicate(timeout=120)[0] for run in runs]

    expected = line.format(path=path).encode() + target.line_end
    assert outputs == [expected, expected]
    assert [run.returncode for run in runs] == [exit_status(code)] * 2
    assert state(db) == (contents, mode, 0, 0)
    # Both machines are as they were: a run that changes nothing reads the
    # names back.
    for machine in (target.machine, second):
        if target.platform == "linux":
            assert machine.run_linux(["/k"]).hostname == "oldname"
        else:
            assert machine.run_windows(target.prefix, ["/k"]).computer_name == "OLDNAME"


def test_linux_owner_mode_acl_and_attributes_are_kept(machine, files, linux_key):
    # The group may only read; the ACL gives nobody read and write, which
    # widens the mask that the group bits show.
    db = files / "names.txt"
    db.write_bytes(BEFORE)
    os.chown(db, 1234, 1235)
    db.chmod(0o640)
    subprocess.run(["setfacl", "-m", "u:nobody:rw", str(db)], check=True)
    subprocess.run(["setfattr", "-n", "user.origin", "-v", "lab", str(db)], check=True)
    kept = protections(db)
    assert "user:65534:rw-" in kept[0] and "user.origin" in kept[1]
    mode = stat.S_IMODE(db.stat().st_mode)

    result = machine.run_linux([f"file={db}", "name=pc?d", "/w"])

    assert result.lines == [b"My name is pc0"]
    assert result.code == 0
    assert state(db) == (after(linux_key), mode, 1234, 1235)
    assert protections(db) == kept
    assert sorted(os.listdir(files)) == ["names.txt", "names.txt.lock"]


def record_as_nobody(machine, db: Path) -> list[bytes]:
    result = machine.run_command(
        [str(LINUX_RECORD_TOOL), "record", str(db), "00001A2B", "pc0"], as_nobody=True)
    return [result.stdout.strip(), result.code]


@pytest.mark.parametrize("writable", [True, False], ids=["file-writable", "file-read-only"])
def test_linux_folder_without_write_permission(machine, open_directory, writable):
    # The folder is root's; the lock file and the database were set up for
    # the writers, as an administrator would.
    db = open_directory / "names.txt"
    db.write_bytes(BEFORE)
    lock = open_directory / "names.txt.lock"
    lock.touch()
    os.chown(lock, NOBODY, NOBODY)
    if writable:
        os.chown(db, NOBODY, NOBODY)

    lines = record_as_nobody(machine, db)

    if writable:
        assert lines == [b"ok", 0]
        assert state(db) == (BEFORE + b"00001A2B=pc0\r\n", 0o644, NOBODY, NOBODY)
    else:
        # No way to write it: the reason is the system's.
        assert lines == [f"error: Cannot create file {db}: Permission denied".encode(), 1]
        assert state(db) == (BEFORE, 0o644, 0, 0)
    assert sorted(os.listdir(open_directory)) == ["names.txt", "names.txt.lock"]


MOUNT_THEN_RUN = 'mount --bind "$1" "$2" || exit 127; shift 2; exec "$@"'


def test_linux_database_mounted_on_its_own(machine, files, linux_key):
    # The container pattern: the file is a mount point, so no rename can
    # reach it; it is rewritten in place.
    source = files / "source.txt"
    source.write_bytes(BEFORE)
    source.chmod(0o600)
    db = files / "names.txt"
    db.write_bytes(b"")

    result = machine.run_command(["sh", "-c", MOUNT_THEN_RUN, "sh", str(source), str(db),
                                  str(LINUX_PROGRAM), f"file={db}", "name=pc?d", "/w"])

    assert result.lines == [b"My name is pc0"]
    assert result.code == 0
    assert state(source) == (after(linux_key), 0o600, 0, 0)
    assert db.read_bytes() == b""  # the file under the mount point
    assert sorted(os.listdir(files)) == ["names.txt", "names.txt.lock", "source.txt"]


def test_linux_owner_that_cannot_be_given_away(machine, files, linux_key):
    # In a user namespace the file's owner is not mapped, so the new file
    # could not be given it: the file is rewritten in place and keeps it.
    db = files / "names.txt"
    db.write_bytes(BEFORE)
    os.chown(db, 1234, 1234)
    db.chmod(0o666)

    result = machine.run_command(["unshare", "--user", "--map-root-user", "--uts",
                                  str(LINUX_PROGRAM), f"file={db}", "name=pc?d", "/w"])

    assert result.lines == [b"My name is pc0"]
    assert result.code == 0
    assert result.hostname_file == b"pc0\n"
    assert state(db) == (after(linux_key), 0o666, 1234, 1234)
    assert sorted(os.listdir(files)) == ["names.txt", "names.txt.lock"]


def test_linux_hostname_mounted_writable_in_a_read_only_etc(machine, files):
    mounted = files / "hostname"
    mounted.write_bytes(b"oldname\n")
    script = ('mount --bind "$1" /etc/hostname && mount -o remount,bind,ro /etc || exit 127;'
              ' shift; exec "$@"')

    result = machine.run_command(["sh", "-c", script, "sh", str(mounted), str(LINUX_PROGRAM),
                                  "name=pc?d"])

    assert result.lines == [b"My name is pc0"]
    assert result.code == 0
    assert result.hostname == "pc0"
    assert state(mounted) == (b"pc0\n", 0o644, 0, 0)
    assert result.hostname_file == b"oldname\n"  # the file under the mount point


def test_linux_symlinked_hostname_is_written_where_the_link_ends(machine):
    (machine.etc / "hostname.d").mkdir()
    real = machine.etc / "hostname.d" / "name"
    real.write_bytes(b"oldname\n")
    real.chmod(0o640)
    link = machine.etc / "hostname"
    link.unlink()
    link.symlink_to("hostname.d/name")

    result = machine.run_linux(["name=pc?d"])

    assert result.lines == [b"My name is pc0"]
    assert result.code == 0
    assert result.hostname == "pc0"
    assert os.readlink(link) == "hostname.d/name"
    assert state(real) == (b"pc0\n", 0o640, 0, 0)
    assert sorted(os.listdir(real.parent)) == ["name"]


def test_linux_hostname_made_anew_is_readable_by_all(machine):
    (machine.etc / "hostname").unlink()

    result = machine.run_command(["sh", "-c", 'umask 077 && exec "$@"', "sh",
                                  str(LINUX_PROGRAM), "name=pc?d"])

    assert result.lines == [b"My name is pc0"]
    assert result.code == 0
    assert state(machine.etc / "hostname") == (b"pc0\n", 0o644, 0, 0)


def test_windows_path_of_250_characters(machine, wine_prefix, files):
    # The longest path file= takes; its lock file and temporary file pass
    # MAX_PATH.
    folder = files
    room = 250 - len(windows_path(files)) - 1  # for the file's name
    while room > 110:
        folder = folder / ("d" * 100)
        room -= 101
    folder.mkdir(parents=True)
    db = folder / ("n" * (room - 9) + "names.txt")
    db.write_bytes(BEFORE)
    path = windows_path(db)
    assert len(path) == 250

    result = machine.run_windows(wine_prefix, [f"file={path}", "name=pc?d", "/w"])

    assert result.lines == [b"My name is pc0"]
    assert result.code == 0
    assert result.computer_name == "PC0"
    assert state(db) == (after("00001A2B"), 0o644, 0, 0)
    assert sorted(os.listdir(folder)) == [db.name, db.name + ".lock"]


def test_windows_database_held_open_by_a_reader_is_reported(machine, wine_prefix, files):
    # A viewer that shares the file for reading only: nobody may replace it
    # meanwhile, and the writer says so after a short wait, not 20 s.
    db = files / "names.txt"
    db.write_bytes(BEFORE)
    path = windows_path(db)

    result = machine.run_windows(wine_prefix, [f"file={path}", "name=pc?d", "/w"], hold=path,
                                 hold_for_reading=True)

    assert result.lines == [
        f"Failed to store name into database: Another program has the file {path} open; it"
        " was left unchanged".encode(),
    ]
    assert result.code == exit_status(-15)
    assert state(db) == (BEFORE, 0o644, 0, 0)
    assert sorted(os.listdir(files)) == ["names.txt", "names.txt.lock"]
