"""The Debian package of the test build: built with CPack as a release would be,
checked by the validators, unpacked with dpkg -x and started from there."""
import gzip
import re
import subprocess

import pytest

from conftest import BUILD, open_local, invoke, shell_windows, start_driver, wait_for

ID = "com.kestrune.brindlewax"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


@pytest.fixture(scope="module")
def deb(tmp_path_factory):
    out = tmp_path_factory.mktemp("package")
    subprocess.run(["cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"), "-B", str(out)],
                   check=True, capture_output=True, text=True)
    path = out / "brindlewax_2.4.0_amd64.deb"
    assert path.is_file(), sorted(p.name for p in out.iterdir())
    return path


@pytest.fixture(scope="module")
def root(deb, tmp_path_factory):
    r = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg", "-x", str(deb), str(r)], check=True)
    return r


def test_the_package_depends_on_what_its_binaries_link_a_session_bus_a_dictionary_and_the_codecs(deb):
    depends = subprocess.run(["dpkg-deb", "-f", str(deb), "Depends"], capture_output=True, text=True,
                             check=True).stdout
    for package in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libc6", "libstdc++6"):
        assert re.search(rf"\b{re.escape(package)} \(>=", depends), depends
    assert "default-dbus-session-bus | dbus-session-bus" in depends
    assert "hunspell-en-us | hunspell-dictionary" in depends
    assert ", gstreamer1.0-libav, gstreamer1.0-plugins-bad" in depends


def test_the_validators_pass_the_package_and_its_desktop_files(deb, root):
    lintian = subprocess.run(["lintian", "--pedantic", "-I", "--tag-display-limit", "0", str(deb)],
                             capture_output=True, text=True)
    print(lintian.stdout, lintian.stderr)
    assert not [line for line in lintian.stdout.splitlines() if line.startswith("E:")], lintian.stdout
    assert ": hardening-" not in lintian.stdout, lintian.stdout
    desktop = subprocess.run(["desktop-file-validate", str(root / f"usr/share/applications/{ID}.desktop")],
                             capture_output=True, text=True)
    assert (desktop.returncode, desktop.stdout) == (0, ""), desktop.stdout
    metainfo = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic",
                               str(root / f"usr/share/metainfo/{ID}.metainfo.xml")], capture_output=True, text=True)
    assert metainfo.returncode == 0, metainfo.stdout


def test_the_package_lays_out_the_program_its_extension_and_its_icons(root):
    assert (root / "usr/bin/brindlewax").is_file()
    assert (root / "usr/lib/brindlewax/web-extensions/libbrindlewax_webext.so").is_file()
    desktop = (root / f"usr/share/applications/{ID}.desktop").read_text()
    assert f"\nIcon={ID}\n" in desktop and "\nExec=brindlewax %u\n" in desktop
    assert "\nMimeType=x-scheme-handler/brindlewax;\n" in desktop
    for size in ICON_SIZES:
        png = root / f"usr/share/icons/hicolor/{size}x{size}/apps/{ID}.png"
        geometry = subprocess.run(["identify", "-format", "%wx%h %[channels]", str(png)], capture_output=True,
                                  text=True, check=True).stdout
        assert geometry.startswith(f"{size}x{size} srgba"), geometry


def test_the_package_carries_the_catalogues_and_translated_manual_pages_and_the_program_finds_them(root):
    from pathlib import Path
    linguas = Path(__file__).resolve().parents[2] / "po" / "LINGUAS"
    languages = [line for line in linguas.read_text().splitlines() if line and not line.startswith("#")]
    assert len(languages) == 10
    for lang in languages:
        mo = root / f"usr/share/locale/{lang}/LC_MESSAGES/brindlewax.mo"
        assert mo.is_file(), lang
        assert (mo.stat().st_mode & 0o777) == 0o644
        assert (root / f"usr/share/man/{lang}/man1/brindlewax.1.gz").is_file(), lang
    page = gzip.decompress((root / "usr/share/man/de/man1/brindlewax.1.gz").read_bytes()).decode()
    assert '.TH BRINDLEWAX 1 "Dezember 2026" "brindlewax 2.4.0" Benutzerbefehle' in page
    # The desktop files with their translations merged in.
    desktop = (root / f"usr/share/applications/{ID}.desktop").read_text()
    assert "\nComment[de]=In der gehosteten Brindlewax-Anwendung in einem eigenen Fenster arbeiten\n" in desktop
    assert "\nComment[ar]=" in desktop and "\nKeywords[ja]=brindlewax;\n" in desktop
    metainfo = (root / f"usr/share/metainfo/{ID}.metainfo.xml").read_text()
    assert '<summary xml:lang="pt_BR">' in metainfo and '<p xml:lang="zh_CN">' in metainfo
    # The unpacked program reads share/locale beside its bin/, as the
    # installed one reads /usr/share/locale.
    env = {"PATH": "/usr/bin:/bin", "LANG": "de_DE.UTF-8", "LANGUAGE": "de"}
    out = subprocess.run([str(root / "usr/bin/brindlewax"), "--help"], env=env, capture_output=True, text=True,
                         check=True).stdout
    assert out.startswith("Aufruf: brindlewax [OPTION]\n")


