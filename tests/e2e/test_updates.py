"""Updates through the package repository: the package built as a release would
be, published by resources/linux/make-apt-repository on a loopback server and
signed with a throwaway key, installed and upgraded by apt on this machine.

apt runs with private state, cache, list, source and keyring folders (APT_CONFIG
names a private apt.conf, which the maintainer scripts read too), so the
machine's own sources and trusted keys are never read or written; the package
itself is installed into the machine's dpkg database and purged at the end of
each test. The apt tests need root; the bar's Later does not."""
import functools
import http.server
import os
import re
import shutil
import subprocess
import signal
import threading
import urllib.parse
from pathlib import Path

import pytest

from conftest import BUILD, HOSTED_PORT, HOSTED_URL, SHELL, invoke, open_local, start_driver, wait_for

ROOT = Path(__file__).resolve().parents[2]
MAKE_REPOSITORY = ROOT / "resources/linux/make-apt-repository"
# The repository's own loopback address: the hosted pages keep 127.0.0.1.
REPOSITORY = f"http://127.0.0.5:{HOSTED_PORT}/apt"
KEYRING = Path("/usr/share/keyrings/brindlewax-archive-keyring.gpg")
QUESTION = "brindlewax/add-repository"


def _missing_reason():
    if os.geteuid() != 0:
        return "installs the package with apt and dpkg, which needs root"
    for tool in ("apt-ftparchive", "gpg", "debconf-set-selections", "debconf-get-selections"):
        if not shutil.which(tool):
            return f"{tool} is not installed (bash .ci/deps)"
    if subprocess.run(["dpkg-query", "-W", "brindlewax"], capture_output=True).returncode == 0:
        return "a brindlewax package is installed on this machine already"
    return None


# The tests that install the package.
needs_root = pytest.mark.skipif(_missing_reason() is not None, reason=_missing_reason() or "")


def run(*args, check=True, env=None):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, env=env)
    if check and result.returncode != 0:
        raise AssertionError(f"{args} ended with {result.returncode}:\n{result.stdout}\n{result.stderr}")
    return result


class Gpg:
    """A throwaway key store with a signing key per name."""

    def __init__(self, home):
        self.home = home
        home.mkdir(mode=0o700)
        self.env = dict(os.environ, GNUPGHOME=str(home))

    def make_key(self, name):
        uid = f"{name} <{name}@example.invalid>"
        run("gpg", "--batch", "--passphrase", "", "--quick-gen-key", uid, "ed25519", "sign", "never", env=self.env)
        public = self.home.parent / (name.split()[0].lower() + ".gpg")
        run("gpg", "--batch", "--yes", "--export", "-o", public, uid, env=self.env)
        return uid, public


class Build:
    """The test build reconfigured for a release: the repository's address and
    key, and the version. Only the files that carry them are built again."""

    SETTINGS = ("BRINDLEWAX_APT_URL", "BRINDLEWAX_APT_KEY", "BRINDLEWAX_VERSION")

    def __init__(self):
        cache = (BUILD / "CMakeCache.txt").read_text()
        self.original = {}
        for name in self.SETTINGS:
            m = re.search(rf"^{name}:[A-Z]+=(.*)$", cache, re.M)
            self.original[name] = m.group(1) if m else None

    def configure(self, **settings):
        # None: the setting's default.
        options = [f"-D{k}={v}" if v is not None else f"-U{k}" for k, v in settings.items()]
        run("cmake", "-S", ROOT, "-B", BUILD, *options)
        run("cmake", "--build", BUILD, "-j", os.environ.get("JOBS", "3"))

    def package(self, out):
        out.mkdir()
        run("cpack", "-G", "DEB", "--config", BUILD / "CPackConfig.cmake", "-B", out)
        (deb,) = out.glob("brindlewax_*.deb")
        return deb

    def restore(self):
        self.configure(**self.original)


@pytest.fixture(scope="module")
def release(tmp_path_factory):
    """The 2.4.0 and 2.4.1 packages, with the repository's address and key; the
    key's and another key's names."""
    work = tmp_path_factory.mktemp("release")
    gpg = Gpg(work / "gnupg")
    key, public = gpg.make_key("Brindlewax archive")
    other, _ = gpg.make_key("Someone else")
    build = Build()
    try:
        build.configure(BRINDLEWAX_APT_URL=REPOSITORY, BRINDLEWAX_APT_KEY=public, BRINDLEWAX_VERSION="2.4.0")
        old = build.package(work / "2.4.0")
        build.configure(BRINDLEWAX_VERSION="2.4.1")
        new = build.package(work / "2.4.1")
    finally:
        build.restore()
    yield {"gpg": gpg, "key": key, "other": other, "public": public, "2.4.0": old, "2.4.1": new}
    run("gpgconf", "--kill", "gpg-agent", env=gpg.env, check=False)


