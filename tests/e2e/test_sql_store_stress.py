"""db= under a storm: Windows programs and Linux runs, each on a machine with
a key of its own, start at one moment with one command line against one
table on a server that takes ten connections, and every one of them ends
with a name no other got: with the server as it is, restarted in the middle
of the storm, and failing over to its standby. The figures are printed (see
them with -s)."""

from __future__ import annotations

import dataclasses
import os
import re
import signal
import subprocess
import time
from pathlib import Path
from typing import Callable

import pytest

from databases import OWNER, OWNER_PASSWORD, PostgresServer
from sandbox import LINUX_PROGRAM, REPO, WINDOWS_PROGRAM, Machine, filesystem_key, wait_for

# As packaged a server takes 100 connections; this one ten, three of them
# kept for its superusers.
MAX_CONNECTIONS = 10

# A Linux machine of its own: the program's key is the first word of the root
# filesystem's ID, so each run gets a fresh tmpfs as its root, with the
# system's /usr, /dev and /proc, the scratch /etc, the repository and the ODBC
# drivers' registration bound into it. The key is noted, then the run waits for
# the gate: a FIFO, whose opening for reading returns once the test opens it
# for writing (hundreds of runs polling for a file would take the cores).
LINUX_RUN = r"""
root=$1; gate=$2; out=$3; repo=$4; shift 4
mkdir -p "$root" && mount -t tmpfs storm "$root" || exit 130
mkdir -p "$root/usr" "$root/etc" "$root/proc" "$root/dev" "$root/$repo" || exit 131
for link in bin lib lib64 sbin; do ln -s "usr/$link" "$root/$link"; done
mount --rbind /usr "$root/usr" && mount --bind /etc "$root/etc" &&
    mount --rbind /proc "$root/proc" && mount --rbind /dev "$root/dev" &&
    mount --bind "$repo" "$root/$repo" || exit 132
mkdir -p "$root/$ODBCSYSINI" && mount --bind "$ODBCSYSINI" "$root/$ODBCSYSINI" || exit 132
chroot "$root" stat -f -c %i / > "$out.fsid" || exit 133
touch "$out.ready"
: < "$gate"
exec chroot "$root" "$@"
"""

# A Windows machine of its own: the prefix seen through an overlay whose
# changes go to a tmpfs of the run's own, so that the run has its own volume
# serial file, registry and Wine server (which the prefix names), started
# and warmed up before the gate opens.
WINDOWS_RUN = r"""
serial=$1; gate=$2; out=$3; scratch=$4; shift 4
mkdir -p "$scratch" && mount -t tmpfs wine "$scratch" || exit 140
mkdir "$scratch/upper" "$scratch/work" || exit 141
mount -t overlay overlay -o "lowerdir=$WINEPREFIX,upperdir=$scratch/upper,workdir=$scratch/work" \
    "$WINEPREFIX" || exit 142
printf %s "$serial" > "$WINEPREFIX/drive_c/.windows-serial" || exit 143
"$WINESERVER" -p 2>/dev/null
"$WINE" cmd /c exit 0 > /dev/null 2>&1
touch "$out.ready"
: < "$gate"
# Under load Wine now and then fails to start a program at all: no output,
# status 1. The program always prints a line, so such a start is made again
# (at most twice), as a machine that failed to boot would be.
tries=0
while :; do
    "$WINE" "$@" > "$out.attempt" 2> "$out.attempt-errors"
    rc=$?
    if [ -s "$out.attempt" ] || [ $tries -ge 2 ]; then break; fi
    tries=$((tries + 1))
done
cat "$out.attempt"
cat "$out.attempt-errors" >&2
"$WINESERVER" -k 2>/dev/null; "$WINESERVER" -w
exit $rc
"""



@dataclasses.dataclass
class Storm:
    names: dict[str, str]  # run, the name it printed
    keys: dict[str, str]  # run, its machine key
    ready: float  # seconds until every run waited at the gate
    took: float  # seconds from the gate to the last run's end
    parted: int  # runs that libpq wrote a server's parting message for