def disassembly(binary, *options):
    return subprocess.run(["objdump", "-d", "-M", "intel", "--no-show-raw-insn", *options, str(binary)],
                          capture_output=True, text=True, check=True).stdout


def test_the_packaged_program_and_its_extension_are_hardened(root):
    program = root / "usr/bin/brindlewax"
    extension = root / "usr/lib/brindlewax/web-extensions/libbrindlewax_webext.so"
    # Every check passes or cannot judge (a shared object is no PIE; the extension
    # calls no fortifiable function; the stack-clash check knows only the probe loop
    # of variable-sized frames). Control-flow enforcement is left out: Debian 12's C
    # start files, linked into every binary, lack its marking, so the linker never
    # sets it. The code is searched instead for the probe of each page of a large
    # fixed frame, and for the landing instruction at the entry points.
    check = subprocess.run(["hardening-check", "--nocfprotection", str(program), str(extension)],
                           capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    program_lines, extension_lines = check.stdout.split(f"{extension}:")
    for line in ("Stack protected: yes", "Fortify Source functions: yes", "Immediate binding: yes"):
        assert line in program_lines, check.stdout
    assert "Stack protected: yes" in extension_lines and "Immediate binding: yes" in extension_lines, check.stdout
    assert re.search(r"sub +rsp,0x1000\n.*or +QWORD PTR \[rsp\],0x0\n", disassembly(program)), "no stack-clash probe"
    for binary, entry in ((program, "main"), (extension, "webkit_web_extension_initialize")):
        symbols = subprocess.run(["nm", "-D", "--defined-only", str(binary)], capture_output=True, text=True,
                                 check=True).stdout
        address = int(re.search(rf"^([0-9a-f]+) T {entry}$", symbols, re.M).group(1), 16)
        first = disassembly(binary, f"--start-address={address}", f"--stop-address={address + 4}")
        assert first.rstrip().endswith("endbr64"), (entry, first)


def test_the_manual_page_and_the_metainfo_give_the_deep_links(root):
    page = gzip.decompress((root / "usr/share/man/man1/brindlewax.1.gz").read_bytes()).decode()
    assert ".B brindlewax\n.I ADDRESS\n" in page
    assert "status 2" in page and "\\fBbrindlewax://app.brindlewax.com/docs/42\\fR" in page
    metainfo = (root / f"usr/share/metainfo/{ID}.metainfo.xml").read_text()
    assert "<mediatype>x-scheme-handler/brindlewax</mediatype>" in metainfo


def test_the_installed_program_reports_a_debian_bundle(root, home, hosted, monkeypatch):
    version = subprocess.run([str(root / "usr/bin/brindlewax"), "--version"], capture_output=True, text=True)
    assert version.stdout == "brindlewax 2.4.0\n"
    monkeypatch.setenv("BRIDGE_WEBVIEW_AUTOMATION", "true")
    d = start_driver(root / "usr/bin/brindlewax")
    try:
        open_local(d)
        assert invoke(d, "plugin:app|bundle_type") == ["ok", "deb"]
        # The web-process extension was found under lib/brindlewax/web-extensions.
        assert d.execute_script("return typeof window.ipc") == "object"
    finally:
        d.quit()
        wait_for(lambda: not shell_windows(), timeout=15, what="the shell to end")
