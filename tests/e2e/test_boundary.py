"""The boundary between the web and the shell, tried as an attacker would from
the hosted application's pages: every case observes an effect (a file written,
a command answered, an answer caught) that happens only when the protection
fails."""
import json
import subprocess
import urllib.parse

import pytest

from conftest import HOSTED_URL, TITLE, invoke, open_local, wait_for, wait_for_hosted


def report(hosted_server, name, timeout=30):
    """What the attack page `name` reported to the hosted server."""
    prefix = f"/report/{name}?"
    found = wait_for(lambda: next((p for p in hosted_server.seen if p.startswith(prefix)), None),
                     timeout=timeout, what=f"the {name} report")
    return json.loads(urllib.parse.unquote(found[len(prefix):]))


def test_no_replaced_global_or_prototype_member_sees_the_key(driver, hosted_server):
    wait_for_hosted(driver)
    driver.get(HOSTED_URL + "boundary/hooks.html")
    seen = report(hosted_server, "hooks")
    assert not seen["leaked"]
    assert not seen["toStringRan"]
    # The calls themselves still work: the version over both transports, and
    # the store refused to a remote page.
    assert sorted(seen["answers"]) == sorted(["2.4.0", "2.4.0",
                                              "refused: Command plugin:store|get not allowed by ACL"])


@pytest.mark.parametrize("to", ["bridge://localhost/probe.html", "frame.html?again"],
                         ids=["the local origin", "another page of the origin"])
def test_a_kept_ipc_of_a_replaced_document_calls_nothing(launch, home, hosted_server, to):
    target = home / "pwned.json"
    hosted_server.redirect = "/boundary/kept.html?" + urllib.parse.urlencode({"to": to, "file": str(target)})
    shell = launch()
    seen = report(hosted_server, "kept")
    shell.kill()
    assert not seen["stolen"]
    assert seen["answers"] == []
    assert not target.exists()
    err = shell.proc.stderr.read()
    # The call was dropped unanswered, as a replaced document's; the local
    # origin may not load in the frame at all, and then it went with no key.
    stale = "a call from a document that its frame no longer shows was dropped" in err
    assert stale or (to.startswith("bridge:") and "invoke key mismatch" in err), err


def test_an_opaque_document_gets_nothing_over_either_transport(driver, hosted_server):
    wait_for_hosted(driver)
    driver.get(HOSTED_URL + "boundary/opaque.html")
    seen = report(hosted_server, "opaque")
    assert seen["origin"] == "null"
    assert sorted(seen["answers"]) == ["refused: Origin header is not a valid URL",
                                       "refused: the page that posted the message has no valid URL"]


def test_frames_without_an_address_count_as_their_creators_origin_and_opaque_ones_as_none(driver, hosted_server):
    wait_for_hosted(driver)
    driver.get(HOSTED_URL + "boundary/frames.html")
    report(hosted_server, "frames")
    driver.get(HOSTED_URL)
    open_local(driver, "probe.html")
    posted = set(invoke(driver, "plugin:test|posted_from")[1])
    # about:blank and srcdoc frames post as the hosted origin; a sandboxed and a
    # data: frame as "null", which is refused; the local page's own calls as its.
    assert posted == {HOSTED_URL.rstrip("/"), "null", "bridge://localhost"}


def test_answers_and_channel_data_of_a_replaced_document_never_reach_its_successor(driver, hosted_server):
    to = HOSTED_URL + "boundary/catcher.html"
    open_local(driver, "leaver.html?" + urllib.parse.urlencode({"to": to}))
    wait_for(lambda: "/boundary/catcher.html" in hosted_server.seen, what="the hosted page")
    # An event for the local document's listener.
    subprocess.run(["wmctrl", "-r", TITLE, "-b", "toggle,fullscreen"], check=True)
    seen = report(hosted_server, "catcher")
    assert seen == {"caught": 0, "secret": False}


def test_a_wrong_key_of_any_length_is_noted_in_one_short_line(launch, hosted_server):
    hosted_server.redirect = "/boundary/longkey.html"
    shell = launch()
    report(hosted_server, "longkey")
    shell.kill()
    lines = [line for line in shell.proc.stderr.read().splitlines() if "invoke key mismatch" in line]
    assert len(lines) == 1
    assert lines[0] == 'invoke key mismatch: the call was dropped; received "' + "k" * 64 + '" (1048576 bytes)'
