"""A preview (/n) that the system can tell would be refused ends as the real
run does. On Linux without hostnamed the change writes /etc/hostname and calls
sethostname: a user who may not write the file, or root without
CAP_SYS_ADMIN, is refused, and the preview says so with the same line and
code. (Wine runs every program as an administrator: its preview is never
refused, and the other files' /n cases cover it.)"""

from __future__ import annotations

import pytest

from sandbox import LINUX_PROGRAM

DROPS = [
    # A user of its own: /etc/hostname is root's.
    pytest.param(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                  "--inh-caps=-all"], b"Permission denied", 13, id="no-right-to-the-file"),
    # Root, without the capability sethostname needs.
    pytest.param(["setpriv", "--inh-caps=-sys_admin", "--bounding-set=-sys_admin"],
                 b"Operation not permitted", 1, id="no-capability"),
]


@pytest.mark.parametrize("drop, line, code", DROPS)
def test_a_preview_ends_with_the_refusal_the_real_run_meets(machine, drop, line, code):
    for arguments in (["name=pc?d"], ["name=pc?d", "/r", "end=5"]):
        real = machine.run_command([*drop, str(LINUX_PROGRAM), *arguments])
        assert real.lines == [line]
        assert real.code == code
        assert (real.hostname, real.hostname_file) == ("oldname", b"oldname\n")

        preview = machine.run_command([*drop, str(LINUX_PROGRAM), *arguments, "/n"])
        assert preview.lines[-2:] == [b"My name would be " + preview.lines[-3].split()[0], line]
        assert preview.code == code
        assert (preview.hostname, preview.hostname_file) == ("oldname", b"oldname\n")


def test_a_preview_with_the_right_is_not_refused(machine):
    preview = machine.run_linux(["name=pc?d", "/n"])
    assert preview.lines == [b"pc0 is free", b"My name would be pc0",
                             b"It would be written to /etc/hostname and set as the running "
                             b"host name"]
    assert preview.code == 0
