"""Probes against a real resolver, on both programs: a DNS server in the run's
own network namespace (dns_responder.py, "hosts: files dns") answers for some
names, knows one without an address, fails for one, or is not there at all.
Only "no such name" makes a candidate free; a resolver that cannot tell is
asked again for half a minute and the run then ends before any change."""

from __future__ import annotations

import json
import time

from sandbox import exit_status

# What each resolver says when its server is not there: glibc's EAI_AGAIN,
# and the text Wine gives WSATRY_AGAIN.
NO_ANSWER = {"linux": "Temporary failure in name resolution",
             "windows": "Nonauthoritative host not found"}

ZONE = {
    "a": {"pc0": "10.9.0.1", "pc1": "10.9.0.2", "lab0": "10.9.0.3"},
    "nodata": ["pc2"],  # the name exists, without an address
    "flaky": {"lab1": 3},  # SERVFAIL for its first three queries
}


def test_only_a_name_that_does_not_exist_is_free(target):
    target.machine.use_dns(ZONE)
    preview = target.run(["name=pc?d", "/n"])
    assert preview.lines[:4] == [b"pc0 is taken", b"pc1 is taken", b"pc2 is taken",
                                 b"pc3 is free"]
    assert preview.code == 0

    result = target.run(["name=pc?d"])
    assert result.lines == [b"My name is pc3"]
    assert result.code == 0
    assert target.name(result) == "pc3"


def test_a_server_that_fails_for_a_while_is_asked_again(target):
    target.machine.use_dns(ZONE)
    result = target.run(["name=lab?d", "/j"])
    report = json.loads(result.lines[0])
    assert [(p["name"], p["answer"]) for p in report["probed"]] == [
        ("lab0", "taken"), ("lab1", "free")]
    assert result.code == 0
    assert target.name(result) == "lab1"


# The half minute is paid once for each program: the run cannot be shorter.
def test_no_server_at_first_boot_ends_the_run_before_any_change(target):
    target.machine.use_dns(None)
    started = time.monotonic()
    result = target.run(["name=lab?d", "/j"])
    waited = time.monotonic() - started
    # /j: the one line is the report, and the line a person sees is its error.
    assert len(result.lines) == 1
    report = json.loads(result.lines[0])
    reason = NO_ANSWER[target.platform]
    assert report["probed"] == [{"name": "lab0", "answer": "cannot-tell", "reason": reason}]
    assert report["error"] == f"Cannot tell whether lab0 is taken: {reason}"
    assert report["exit_code"] == -16 and report["changed"] is False
    assert result.code == exit_status(-16)
    assert target.name(result) == "oldname"
    assert waited >= 30

