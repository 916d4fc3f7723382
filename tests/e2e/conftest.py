from __future__ import annotations

import dataclasses
import os
import shutil
import sqlite3
import tempfile
from pathlib import Path
from typing import Callable

import pytest

from databases import OWNER, PG_BIN, PostgresServer, register_drivers, sqlite_connection
from sandbox import (
    LINUX_PROGRAM,
    Machine,
    Result,
    WinePrefix,
    exit_status,
    have_wine,
    root_filesystem_key,
    windows_path,
)

WINDOWS_KEY = "00001A2B"  # the volume serial a Wine run is given unless a test says otherwise


@pytest.fixture(scope="session")
def wine_prefix(tmp_path_factory):
    if not have_wine():
        pytest.fail("Wine or build/windows/vorlane.exe is missing; run the setup first")
    return WinePrefix(tmp_path_factory.mktemp("wineprefix"))


@pytest.fixture
def machine(tmp_path):
    if not LINUX_PROGRAM.exists():
        pytest.fail("build/linux/vorlane is missing; run the setup first")
    return Machine(tmp_path / "machine")


@dataclasses.dataclass
class Target:
    """One of the two programs with what a test needs to drive it."""

    platform: str
    key: str  # this machine's key, as the program computes it
    run: Callable[..., Result]  # run(args, cwd=None)
    path: Callable[[Path], str]  # a Linux path as the program is given it
    machine: Machine
    prefix: WinePrefix | None = None

    @property
    def line_end(self) -> bytes:
        """What ends the program's console lines."""
        return b"\r\n" if self.platform == "windows" else b"\n"

    @property
    def preview_route(self) -> bytes:
        """The line /n ends with: Linux runs here have no system bus."""
        if self.platform == "windows":
            return b"It would be set as the DNS host name and the NetBIOS name"
        return b"It would be written to /etc/hostname and set as the running host name"

    def expected(self, expected):
        """A case's expected outcome: this platform's own where the case gives
        one per platform (a dict), skipping the case where that is None."""
        if not isinstance(expected, dict):
            return expected
        if expected[self.platform] is None:
            pytest.skip("covered in another file")
        return expected[self.platform]

    def name(self, result: Result) -> str | None:
        """The machine's name after the run, in lowercase. On Linux the
        running name and /etc/hostname must agree."""
        if self.platform == "windows":
            return None if result.computer_name is None else result.computer_name.lower()
        if result.hostname_file != f"{result.hostname}\n".encode():
            return f"running {result.hostname!r} but /etc/hostname {result.hostname_file!r}"
        return result.hostname

    def assert_not_claimed(self, result: Result, reason: str) -> None:
        """With /w the run could not claim its name, said why, and changed
        nothing: a name not claimed is never applied."""
        assert result.lines == [f"Failed to store name into database: {reason}".encode()]
        assert result.code == exit_status(-15)
        assert self.name(result) == "oldname"


@pytest.fixture(params=["linux", "windows"])
def target(request, machine) -> Target:
    """Each test that takes it runs once with each program."""
    if request.param == "linux":
        return Target("linux", root_filesystem_key(), machine.run_linux, str, machine)
    prefix = request.getfixturevalue("wine_prefix")

    def run(args, **options):
        options.setdefault("serial", WINDOWS_KEY)
        return machine.run_windows(prefix, args, **options)

    return Target("windows", WINDOWS_KEY, run, windows_path, machine, prefix)


@pytest.fixture
def files(tmp_path) -> Path:
    """A directory for databases, apart from the scratch machine's own."""
    directory = tmp_path / "files"
    directory.mkdir()
    return directory


@pytest.fixture
def open_directory():
    """A directory any user can reach (pytest's own are for root only)."""
    directory = Path(tempfile.mkdtemp(prefix="vorlane-db-"))
    directory.chmod(0o755)
    yield directory
    shutil.rmtree(directory)


@pytest.fixture(scope="session", autouse=True)
def odbc_drivers(tmp_path_factory):
    """Every program the tests run finds the ODBC drivers registered for
    this run."""
    os.environ.update(register_drivers(tmp_path_factory.mktemp("odbc")))


@pytest.fixture(scope="session")
def postgres():
    """A PostgreSQL 15 cluster of the test run's own, stopped at the end."""
    if not PG_BIN.exists():
        pytest.fail("PostgreSQL 15 is missing; run the setup first")
    # Not under pytest's own directories, which are for root only.
    directory = Path(tempfile.mkdtemp(prefix="vorlane-postgres-"))
    directory.chmod(0o711)
    try:
        server = PostgresServer(directory / "cluster")
        yield server
        server.stop()
    finally:
        shutil.rmtree(directory)


@pytest.fixture
def make_postgres():
    """make_postgres(max_connections=200, primary=None): a cluster of one
    test's own (or a standby of primary), stopped and removed at its end."""
    directory = Path(tempfile.mkdtemp(prefix="vorlane-postgres-"))
    directory.chmod(0o711)
    servers: list[PostgresServer] = []

    def make(max_connections: int = 200, primary: PostgresServer | None = None):
        servers.append(PostgresServer(directory / f"cluster{len(servers)}", max_connections,
                                      primary))
        return servers[-1]

    try:
        yield make
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(directory)


@dataclasses.dataclass
class SqlDatabase:
    """An empty database of one test's own, on one of the two engines."""

    engine: str
    connection: str  # the db= value; the same for both programs (Wine's odbc32 hands it on)
    execute: Callable[[str], None]  # a statement run by the database's owner
    rows: Callable[[], list[tuple[str, str, str]]]  # (machine_key, name, folded_name), sorted


@pytest.fixture(params=["postgresql", "sqlite"])
def sql_database(request, tmp_path) -> SqlDatabase:
    if request.param == "postgresql":
        server = request.getfixturevalue("postgres")
        name = server.new_database()

        def execute(sql: str) -> None:
            server.admin(f"SET ROLE {OWNER}; {sql}", name)

        def rows() -> list[tuple[str, str, str]]:
            text = server.admin("SELECT machine_key, name, folded_name FROM vorlane_names "
                                "ORDER BY machine_key", name)
            return [tuple(line.split("|")) for line in text.splitlines()]

        return SqlDatabase("postgresql", server.connection(name), execute, rows)

    path = tmp_path / "names.sqlite"

    def execute(sql: str) -> None:
        with sqlite3.connect(path) as db:
            db.executescript(sql)

    def rows() -> list[tuple[str, str, str]]:
        with sqlite3.connect(path) as db:
            return db.execute("SELECT machine_key, name, folded_name FROM vorlane_names "
                              "ORDER BY machine_key").fetchall()

    return SqlDatabase("sqlite", sqlite_connection(path), execute, rows)
