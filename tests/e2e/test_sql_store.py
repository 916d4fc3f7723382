"""db=: the names of a fleet in a SQL database, reached over ODBC, on both
programs (the Windows one through Wine's odbc32, which hands the calls to the
host's unixODBC) and both engines (PostgreSQL and SQLite)."""

from __future__ import annotations

import re
import threading
import time

import pytest

from databases import OWNER, OWNER_PASSWORD, READER, READER_PASSWORD, free_loopback_port
from sandbox import LINUX_PROGRAM, REPO, exit_status, wait_for

DATABASE_FAILED = exit_status(-9)
PSQLODBC = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so"


def readme_create_statement() -> str:
    """The statement README gives for making the table by hand."""
    readme = (REPO / "README.md").read_text()
    return re.search(r"```sql\n(CREATE TABLE vorlane_names .*?)\n```", readme, re.S).group(1)


def test_a_name_found_by_pattern_is_reserved_and_found_by_the_next_run(target, sql_database):
    # The table is made on first use; pc0 answers on the network.
    target.machine.set_hosts(["pc0"])
    db = f"db={sql_database.connection}"

    first = target.run([db, "name=pc?d", "/w"])
    assert (first.lines, first.code, target.name(first)) == ([b"My name is pc1"], 0, "pc1")
    assert sql_database.rows() == [(target.key, "pc1", "pc1")]

    # The next run applies the name the table gives this machine, without
    # a pattern and without a search.
    target.machine.set_hosts(["pc0", "pc1"])
    again = target.run([db])
    assert (again.lines, again.code, target.name(again)) == ([b"My name is pc1"], 0, "pc1")
    assert sql_database.rows() == [(target.key, "pc1", "pc1")]


@pytest.mark.parametrize("preview", [False, True], ids=["change", "preview"])
def test_names_other_machines_hold_are_taken_in_any_case(target, sql_database, preview):
    # The table made by hand with README's statement; no host answers to pc0.
    sql_database.execute(readme_create_statement())
    sql_database.execute("INSERT INTO vorlane_names (machine_key, name, folded_name, assigned_at) "
                         "VALUES ('DEADBEEF', 'PC0', 'pc0', '2026-01-01T00:00:00Z')")
    before = sql_database.rows()

    result = target.run([f"db={sql_database.connection}", "name=pc?d", "/w",
                         *(["/n"] if preview else [])])

    assert result.code == 0
    if preview:
        assert result.lines == [b"pc0 is taken", b"pc1 is free", b"My name would be pc1",
                                target.preview_route]
        assert target.name(result) == "oldname"
        assert sql_database.rows() == before
    else:
        assert result.lines == [b"My name is pc1"]
        assert target.name(result) == "pc1"
        assert sql_database.rows() == sorted(before + [(target.key, "pc1", "pc1")])


def test_preview_creates_no_table(target, sql_database):
    result = target.run([f"db={sql_database.connection}", "name=pc?d", "/w", "/n"])
    assert result.lines == [b"pc0 is free", b"My name would be pc0", target.preview_route]
    assert result.code == 0
    with pytest.raises(Exception):
        sql_database.rows()


def test_linux_withdraws_the_name_when_the_change_is_refused(machine, postgres):
    # A user without the right to rename the machine; the driver named by its
    # path, since the run's registration is for root only.
    database = postgres.new_database()
    connection = postgres.connection(database).replace("{PostgreSQL ANSI}", PSQLODBC)

    result = machine.run_command([str(LINUX_PROGRAM), f"db={connection}", "name=pc?d", "/w"],
                                 as_nobody=True)

    assert (result.lines, result.code) == ([b"Permission denied"], 13)
    assert result.hostname == "oldname"
    assert postgres.admin("SELECT count(*) FROM vorlane_names", database) == "0"
    # The row was there in between: the server counts one insert and one
    # delete (its statistics arrive once the run's session has ended).
    counts = "SELECT n_tup_ins, n_tup_del FROM pg_stat_user_tables WHERE relname = 'vorlane_names'"
    deadline = time.monotonic() + 10
    while postgres.admin(counts, database) != "1|1" and time.monotonic() < deadline:
        time.sleep(0.1)
    assert postgres.admin(counts, database) == "1|1"