class _Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    """Serves a folder as the repository's web server does; `folder` is the one
    published at REPOSITORY."""
    web = tmp_path_factory.mktemp("web")
    httpd = http.server.ThreadingHTTPServer(("127.0.0.5", HOSTED_PORT),
                                            functools.partial(_Quiet, directory=str(web)))
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    yield web / "apt"
    httpd.shutdown()
    httpd.server_close()


def publish(release, folder, *versions, key=None):
    """Builds (or adds to) the repository in `folder` with the packages of `versions`."""
    run(MAKE_REPOSITORY, "--key", key or release["key"], folder, *[release[v] for v in versions],
        env=release["gpg"].env)


class Apt:
    """apt and dpkg with a private apt.conf: private sources, keyrings, state and
    cache. The machine's dpkg database is the real one."""

    def __init__(self, root):
        self.root = root
        self.parts = root / "sources.list.d"
        for d in ("sources.list.d", "trusted.gpg.d", "preferences.d", "apt.conf.d", "state/lists/partial", "log",
                  "cache/archives/partial"):
            (root / d).mkdir(parents=True)
        self.conf = root / "apt.conf"
        self.conf.write_text("".join(f'{k} "{v}";\n' for k, v in {
            "Dir::Etc::SourceList": root / "sources.list",
            "Dir::Etc::SourceParts": self.parts,
            "Dir::Etc::Trusted": root / "trusted.gpg",
            "Dir::Etc::TrustedParts": root / "trusted.gpg.d",
            "Dir::Etc::Preferences": root / "preferences",
            "Dir::Etc::PreferencesParts": root / "preferences.d",
            "Dir::Etc::Parts": root / "apt.conf.d",
            "Dir::State": root / "state",
            "Dir::State::status": "/var/lib/dpkg/status",
            "Dir::Cache": root / "cache",
            "Dir::Log": root / "log",
            "Acquire::Languages": "none",
            "APT::Sandbox::User": "root",
            "DPkg::Lock::Timeout": "600",
        }.items()))
        (root / "sources.list").write_text("")
        self.env = dict(os.environ, APT_CONFIG=str(self.conf), DEBIAN_FRONTEND="noninteractive")

    def source(self, path, keyring):
        """A source naming the repository."""
        path.write_text(f"Types: deb\nURIs: {REPOSITORY}\nSuites: stable\nComponents: main\nSigned-By: {keyring}\n")
        return path

    def get(self, *args, check=True, source=None):
        """apt-get, with the sources of the private folders or the one named
        for this command only (which the package's scripts do not see)."""
        only = ["-o", f"Dir::Etc::SourceList={source}"] if source else []
        return run("apt-get", "-q", "-y", "--no-install-recommends", *only, *args, check=check, env=self.env)

    def dpkg(self, *args, check=True):
        return run("dpkg", *args, check=check, env=self.env)


def installed_version():
    r = run("dpkg-query", "-W", "-f", "${Status} ${Version}", "brindlewax", check=False)
    return r.stdout.split()[-1] if r.returncode == 0 and "ok installed" in r.stdout else None


def selections():
    return [line for line in run("debconf-get-selections").stdout.splitlines() if line.startswith("brindlewax\t")]


def footprint(apt):
    """Every file in the places the package and its scripts write."""
    places = [Path("/etc/apt"), Path("/usr/share/keyrings"), Path("/usr/share/brindlewax"),
              Path("/usr/lib/brindlewax"), Path("/usr/share/doc/brindlewax"), Path("/usr/bin/brindlewax"),
              Path("/etc/default/brindlewax"), apt.parts]
    out = set()
    for p in places:
        if p.is_file():
            out.add(str(p))
        elif p.is_dir():
            out.update(str(f) for f in p.rglob("*"))
    return out


@pytest.fixture
def apt(tmp_path):
    """Private apt folders; the package purged afterwards, whatever happened."""
    a = Apt(tmp_path / "apt")
    before = footprint(a)
    yield a
    a.dpkg("--purge", "brindlewax", check=False)
    run("sh", "-c", "echo PURGE | debconf-communicate brindlewax", check=False)
    assert installed_version() is None
    assert footprint(a) == before
    assert selections() == []


