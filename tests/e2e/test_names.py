"""Names the system would refuse, on both programs: a pattern's candidates are
held to the platform's rule before they are probed, a preview (/n) ends as
the real run does, and no control byte reaches the terminal raw."""

from __future__ import annotations

import re

import pytest

from sandbox import BAD_CHARACTER, exit_status, invalid

STEM = "abcdefghijklm"  # 13 characters: ?d gives 15 up to 99 and 16 from 100


def refused(name: bytes, reason: bytes | None = None) -> dict:
    """A database's name that the change refuses: the line a refused pattern
    gets (without a reason, for a name too long), and the code the system's
    change gives."""
    tail = (b"is not a valid computer name: " + reason if reason is not None
            else b"is longer than 15 characters")
    lines = [b'The name "' + name + b'" ' + tail]
    return {"linux": (lines, 22), "windows": (lines, 87)}


NO_ENTRY = ([f"This machine's volume key {{key}} has no name in {{db}}".encode()],
            exit_status(-13))

CASES = [
    # arguments ("{db}": the database), the value the database gives this
    # machine (None: no database), names that answer, and what the real run
    # prints and returns (per platform where they differ); its last line and
    # code are what the preview must give too.
    pytest.param([f"name={STEM}?d", "start=98", "end=120"], None, [f"{STEM}98", f"{STEM}99"],
                 ([b"All spots taken."], exit_status(-1)), id="too-long-for-some-numbers"),
    pytest.param([f"name={STEM}xyz?d"], None, [],
                 ([f'The name "{STEM}xyz0" is longer than 15 characters'.encode()],
                  exit_status(-5)), id="fixed-text-too-long"),
    pytest.param(["name=?d", "start=5"], None, [], invalid(b"5", b"it is all digits"),
                 id="digits-only"),
    pytest.param(["name=pc_?d"], None, [], invalid(b"pc_0", BAD_CHARACTER), id="bad-character"),
    # Windows splits its command line at control bytes (test_bad_input.py).
    pytest.param(["name=pc\x1b[2J?d", "/r"], None, [],
                 {"linux": invalid(b"pc\\x1B[2J0", BAD_CHARACTER), "windows": None},
                 id="escape-sequence-in-pattern"),
    pytest.param(["file={db}"], b"pc_0", [], refused(b"pc_0", BAD_CHARACTER),
                 id="database-bad-character"),
    pytest.param(["file={db}"], b"pc\x1b[2J\x1b]0;title\x07", [],
                 refused(b"pc\\x1B[2J\\x1B]0;title\\x07"),
                 id="database-escape-sequences"),
    pytest.param(["file={db}"], b"12345", [], refused(b"12345", b"it is all digits"),
                 id="database-digits-only"),
    pytest.param(["file={db}"], b"", [], refused(b"", b"it is empty"), id="database-empty-name"),
    pytest.param(["file={db}"], None, [], NO_ENTRY, id="database-without-entry"),
]


@pytest.mark.parametrize("args,value,hosts,expected", CASES)
def test_a_preview_ends_as_the_real_run_on_a_name_the_system_refuses(
    target, tmp_path, args, value, hosts, expected
):
    expected = target.expected(expected)
    db = tmp_path / "names.txt"
    db.write_bytes(b"DEADBEEF=lab08\r\n" + (target.key.encode() + b"=" + value + b"\r\n"
                                           if value is not None else b""))
    target.machine.set_hosts(hosts)
    args = [a.replace("{db}", target.path(db)) for a in args]

    real = target.run(args)
    preview = target.run([*args, "/n"])

    lines, code = expected
    lines = [line.replace(b"{key}", target.key.encode()).replace(b"{db}", target.path(db).encode())
             for line in lines]
    assert (real.lines, real.code) == (lines, code), real.stdout
    # The preview's probe lines and its line on the way the change would go
    # aside, it ends as the real run does.
    assert (preview.code, lines[-1] in preview.lines) == (code, True), preview.stdout
    assert target.name(real) == "oldname"
    for result in (real, preview):
        assert not re.search(rb"[\x00-\x09\x0b\x0c\x0e-\x1f\x7f]", result.stdout), result.stdout


def test_random_mode_finds_a_name_whenever_some_numbers_give_one(target):
    # Numbers 0 to 999 give names of at most 15 characters, 1000 to 1999
    # longer ones: every run must find one, never end for the length.
    for _ in range(20):
        result = target.run(["name=abcdefghijkl?d", "/r", "end=2000", "/n"])
        assert result.code == 0, result.stdout
        assert re.fullmatch(rb"My name would be abcdefghijkl\d{1,3}", result.lines[1]), result.stdout