# A server that stays down is tried again for this long (README: the tuning
# knob); every other failure ends the run at once, well within the default
# minute.
SHORT_RETRY = 2


@pytest.mark.parametrize("failure", ["server down", "wrong password", "no right to create",
                                     "no right to the table", "name column too short"])
def test_database_failures_end_the_run_with_one_line_and_change_nothing(
    target, postgres, failure, monkeypatch
):
    database = postgres.new_database()
    connection = postgres.connection(database)
    expected = None
    monkeypatch.setenv("VORLANE_DB_RETRY_SECONDS", "60")
    if failure == "server down":
        monkeypatch.setenv("VORLANE_DB_RETRY_SECONDS", str(SHORT_RETRY))
        connection = postgres.connection(database, port=free_loopback_port())
        expected = rb"SQLSTATE 08001: .*Connection refused.*"
    elif failure == "no right to the table":
        postgres.admin(f"SET ROLE fleet; {readme_create_statement()}", database)
        connection = postgres.connection(database, READER, READER_PASSWORD)
        expected = rb"SQLSTATE 42501: ERROR: permission denied for table vorlane_names.*"
    elif failure == "wrong password":
        connection = postgres.connection(database, password="not-" + OWNER_PASSWORD)
        expected = rb'SQLSTATE 08001: .*password authentication failed for user "fleet"'
    elif failure == "no right to create":
        connection = postgres.connection(database, READER, READER_PASSWORD)
        expected = rb"SQLSTATE 42501: ERROR: permission denied for schema public.*"
    else:
        postgres.admin(f"SET ROLE fleet; {readme_create_statement().replace('(63)', '(8)')}",
                       database)
        expected = rb"The column name of vorlane_names holds 8 characters; it needs 15"

    started = time.monotonic()
    result = target.run([f"db={connection}", "name=pc?d", "/w"])
    took = time.monotonic() - started

    assert len(result.lines) == 1, result.stdout
    assert re.fullmatch(rb"Cannot use the name database: " + expected, result.lines[0]), result.lines
    assert result.code == DATABASE_FAILED
    # Only a server that may come back is waited for: the others end long
    # before the minute a retry would take.
    if failure == "server down":
        assert took >= SHORT_RETRY
    else:
        assert took < 20
    assert target.name(result) == "oldname"
    assert b"s3cret" not in result.stdout + result.stderr
    tables = postgres.admin("SELECT count(*) FROM pg_tables WHERE tablename = 'vorlane_names'",
                            database)
    assert tables == ("1" if failure in ("name column too short", "no right to the table")
                      else "0")
    if tables == "1":
        assert postgres.admin("SELECT count(*) FROM vorlane_names", database) == "0"


def test_char_columns_are_read_without_their_padding(target, sql_database):
    # A table made by hand with fixed-width columns: PostgreSQL pads what it
    # holds to the width, SQLite keeps it as given.
    sql_database.execute(
        "CREATE TABLE vorlane_names (machine_key CHAR(64) NOT NULL PRIMARY KEY, "
        "name CHAR(63) NOT NULL, folded_name CHAR(63) NOT NULL UNIQUE, "
        "assigned_at CHAR(20) NOT NULL)")
    sql_database.execute("INSERT INTO vorlane_names VALUES "
                         "('DEADBEEF', 'PC0', 'pc0', '2026-01-01T00:00:00Z')")
    db = f"db={sql_database.connection}"

    first = target.run([db, "name=pc?d", "/w"])
    assert (first.lines, first.code, target.name(first)) == ([b"My name is pc1"], 0, "pc1")
    again = target.run([db, "name=pc?d", "/w"])
    assert (again.lines, again.code, target.name(again)) == ([b"My name is pc1"], 0, "pc1")
    rows = sorted(tuple(value.rstrip() for value in row[:2]) for row in sql_database.rows())
    assert rows == sorted([("DEADBEEF", "PC0"), (target.key, "pc1")])


