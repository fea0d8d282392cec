"""The Windows program as built: its resources as a PE reader sees them, and,
under Wine (whose prefix and display tests/windows sets up), its start up to the
web view, where the web view runtime is missing: the task dialog, its link, and
the end with status 101."""
import os
import subprocess
import time
import xml.etree.ElementTree as ET
from pathlib import Path

import pefile
import pytest

BUILD = Path(os.environ["BRINDLEWAX_WINDOWS_BUILD"])
PROGRAM = BUILD / "brindlewax.exe"
PROBE = BUILD / "tests" / "dialog_probe_win32.exe"
WINE = "/usr/lib/wine/wine64"
DOWNLOAD_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"
ICON_SIZES = [16, 24, 32, 48, 64, 72, 96, 128, 256]


@pytest.fixture(scope="module")
def pe():
    image = pefile.PE(str(PROGRAM))
    yield image
    image.close()


def resources(pe, kind):
    """The entries of resource type `kind`: {id: [(language, bytes)]}."""
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id != kind:
            continue
        for name in t.directory.entries:
            for lang in name.directory.entries:
                data = lang.data.struct
                out.setdefault(name.id, []).append(
                    (lang.id, pe.get_data(data.OffsetToData, data.Size)))
    return out


def test_it_is_a_gui_program(pe):
    assert pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]


def test_the_version_record_is_language_neutral_unicode_with_every_field(pe):
    fixed = pe.VS_FIXEDFILEINFO[0]
    assert (fixed.FileVersionMS, fixed.FileVersionLS) == (2 << 16 | 4, 0 << 16 | 0)
    assert (fixed.ProductVersionMS, fixed.ProductVersionLS) == (2 << 16 | 4, 0)
    tables = [t for info in pe.FileInfo[0] if info.Key == b"StringFileInfo" for t in info.StringTable]
    assert [t.LangID for t in tables] == [b"000004b0"]  # language neutral, code page 1200
    assert tables[0].entries == {
        b"FileVersion": b"2.4.0",
        b"ProductVersion": b"2.4.0",
        b"ProductName": b"brindlewax",
        b"FileDescription": b"brindlewax",
        b"CompanyName": b"kestrune",
    }
    translations = [v for info in pe.FileInfo[0] if info.Key == b"VarFileInfo" for v in info.Var]
    assert [t.entry for t in translations] == [{b"Translation": "0x0000 0x04b0"}]
    versions = resources(pe, pefile.RESOURCE_TYPE["RT_VERSION"])
    assert [lang for entries in versions.values() for lang, _ in entries] == [0]


