"""The new name as the rest of the system sees it: the DNS host name beside
the NetBIOS name under Wine; on Linux the real systemd-hostnamed where the
system bus has it, the files where it does not, and /etc/hosts."""

import pytest

from sandbox import windows_path

DEBIAN_HOSTS = (
    b"127.0.0.1\tlocalhost\n"
    b"127.0.1.1\toldname\n"
    b"\n"
    b"# The following lines are desirable for IPv6 capable hosts\n"
    b"::1     localhost ip6-localhost ip6-loopback\n"
)
DEBIAN_HOSTS_AFTER = DEBIAN_HOSTS.replace(b"\toldname\n", b"\tws0\n")


def test_windows_sets_the_dns_host_name_and_the_netbios_name(machine, wine_prefix):
    result = machine.run_windows(wine_prefix, ["/d", "name=lab?x"], read_dns_name=True)
    assert result.stdout == b"My name is lab1A2B\r\n"
    assert result.code == 0
    assert (result.computer_name, result.dns_host_name) == ("LAB1A2B", "lab1A2B")


def test_windows_refuses_a_database_name_the_netbios_name_would_cut(machine, wine_prefix):
    database = machine.dir / "names.txt"
    database.write_bytes(b"00001A2B=abcdefghijklmnop\r\n")
    result = machine.run_windows(wine_prefix, [f"file={windows_path(database)}"],
                                 read_dns_name=True)
    assert result.stdout == b'The name "abcdefghijklmnop" is longer than 15 characters\r\n'
    assert result.code == 87
    assert (result.computer_name, result.dns_host_name) == ("OLDNAME", "oldname")


def test_linux_changes_the_name_through_hostnamed_and_brings_etc_hosts_along(machine):
    (machine.etc / "hosts").write_bytes(DEBIAN_HOSTS)
    preview = machine.run_linux_on_private_bus(["name=ws?d", "/n"])
    assert preview.lines[-1] == b"It would be set through systemd-hostnamed"
    result = machine.run_linux_on_private_bus(["name=ws?d"])
    assert result.stdout == b"My name is ws0\n"
    assert result.code == 0
    assert (result.static_hostname, result.hostname, result.hostname_file) == (
        "ws0", "ws0", b"ws0\n")
    assert (machine.etc / "hosts").read_bytes() == DEBIAN_HOSTS_AFTER


def test_linux_reports_what_hostnamed_refuses_and_changes_nothing(machine):
    # hostnamed cannot replace a mounted /etc/hostname; the files would have
    # rewritten it in place, so the refusal shows the way the change went.
    outside = machine.dir / "mounted-hostname"
    outside.write_text("oldname\n")
    result = machine.run_linux_on_private_bus(["name=ws?d"], mounted_hostname=outside)
    assert result.stdout == b"Failed to set static hostname: Device or resource busy\n"
    assert result.code == 16  # EBUSY
    assert (result.static_hostname, result.hostname) == ("oldname", "oldname")
    assert outside.read_bytes() == b"oldname\n"


def test_linux_without_hostnamed_on_the_bus_writes_the_files(machine):
    preview = machine.run_linux_on_private_bus(["name=ws?d", "/n"], hostnamed=False)
    assert preview.lines[-1] == (
        b"It would be written to /etc/hostname and set as the running host name")
    result = machine.run_linux_on_private_bus(["name=ws?d"], hostnamed=False)
    assert result.stdout == b"My name is ws0\n"
    assert (result.hostname, result.hostname_file) == ("ws0", b"ws0\n")


def test_linux_names_at_the_edges_of_the_rule_are_ones_hostnamed_takes(machine):
    # The program's rule is stricter than systemd's; each name here passes
    # it narrowly, and the real hostnamed must take it as it is.
    for name in ["a", "Z", "abcdefghijklmno", "0a", "a0", "1-2", "A-b-C", "localhost"]:
        result = machine.run_linux_on_private_bus(["/d", f"name={name}"])
        assert (result.stdout, result.code) == (f"My name is {name}\n".encode(), 0), name
        assert (result.static_hostname, result.hostname) == (name, name)
    # What the rule refuses never reaches hostnamed.
    result = machine.run_linux_on_private_bus(["/d", "name=ws_?x"])
    assert result.stdout.endswith(b'" is not a valid computer name: it may hold only letters, '
                                  b"digits and -\n"), result.stdout
    assert result.code == 246
    assert result.static_hostname == "localhost"


@pytest.mark.parametrize(
    "before, after",
    [
        pytest.param(DEBIAN_HOSTS, DEBIAN_HOSTS_AFTER, id="debian"),
        pytest.param(
            b"127.0.0.1 localhost\r\n"
            b"127.0.1.1\toldname.lab.example\toldname  OLDNAME.corp oldnamex # oldname\r\n"
            b"127.0.1.1 oldname",
            b"127.0.0.1 localhost\r\n"
            b"127.0.1.1\tws0.lab.example\tws0  ws0.corp oldnamex # oldname\r\n"
            b"127.0.1.1 ws0",
            id="domain-and-aliases",
        ),
        pytest.param(b"127.0.0.1 localhost\n127.0.1.1 other other.lab oldname.lab\n", None,
                     id="no-such-line"),
        pytest.param(b"127.0.0.1 localhost oldname\n#127.0.1.1 oldname\n", None,
                     id="old-name-only-on-127.0.0.1"),
    ],
)
def test_linux_etc_hosts_gives_the_new_name_where_it_gave_the_old(machine, before, after):
    hosts = machine.etc / "hosts"
    hosts.write_bytes(before)
    untouched = hosts.stat()
    result = machine.run_linux(["name=ws?d"])
    assert result.stdout == b"My name is ws0\n"
    assert result.code == 0
    if after is None:
        assert hosts.read_bytes() == before
        assert (hosts.stat().st_ino, hosts.stat().st_mtime_ns) == (
            untouched.st_ino, untouched.st_mtime_ns)
    else:
        assert hosts.read_bytes() == after
        assert hosts.stat().st_mode == untouched.st_mode


def test_linux_a_host_name_with_a_domain_keeps_it_and_moves_the_short_alias(machine):
    machine.start_hostname = "oldname.lab.example"
    hosts = machine.etc / "hosts"
    hosts.write_bytes(b"127.0.0.1 localhost\n127.0.1.1 oldname.lab.example oldname\n")
    result = machine.run_linux(["name=ws?d"])
    assert (result.stdout, result.code) == (b"My name is ws0\n", 0)
    assert hosts.read_bytes() == b"127.0.0.1 localhost\n127.0.1.1 ws0.lab.example ws0\n"


def test_linux_rewrites_a_mounted_etc_hosts_in_place(machine):
    outside = machine.dir / "mounted-hosts"
    outside.write_bytes(DEBIAN_HOSTS)
    result = machine.run_linux_with_mounted_hosts(outside, ["name=ws?d"])
    assert result.stdout == b"My name is ws0\n"
    assert outside.read_bytes() == DEBIAN_HOSTS_AFTER


def test_linux_a_hosts_file_it_cannot_write_is_told_and_the_rename_stands(machine):
    outside = machine.dir / "mounted-hosts"
    outside.write_bytes(DEBIAN_HOSTS)
    result = machine.run_linux_with_mounted_hosts(outside, ["name=ws?d"], read_only=True)
    assert result.stdout == (b"My name is ws0\n"
                             b"Failed to put the new name into the hosts file: "
                             b"Read-only file system\n")
    assert result.code == 0
    assert (result.hostname, result.hostname_file) == ("ws0", b"ws0\n")
    assert outside.read_bytes() == DEBIAN_HOSTS