def test_a_row_naming_nobody_is_filled_in_by_w_and_refused_as_the_file_is(
    target, sql_database, files
):
    sql_database.execute(readme_create_statement())
    sql_database.execute(f"INSERT INTO vorlane_names "
                         f"(machine_key, name, folded_name, assigned_at) VALUES "
                         f"('{target.key}', '', '', '2026-01-01T00:00:00Z')")
    db = f"db={sql_database.connection}"
    names = files / "names.txt"
    names.write_bytes(f"{target.key}=\r\n".encode())

    without = target.run([db, "name=pc?d"])
    from_file = target.run([f"file={target.path(names)}", "name=pc?d"])
    assert (without.lines, without.code) == (from_file.lines, from_file.code)
    assert without.code != 0 and target.name(without) == "oldname"

    filled = target.run([db, "name=pc?d", "/w"])
    assert (filled.lines, filled.code, target.name(filled)) == ([b"My name is pc0"], 0, "pc0")
    assert sql_database.rows() == [(target.key, "pc0", "pc0")]


def test_a_claim_the_table_refuses_changes_nothing(target, sql_database):
    # Made by hand with a column the program does not fill.
    sql_database.execute(readme_create_statement().replace(
        "assigned_at CHAR(20) NOT NULL,", "assigned_at CHAR(20) NOT NULL, site VARCHAR(8) NOT NULL,"))

    result = target.run([f"db={sql_database.connection}", "name=pc?d", "/w"])

    assert len(result.lines) == 1, result.lines
    assert re.fullmatch(rb"Failed to store name into database: SQLSTATE \w{5}: .*"
                        rb"(site|NOT NULL).*", result.lines[0]), result.lines
    assert result.code == exit_status(-15)
    assert target.name(result) == "oldname"
    assert sql_database.rows() == []


def test_a_server_that_stops_between_lookup_and_claim_changes_nothing(
    target, make_postgres, monkeypatch
):
    # The claim's INSERT is held on the server (a trigger sleeps) until the
    # test has stopped the server, which then stays down past the retries.
    server = make_postgres()
    database = server.new_database()
    server.admin(f"SET ROLE {OWNER}; {readme_create_statement()}; "
                 "CREATE FUNCTION stall() RETURNS trigger LANGUAGE plpgsql AS "
                 "'BEGIN PERFORM pg_sleep(60); RETURN NEW; END'; "
                 "CREATE TRIGGER stall BEFORE INSERT ON vorlane_names "
                 "FOR EACH ROW EXECUTE FUNCTION stall()", database)
    monkeypatch.setenv("VORLANE_DB_RETRY_SECONDS", str(SHORT_RETRY))
    finished = {}
    run = threading.Thread(target=lambda: finished.update(result=target.run(
        [f"db={server.connection(database)}", "name=pc?d", "/w"])))
    try:
        run.start()
        wait_for(lambda: server.admin("SELECT count(*) FROM pg_stat_activity "
                                      "WHERE wait_event = 'PgSleep'") == "1",
                 "the claim to reach the server", 60)
        server.stop()
        run.join(timeout=120)
        result = finished["result"]
        assert len(result.lines) == 1, result.lines
        assert result.lines[0].startswith(b"Failed to store name into database: SQLSTATE ")
        assert result.code == exit_status(-15)
        assert target.name(result) == "oldname"
        server.start()
        assert server.admin("SELECT count(*) FROM vorlane_names", database) == "0"
    finally:
        run.join(timeout=120)


@pytest.mark.parametrize("args,line,code", [
    (["file=names.txt", "db=DSN=names", "name=pc?d"], b"Give either file= or db=, not both", -8),
    (["db=DSN=names", "file=names.txt", "/w"], b"Give either file= or db=, not both", -8),
    (["/w", "name=pc?d"], b"Can't store the name into a file without a filename", -3),
])
def test_sources_of_names_that_do_not_go_together(target, args, line, code):
    result = target.run(args)
    assert (result.lines, result.code) == ([line], exit_status(code))
    assert target.name(result) == "oldname"


def test_linux_loads_unixodbc_only_for_db(machine, tmp_path):
    def libraries(args: list[str]) -> bytes:
        result = machine.run_command(["env", "LD_DEBUG=files", str(LINUX_PROGRAM), *args])
        return result.stderr

    assert b"libodbc.so.2" not in libraries(["name=pc?d", "/n"])
    assert b"libodbc.so.2" in libraries([f"db=Driver=SQLite3;Database={tmp_path}/n.db", "/n"])
