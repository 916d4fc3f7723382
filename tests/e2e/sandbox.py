"""Runs the real programs where they can rename nothing but a scratch machine.

The Linux program runs inside private UTS and mount namespaces over a scratch
copy of /etc, so it can replace /etc/hostname and set the host name without
touching the machine the tests run on. Host-name lookups go to the scratch
hosts file only ("hosts: files"), so no probe leaves this machine.

The Windows program runs under Wine, inside the same kind of namespace, in a
prefix made once per test run. Wine reads the C: volume serial from
drive_c/.windows-serial when its server starts, and resets the computer name
from the host name then, so every run starts a server of its own and reads the
computer name back from the registry before that server stops.

A test can give the scratch machine a firmware and a network adapter
(Firmware): files laid in /sys/class/dmi/id on a tmpfs over /sys/class (Wine
builds its SMBIOS table from them too, but makes the UUID of
/var/lib/dbus/machine-id, which is bound over as well), and a veth pair in a
network namespace of the run's own with a sysfs mounted afresh, so that
/sys/class/net shows the pair and nothing of this machine.
"""

from __future__ import annotations

import dataclasses
import json
import os
import subprocess
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
# VORLANE_LINUX_PROGRAM runs the tests against another build, e.g. build/asan/vorlane.
LINUX_PROGRAM = Path(
    os.environ.get("VORLANE_LINUX_PROGRAM", REPO / "build" / "linux" / "vorlane")
)
WINDOWS_PROGRAM = REPO / "build" / "windows" / "vorlane.exe"
LINUX_RECORD_TOOL = REPO / "build" / "linux" / "tests" / "tools" / "record_tool"
WINDOWS_RECORD_TOOL = REPO / "build" / "windows" / "tests" / "tools" / "record_tool.exe"
WINDOWS_HOLD_FILE = REPO / "build" / "windows" / "tests" / "tools" / "hold_file.exe"
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
COMPUTER_NAME_KEY = r"HKLM\System\CurrentControlSet\Control\ComputerName\ComputerName"
DNS_NAME_KEY = r"HKLM\System\CurrentControlSet\Services\Tcpip\Parameters"
HOSTNAMED = "/lib/systemd/systemd-hostnamed"
DNS_RESPONDER = Path(__file__).resolve().parent / "dns_responder.py"
TIMEOUT = 120

# Inside the namespaces: put the scratch /etc in place, name the scratch
# machine, run the command, and note the host name it leaves behind.
_SET_UP = r"""
set -u
mount --bind "$SCRATCH_ETC" /etc || exit 120
hostname "$START_HOSTNAME" || exit 121
if [ -n "${MOUNT_HOSTNAME:-}" ]; then mount --bind "$MOUNT_HOSTNAME" /etc/hostname || exit 122; fi
if [ -n "${MOUNT_HOSTS:-}" ]; then
    mount --bind "$MOUNT_HOSTS" /etc/hosts || exit 122
    if [ -n "${HOSTS_READ_ONLY:-}" ]; then mount -o remount,bind,ro /etc/hosts || exit 122; fi
fi
if [ -n "${VETH_ENDS:-}" ]; then
    # In the run's own network namespace: one veth pair with the addresses
    # given, and a sysfs of this namespace so that /sys/class/net shows it.
    set -- $VETH_ENDS "$@"
    ip link add "$1" type veth peer name "$3" || exit 130
    ip link set "$1" address "$2" || exit 131
    ip link set "$3" address "$4" || exit 131
    shift 4
    mount -t sysfs vorlane-sys /sys || exit 132
fi
if [ -n "${DNS_NAMESPACE:-}" ]; then
    # In the run's own network namespace: its loopback up and, unless the
    # test wants the server stopped, the DNS responder listening on it.
    ip link set lo up || exit 138
    if [ -n "${DNS_ZONE:-}" ]; then
        rm -f "$SCRATCH_DIR/dns-ready"
        /usr/bin/python3 "$DNS_RESPONDER" "$DNS_ZONE" "$SCRATCH_DIR/dns-ready" \
            2> "$SCRATCH_DIR/dns.log" &
        dns_responder=$!
        tries=0
        until [ -s "$SCRATCH_DIR/dns-ready" ]; do
            tries=$((tries + 1)); [ $tries -gt 200 ] && { kill $dns_responder; exit 139; }
            sleep 0.05
        done
    fi
fi
if [ -n "${FIRMWARE_DIR:-}" ]; then
    # A tmpfs over /sys/class with every entry bound back, and dmi/id made of
    # the files given: both programs' firmware keys come from there (Wine
    # builds its SMBIOS table from them), except Wine's UUID, which it makes
    # of /var/lib/dbus/machine-id.
    mkdir -p "$SCRATCH_DIR/sys-class" || exit 133
    mount --bind /sys/class "$SCRATCH_DIR/sys-class" || exit 133
    mount -t tmpfs -o size=1m,mode=755 vorlane-dmi /sys/class || exit 134
    for entry in "$SCRATCH_DIR/sys-class"/*; do
        mkdir "/sys/class/${entry##*/}" && mount --bind "$entry" "/sys/class/${entry##*/}" || exit 135
    done
    mkdir -p /sys/class/dmi/id && cp -a "$FIRMWARE_DIR/." /sys/class/dmi/id/ || exit 136
    if [ -n "${MACHINE_ID:-}" ]; then mount --bind "$MACHINE_ID" /var/lib/dbus/machine-id || exit 137; fi
fi
"""
_ENTER = _SET_UP + r"""
"$@"
rc=$?
hostname > "$SCRATCH_DIR/uts-after"
if [ -n "${dns_responder:-}" ]; then kill $dns_responder; wait $dns_responder 2>/dev/null; fi
exit $rc
"""
# The same for a command that is to be signalled: it takes the shell's place.
_ENTER_EXEC = _SET_UP + 'exec "$@"\n'

