"""Run again and again: a machine that already has the name its rule gives
keeps it, and /j tells a script what each run did. Both programs."""

import dataclasses
import json

import pytest


def results(result) -> list[dict]:
    """The /j objects of a result: one line each, nothing else on stdout."""
    lines = result.stdout.splitlines()
    assert lines, result.stderr
    return [json.loads(line) for line in lines]


def result_of(result) -> dict:
    [one] = results(result)
    assert one["exit_code"] == (result.code if result.code < 128 else result.code - 256)
    return one


def boot(target, name: str) -> None:
    """The machine restarts with name. Linux: the namespace's host name and
    /etc/hostname already are as the last run left them. Under Wine the
    computer name is taken from the host name when the server starts, as a
    restart takes the name set for the next boot."""
    target.machine.start_hostname = name


def test_a_machine_run_at_every_boot_is_renamed_and_restarted_once(target):
    # Debian's own-name line; under Wine the own name answers as on a network.
    (target.machine.etc / "hosts").write_text("127.0.0.1 localhost\n127.0.1.1 oldname\n")
    runs = []
    for _ in range(3):
        result = target.run(["name=lab?d", "/re", "/j"])
        runs.append(result_of(result))
        boot(target, "lab0")
    assert [run["changed"] for run in runs] == [True, False, False]
    assert [run["restart"] != "not-asked" for run in runs] == [True, False, False]
    assert [run["source"] for run in runs] == ["pattern", "kept", "kept"]
    assert {run["name"] for run in runs} == {"lab0"}
    assert runs[0]["previous"] == "oldname"
    assert runs[2]["probed"] == [{"name": "lab0", "answer": "own"}]
    assert target.name(result) == "lab0"


def test_a_second_run_before_the_restart_changes_nothing(target):
    if target.platform == "windows":
        args = ["name=lab?d", "/re", "/j"]
        result = target.machine.run_windows(target.prefix, args, then=args)
        first, second = results(result)
        # The name set waits in the registry for the next boot.
        assert second["pending"].lower() == "lab0"
        assert second["restart_required"] is True
    else:
        first = result_of(target.run(["name=lab?d", "/re", "/j"]))
        second = result_of(target.run(["name=lab?d", "/re", "/j"]))
    assert (first["changed"], first["name"]) == (True, "lab0")
    assert (second["changed"], second["restart"], second["source"]) == (False, "not-asked", "kept")
    assert second["name"].lower() == "lab0"


def test_a_cloned_machine_is_renamed_not_kept(target, files):
    # The source machine answers to lab0 from another address.
    (target.machine.etc / "hosts").write_text("127.0.0.1 localhost\n192.0.2.10 lab0\n")
    if target.platform == "windows":
        # Windows answers its active name itself, whoever else has it: the
        # clone shows in the name it is to take at the next boot.
        (files / "names.txt").write_bytes(f"{target.key}=lab0\r\n".encode())
        result = target.machine.run_windows(
            target.prefix, [f"file={target.path(files / 'names.txt')}"], then=["name=lab?d", "/j"])
        result = dataclasses.replace(result, stdout=result.stdout.split(b"\r\n", 1)[1])  # Windows
    else:
        boot(target, "lab0")
        result = target.run(["name=lab?d", "/j"])
    got = result_of(result)
    assert (got["changed"], got["name"], got["source"]) == (True, "lab1", "pattern")
    assert got["probed"][:1] == [{"name": "lab0", "answer": "taken"}]
    assert target.name(result) == "lab1"


def test_a_database_line_naming_the_current_name_changes_nothing(target, files):
    (files / "names.txt").write_bytes(f"{target.key}=OLDNAME\r\n".encode())
    result = target.run([f"file={target.path(files / 'names.txt')}", "/re", "/j"])
    got = result_of(result)
    assert (got["changed"], got["restart"], got["source"]) == (False, "not-asked", "kept")
    assert got["record"] == {"state": "kept", "reason": None}
    assert target.name(result) == "oldname"


@pytest.mark.parametrize(
    "args, database, code, fields",
    [
        (["name=pc?s"], None, 1, {"name": None}),
        ([], None, 0, {"name": None, "source": None}),
        (["file={db}"], b"{key}=bad_name\r\n", {"linux": 22, "windows": 87},
         {"name": "bad_name", "changed": False}),
        (["file={db}"], b"{key}=lab\xff\xfe\r\n", {"linux": 22, "windows": 87},
         {"name": "lab\ufffd\ufffd", "changed": False}),
    ],
    ids=["error report", "usage screen", "refused change", "bytes not UTF-8"],
)
def test_every_outcome_is_one_json_line(target, files, args, database, code, fields):
    db = files / "names.txt"
    if database is not None:
        db.write_bytes(database.replace(b"{key}", target.key.encode()))
    args = [arg.replace("{db}", target.path(db)) for arg in args]
    result = target.run([*args, "/j"])
    got = result_of(result)
    assert got["exit_code"] == target.expected(code)
    for field, value in fields.items():
        assert got[field] == value
    if got["exit_code"] != 0 or not args:
        assert got["error"]
    assert target.name(result) == "oldname"