def storm(tmp_path: Path, wine_prefix, connection: str, linux_runs: int, windows_runs: int,
          during: Callable[[], None] = lambda: None) -> Storm:
    """Starts the runs with one command line, opens the gate, calls during
    while they run, and checks that every run was named and exited 0."""
    args = [f"db={connection}", "name=st?d", "end=999", "/w"]
    windows_machine = Machine(tmp_path / "windows")
    gate = tmp_path / "gate"
    os.mkfifo(gate)
    out = tmp_path / "out"
    out.mkdir()

    runs: dict[str, subprocess.Popen] = {}
    keys: dict[str, str] = {}
    opened = None
    try:
        for index in range(linux_runs):
            run_id = f"linux{index}"
            machine = Machine(tmp_path / run_id)
            runs[run_id] = machine.spawn(
                ["sh", "-c", LINUX_RUN, "sh", str(tmp_path / run_id / "root"), str(gate),
                 str(out / run_id), str(REPO), str(LINUX_PROGRAM), *args],
                stdin=subprocess.DEVNULL, stdout=(out / run_id).open("wb"),
                stderr=(out / f"{run_id}.errors").open("wb"),
            )
        for index in range(windows_runs):
            run_id = f"windows{index}"
            keys[run_id] = f"{0xC0DE0000 + index:08X}"
            runs[run_id] = windows_machine.spawn(
                ["sh", "-c", WINDOWS_RUN, "sh", keys[run_id], str(gate), str(out / run_id),
                 str(tmp_path / run_id), str(WINDOWS_PROGRAM), *args],
                prefix=wine_prefix, stdin=subprocess.DEVNULL, stdout=(out / run_id).open("wb"),
                stderr=(out / f"{run_id}.errors").open("wb"),
            )
        started = time.monotonic()

        def all_ready() -> bool:
            failed = {r: p.returncode for r, p in runs.items() if p.poll() is not None}
            assert not failed, (failed, {r: ((out / r).read_bytes(),
                                             (out / f"{r}.errors").read_bytes())
                                         for r in failed})
            return all((out / f"{run_id}.ready").exists() for run_id in runs)

        wait_for(all_ready, "every run to be ready", 900, interval=0.5)
        ready = time.monotonic()
        # Held open until the end, so that no run can miss it.
        opened = os.open(gate, os.O_WRONLY)
        during()
        for run in runs.values():
            run.wait(timeout=600)
        done = time.monotonic()
    finally:
        if opened is not None:
            os.close(opened)
        for run in runs.values():
            if run.poll() is None:
                os.killpg(run.pid, signal.SIGKILL)
                run.wait()

    for index in range(linux_runs):
        keys[f"linux{index}"] = filesystem_key((out / f"linux{index}.fsid").read_text().strip())
    assert len(set(keys.values())) == len(runs), keys

    outputs = {run_id: (out / run_id).read_bytes() for run_id in runs}
    errors = {run_id: (out / f"{run_id}.errors").read_bytes() for run_id in runs}
    failed = {r: (runs[r].returncode, o, errors[r]) for r, o in outputs.items()
              if runs[r].returncode != 0 or not o.startswith(b"My name is ")
              or not only_server_messages(errors[r])}
    assert not failed, failed
    names = {run_id: o.splitlines()[0][len(b"My name is "):].decode()
             for run_id, o in outputs.items()}
    assert len(set(names.values())) == len(runs), names
    return Storm(names, keys, ready - started, done - ready,
                 sum(1 for e in errors.values() if e))


def only_server_messages(errors: bytes) -> bool:
    """The program writes nothing on standard error when it is not a
    terminal; libpq, under the driver, may: a stopping server's parting
    message ("FATAL:  terminating connection due to administrator command")
    that came in with the end of a connection's start is printed there, in
    libpq's notice form, and the run's next statement tries again."""
    return all(re.match(rb"(FATAL|ERROR|WARNING|NOTICE):  ", line)
               for line in errors.splitlines())