# Under Wine: a server of this run's own, optionally a program that keeps a
# file open meanwhile, the program, and the computer name read back while the
# same server still runs.
_WINE_RUN = r"""
# Wine now and then fails to start a process at all under load (no output,
# exit 1); the value is still in the running server's registry, so a read
# that did not print it is tried again, at most three times.
read_back() {
    for try in 1 2 3; do
        "$WINE" reg query "$1" /v "$2" > "$SCRATCH_DIR/$3" 2>> "$SCRATCH_DIR/reg-query.log"
        grep -q "$2" "$SCRATCH_DIR/$3" && return
    done
}
"$WINESERVER" -k 2>/dev/null; "$WINESERVER" -w
"$WINESERVER" -p 2>/dev/null
if [ -n "${HOLD_PATH:-}" ]; then
    "$WINE" "$HOLD_FILE" "$HOLD_PATH" 600 ${HOLD_MODE:-} > "$SCRATCH_DIR/holder" 2>&1 &
    tries=0
    until grep -q held "$SCRATCH_DIR/holder"; do
        tries=$((tries + 1))
        if [ $tries -gt 600 ] || grep -q error "$SCRATCH_DIR/holder"; then
            "$WINESERVER" -k 2>/dev/null; exit 123
        fi
        sleep 0.1
    done
fi
if [ -n "${RUN_DIR:-}" ]; then cd "$RUN_DIR" || exit 124; fi
"$WINE" "$@"
rc=$?
# A second run before any restart, on the same server, with the arguments
# given one a line: its lines follow.
if [ -n "${THEN_ARGS:-}" ]; then
    program=$1
    IFS='
'
    set -- "$program" $THEN_ARGS
    unset IFS
    "$WINE" "$@"
    rc=$?
fi
read_back "$NAME_KEY" ComputerName computer-name
if [ -n "${READ_DNS_NAME:-}" ]; then
    read_back "$DNS_NAME_KEY" Hostname dns-host-name
fi
"$WINESERVER" -k 2>/dev/null; "$WINESERVER" -w
exit $rc
"""

