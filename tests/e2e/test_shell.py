"""The shell service in the real shell: new-window links go to the desktop's
default handler, folders to the file manager, and the test build's program
scope lets a page run, stream, feed and kill programs."""
import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest
from selenium.webdriver.common.by import By

from conftest import invoke, open_local, shells_of, stand_in_opener, wait_for

HANDLED = ("x-scheme-handler/https", "x-scheme-handler/http", "inode/directory")


@pytest.fixture
def opened(home):
    """A stand-in default handler for web addresses and folders."""
    return stand_in_opener(home, HANDLED)


def clicks(driver):
    return driver.execute_script("return window.clicks")


def test_a_click_inside_a_new_window_link_opens_its_address_with_the_default_handler(driver, opened):
    open_local(driver, "links.html")
    driver.find_element(By.ID, "blank-inner").click()
    wait_for(lambda: opened(), what="the default handler")
    assert opened() == ["https://example.org/blank"]
    assert clicks(driver) == [["blank", True]]  # the link script kept the page here
    assert driver.current_url == "bridge://localhost/links.html"


def test_other_links_are_left_to_the_web_view(driver, opened):
    open_local(driver, "links.html")
    for element in ("self", "none", "ftp", "nested-inner"):
        driver.find_element(By.ID, element).click()
    wait_for(lambda: len(clicks(driver)) == 4, what="the clicks")
    assert clicks(driver) == [["self", False], ["none", False], ["ftp", False], ["nested-inner", False]]
    # A diverted click would have reached the handler by the time this one does.
    driver.find_element(By.ID, "blank").click()
    wait_for(lambda: opened(), what="the default handler")
    assert opened() == ["https://example.org/blank"]


def _file_manager(code=""):
    """A stand-in for the desktop's file manager on the session bus; `code` runs
    for each ShowFolders call, in the stand-in's only thread."""
    import dbus

    name, path = "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1"
    mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--session", name, path, name],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    bus = dbus.SessionBus()
    wait_for(lambda: bus.name_has_owner(name), what="the file manager stand-in")
    proxy = bus.get_object(name, path)
    proxy.AddMethod(name, "ShowFolders", "ass", "", code, dbus_interface="org.freedesktop.DBus.Mock")

    def calls():
        return [(str(method), [[str(u) for u in args[0]], str(args[1])])
                for _, method, args in proxy.GetCalls(dbus_interface="org.freedesktop.DBus.Mock")]

    def stop():
        if mock.poll() is None:
            mock.terminate()
            mock.wait()
        wait_for(lambda: not bus.name_has_owner(name), what="the stand-in to leave the bus")

    return mock, calls, stop


@pytest.fixture
def file_manager():
    _, calls, stop = _file_manager()
    yield calls, stop
    stop()


@pytest.fixture
def frozen_file_manager():
    """A file manager that takes every folder and answers none: it hangs."""
    mock, _, stop = _file_manager("time.sleep(25)")
    yield
    mock.kill()
    stop()


def test_a_folder_goes_to_the_file_manager_and_else_to_the_default_handler(driver, opened, file_manager, tmp_path):
    calls, stop = file_manager
    folder = tmp_path / "a folder"
    folder.mkdir()
    open_local(driver)
    assert invoke(driver, "plugin:shell|open", {"path": str(folder)}) == ["ok", None]
    uri = "file://" + str(folder).replace(" ", "%20")
    assert calls() == [("ShowFolders", [[uri], ""])]
    assert opened() == []

    stop()
    assert invoke(driver, "plugin:shell|open", {"path": str(folder)}) == ["ok", None]
    wait_for(lambda: opened(), what="the default handler")
    assert opened() == [str(folder)]  # GIO hands a local folder over as its path


