"""key=KIND and /k on both programs, with a machine that the test gives a
firmware (files laid in /sys/class/dmi/id, and for Wine's UUID the machine-id
it makes it of) and one veth pair in a network namespace of the run's own."""

from __future__ import annotations

import os

import pytest

from sandbox import LINUX_PROGRAM, Firmware, exit_status

SERIAL = "CZC1234XYZ"
UUID = "4C4C4544-0042-3510-8052-B4C04F4E4D31"
MAC = "00:1A:2B:3C:4D:5E"
NO_KEY = exit_status(-7)


def firmware(serial: str = f"  {SERIAL} ", uuid: str = UUID.lower(),
             mac: str = MAC.lower()) -> Firmware:
    """A machine with these firmware texts and a veth pair whose other end
    has a locally administered address, which never counts."""
    return Firmware(
        product_serial=f"{serial}\n".encode(),
        product_uuid=f"{uuid}\n".encode(),
        # Wine 8 makes the SMBIOS UUID of the machine-id's 32 hex digits, in
        # their order, in a table of version 2.4 (so nothing is turned
        # around); the Linux program reads product_uuid.
        machine_id=uuid.replace("-", ""),
        veth=(("vk0", mac), ("vk1", "02:00:00:00:00:07")),
    )


def key_of(kind: str, target) -> str:
    return {"volume": target.key, "serial": SERIAL, "uuid": UUID, "mac": MAC}[kind]


def test_every_key_is_printed(target):
    target.machine.firmware = firmware()

    result = target.run(["/k"])

    assert result.stdout == target.line_end.join([
        f"volume key: {target.key}".encode(), f"serial key: {SERIAL}".encode(),
        f"uuid key: {UUID}".encode(), f"mac key: {MAC}".encode(), b""])
    assert result.code == 0
    assert target.name(result) == "oldname"


@pytest.mark.parametrize("kind", ["volume", "serial", "uuid", "mac"])
def test_each_kind_looks_up_its_own_line(target, files, kind):
    target.machine.firmware = firmware()
    db = files / "names.txt"
    # Every key of the machine has a line, in lower case where it has letters.
    db.write_bytes(
        (f"{target.key.lower()}=byvolume\n{SERIAL.lower()}=byserial\n"
         f"{UUID.lower()}=byuuid\n{MAC.lower()}=bymac\n").encode()
    )

    result = target.run([f"key={kind}", f"file={target.path(db)}"])

    assert result.stdout == f"My name is by{kind}".encode() + target.line_end
    assert result.code == 0
    assert target.name(result) == f"by{kind}"


@pytest.mark.parametrize("kind", ["volume", "serial", "uuid", "mac"])
def test_each_kind_records_under_its_own_key(target, files, kind):
    target.machine.firmware = firmware()
    db = files / "names.txt"
    db.write_bytes(b"# lab\r\nOTHER=pc0\r\n")

    result = target.run([f"key={kind}", f"file={target.path(db)}", "name=pc?d", "/w"])

    assert result.stdout == b"My name is pc1" + target.line_end
    assert result.code == 0
    assert target.name(result) == "pc1"
    assert db.read_bytes() == f"# lab\r\nOTHER=pc0\r\n{key_of(kind, target)}=pc1\r\n".encode()


PLACEHOLDERS = [
    pytest.param(
        "serial", firmware(serial="To be filled by O.E.M."),
        'the firmware gives the placeholder "To be filled by O.E.M."', id="serial"),
    # A byte that would move the cursor on a console, or break a database
    # line, makes no key; the reason shows it escaped.
    pytest.param(
        "serial", firmware(serial="CZC\x1b[2J12"),
        'the firmware\'s serial number holds "=" or a control byte: CZC\\x1B[2J12',
        id="serial-control-byte"),
    pytest.param(
        "uuid", firmware(uuid="00000000-0000-0000-0000-000000000000"),
        "the firmware gives the placeholder UUID 00000000-0000-0000-0000-000000000000", id="uuid"),
    pytest.param(
        "mac", firmware(mac="02:1a:2b:3c:4d:5e"),
        "no Ethernet adapter has a universally administered address", id="mac"),
]


@pytest.mark.parametrize("kind,machine_firmware,reason", PLACEHOLDERS)
def test_a_placeholder_is_no_key_and_nothing_is_done(target, files, kind, machine_firmware,
                                                     reason):
    target.machine.firmware = machine_firmware
    db = files / "names.txt"
    db.write_bytes(b"OTHER=pc0\r\n")
    before = db.stat().st_mtime_ns

    result = target.run([f"key={kind}", f"file={target.path(db)}", "name=pc?d", "/w"])

    line = result.stdout.decode()
    assert line.startswith(f"This machine has no {kind} key: {reason}")
    end = target.line_end.decode()
    assert line.endswith(end) and line.count(end) == 1 and line.count("\n") == 1
    assert result.code == NO_KEY
    assert target.name(result) == "oldname"
    assert db.read_bytes() == b"OTHER=pc0\r\n"
    assert db.stat().st_mtime_ns == before
    assert sorted(os.listdir(files)) == ["names.txt"]  # no lock file either


def test_linux_says_when_the_firmware_files_cannot_be_read(machine):
    # The kernel's files are root's alone: another user gets the reason.
    machine.firmware = firmware()

    result = machine.run_command([str(LINUX_PROGRAM), "key=serial", "name=pc?d"], as_nobody=True)

    assert result.stdout == (
        b"This machine has no serial key: cannot read /sys/class/dmi/id/product_serial: "
        b"Permission denied\n"
    )
    assert result.code == NO_KEY


def test_without_firmware_files_there_is_no_firmware_key(target):
    # This machine has no DMI at all; Wine then has a table without the serial.
    target.machine.firmware = Firmware(veth=(("vk0", "02:00:00:00:00:01"),
                                             ("vk1", "02:00:00:00:00:02")))

    result = target.run(["/k"])

    reason = {
        "linux": b"cannot read /sys/class/dmi/id/product_serial: No such file or directory",
        "windows": b"the firmware gives no serial number",
    }[target.platform]
    assert result.lines[0] == f"volume key: {target.key}".encode()
    assert result.lines[1] == b"This machine has no serial key: " + reason
    assert result.lines[3].startswith(
        b"This machine has no mac key: no Ethernet adapter has a universally administered address")
    assert result.code == 0