# Inside the namespaces, around the command: a system bus of the run's own
# and, when asked, the real systemd-hostnamed on it, which then changes the
# scratch /etc/hostname and the namespace's host name. Both are ended before
# the shell returns; the static host name is read back first.
_PRIVATE_BUS = r"""
rm -f "$SCRATCH_DIR/bus-address" "$SCRATCH_DIR/static-hostname"
dbus-daemon --config-file="$SCRATCH_DIR/bus.conf" --nofork --print-address=3 \
    3> "$SCRATCH_DIR/bus-address" 2> "$SCRATCH_DIR/bus.log" &
bus=$!
tries=0
until [ -s "$SCRATCH_DIR/bus-address" ]; do
    tries=$((tries + 1)); [ $tries -gt 200 ] && { kill $bus; exit 126; }; sleep 0.05
done
DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$SCRATCH_DIR/bus-address"); export DBUS_SYSTEM_BUS_ADDRESS
hostnamed=
if [ -n "${START_HOSTNAMED:-}" ]; then
    "$HOSTNAMED" 2> "$SCRATCH_DIR/hostnamed.log" & hostnamed=$!
    tries=0
    until busctl --system status org.freedesktop.hostname1 >/dev/null 2>&1; do
        tries=$((tries + 1)); [ $tries -gt 200 ] && { kill $hostnamed $bus; exit 127; }; sleep 0.05
    done
fi
"$@"
rc=$?
if [ -n "$hostnamed" ]; then
    busctl --system get-property org.freedesktop.hostname1 /org/freedesktop/hostname1 \
        org.freedesktop.hostname1 StaticHostname > "$SCRATCH_DIR/static-hostname"
fi
kill $hostnamed $bus
wait
exit $rc
"""

# A system bus that lets everyone own every name and send everything.
_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""


@dataclasses.dataclass
class Firmware:
    """What a run's machine says of itself beyond its disk. Texts are laid in
    /sys/class/dmi/id as they are given (None: no such file); machine_id is
    what Wine makes its SMBIOS UUID of; veth gives the run a network
    namespace with one veth pair, (name, address) for each end."""

    product_serial: bytes | None = None
    product_uuid: bytes | None = None
    machine_id: str | None = None
    veth: tuple[tuple[str, str], tuple[str, str]] | None = None
    # Mode of the dmi/id files: the kernel's are 0400, root's alone.
    mode: int = 0o400


@dataclasses.dataclass
class Result:
    stdout: bytes
    stderr: bytes
    code: int  # the exit status as the system shows it (-1 is 255)
    hostname: str  # the running host name after the run
    hostname_file: bytes  # /etc/hostname after the run
    computer_name: str | None  # under Wine: the name in the registry
    dns_host_name: str | None = None  # under Wine, when asked for: the TCP/IP host name
    static_hostname: str | None = None  # with hostnamed: its StaticHostname property
    line_end: bytes = b"\r\n"  # the program's: CR LF under Wine, LF on Linux

    @property
    def lines(self) -> list[bytes]:
        """The output split after every line end; a trailing part without one stays."""
        parts = self.stdout.split(self.line_end)
        if parts and parts[-1] == b"":
            parts.pop()
        return parts


