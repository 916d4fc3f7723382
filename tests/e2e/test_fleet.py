"""A lab named at once: many Windows machines (each a Wine prefix of its own,
with its own volume serial) run one command line against one shared
database, while other machines keep looking their names up in it. Every
machine must get a name of its own, recorded once under its key, and no
lookup may fail. The figures of each round are printed (see them with -s)."""

from __future__ import annotations

import os
import re
import signal
import subprocess
from pathlib import Path

from sandbox import WINDOWS_PROGRAM, WINESERVER, windows_path

MACHINES = 40
# The first machine runs twice at once (the same key): it must still end
# with one line and one name.
RUNS = [*range(MACHINES), 0]
LOOKERS = 2
OLD_LINES = 1000
# The file gives other machines lab0, lab2, ..., lab38; lab1 and lab3 answer
# on the network; everything else is pcN.
GIVEN_AWAY = {f"lab{2 * n}" for n in range(20)}
ANSWERING = ["lab1", "lab3"]

# On the scratch machine: a prefix for every machine, an overlay over the
# test run's prefix with the machine's serial; every machine's server
# started and warmed up, so that the runs of a round start together; then,
# round by round, the lookers in a loop and every machine at once.
FLEET = r"""
set -f
base=$1; work=$2; machines=$3; lookers=$4; PROGRAM=$5; shift 5
export PROGRAM
total=$((machines + lookers))
i=0
while [ $i -lt $total ]; do
    m=$work/m$i
    mkdir -p "$m/upper" "$m/work" "$m/prefix"
    mount -t overlay overlay -o "lowerdir=$base,upperdir=$m/upper,workdir=$m/work" "$m/prefix" ||
        exit 125
    cp "$work/serial$i" "$m/prefix/drive_c/.windows-serial"
    i=$((i + 1))
done
i=0
while [ $i -lt $total ]; do
    WINEPREFIX=$work/m$i/prefix sh -c '"$WINESERVER" -p; "$WINE" cmd /c exit' >/dev/null 2>&1 &
    i=$((i + 1))
done
wait
date +%s.%N > "$work/warm"
# Runs the program with the arguments given into OUT, its status into OUT.rc.
# Under load Wine now and then fails to start a program at all: no output,
# status 1. The program itself always prints a line, so such a start is made
# again (at most twice, and counted in OUT.restarts), as a machine that
# failed to boot would be started again.
run() {
    out=$1; shift
    tries=0
    while :; do
        "$WINE" "$PROGRAM" "$@" > "$out" 2>&1
        rc=$?
        if [ -s "$out" ] || [ $tries -ge 2 ]; then break; fi
        tries=$((tries + 1))
        echo restart >> "$out.restarts"
    done
    echo $rc > "$out.rc"
}
for round in "$@"; do
    j=0
    while [ $j -lt $lookers ]; do
        (
            export WINEPREFIX=$work/m$((machines + j))/prefix
            n=0
            while [ ! -e "$round/stop" ]; do
                run "$round/look$j.$n" "file=$(cat "$round/db")"
                n=$((n + 1))
            done
        ) &
        j=$((j + 1))
    done
    date +%s.%N > "$round/started"
    pids=""
    i=0
    while [ $i -lt $machines ]; do
        (export WINEPREFIX=$work/m$i/prefix; run "$round/out$i" $(cat "$round/args")) &
        pids="$pids $!"
        i=$((i + 1))
    done
    wait $pids
    date +%s.%N > "$round/done"
    touch "$round/stop"
    wait
done
i=0
while [ $i -lt $total ]; do
    WINEPREFIX=$work/m$i/prefix "$WINESERVER" -k 2>/dev/null
    i=$((i + 1))
done
"""


def machine_key(index: int) -> str:
    return f"{0xC0000000 + index:08X}"


def old_lines() -> list[bytes]:
    lines = []
    for n in range(OLD_LINES):
        name = f"lab{2 * n}" if n < len(GIVEN_AWAY) else f"pc{n}"
        lines.append(f"{0x10000000 + n:08X}={name}".encode())
    return lines


def looker_name(index: int) -> str:
    """The name the file gives the index-th looker (it has lines 500 on)."""
    return f"pc{500 + index}"