def packaged_shells():
    """Process ids of the shells running from the package's executable (also
    once it was replaced or removed)."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe").startswith("/usr/bin/brindlewax"):
                pids.append(int(pid))
        except OSError:
            pass
    return pids


def reports(hosted_server):
    """What the update page said at each load: version, token and page."""
    out = []
    for path in list(hosted_server.seen):
        if path.startswith("/beacon-seen?"):
            q = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)
            out.append((q["version"][0], q["token"][0], q["page"][0]))
    return out


def pixel(x, y, shot):
    subprocess.run(["import", "-window", "root", str(shot)], check=True)
    return run("convert", shot, "-format", f"%[hex:p{{{x},{y}}}]", "info:").stdout.upper()


@needs_root
def test_install_upgrade_remove_and_purge_through_the_repository(release, server, apt, home, hosted_server,
                                                                 monkeypatch, tmp_path):
    trusted = sorted(p.name for p in Path("/etc/apt/trusted.gpg.d").iterdir())
    publish(release, server, "2.4.0")
    # The first install as from the download page: the package's source is not
    # there yet.
    bootstrap = apt.source(apt.root / "first.sources", release["public"])
    apt.get("update", source=bootstrap)
    apt.get("install", "brindlewax", source=bootstrap)
    assert installed_version() == "2.4.0"

    # The package's own source, with its own keyring: the shipped key.
    written = apt.parts / "brindlewax.sources"
    assert written.read_text().splitlines()[:1] == ["# Written by the brindlewax package."]
    fields = dict(line.split(": ", 1) for line in written.read_text().splitlines() if not line.startswith("#"))
    assert fields == {"Types": "deb", "URIs": REPOSITORY, "Suites": "stable", "Components": "main",
                      "Signed-By": str(KEYRING)}
    assert KEYRING.read_bytes() == release["public"].read_bytes()
    assert sorted(p.name for p in Path("/etc/apt/trusted.gpg.d").iterdir()) == trusted
    assert not Path("/etc/apt/trusted.gpg").exists() or "brindlewax" not in run(
        "gpg", "--no-default-keyring", "--keyring", "/etc/apt/trusted.gpg", "--list-keys").stdout

    # The installed shell keeps a value in a store that only the exit sequence
    # writes, then shows a page of the hosted application.
    page = "/update.html?from=2.4.0"
    hosted_server.seen.clear()
    monkeypatch.setenv("BRIDGE_WEBVIEW_AUTOMATION", "true")
    driver = start_driver("/usr/bin/brindlewax")
    shell = wait_for(packaged_shells, what="the installed shell")[0]
    settings = home / ".local/share/com.kestrune.brindlewax/settings.json"
    try:
        open_local(driver)
        status, rid = invoke(driver, "plugin:store|load", {"path": "settings.json", "options": {"autoSave": False}})
        assert status == "ok"
        assert invoke(driver, "plugin:store|set", {"rid": rid, "key": "theme", "value": "dark"}) == ["ok", None]
        driver.get(HOSTED_URL + page[1:])
        first = wait_for(lambda: reports(hosted_server), timeout=30, what="the page's first report")[0]
        assert first[0] == "2.4.0" and first[2] == page
        shot = tmp_path / "screen.png"
        wait_for(lambda: pixel(5, 5, shot).startswith("2E6B4F"), what="the page on the screen")

        # From here on the package's source alone brings the new version, while
        # the shell runs.
        publish(release, server, "2.4.1")
        apt.get("update")
        apt.get("install", "--only-upgrade", "brindlewax")
        assert installed_version() == "2.4.1"
        wait_for(lambda: not pixel(5, 5, shot).startswith("2E6B4F"), what="the bar above the page")
        if os.environ.get("BRINDLEWAX_SCREENSHOTS"):
            shutil.copy(shot, Path(os.environ["BRINDLEWAX_SCREENSHOTS"]) / "update-bar.png")
        assert packaged_shells() == [shell] and len(reports(hosted_server)) == 1
        assert not settings.exists()

        # Restart: this shell ends, and its stores are written; the new version
        # opens the same page in the same profile.
        subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+r"], check=True)
        wait_for(lambda: shell not in packaged_shells(), what="the old shell to end")
        assert settings.read_text() == '{\n  "theme": "dark"\n}'
        second = wait_for(lambda: reports(hosted_server)[1:], timeout=30, what="the new version's report")[0]
        assert second == ("2.4.1", first[1], page)
        (new,) = packaged_shells()
        os.kill(new, signal.SIGTERM)
        wait_for(lambda: not packaged_shells(), what="the new shell to end")
        assert settings.read_text() == '{\n  "theme": "dark"\n}'
    finally:
        for pid in packaged_shells():
            os.kill(pid, signal.SIGKILL)
        try:
            driver.quit()
        except Exception:
            pass
    assert run("/usr/bin/brindlewax", "--version").stdout == "brindlewax 2.4.1\n"
    assert written.read_text().startswith("# Written by the brindlewax package.")

    # Removed: the source and its keyring stay, so apt still finds the package.
    apt.get("remove", "brindlewax")
    assert not Path("/usr/bin/brindlewax").exists()
    assert written.is_file() and KEYRING.is_file()
    apt.get("update")
    # Purged: both go, and so does the answer (the fixture checks the rest).
    apt.dpkg("--purge", "brindlewax")
    assert not written.exists() and not KEYRING.exists()


@needs_root
def test_a_release_signed_by_another_key_is_refused_and_nothing_is_installed(release, server, apt):
    publish(release, server, "2.4.0", key=release["other"])
    bootstrap = apt.source(apt.root / "first.sources", release["public"])
    update = apt.get("update", check=False, source=bootstrap)
    assert "NO_PUBKEY" in update.stdout + update.stderr or "not signed" in update.stdout + update.stderr, update
    install = apt.get("install", "brindlewax", check=False, source=bootstrap)
    assert install.returncode != 0
    assert installed_version() is None


@needs_root
@pytest.mark.parametrize("refusal", ["debconf", "default-file", "existing-source", "existing-list-line"])
def test_an_administrators_choice_is_left_alone(release, apt, refusal, tmp_path):
    default_file = Path("/etc/default/brindlewax")
    mine = None
    if refusal == "debconf":
        run("sh", "-c", f"echo 'brindlewax {QUESTION} boolean false' | debconf-set-selections")
    elif refusal == "default-file":
        assert not default_file.exists()
        default_file.write_text("# updates through the package repository\nBRINDLEWAX_UPDATES=\"no\"\n")
    elif refusal == "existing-source":
        mine = apt.source(apt.parts / "company.sources", "/etc/company/keys.gpg")
    else:
        mine = apt.parts / "company.list"
        mine.write_text(f"deb [arch=amd64] {REPOSITORY}/ stable main\n")
    original = mine.read_text() if mine else None
    try:
        apt.dpkg("-i", release["2.4.0"])
        assert installed_version() == "2.4.0"
        # Upgrading keeps to the choice too.
        apt.dpkg("-i", release["2.4.1"])
        assert not (apt.parts / "brindlewax.sources").exists()
        assert not KEYRING.exists()
        if mine:
            assert mine.read_text() == original
            apt.dpkg("--purge", "brindlewax")
            assert mine.read_text() == original
            mine.unlink()
    finally:
        default_file.unlink(missing_ok=True)


@needs_root
def test_the_package_with_its_repository_passes_lintian(release):
    lintian = run("lintian", "--pedantic", "-I", "--tag-display-limit", "0", release["2.4.0"], check=False)
    problems = [line for line in lintian.stdout.splitlines() if line.startswith(("E:", "W:"))]
    assert problems == [], lintian.stdout


def test_later_hides_the_bar_and_the_shell_goes_on(launch, hosted_server, tmp_path):
    hosted_server.redirect = "/update.html?later"
    shell = launch()
    shot = tmp_path / "screen.png"
    wait_for(lambda: pixel(5, 5, shot).startswith("2E6B4F"), what="the page on the screen")
    wait_for(lambda: reports(hosted_server), what="the page's report")
    # A new file renamed over the running executable, as dpkg does (the same
    # bytes and time, so the build sees no change).
    new = SHELL.with_name("brindlewax.dpkg-new")
    shutil.copy2(SHELL, new)
    os.replace(new, SHELL)
    wait_for(lambda: not pixel(5, 5, shot).startswith("2E6B4F"), what="the bar above the page")
    subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+l"], check=True)
    wait_for(lambda: pixel(5, 5, shot).startswith("2E6B4F"), what="the page without the bar")
    # The shell goes on; the page was never loaded again.
    assert shell.proc.poll() is None and len(reports(hosted_server)) == 1