class Machine:
    """A scratch machine: its own /etc, host name and hosts that answer."""

    def __init__(self, directory: Path, hostname: str = "oldname"):
        self.dir = directory
        self.etc = directory / "etc"
        self.start_hostname = hostname
        self.firmware: Firmware | None = None  # set by a test: every later run has it
        self.dns: dict | None = None  # set by use_dns: every later run has a DNS server
        self.dns_stopped = False
        if not self.etc.exists():
            directory.mkdir(parents=True, exist_ok=True)
            subprocess.run(["cp", "-a", "/etc", str(self.etc)], check=True)
        (self.etc / "nsswitch.conf").write_text(
            "passwd: files\ngroup: files\nshadow: files\nhosts: files\n"
        )
        (self.etc / "hostname").write_text(hostname + "\n")
        self.set_hosts([])

    def use_dns(self, zone: dict | None) -> None:
        """Makes every later run look names up in the hosts file and then
        in DNS, from a network namespace of the run's own with a DNS server
        (dns_responder.py) that answers from zone; with None, no server is
        there, as when it is stopped or not yet reachable."""
        self.dns = zone
        self.dns_stopped = zone is None
        (self.etc / "nsswitch.conf").write_text(
            "passwd: files\ngroup: files\nshadow: files\nhosts: files dns\n"
        )
        resolv = self.etc / "resolv.conf"
        resolv.unlink(missing_ok=True)
        resolv.write_text("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")

    def set_hosts(self, names: list[str]) -> None:
        """Makes exactly these names (and localhost) answer a lookup."""
        lines = ["127.0.0.1 localhost"]
        lines += [f"127.0.{1 + i // 250}.{1 + i % 250} {name}" for i, name in enumerate(names)]
        (self.etc / "hosts").write_text("\n".join(lines) + "\n")

    def _run(
        self, command: list[str], stdin: bytes, env: dict[str, str], line_end: bytes = b"\n"
    ) -> Result:
        for stale in ("uts-after", "computer-name", "dns-host-name", "static-hostname"):
            (self.dir / stale).unlink(missing_ok=True)
        full_env = dict(os.environ)
        full_env.update(
            # A restart request never reaches this machine's own bus.
            DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={self.dir}/no-system-bus",
            SCRATCH_ETC=str(self.etc),
            SCRATCH_DIR=str(self.dir),
            START_HOSTNAME=self.start_hostname,
        )
        full_env.update(env)
        namespaces = ["--uts", "--mount"]
        if self.firmware is not None:
            full_env.update(self._firmware_env(self.firmware))
            if self.firmware.veth is not None:
                namespaces.append("--net")
        if self.dns is not None or self.dns_stopped:
            full_env["DNS_NAMESPACE"] = "1"
            if self.dns is not None:
                (self.dir / "dns-zone.json").write_text(json.dumps(self.dns))
                full_env.update(DNS_ZONE=str(self.dir / "dns-zone.json"),
                                DNS_RESPONDER=str(DNS_RESPONDER))
            if "--net" not in namespaces:
                namespaces.append("--net")
        proc = subprocess.run(
            ["unshare", *namespaces, "--propagation", "private", "sh", "-c", _ENTER, "sh"]
            + command,
            # Bytes are fed in; a file (such as /dev/zero) is the input itself.
            **({"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}),
            capture_output=True,
            env=full_env,
            timeout=TIMEOUT,
        )
        uts = self.dir / "uts-after"
        name_file = self.dir / "computer-name"
        dns_file = self.dir / "dns-host-name"
        static_file = self.dir / "static-hostname"
        result = Result(
            line_end=line_end,
            stdout=proc.stdout,
            stderr=proc.stderr,
            code=proc.returncode,
            hostname=uts.read_text().strip() if uts.exists() else "",
            hostname_file=(self.etc / "hostname").read_bytes(),
            computer_name=_registry_value(name_file.read_text()) if name_file.exists() else None,
            dns_host_name=(
                _registry_value(dns_file.read_text(errors="replace"), "Hostname")
                if dns_file.exists()
                else None
            ),
            # busctl writes a string property as: s "name"
            static_hostname=(
                static_file.read_text().strip().removeprefix("s ").strip('"')
                if static_file.exists()
                else None
            ),
        )
        # The next run finds the machine as this one left it: a rename that
        # reached both the running name and /etc/hostname stands, as it
        # would after a restart.
        if result.hostname and result.hostname_file == f"{result.hostname}\n".encode():
            self.start_hostname = result.hostname
        return result

    def _firmware_env(self, firmware: Firmware) -> dict[str, str]:
        env = {}
        if firmware.product_serial is not None or firmware.product_uuid is not None:
            dmi = self.dir / "dmi-id"
            subprocess.run(["rm", "-rf", str(dmi)], check=True)
            dmi.mkdir()
            for name in ("product_serial", "product_uuid"):
                text = getattr(firmware, name)
                if text is not None:
                    (dmi / name).write_bytes(text)
                    (dmi / name).chmod(firmware.mode)
            env["FIRMWARE_DIR"] = str(dmi)
        if firmware.machine_id is not None:
            (self.dir / "machine-id").write_text(firmware.machine_id + "\n")
            env["MACHINE_ID"] = str(self.dir / "machine-id")
            if "FIRMWARE_DIR" not in env:
                env["FIRMWARE_DIR"] = str(self._empty_dmi())
        if firmware.veth is not None:
            (a, a_mac), (b, b_mac) = firmware.veth
            env["VETH_ENDS"] = f"{a} {a_mac} {b} {b_mac}"
        return env

    def _empty_dmi(self) -> Path:
        dmi = self.dir / "dmi-id"
        subprocess.run(["rm", "-rf", str(dmi)], check=True)
        dmi.mkdir()
        return dmi

    def run_linux(
        self,
        args: list[str],
        stdin: bytes = b"",
        cwd: Path | None = None,
        system_bus: str | None = None,
    ) -> Result:
        """Runs the Linux program; its restart requests go to system_bus, or
        to a bus that is not there."""
        command = [str(LINUX_PROGRAM), *args]
        if cwd is not None:
            command = ["sh", "-c", 'cd "$0" && exec "$@"', str(cwd), *command]
        return self._run(command, stdin, {"DBUS_SYSTEM_BUS_ADDRESS": system_bus} if system_bus else {})

    def run_linux_on_private_bus(
        self, args: list[str], hostnamed: bool = True, mounted_hostname: Path | None = None
    ) -> Result:
        """Runs the Linux program with a system bus of the run's own, with the
        real systemd-hostnamed on it or with nothing on it; mounted_hostname
        is mounted over /etc/hostname first."""
        (self.dir / "bus.conf").write_text(
            _BUS_CONFIG.format(socket=self.dir / "system-bus")
        )
        env = {"HOSTNAMED": HOSTNAMED, "START_HOSTNAMED": "1" if hostnamed else ""}
        if mounted_hostname is not None:
            env["MOUNT_HOSTNAME"] = str(mounted_hostname)
        return self._run(["sh", "-c", _PRIVATE_BUS, "sh", str(LINUX_PROGRAM), *args], b"", env)

    def run_linux_with_mounted_hostname(self, hostname_file: Path, args: list[str]) -> Result:
        """Runs with hostname_file mounted over /etc/hostname, as in a container."""
        return self._run(
            [str(LINUX_PROGRAM), *args],
            b"",
            {"MOUNT_HOSTNAME": str(hostname_file)},
        )

    def run_linux_with_mounted_hosts(
        self, hosts_file: Path, args: list[str], read_only: bool = False
    ) -> Result:
        """Runs with hosts_file mounted over /etc/hosts, read-only if asked."""
        return self._run(
            [str(LINUX_PROGRAM), *args],
            b"",
            {"MOUNT_HOSTS": str(hosts_file), "HOSTS_READ_ONLY": "1" if read_only else ""},
        )

    def run_command(
        self, command: list[str], stdin: bytes = b"", as_nobody: bool = False
    ) -> Result:
        """Runs any Linux command (a test tool, say) on the scratch machine;
        as_nobody drops to uid and gid 65534 once the machine is set up, so
        that file permissions apply to the command."""
        if as_nobody:
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *command]
        return self._run(command, stdin, {})

    def spawn(
        self, command: list[str], prefix: "WinePrefix | None" = None, **popen
    ) -> subprocess.Popen:
        """Starts command on the scratch machine and returns at once. The
        command takes the place of the shell that set the machine up, so the
        process returned is the command itself and a signal reaches it. With
        a prefix the Wine environment is set (no server is started). It runs
        in a session of its own, so that it and its children can be ended as
        one process group."""
        env = dict(os.environ)
        env.update(SCRATCH_ETC=str(self.etc), SCRATCH_DIR=str(self.dir),
                   START_HOSTNAME=self.start_hostname,
                   # A rename or restart never reaches this machine's own bus.
                   DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={self.dir}/no-system-bus")
        if prefix is not None:
            env.update(prefix.env())
        return subprocess.Popen(
            ["unshare", "--uts", "--mount", "--propagation", "private", "sh", "-c", _ENTER_EXEC,
             "sh", *command],
            env=env,
            start_new_session=True,
            **popen,
        )

    @property
    def full(self) -> Path:
        """Where run_on_full_filesystem mounts its tmpfs."""
        return self.dir / "full"

    def run_on_full_filesystem(
        self,
        args: list[str],
        files: dict[str, bytes],
        prefix: "WinePrefix | None" = None,
        serial: str = "00001A2B",
        size: str = "64k",
    ) -> tuple[Result, dict[str, bytes]]:
        """Runs the Linux program, or with a prefix the Windows one, with a
        tmpfs of the given size mounted at self.full in the run's own mount
        namespace (outside, self.full stays an empty directory). The tmpfs
        holds files and, taking all the space left, a file "filler". Returns
        the result and the tmpfs's files after the run, the filler left out."""
        staging = self.dir / "full-before"
        after = self.dir / "full-after"
        subprocess.run(["rm", "-rf", str(staging), str(after)], check=True)
        staging.mkdir()
        after.mkdir()
        self.full.mkdir(exist_ok=True)
        for name, data in files.items():
            (staging / name).write_bytes(data)
        script = r"""
full=$1; staging=$2; after=$3; shift 3
mount -t tmpfs -o "size=$FULL_SIZE" vorlane-full "$full" || exit 125
cp -a "$staging/." "$full/" || exit 126
dd if=/dev/zero of="$full/filler" bs=512 2>/dev/null
"$@"
rc=$?
rm -f "$full/filler"
cp -a "$full/." "$after/"
exit $rc
"""
        program = [str(LINUX_PROGRAM), *args]
        env = {"FULL_SIZE": size}
        if prefix is not None:
            prefix.set_serial(serial)
            program = ["sh", "-c", _WINE_RUN, "sh", str(WINDOWS_PROGRAM), *args]
            env.update(prefix.env())
        result = self._run(
            ["sh", "-c", script, "sh", str(self.full), str(staging), str(after), *program],
            b"",
            env,
            b"\r\n" if prefix is not None else b"\n",
        )
        return result, {path.name: path.read_bytes() for path in after.iterdir()}

    def run_windows(
        self,
        prefix: "WinePrefix",
        args: list[str],
        serial: str = "00001A2B",
        stdin: bytes = b"",
        cwd: Path | None = None,
        hold: str | None = None,
        program: Path = WINDOWS_PROGRAM,
        read_dns_name: bool = False,
        hold_for_reading: bool = False,
        then: list[str] | None = None,
    ) -> Result:
        """Runs the Windows program (or another build of it) under Wine. cwd
        becomes its current directory; hold is a Windows path that
        hold_file.exe keeps open for the whole run, sharing nothing, or with
        hold_for_reading open for reading and shared for reading only;
        read_dns_name reads the TCP/IP host name back too; then runs the
        program a second time with those arguments on the same Wine server,
        as before a restart."""
        prefix.set_serial(serial)
        env = prefix.env()
        if cwd is not None:
            env["RUN_DIR"] = str(cwd)
        if hold is not None:
            env.update(HOLD_PATH=hold, HOLD_FILE=str(WINDOWS_HOLD_FILE),
                       HOLD_MODE="read" if hold_for_reading else "")
        if read_dns_name:
            env.update(READ_DNS_NAME="1", DNS_NAME_KEY=DNS_NAME_KEY)
        if then is not None:
            env["THEN_ARGS"] = "\n".join(then)
        return self._run(["sh", "-c", _WINE_RUN, "sh", str(program), *args], stdin, env, b"\r\n")


def _registry_value(text: str, name: str = "ComputerName") -> str | None:
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0] == name and parts[1] == "REG_SZ":
            return line.split("REG_SZ", 1)[1].strip()
    return None


class WinePrefix:
    """A Wine prefix of the test run's own, made once."""

    def __init__(self, directory: Path):
        self.dir = directory
        env = dict(os.environ, **self.env())
        subprocess.run([WINE, "wineboot", "-i"], env=env, check=True, capture_output=True,
                       timeout=300)
        subprocess.run([WINESERVER, "-w"], env=env, check=True, timeout=120)

    def env(self) -> dict[str, str]:
        return {
            "WINEPREFIX": str(self.dir),
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINE": WINE,
            "WINESERVER": WINESERVER,
            "NAME_KEY": COMPUTER_NAME_KEY,
            "DISPLAY": "",
        }

    def set_serial(self, serial: str) -> None:
        (self.dir / "drive_c" / ".windows-serial").write_text(serial)

    def drive_c(self) -> Path:
        return self.dir / "drive_c"


def windows_path(path: Path) -> str:
    """The path under which Wine programs see a Linux path (drive Z: is /)."""
    return "Z:" + str(path).replace("/", "\\")


def filesystem_key(fsid: str) -> str:
    """The Linux program's machine key on a root filesystem of this ID (as
    stat -f -c %i prints it): its first 32-bit word as 8 uppercase hex digits."""
    return fsid.rjust(16, "0")[:8].upper()


def root_filesystem_key() -> str:
    """This machine's key as the Linux program computes it."""
    fsid = subprocess.run(["stat", "-f", "-c", "%i", "/"], capture_output=True, text=True,
                          check=True).stdout.strip()
    return filesystem_key(fsid)


def exit_status(code: int) -> int:
    """The exit status the system shows for a program's exit code."""
    return code & 0xFF


BAD_CHARACTER = b"it may hold only letters, digits and -"


def invalid(name: bytes, reason: bytes = BAD_CHARACTER) -> tuple[list[bytes], int]:
    """The outcome of a pattern whose every name the system refuses: one
    line, before any probe, and its exit status."""
    return [b'The name "' + name + b'" is not a valid computer name: ' + reason], exit_status(-10)


def wait_for(condition, what: str, limit: float, interval: float = 0.05) -> None:
    """Polls condition every interval seconds until it holds; fails after
    limit seconds."""
    deadline = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < deadline, f"gave up waiting for {what}"
        time.sleep(interval)


def have_wine() -> bool:
    return Path(WINE).exists() and WINDOWS_PROGRAM.exists()