def test_a_lab_run_at_once_gives_every_machine_a_name_of_its_own(machine, wine_prefix, tmp_path):
    machine.set_hosts(ANSWERING)
    work = tmp_path / "fleet"
    work.mkdir()
    for run, index in enumerate(RUNS):
        (work / f"serial{run}").write_text(machine_key(index))
    for index in range(LOOKERS):
        (work / f"serial{len(RUNS) + index}").write_text(f"{0x10000000 + 500 + index:08X}")

    rounds = [("sequential", ["/w", "name=lab?d"])] * 3 + [("random", ["/w", "name=lab?d", "/r",
                                                                        "end=60"])]
    directories = []
    for number, (mode, arguments) in enumerate(rounds):
        directory = work / f"round{number}"
        directory.mkdir()
        db = directory / "names.txt"
        db.write_bytes(b"".join(line + b"\r\n" for line in old_lines()))
        (directory / "db").write_text(windows_path(db))
        (directory / "args").write_text(" ".join([f"file={windows_path(db)}", *arguments]))
        directories.append(directory)

    fleet = machine.spawn(
        ["sh", "-c", FLEET, "sh", str(wine_prefix.dir), str(work), str(len(RUNS)), str(LOOKERS),
         str(WINDOWS_PROGRAM), *map(str, directories)],
        prefix=wine_prefix,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
    )
    try:
        output = fleet.communicate(timeout=600)[0]
    finally:
        if fleet.poll() is None:
            os.killpg(fleet.pid, signal.SIGKILL)
            fleet.wait()
            for index in range(len(RUNS) + LOOKERS):
                subprocess.run([WINESERVER, "-k"], timeout=60, capture_output=True,
                               env=dict(os.environ, WINEPREFIX=str(work / f"m{index}" / "prefix")))
    assert fleet.returncode == 0, output

    # With nothing ever given back, the first machines to ask take the first
    # free numbers: every machine's scan skips a number only when it is taken.
    free = [f"lab{n}" for n in range(256) if f"lab{n}" not in GIVEN_AWAY and f"lab{n}" not in
            ANSWERING]
    figures = []
    for (mode, _), directory in zip(rounds, directories):
        answers = {}
        for run, index in enumerate(RUNS):
            answer = ((directory / f"out{run}").read_bytes(),
                      int((directory / f"out{run}.rc").read_text()))
            # Both runs of one machine end alike.
            assert answers.setdefault(machine_key(index), answer) == answer, (mode, index, answer)
        printed = {}
        ended = 0
        for key, (out, code) in answers.items():
            if mode == "random" and out.rstrip(b"\r\n") == b"All spots taken.":
                assert code == 255, (key, out, code)
                ended += 1
                continue
            found = re.fullmatch(rb"My name is (lab\d+)\r?\n", out)
            assert found and code == 0, (mode, key, out, code)
            printed[key] = found.group(1).decode()
        names = list(printed.values())
        assert len(set(names)) == len(names), f"a name went to two machines: {sorted(names)}"
        if mode == "sequential":
            assert set(names) == set(free[:MACHINES])
        else:
            # Fewer free names below 60 than machines: every one of them is
            # taken, and the machines left over say so and end.
            pool = [name for name in free if int(name[3:]) < 60]
            assert set(names) == set(pool) and ended == MACHINES - len(pool)

        lines = (directory / "names.txt").read_bytes().split(b"\r\n")
        assert lines.pop() == b""
        assert lines[:OLD_LINES] == old_lines()
        recorded = dict(line.decode().split("=") for line in lines[OLD_LINES:])
        assert len(lines) - OLD_LINES == len(recorded), "a key was recorded twice"
        assert recorded == printed
        assert sorted(os.listdir(directory)).count("names.txt.lock") == 1
        assert not [name for name in os.listdir(directory) if name.endswith(".tmp")]

        lookups = 0
        for index in range(LOOKERS):
            for out in sorted(directory.glob(f"look{index}.*[0-9]")):
                rc = Path(f"{out}.rc")
                if not rc.exists():
                    continue  # the loop was stopped before this one ended
                lookups += 1
                answer = (out.read_bytes(), rc.read_text().strip())
                assert (answer[0].rstrip(b"\r\n"), answer[1]) == (
                    f"My name is {looker_name(index)}".encode(), "0"), answer
        started = float((directory / "started").read_text())
        done = float((directory / "done").read_text())
        restarts = sum(len(path.read_text().split()) for path in directory.glob("*.restarts"))
        figures.append({"mode": mode, "named": len(names), "ended": ended, "restarts": restarts,
                        "lookups": lookups, "storm s": round(done - started, 2)})
    print(f"\n{MACHINES} machines, {LOOKERS} lookers: {figures}")