def assert_table_holds(server: PostgresServer, database: str, result: Storm) -> None:
    """One row for each machine, with the name it printed, and no other."""
    rows = server.admin("SELECT machine_key, name FROM vorlane_names", database)
    table = dict(line.split("|") for line in rows.splitlines())
    assert len(rows.splitlines()) == len(table)
    assert table == {result.keys[run_id]: name for run_id, name in result.names.items()}


def report(what: str, result: Storm) -> None:
    highest = max(int(name[2:]) for name in result.names.values())
    print(f"\n{what}: {len(result.names)} runs ready in {result.ready:.1f} s, storm "
          f"{result.took:.2f} s, names st0 to st{highest}, {result.parted} with a server's "
          f"parting message on standard error")


def wait_for_rows(server: PostgresServer, database: str, count: int) -> int:
    """Waits until the table holds count rows; returns how many it held.
    Under the storm even the superuser is refused now and then, and the table
    may not be there yet."""
    seen = [0]

    def reached() -> bool:
        try:
            seen[0] = int(server.admin("SELECT count(*) FROM vorlane_names", database))
        except subprocess.CalledProcessError:
            return False
        return seen[0] >= count

    wait_for(reached, f"{count} names", 300)
    return seen[0]


@pytest.fixture(autouse=True)
def storm_retry_bound(monkeypatch):
    """Here the server, every client and Wine share two cores, so a storm
    takes what a fleet, each machine on its own processor, does not: 17 s for
    240 runs on a quiet machine, over a minute when other work shares it. The
    runs wait up to three minutes, and the storm's time is printed to be
    held against the minute a fleet's machines wait."""
    monkeypatch.setenv("VORLANE_DB_RETRY_SECONDS", "180")


@pytest.fixture
def small_server(make_postgres) -> PostgresServer:
    return make_postgres(MAX_CONNECTIONS)


# 200 Linux runs and 40 Windows programs at once; the restart's storm is as
# large. See README (A fleet's server) for what a storm costs the server.
LINUX_RUNS, WINDOWS_RUNS = 200, 40


@pytest.mark.parametrize("restart", [False, True], ids=["steady", "restarted"])
def test_storm_of_both_programs_on_a_ten_connection_server(tmp_path, wine_prefix, small_server,
                                                            restart):
    database = small_server.new_database()
    named_before = []

    def restart_midway() -> None:
        if restart:
            named_before.append(wait_for_rows(small_server, database, LINUX_RUNS // 4))
            small_server.stop()
            small_server.start()

    result = storm(tmp_path, wine_prefix, small_server.connection(database), LINUX_RUNS,
                   WINDOWS_RUNS, restart_midway)
    assert_table_holds(small_server, database, result)
    if restart:  # in the middle: some named before, the others after
        assert named_before[0] < LINUX_RUNS + WINDOWS_RUNS
        print(f"\n{named_before[0]} named before the restart")
    report("restarted midway" if restart else "ten connections", result)


def test_storm_fails_over_to_the_promoted_standby(tmp_path, wine_prefix, small_server,
                                                  make_postgres):
    database = small_server.new_database()
    standby = make_postgres(MAX_CONNECTIONS, primary=small_server)
    # Both servers in the form psqlODBC hands to libpq: only a server that
    # takes writes is used.
    connection = (f"Driver={{PostgreSQL ANSI}};Database={database};UID={OWNER};"
                  f"PWD={OWNER_PASSWORD};pqopt={{host=127.0.0.1,127.0.0.1 "
                  f"port={small_server.port},{standby.port} target_session_attrs=read-write}}")

    named_before = []

    def fail_over() -> None:
        named_before.append(wait_for_rows(small_server, database, 8))
        small_server.stop()
        standby.promote()

    result = storm(tmp_path, wine_prefix, connection, 30, 10, fail_over)
    assert_table_holds(standby, database, result)
    assert named_before[0] < 40
    print(f"\n{named_before[0]} named before the failover")
    report("failed over", result)