HUNG_OPENS = """
    const [folder, done] = arguments;
    const internals = window.__BRIDGE_INTERNALS__;
    window.opens = [];
    for (let i = 0; i < 2; i++) {
      internals.invoke('plugin:shell|open', {path: folder})
        .then(v => window.opens.push(['ok', v]), e => window.opens.push(['err', e]));
    }
    // Give both opens time to reach the desktop before the other calls.
    setTimeout(async () => {
      const took = {};
      for (const [name, command, args] of [['version', 'plugin:app|version', undefined],
                                           ['store', 'plugin:store|load', {path: 'hung.json'}]]) {
        const t0 = performance.now();
        await internals.invoke(command, args);
        took[name] = performance.now() - t0;
      }
      done(took);
    }, 300);
"""


def test_a_hung_file_manager_holds_up_no_other_command(driver, opened, frozen_file_manager, tmp_path):
    open_local(driver)
    took = driver.execute_async_script(HUNG_OPENS, str(tmp_path))
    assert took["version"] < 1000 and took["store"] < 1000, took
    assert driver.execute_script("return window.opens") == []
    # The bus call times out; the default handler stands in for the file manager.
    wait_for(lambda: len(driver.execute_script("return window.opens")) == 2, timeout=30, what="both opens")
    assert driver.execute_script("return window.opens") == [["ok", None], ["ok", None]]
    # The handler was started; what it writes may come a moment later.
    wait_for(lambda: len(opened()) == 2, what="the default handler")
    assert opened() == [str(tmp_path), str(tmp_path)]


def test_open_refusals_reach_the_page(driver, opened):
    open_local(driver)
    status, error = invoke(driver, "plugin:shell|open", {"path": "HTTPS://example.org"})
    assert status == "err" and error.startswith(
        "Scoped command argument at position 0 was found, but failed regex validation ^(")
    assert invoke(driver, "plugin:shell|open", {"path": "/no/such/file"}) == [
        "err", "Scoped shell IO error: No such file or directory (os error 2)"]
    assert invoke(driver, "plugin:shell|open", {"path": "https://example.org", "with": "edge"}) == [
        "err", "invalid args `with` for command `open`: unknown program edge"]


SPAWN = """
    const [program, args, options, slow, done] = arguments;
    const internals = window.__BRIDGE_INTERNALS__;
    // Messages that were parked and fetched may arrive out of order: they are
    // taken in index order.
    const waiting = new Map();
    let next = 0;
    const seen = {events: [], bytes: 0, lines: 0, outOfOrder: 0, pid: null, last: []};
    function take(m) {
      // The last few messages as taken, to tell what went wrong when the test fails.
      seen.last = seen.last.slice(-3).concat([m.end ? 'end ' + m.index : m.index + ' ' + m.message.event]);
      if (m.end) { seen.end = m.index; return done(seen); }
      const busyUntil = performance.now() + slow;
      while (performance.now() < busyUntil) {}
      const e = m.message;
      if (e.event === 'Stdout') {
        if (Number(e.payload.slice(0, 8)) !== seen.lines) seen.outOfOrder++;
        seen.lines++;
        seen.bytes += e.payload.length;
        if (seen.events.at(-1) !== 'Stdout') seen.events.push('Stdout');
      } else {
        seen.events.push(e.event + ' ' + JSON.stringify(e.payload));
      }
    }
    const id = internals.transformCallback(m => {
      waiting.set(m.index, m);
      while (waiting.has(next)) { const m2 = waiting.get(next); waiting.delete(next); next++; take(m2); }
    });
    internals.invoke('plugin:shell|spawn', {program, args, onEvent: '__CHANNEL__:' + id, options})
      .then(pid => { seen.pid = pid; }, e => done({error: e}));
"""

LINES = 1600
LINE = 65536  # 1,600 lines of 64 KiB: 100 MiB
WRITER = (f"import sys\nfor i in range({LINES}):\n"
          f"    sys.stdout.write('%08d' % i + 'x' * {LINE - 9} + '\\n')\n")


def rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def test_spawn_streams_100_mib_in_order_with_bounded_memory_while_the_page_is_slow(driver, home):
    open_local(driver)
    driver.set_script_timeout(600)
    shell = shells_of(home)[0]
    before = rss_kib(shell)
    peak = [before]
    stop = threading.Event()

    def sample():
        while not stop.is_set():
            peak[0] = max(peak[0], rss_kib(shell))
            time.sleep(0.05)

    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        seen = driver.execute_async_script(SPAWN, "python3", ["-c", WRITER], {}, 2)
    finally:
        stop.set()
        sampler.join()
    print(f"shell RSS {before} KiB before, {peak[0]} KiB at most while streaming")
    assert "error" not in seen, seen
    assert seen["lines"] == LINES and seen["bytes"] == LINES * LINE and seen["outOfOrder"] == 0
    assert seen["events"] == ["Stdout", 'Terminated {"code":0,"signal":null}'], seen["last"]
    assert seen["end"] == LINES + 1
    # The output never piles up in the shell: far less than the 100 MiB it carried.
    assert (peak[0] - before) < 48 * 1024, f"RSS grew from {before} to {peak[0]} KiB"


def test_stdin_reaches_a_child_and_its_output_comes_back(driver):
    open_local(driver)
    code = "import sys\nprint(sys.stdin.readline().upper(), end='')\nsys.exit(3)"
    driver.execute_script("window.runs = []")
    seen = driver.execute_async_script(SPAWN.replace(".then(pid => { seen.pid = pid; }",
        ".then(pid => { seen.pid = pid; internals.invoke('plugin:shell|stdin_write', {pid, buffer: '00000000 hi\\n'}); }"),
        "python3", ["-c", code], {}, 0)
    assert seen["events"] == ["Stdout", 'Terminated {"code":3,"signal":null}']
    assert seen["bytes"] == len("00000000 HI\n")


def child_pids(shell):
    """The shell's children other than WebKit's own processes (in the sandbox,
    bubblewrap starts the web processes and the bus proxy), with their states."""
    out = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                name, rest = Path(f"/proc/{pid}/stat").read_text().split("(", 1)[1].rsplit(")", 1)
            except (OSError, ValueError):
                continue
            fields = rest.split()
            if int(fields[1]) == shell and not name.startswith("WebKit") and name != "bwrap":
                out.append((int(pid), fields[0]))
    return out


def resources(shell):
    """The shell's pipes, threads and children: what a child it ran could leave.
    (WebKit opens files of its own, such as its memory monitor's, at any time.)"""
    pipes = 0
    for fd in os.listdir(f"/proc/{shell}/fd"):
        try:
            pipes += os.readlink(f"/proc/{shell}/fd/{fd}").startswith("pipe:")
        except OSError:
            pass
    return (pipes, len(os.listdir(f"/proc/{shell}/task")), len(child_pids(shell)))


CYCLES = """
    const [count, done] = arguments;
    const internals = window.__BRIDGE_INTERNALS__;
    let ended = 0;
    (async () => {
      for (let i = 0; i < count; i++) {
        const id = internals.transformCallback(m => { if (m.end) ended++; });
        const pid = await internals.invoke('plugin:shell|spawn',
          {program: 'sleep', args: ['30'], onEvent: '__CHANNEL__:' + id, options: {}});
        await internals.invoke('plugin:shell|kill', {pid});
      }
      const wait = () => ended === count ? done(ended) : setTimeout(wait, 10);
      wait();
    })().catch(e => done(String(e)));
"""


def test_a_thousand_spawn_and_kill_cycles_leave_nothing_behind(driver, home):
    open_local(driver)
    driver.set_script_timeout(300)
    shell = shells_of(home)[0]
    assert driver.execute_async_script(CYCLES, 20) == 20  # the worker pool and caches are up
    fds, tasks, children = resources(shell)
    assert children == 0
    assert driver.execute_async_script(CYCLES, 1000) == 1000
    wait_for(lambda: resources(shell) <= (fds, tasks, 0), timeout=30,
             what=f"the shell's pipes, threads and children to return to {fds}, {tasks}, 0")


