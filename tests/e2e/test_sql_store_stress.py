"""db= under a storm: 40 Windows programs and 40 Linux runs, each on a machine
with a key of its own, start at one moment with one command line against one
table, and every one of them ends with a name no other got. The figures are
printed (see them with -s)."""

from __future__ import annotations

import os
import signal
import subprocess
import time

from sandbox import LINUX_PROGRAM, REPO, WINDOWS_PROGRAM, Machine, filesystem_key, wait_for

RUNS_PER_KIND = 40

# A Linux machine of its own: the program's key is the first word of the root
# filesystem's ID, so each run gets a fresh tmpfs as its root, with the
# system's /usr, /dev and /proc, the scratch /etc, the repository and the ODBC
# drivers' registration bound into it. The key is noted, then the run waits for the gate.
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
while [ ! -e "$gate" ]; do sleep 0.01; done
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
while [ ! -e "$gate" ]; do sleep 0.01; done
# Under load Wine now and then fails to start a program at all: no output,
# status 1. The program always prints a line, so such a start is made again
# (at most twice), as a machine that failed to boot would be.
tries=0
while :; do
    "$WINE" "$@" > "$out.attempt" 2>&1
    rc=$?
    if [ -s "$out.attempt" ] || [ $tries -ge 2 ]; then break; fi
    tries=$((tries + 1))
done
cat "$out.attempt"
"$WINESERVER" -k 2>/dev/null; "$WINESERVER" -w
exit $rc
"""


def test_storm_of_both_programs_hands_out_distinct_names(tmp_path, postgres, wine_prefix):
    database = postgres.new_database()
    args = [f"db={postgres.connection(database)}", "name=st?d", "end=255", "/w"]
    windows_machine = Machine(tmp_path / "windows")
    gate = tmp_path / "gate"
    out = tmp_path / "out"
    out.mkdir()

    runs: dict[str, subprocess.Popen] = {}
    keys: dict[str, str] = {}
    try:
        for index in range(RUNS_PER_KIND):
            run_id = f"linux{index}"
            machine = Machine(tmp_path / run_id)
            runs[run_id] = machine.spawn(
                ["sh", "-c", LINUX_RUN, "sh", str(tmp_path / run_id / "root"), str(gate),
                 str(out / run_id), str(REPO), str(LINUX_PROGRAM), *args],
                stdin=subprocess.DEVNULL, stdout=(out / run_id).open("wb"),
                stderr=subprocess.STDOUT,
            )
        for index in range(RUNS_PER_KIND):
            run_id = f"windows{index}"
            keys[run_id] = f"{0xC0DE0000 + index:08X}"
            runs[run_id] = windows_machine.spawn(
                ["sh", "-c", WINDOWS_RUN, "sh", keys[run_id], str(gate), str(out / run_id),
                 str(tmp_path / run_id), str(WINDOWS_PROGRAM), *args],
                prefix=wine_prefix, stdin=subprocess.DEVNULL, stdout=(out / run_id).open("wb"),
                stderr=subprocess.STDOUT,
            )
        started = time.monotonic()

        def all_ready() -> bool:
            failed = {r: p.returncode for r, p in runs.items() if p.poll() is not None}
            assert not failed, (failed, {r: (out / r).read_bytes() for r in failed})
            return all((out / f"{run_id}.ready").exists() for run_id in runs)

        wait_for(all_ready, "every run to be ready", 600)
        ready = time.monotonic()
        gate.touch()
        for run in runs.values():
            run.wait(timeout=300)
        done = time.monotonic()
    finally:
        for run in runs.values():
            if run.poll() is None:
                os.killpg(run.pid, signal.SIGKILL)
                run.wait()

    for index in range(RUNS_PER_KIND):
        keys[f"linux{index}"] = filesystem_key((out / f"linux{index}.fsid").read_text().strip())
    assert len(set(keys.values())) == 2 * RUNS_PER_KIND, keys

    outputs = {run_id: (out / run_id).read_bytes() for run_id in runs}
    failed = {r: (runs[r].returncode, o) for r, o in outputs.items()
              if runs[r].returncode != 0 or not o.startswith(b"My name is ")}
    assert not failed, failed
    names = {run_id: o.splitlines()[0][len(b"My name is "):].decode()
             for run_id, o in outputs.items()}
    assert len(set(names.values())) == 2 * RUNS_PER_KIND, names

    rows = postgres.admin("SELECT machine_key, name FROM vorlane_names", database)
    table = dict(line.split("|") for line in rows.splitlines())
    assert table == {keys[run_id]: names[run_id] for run_id in runs}

    highest = max(int(name[2:]) for name in names.values())
    print(f"\n{RUNS_PER_KIND} Windows + {RUNS_PER_KIND} Linux runs: ready in "
          f"{ready - started:.1f} s, storm {done - ready:.2f} s, names st0 to st{highest}")