def test_the_icon_group_32512_holds_nine_32_bit_sizes(pe):
    groups = resources(pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
    assert list(groups) == [32512]
    (_, group), = groups[32512]
    reserved, kind, count = (int.from_bytes(group[i:i + 2], "little") for i in (0, 2, 4))
    assert (reserved, kind, count) == (0, 1, len(ICON_SIZES))
    icons = {i: data for i, entries in resources(pe, pefile.RESOURCE_TYPE["RT_ICON"]).items()
             for _, data in entries}
    sizes = []
    for n in range(count):
        e = group[6 + 14 * n: 6 + 14 * (n + 1)]
        width, height, bits, size, icon_id = e[0] or 256, e[1] or 256, e[6], int.from_bytes(e[8:12], "little"), \
            int.from_bytes(e[12:14], "little")
        image = icons[icon_id]
        assert (bits, len(image)) == (32, size)
        # The image itself: a 32-bit bitmap of that size (colour and mask rows).
        assert int.from_bytes(image[0:4], "little") == 40
        assert int.from_bytes(image[4:8], "little") == width
        assert int.from_bytes(image[8:12], "little") == 2 * height
        assert int.from_bytes(image[14:16], "little") == 32
        sizes.append((width, height))
    assert sizes == [(s, s) for s in ICON_SIZES]


def test_the_manifest_asks_for_common_controls_6_and_nothing_else(pe):
    manifests = resources(pe, pefile.RESOURCE_TYPE["RT_MANIFEST"])
    assert list(manifests) == [1]
    (_, text), = manifests[1]
    root = ET.fromstring(text)
    ns = {"a": "urn:schemas-microsoft-com:asm.v1"}
    identities = root.findall("a:dependency/a:dependentAssembly/a:assemblyIdentity", ns)
    assert [(i.get("name"), i.get("version"), i.get("type")) for i in identities] == [
        ("Microsoft.Windows.Common-Controls", "6.0.0.0", "win32")]
    tags = {e.tag.split("}")[-1] for e in root.iter()}
    assert not tags & {"trustInfo", "requestedExecutionLevel", "dpiAware", "dpiAwareness"}, tags


# --- the program under Wine --------------------------------------------------------


def wine_env(**extra):
    env = dict(os.environ)
    env.update(extra)
    return env


class Ran:
    def __init__(self, returncode, stdout):
        self.returncode, self.stdout = returncode, stdout


def probe(*args, env=None, tmp=None):
    """Runs the probe; its output goes through a file, not a pipe: a Wine
    program may start Wine's desktop process, which inherits its handles and
    would hold a pipe open long after the probe ended."""
    out = tmp / "probe.txt"
    with open(out, "w") as f:
        code = subprocess.run([WINE, str(PROBE), *args], stdin=subprocess.DEVNULL, stdout=f,
                              stderr=subprocess.DEVNULL, timeout=60, env=env).returncode
    return Ran(code, out.read_text())


@pytest.fixture
def stand_in_handler(tmp_path):
    """A default handler for addresses in place of the desktop's: Wine hands an
    address the program opens to the host's xdg-open, which records it here."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    record = tmp_path / "opened.txt"
    handler = bin_dir / "xdg-open"
    handler.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{record}'\n")
    handler.chmod(0o755)
    return bin_dir, record


def test_without_the_runtime_the_dialog_links_to_the_download_page_then_status_101(tmp_path, stand_in_handler):
    bin_dir, record = stand_in_handler
    env = wine_env(PATH=f"{bin_dir}:{os.environ['PATH']}")
    stderr = tmp_path / "stderr.txt"
    with open(stderr, "w") as err_file:
        program = subprocess.Popen([WINE, str(PROGRAM)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=err_file, env=env)
    try:
        shown = probe("show", "Error", env=env, tmp=tmp_path)
        assert shown.returncode == 0, "the dialog did not appear"
        lines = shown.stdout.splitlines()
        assert lines[0] == "#32770|Error"
        text = "\n".join(lines)
        assert "Could not find the WebView2 Runtime. Make sure it is installed, or " in text
        assert "download the WebView2 Runtime" in text
        assert "It may be installed for another user account, but it is not available for this one." in text
        assert any(line.startswith("Button|OK") for line in lines), lines

        shots = os.environ.get("BRINDLEWAX_SCREENSHOTS")
        if shots:
            subprocess.run(["import", "-window", "root", str(Path(shots) / "windows-missing-runtime.png")],
                           check=False)

        # The window "main" was made before the web view, and waits behind the dialog.
        assert probe("window", "BrindlewaxWindow", env=env, tmp=tmp_path).stdout == "BRINDLEWAX\n"

        assert probe("link", "Error", env=env, tmp=tmp_path).returncode == 0
        deadline = time.monotonic() + 30
        while not (record.exists() and record.read_text().strip()) and time.monotonic() < deadline:
            time.sleep(0.2)
        assert record.exists(), "the link reached no default handler"
        assert DOWNLOAD_PAGE in record.read_text().split()

        assert program.poll() is None, "the dialog stays after its link was opened"
        assert probe("dismiss", "Error", env=env, tmp=tmp_path).returncode == 0
        program.wait(timeout=60)
    finally:
        if program.poll() is None:
            program.kill()
    assert program.returncode == 101
    assert stderr.read_text().splitlines() == ["Failed to setup app: the WebView2 Runtime could not be found"]
