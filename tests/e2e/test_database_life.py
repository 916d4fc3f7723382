"""The name database over a fleet's life, on both programs: a name given back
(/release), a database checked (/check), and on the SQL store the time each
machine was last seen (stale=)."""

from __future__ import annotations

import datetime
import json
import re
import subprocess

import pytest

from databases import READER, READER_PASSWORD
from sandbox import LINUX_RECORD_TOOL, REPO, exit_status, wait_for

NO_ENTRY = b"This machine has no name in the database"

# The statement earlier releases made the table with: no last_seen column.
OLD_CREATE = (
    "CREATE TABLE vorlane_names (machine_key VARCHAR(64) NOT NULL, name VARCHAR(63) NOT NULL, "
    "folded_name VARCHAR(63) NOT NULL, assigned_at CHAR(20) NOT NULL, "
    "CONSTRAINT vorlane_names_machine PRIMARY KEY (machine_key), "
    "CONSTRAINT vorlane_names_folded UNIQUE (folded_name))"
)


def claim(database, key: str, name: str) -> bytes:
    """Another machine's claim of name, by the record tool."""
    return subprocess.run([str(LINUX_RECORD_TOOL), "record", str(database), key, name],
                          capture_output=True, timeout=60).stdout.strip()


def test_a_released_name_goes_to_the_next_machine_that_claims_it(target, files):
    db = files / "names.txt"
    before = f"# names\r\n{target.key}=pc3\r\nAAAAAAAA=pc0\r\n".encode()
    db.write_bytes(before)
    file_arg = f"file={target.path(db)}"
    assert claim(db, "BBBBBBBB", "pc3") == b"taken"

    preview = target.run(["/release", file_arg, "/n"])
    assert (preview.lines, preview.code, db.read_bytes()) == ([b"Would release pc3"], 0, before)

    released = target.run(["/release", file_arg])
    assert (released.lines, released.code) == ([b"Released pc3"], 0)
    assert target.name(released) == "oldname"
    assert db.read_bytes() == b"# names\r\nAAAAAAAA=pc0\r\n"

    again = target.run(["/release", file_arg])
    assert (again.lines, again.code) == ([NO_ENTRY], 0)
    assert db.read_bytes() == b"# names\r\nAAAAAAAA=pc0\r\n"

    assert claim(db, "BBBBBBBB", "pc3") == b"ok"
    assert db.read_bytes() == b"# names\r\nAAAAAAAA=pc0\r\nBBBBBBBB=pc3\r\n"


CLAIMERS = 20


def test_a_release_while_twenty_machines_claim_loses_nothing_else(target, files, tmp_path):
    db = files / "names.txt"
    others = [f"{0xA0000000 + n:08X}=lab{n}" for n in range(200)]
    db.write_bytes("\r\n".join(["# names", *others[:100], f"{target.key}=mine",
                                *others[100:], ""]).encode())
    go = tmp_path / "go"
    claims = [(f"{0xC0000000 + n:08X}", f"new{n}") for n in range(CLAIMERS)]
    claimers = [target.machine.spawn([str(LINUX_RECORD_TOOL), "record", str(db), key, name,
                                      str(go)], stdout=subprocess.PIPE)
                for key, name in claims]
    try:
        wait_for(lambda: all(c.poll() is None for c in claimers), "the claimers", 10)
        go.touch()
        released = target.run(["/release", f"file={target.path(db)}"])
        answers = [c.communicate(timeout=120)[0].strip() for c in claimers]
    finally:
        for claimer in claimers:
            if claimer.poll() is None:
                claimer.kill()
                claimer.wait()

    assert (released.lines, released.code) == ([b"Released mine"], 0)
    assert answers == [b"ok"] * CLAIMERS
    lines = db.read_bytes().split(b"\r\n")
    assert lines[-1] == b""
    assert lines[:201] == [b"# names", *(line.encode() for line in others)]
    assert sorted(lines[201:-1]) == sorted(f"{k}={n}".encode() for k, n in claims)


