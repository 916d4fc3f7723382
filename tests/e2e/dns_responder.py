"""A DNS server for one scratch machine's network namespace, on 127.0.0.1
port 53 over UDP: it answers from a zone given as JSON and writes "ready" to a
file once it listens.

The zone: {"a": {name: address}, "nodata": [names], "flaky": {name: count}}.
A name in "a" has that IPv4 address (and no IPv6 one); a name in "nodata"
exists without an address; a name in "flaky" gets SERVFAIL for its first
count queries; every other name (and a flaky one after those) does not exist
(NXDOMAIN). Names are matched without regard to case or a
trailing dot.

    dns_responder.py ZONE_FILE READY_FILE
"""

from __future__ import annotations

import json
import socket
import struct
import sys

TYPE_A = 1
CLASS_IN = 1
NOERROR, SERVFAIL, NXDOMAIN = 0, 2, 3


def question(packet: bytes) -> tuple[str, int, int]:
    """The first question's name, type and the offset after it."""
    labels = []
    at = 12
    while packet[at] != 0:
        length = packet[at]
        labels.append(packet[at + 1:at + 1 + length].decode("ascii", "replace"))
        at += 1 + length
    qtype = struct.unpack("!H", packet[at + 1:at + 3])[0]
    return ".".join(labels).lower(), qtype, at + 5


def reply(packet: bytes, zone: dict) -> bytes:
    name, qtype, end = question(packet)
    ident, flags = struct.unpack("!HH", packet[:4])
    answers = b""
    count = 0
    addresses = {key.lower().rstrip("."): value for key, value in zone.get("a", {}).items()}
    nodata = {key.lower().rstrip(".") for key in zone.get("nodata", [])}
    flaky = zone.setdefault("flaky", {})
    if flaky.get(name, 0) > 0:
        flaky[name] -= 1
        code = SERVFAIL
    elif name in addresses:
        code = NOERROR
        if qtype == TYPE_A:
            # A pointer to the question's name, type A, class IN, 60 s.
            answers = struct.pack("!HHHIH", 0xC00C, TYPE_A, CLASS_IN, 60, 4)
            answers += socket.inet_aton(addresses[name])
            count = 1
    elif name in nodata:
        code = NOERROR
    else:
        code = NXDOMAIN
    # A response to a recursive query, recursion available, authoritative.
    flags = 0x8000 | (flags & 0x0100) | 0x0480 | code
    header = struct.pack("!HHHHHH", ident, flags, 1, count, 0, 0)
    return header + packet[12:end] + answers


def main() -> None:
    zone = json.loads(open(sys.argv[1], encoding="utf-8").read())
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 53))
    with open(sys.argv[2], "w", encoding="ascii") as ready:
        ready.write("ready\n")
    while True:
        packet, sender = server.recvfrom(4096)
        try:
            server.sendto(reply(packet, zone), sender)
        except (IndexError, struct.error):
            continue  # not a query this server reads


if __name__ == "__main__":
    main()
