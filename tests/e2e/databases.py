"""The SQL servers the db= tests use, started by the test run itself: a
PostgreSQL 15 cluster made with initdb in a scratch directory, listening on a
loopback port of its own, run as the postgres user and stopped at the end;
and SQLite files. Both are reached through unixODBC with Debian's drivers
(psqlODBC and the SQLite ODBC driver), registered for the test run only."""

from __future__ import annotations

import itertools
import shutil
import socket
import subprocess
from pathlib import Path

PG_BIN = Path("/usr/lib/postgresql/15/bin")
OWNER, OWNER_PASSWORD = "fleet", "s3cret-Fleet-pw"  # owns the databases tests use
READER, READER_PASSWORD = "reader", "s3cret-Reader-pw"  # may connect, may create nothing


# Debian registers psqlODBC with CommLog=1, which leaves a log file in /tmp for
# every process that connects: thousands in a test run.
DRIVERS = """\
[PostgreSQL ANSI]
Driver=psqlodbca.so
CommLog=0
Debug=0

[SQLite3]
Driver=libsqlite3odbc.so
"""


def register_drivers(directory: Path) -> dict[str, str]:
    """Writes the drivers' registration into directory; returns the
    environment that makes unixODBC read it (under Wine too: odbc32 hands
    the calls to the host's unixODBC)."""
    (directory / "odbcinst.ini").write_text(DRIVERS)
    (directory / "odbc.ini").write_text("")
    return {"ODBCSYSINI": str(directory)}


def free_loopback_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PostgresServer:
    """A cluster of the test run's own in directory, which the postgres user
    must be able to reach. Superuser statements go through its Unix socket in
    that directory (trust); ODBC clients come over TCP on 127.0.0.1 with a
    password."""

    def __init__(self, directory: Path, max_connections: int = 200,
                 primary: PostgresServer | None = None):
        """A new cluster, or with primary a streaming standby of it, copied
        from it with pg_basebackup (and its roles and databases with it)."""
        self.dir = directory
        self.data = directory / "data"
        self.port = free_loopback_port()
        self.max_connections = max_connections
        self._numbers = itertools.count(1)
        directory.mkdir(parents=True, exist_ok=True)
        shutil.chown(directory, "postgres", "postgres")
        if primary is not None:
            self._as_postgres([PG_BIN / "pg_basebackup", "-h", primary.dir, "-p", primary.port,
                               "-U", "postgres", "-D", self.data, "-R", "--no-sync"])
            self.start()
            return
        self._as_postgres([PG_BIN / "initdb", "-D", self.data, "-U", "postgres",
                           "--auth-local=trust", "--auth-host=scram-sha-256", "-E", "UTF8",
                           "--no-sync"])
        self.start()
        self.admin(f"CREATE ROLE {OWNER} LOGIN PASSWORD '{OWNER_PASSWORD}'")
        self.admin(f"CREATE ROLE {READER} LOGIN PASSWORD '{READER_PASSWORD}'")

    def _as_postgres(self, command: list, **options) -> subprocess.CompletedProcess:
        return subprocess.run(["runuser", "-u", "postgres", "--", *map(str, command)],
                              check=True, capture_output=True, text=True, timeout=120,
                              cwd=self.dir, **options)

    def start(self) -> None:
        options = (f"-c listen_addresses=127.0.0.1 -p {self.port} -k {self.dir} "
                   f"-c fsync=off -c max_connections={self.max_connections}")
        self._as_postgres([PG_BIN / "pg_ctl", "-D", self.data, "-o", options,
                           "-l", self.dir / "log", "-w", "start"])

    def stop(self) -> None:
        """Stops the server, and makes sure it is stopped."""
        for mode in ("fast", "immediate"):
            subprocess.run(["runuser", "-u", "postgres", "--", str(PG_BIN / "pg_ctl"), "-D",
                            str(self.data), "-m", mode, "-w", "stop"],
                           capture_output=True, timeout=120, cwd=self.dir)
            status = subprocess.run(["runuser", "-u", "postgres", "--", str(PG_BIN / "pg_ctl"),
                                     "-D", str(self.data), "status"], capture_output=True,
                                    cwd=self.dir)
            if status.returncode == 3:  # no server running
                return
        raise AssertionError(f"the server in {self.data} would not stop")

    def promote(self) -> None:
        """Makes a standby the primary, and waits until it takes writes."""
        self._as_postgres([PG_BIN / "pg_ctl", "-D", self.data, "-w", "promote"])

    def admin(self, sql: str, database: str = "postgres") -> str:
        """Runs sql as the superuser; returns psql's unaligned output."""
        return self._as_postgres(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                                  "-h", self.dir, "-p", self.port, "-d", database, "-c", sql]
                                 ).stdout.strip()

    def new_database(self) -> str:
        """A database of its own for one test, owned by OWNER; READER may
        connect to it but create nothing in it."""
        name = f"names{next(self._numbers)}"
        self.admin(f"CREATE DATABASE {name} OWNER {OWNER}")
        self.admin(f"GRANT CONNECT ON DATABASE {name} TO {READER}")
        return name

    def connection(self, database: str, user: str = OWNER, password: str = OWNER_PASSWORD,
                   port: int | None = None) -> str:
        return (f"Driver={{PostgreSQL ANSI}};Server=127.0.0.1;Port={port or self.port};"
                f"Database={database};UID={user};PWD={password}")


def sqlite_connection(path: Path) -> str:
    return f"Driver=SQLite3;Database={path}"