# One line of each finding, and the check's lines for it.
FINDINGS = (
    b"# fleet names\r\n"
    b"00001A2B=lab01\r\n"
    b"3E9A07C4=LAB01\r\n"
    b"00001a2b=lab03\r\n"
    b"7F000001=lab_04\r\n"
    b"To be filled by O.E.M.=lab05\r\n"
    b"00000000-0000-0000-0000-000000000000=lab06\r\n"
    b"5EED0001=\r\n"
    b"5EED0002=123456\r\n"
)
FINDING_LINES = [
    b"Line 1: not a KEY=NAME line",
    b"Line 3: the name LAB01 is also held by 00001A2B on line 2",
    b"Line 4: the key 00001a2b is given again (first on line 2)",
    b'Line 5: the name "lab_04" is not a valid computer name: it may hold only letters, digits '
    b"and -",
    b'Line 6: the key "To be filled by O.E.M." cannot be a machine\'s key: it is a placeholder',
    b'Line 7: the key "00000000-0000-0000-0000-000000000000" cannot be a machine\'s key: it is a '
    b"placeholder UUID",
    b'Line 9: the name "123456" is not a valid computer name: it is all digits',
    b"Checked 9 lines: 6 faults, 1 notice",
]


def test_check_lists_every_finding_and_ends_with_its_own_code(target, files):
    db = files / "names.txt"
    db.write_bytes(FINDINGS)
    file_arg = f"file={target.path(db)}"

    result = target.run(["/check", file_arg])
    assert (result.lines, result.code) == (FINDING_LINES, exit_status(-18))
    assert target.name(result) == "oldname"
    assert db.read_bytes() == FINDINGS
    assert sorted(p.name for p in files.iterdir()) == ["names.txt"]  # not even a lock file

    report = json.loads(target.run(["/check", file_arg, "/j"]).lines[0])
    check = report["check"]
    assert (report["exit_code"], check["lines"], check["faults"], check["notices"]) == (-18, 9, 6, 1)
    assert [(f["kind"], f["line"]) for f in check["findings"]] == [
        ("not-an-entry", 1), ("shared-name", 3), ("repeated-key", 4), ("refused-name", 5),
        ("impossible-key", 6), ("impossible-key", 7), ("refused-name", 9)]

    # Notices alone end the run with 0.
    db.write_bytes(b"# fleet names\r\n00001A2B=lab01\r\n")
    clean = target.run(["/check", file_arg])
    assert (clean.lines, clean.code) == (
        [b"Line 1: not a KEY=NAME line", b"Checked 2 lines: 0 faults, 1 notice"], 0)


@pytest.mark.parametrize("args,line,code", [
    (["/check"], b"The /check command switch needs file= or db=", -3),
    (["/release", "name=pc?d"], b"The /release command switch needs file= or db=", -3),
    (["/check", "file=names.txt", "stale=90"],
     b"stale= goes with /check and db=: only a SQL table keeps the times machines were last seen",
     -11),
    (["/check", "db=DSN=names", "stale=ninety"],
     b"The value of stale= is not a number of days from 0 to 36500: ninety", -12),
])
def test_upkeep_arguments_that_do_not_go_together(target, args, line, code):
    result = target.run(args)
    assert (result.lines, result.code) == ([line], exit_status(code))
    assert target.name(result) == "oldname"


def utc(moment: datetime.datetime) -> str:
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def test_sql_last_seen_is_set_by_a_lookup_on_a_table_that_gains_the_column(target, postgres):
    database = postgres.new_database()
    postgres.admin(f"SET ROLE fleet; {OLD_CREATE}", database)
    postgres.admin(f"INSERT INTO vorlane_names VALUES ('{target.key}', 'pc5', 'pc5', "
                   "'2026-01-01T00:00:00Z')", database)
    db = f"db={postgres.connection(database)}"

    preview = target.run([db, "/n"])
    assert preview.code == 0
    columns = "SELECT column_name FROM information_schema.columns WHERE table_name = 'vorlane_names'"
    assert "last_seen" not in postgres.admin(columns, database).split()

    started = utc(datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=1))
    result = target.run([db])
    assert (result.lines, result.code, target.name(result)) == ([b"My name is pc5"], 0, "pc5")
    seen = postgres.admin("SELECT last_seen FROM vorlane_names", database)
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", seen) and seen >= started, seen

    # A run that keeps the name sets it again; a preview does not.
    postgres.admin("UPDATE vorlane_names SET last_seen = '2026-02-01T00:00:00Z'", database)
    target.run([db, "/n"])
    assert postgres.admin("SELECT last_seen FROM vorlane_names", database) == "2026-02-01T00:00:00Z"

    released = target.run(["/release", db])
    assert (released.lines, released.code) == ([b"Released pc5"], 0)
    assert postgres.admin("SELECT count(*) FROM vorlane_names", database) == "0"