def test_children_still_running_at_exit_are_killed(driver, home):
    open_local(driver)
    status, pid = invoke(driver, "plugin:shell|spawn",
                         {"program": "sleep", "args": ["300"], "onEvent": "__CHANNEL__:1", "options": {}})
    assert status == "ok"
    assert Path(f"/proc/{pid}").exists()
    driver.quit()
    wait_for(lambda: not shells_of(home), what="the shell to end")

    def gone():
        try:
            return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            return True
    wait_for(gone, what="the child to be killed")


def test_a_scoped_program_refuses_arguments_its_validators_reject(driver):
    open_local(driver)
    assert invoke(driver, "plugin:shell|execute",
                  {"program": "echo-word", "args": ["-x", "word"], "options": {}}) == [
        "ok", {"code": 0, "signal": None, "stdout": "word", "stderr": ""}]
    assert invoke(driver, "plugin:shell|execute",
                  {"program": "echo-word", "args": ["-x", "two words"], "options": {}}) == [
        "err", "program not allowed on the configured shell scope: echo-word"]


RAW_COLLECT = """
    const [program, args, withoutEngineDecoder, done] = arguments;
    if (withoutEngineDecoder) {
      delete Uint8Array.fromBase64;
      if (typeof Uint8Array.fromBase64 === 'function') return done({error: 'the decoder is still there'});
    }
    const internals = window.__BRIDGE_INTERNALS__;
    const waiting = new Map();
    let next = 0;
    const seen = {bytes: [], kinds: new Set(), events: []};
    const id = internals.transformCallback(m => {
      waiting.set(m.index, m);
      while (waiting.has(next)) {
        const m2 = waiting.get(next); waiting.delete(next); next++;
        if (m2.end) return done({bytes: seen.bytes.length, sum: seen.bytes.reduce((a, b) => (a * 31 + b) % 1000003, 0),
                                 head: seen.bytes.slice(0, 6), kinds: [...seen.kinds], events: seen.events});
        const e = m2.message;
        if (e.event === 'Stdout') {
          seen.kinds.add(Array.isArray(e.payload) ? 'array' : typeof e.payload);
          for (const b of e.payload) seen.bytes.push(b);
        } else {
          seen.events.push(e.event + ' ' + JSON.stringify(e.payload));
        }
      }
    });
    internals.invoke('plugin:shell|spawn', {program, args, onEvent: '__CHANNEL__:' + id, options: {encoding: 'raw'}})
      .catch(e => done({error: e}));
"""


# The page decodes each piece with the engine's Base64 decoder, or with `atob`
# where the engine has none.
@pytest.mark.parametrize("without_engine_decoder", [False, True], ids=["engine-decoder", "atob"])
def test_raw_output_arrives_as_arrays_of_byte_values_byte_for_byte(driver, without_engine_decoder):
    open_local(driver)
    driver.set_script_timeout(120)
    # Bytes that are not text, then 300,000 more, in pieces small and large.
    writer = ("import sys\nsys.stdout.buffer.write(bytes([255, 0, 97, 98, 99, 10]))\nsys.stdout.flush()\n"
              "sys.stdout.buffer.write(bytes(i % 251 for i in range(300000)))\n")
    seen = driver.execute_async_script(RAW_COLLECT, "python3", ["-c", writer], without_engine_decoder)
    expected = bytes([255, 0, 97, 98, 99, 10]) + bytes(i % 251 for i in range(300000))
    checksum = 0
    for b in expected:
        checksum = (checksum * 31 + b) % 1000003
    assert seen == {"bytes": len(expected), "sum": checksum, "head": [255, 0, 97, 98, 99, 10], "kinds": ["array"],
                    "events": ['Terminated {"code":0,"signal":null}']}