def test_sql_a_table_the_user_cannot_alter_still_serves_lookups(target, postgres):
    database = postgres.new_database()
    postgres.admin(f"SET ROLE fleet; {OLD_CREATE}; "
                   f"INSERT INTO vorlane_names VALUES ('{target.key}', 'pc5', 'pc5', "
                   "'2026-01-01T00:00:00Z'); "
                   f"GRANT SELECT, UPDATE ON vorlane_names TO {READER}", database)

    result = target.run([f"db={postgres.connection(database, READER, READER_PASSWORD)}"])

    assert len(result.lines) == 2, result.lines
    assert re.fullmatch(rb"Cannot record when this machine was last seen: SQLSTATE 42703: "
                        rb'ERROR: column "last_seen" .*does not exist.*', result.lines[0])
    assert (result.lines[1], result.code, target.name(result)) == (b"My name is pc5", 0, "pc5")


def test_sql_stale_lists_the_machines_not_seen_for_days_oldest_first(target, postgres):
    database = postgres.new_database()
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    ago = lambda days: utc(now - datetime.timedelta(days=days))  # noqa: E731
    rows = [
        ("0000AAAA", "pc1", ago(400), ago(91)),   # stale
        ("0000BBBB", "pc2", ago(400), ago(89)),   # seen since
        ("0000CCCC", "pc3", ago(120), None),      # never seen since its reservation
        ("0000DDDD", "pc4", ago(10), None),       # reserved since
        ("0000EEEE", "pc5", ago(500), ago(300)),  # the oldest
    ]
    statement = OLD_CREATE.replace("NOT NULL, CONSTRAINT", "NOT NULL, last_seen CHAR(20), "
                                   "CONSTRAINT", 1)
    values = ", ".join(f"('{k}', '{n}', '{n}', '{a}', {repr(s) if s else 'NULL'})"
                       for k, n, a, s in rows)
    postgres.admin(f"SET ROLE fleet; {statement}; INSERT INTO vorlane_names VALUES {values}",
                   database)

    result = target.run(["/check", f"db={postgres.connection(database)}", "stale=90"])

    assert result.lines == [
        f"Not seen since {ago(300)}: 0000EEEE=pc5".encode(),
        f"Never seen since its reservation on {ago(120)}: 0000CCCC=pc3".encode(),
        f"Not seen since {ago(91)}: 0000AAAA=pc1".encode(),
        b"Checked 5 rows: 0 faults, 0 notices, 3 not seen for 90 days",
    ]
    assert result.code == 0


def readme_edit_recipe() -> str:
    """The shell function README gives for editing the file under its lock."""
    readme = (REPO / "README.md").read_text()
    return re.search(r"```sh\n(edit_names\(\) \{.*?\n\})\n```", readme, re.S).group(1)


def test_linux_the_readme_recipe_for_a_hand_edit_holds_off_a_claim(files, tmp_path):
    db = files / "names.txt"
    db.write_bytes(b"# names\r\nAAAAAAAA=pc0\r\n")
    held, done = tmp_path / "held", tmp_path / "done"
    editor = tmp_path / "editor"
    # The "editor" removes a line by hand, slowly, and notes when it is done.
    editor.write_text(f"#!/bin/sh\ntouch {held}\nsleep 2\n"
                      f"printf '# names\\r\\nBBBBBBBB=pc9\\r\\n' > \"$1\"\ntouch {done}\n")
    editor.chmod(0o755)
    edit = subprocess.Popen(["bash", "-c", readme_edit_recipe() + '\nedit_names "$1" "$2"',
                             "bash", str(db), str(editor)])
    try:
        wait_for(held.exists, "the editor to start", 10)
        assert claim(f"{db}", "CCCCCCCC", "pc1") == b"ok"
        assert done.exists()  # the claim waited for the edit
        assert edit.wait(timeout=30) == 0
    finally:
        if edit.poll() is None:
            edit.kill()
            edit.wait()
    assert db.read_bytes() == b"# names\r\nBBBBBBBB=pc9\r\nCCCCCCCC=pc1\r\n"

    # The flock command's lock is another kind: a claim does not wait for it.
    flocked = subprocess.run(["flock", f"{db}.lock", str(LINUX_RECORD_TOOL), "lock", str(db), "0"],
                             capture_output=True, timeout=30)
    assert flocked.stdout == b"locked\n"
