"""Shared fixtures: where the built programs are, and how to run the Windows
edition under wine64 with an exact command line, with or without a console."""

import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import termios
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DIST = Path(os.environ.get("TOVALIN_DIST", ROOT / "dist"))
BUILD = Path(os.environ.get("TOVALIN_BUILD", ROOT / "build"))
WINE = os.environ.get("TOVALIN_WINE", "/usr/lib/wine/wine64")
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"

LINUX_LAUNCHER = DIST / "linux-x64" / "tovalin"
WIN64_LAUNCHER = DIST / "win64" / "tovalin.exe"
WIN64_GUI_LAUNCHER = DIST / "win64" / "tovalinw.exe"
RAWRUN = BUILD / "win64" / "rawrun.exe"

# Exit status -2 as a POSIX parent sees it.
FAILURE_STATUS = 254

ANSI_SEQUENCE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07")
# Wine's console draws some blanks as "erase line, move right n".
CURSOR_FORWARD = re.compile(r"\x1b\[K\x1b\[(\d*)C|\x1b\[(\d*)C")


def winpath(path):
    """The Wine (drive Z:) form of a host path."""
    return "Z:" + str(path).replace("/", "\\")


def pe_resource_root(data):
    """File offset of a PE image's resource directory and the section
    mapping (address, size, file offset) used to find it."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", data, header + 6)
    optional = header + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directory = optional + (112 if magic == 0x20B else 96) + 2 * 8
    address = struct.unpack_from("<I", data, directory)[0]
    for i in range(sections):
        entry = optional + optional_size + 40 * i
        size, start, raw_size, raw = struct.unpack_from("<IIII", data, entry + 8)
        if start <= address < start + max(size, raw_size):
            return raw + address - start
    raise AssertionError("no resource directory")


def disable_manifest(path):
    """Renumbers the RT_MANIFEST (24) resource type of an executable copy, so
    Windows no longer finds its manifest: it then runs in the ANSI code page of
    the user's locale rather than UTF-8."""
    data = bytearray(Path(path).read_bytes())
    root = pe_resource_root(data)
    named, numbered = struct.unpack_from("<HH", data, root + 12)
    entries = [root + 16 + 8 * i for i in range(named + numbered)]
    manifest = [e for e in entries if struct.unpack_from("<I", data, e)[0] == 24]
    # The highest type number, so the entries stay in ascending order.
    assert len(manifest) == 1 and manifest[0] == entries[-1]
    struct.pack_into("<I", data, manifest[0], 0x7FFF)
    Path(path).write_bytes(bytes(data))


class Result:
    def __init__(self, status, stdout, stderr):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr

    def __repr__(self):
        return f"Result(status={self.status}, stdout={self.stdout!r}, stderr={self.stderr!r})"


def run_linux(args, cwd=None, env=None, timeout=60, launcher=LINUX_LAUNCHER):
    """Runs the linux-x64 launcher with a list of arguments."""
    full_env = dict(os.environ)
    full_env.update({"LANG": "C.UTF-8", "LC_ALL": "", "LC_MESSAGES": ""})
    if env:
        full_env.update(env)
    done = subprocess.run([str(launcher)] + list(args), cwd=cwd, env=full_env,
                          capture_output=True, timeout=timeout)
    return Result(done.returncode, done.stdout.decode("utf-8", "replace"),
                  done.stderr.decode("utf-8", "replace"))


def read_pty(master, process, timeout):
    chunks = []
    deadline = time.monotonic() + timeout
    while True:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            process.kill()
            raise TimeoutError("program on the pseudo-terminal did not finish")
        ready, _, _ = select.select([master], [], [], min(remaining, 0.5))
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:
                break  # the terminal closed: every writer has gone
            if not data:
                break
            chunks.append(data)
        elif process.poll() is not None:
            # The program has ended; Wine's console may still be passing on
            # its last output. Read until the terminal stays quiet for a while.
            while True:
                ready, _, _ = select.select([master], [], [], 1.0)
                if not ready:
                    break
                try:
                    data = os.read(master, 65536)
                except OSError:
                    break
                if not data:
                    break
                chunks.append(data)
            break
    return b"".join(chunks)


def start_xvfb(numbers, size=(1024, 768)):
    """Starts Xvfb on the first free display of `numbers` (each phase of the
    suite picks from its own range); its process and display name. Skips the
    test when it does not start."""
    for number in numbers:
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            break
    server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", f"{size[0]}x{size[1]}x24",
                               "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while not os.path.exists(f"/tmp/.X11-unix/X{number}"):
        if time.monotonic() > deadline or server.poll() is not None:
            server.kill()
            pytest.skip("Xvfb did not start")
        time.sleep(0.1)
    return server, f":{number}"


class WineSession:
    """One private WINEPREFIX for the whole test run."""

    def __init__(self, prefix):
        self.prefix = prefix
        self.env = dict(os.environ)
        self.env.update({"WINEPREFIX": str(prefix), "WINEDEBUG": "-all",
                         "LANG": "en_US.UTF-8", "LC_ALL": "", "LC_MESSAGES": ""})
        self.env.pop("DISPLAY", None)

    def environment(self, lang=None, display=None, extra=None):
        env = dict(self.env)
        if lang:
            env["LANG"] = lang
        if display:
            env["DISPLAY"] = display
        if extra:
            env.update(extra)
        return env

    def run(self, exe, line="", cwd=None, console=False, lang=None, display=None, env=None,
            timeout=90):
        """Runs `exe` with the exact command line `"<exe>" <line>`.

        With console=True the program runs on a pseudo-terminal with a console
        title set, so that it sees a console; its standard output and error then
        arrive together in stdout."""
        exe = Path(exe)
        extra = {"RAWRUN_APP": winpath(exe), "RAWRUN_LINE": f'"{winpath(exe)}" {line}'.rstrip()}
        if env:
            extra.update(env)
        if console:
            extra["RAWRUN_TITLE"] = "tovalin test"
        full_env = self.environment(lang, display, extra)
        command = [WINE, str(RAWRUN)]
        if not console:
            done = subprocess.run(command, cwd=cwd, env=full_env, capture_output=True,
                                  timeout=timeout)
            return Result(done.returncode, done.stdout.decode("cp1252", "replace"),
                          done.stderr.decode("cp1252", "replace"))
        master, slave = pty.openpty()
        # A wide terminal, so that the console does not wrap long paths.
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 4000, 0, 0))
        try:
            # Its own session, with the terminal as its controlling terminal.
            process = subprocess.Popen(command, cwd=cwd, env=full_env, stdin=slave,
                                       stdout=slave, stderr=slave, close_fds=True,
                                       start_new_session=True)
            os.close(slave)
            slave = None
            raw = read_pty(master, process, timeout)
            status = process.wait(timeout=timeout)
        finally:
            if slave is not None:
                os.close(slave)
            os.close(master)
        text = raw.decode("utf-8", "replace")
        text = CURSOR_FORWARD.sub(lambda m: " " * int(m.group(1) or m.group(2) or 1), text)
        text = ANSI_SEQUENCE.sub("", text).replace("\r", "")
        return Result(status, text, "")

    def start(self, exe, line="", cwd=None, env=None):
        """Starts `exe` without a console and returns the running process, whose
        standard output and error are pipes the caller reads."""
        exe = Path(exe)
        extra = {"RAWRUN_APP": winpath(exe), "RAWRUN_LINE": f'"{winpath(exe)}" {line}'.rstrip()}
        if env:
            extra.update(env)
        return subprocess.Popen([WINE, str(RAWRUN)], cwd=cwd, env=self.environment(extra=extra),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def running(self, program):
        """Whether a process of this prefix whose command line names `program`
        (as "explorer.exe") runs."""
        marker = f"WINEPREFIX={self.prefix}".encode()
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if marker not in (entry / "environ").read_bytes().split(b"\0"):
                    continue
                if program.encode() in (entry / "cmdline").read_bytes().lower():
                    return True
            except OSError:
                continue  # gone meanwhile, or not ours to read
        return False

    def reg(self, *args):
        """Runs Wine's reg.exe; returns its completed process."""
        return subprocess.run([WINE, "reg"] + list(args), env=self.env, capture_output=True,
                              timeout=60)


@pytest.fixture(scope="session")
def wine(tmp_path_factory):
    if not Path(WINE).exists():
        pytest.skip("wine64 is not installed")
    if not RAWRUN.exists() or not WIN64_LAUNCHER.exists():
        pytest.skip("the win64 edition is not built (run make)")
    session = WineSession(tmp_path_factory.mktemp("wineprefix"))
    # One resident wineserver, with Wine's system processes, for the whole run:
    # otherwise every start after an idle moment boots them again. They get no
    # pipe or terminal of a test to hold open.
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
             "stderr": subprocess.DEVNULL}
    subprocess.run([WINESERVER, "-p"], env=session.env, timeout=60, **quiet)
    subprocess.run([WINE, "wineboot", "-i"], env=session.env, timeout=300, **quiet)
    subprocess.run([WINE, "cmd", "/c", "exit"], env=session.env, timeout=120, **quiet)
    yield session
    subprocess.run([WINESERVER, "-k"], env=session.env, timeout=60, **quiet)


@pytest.fixture
def linux_launcher():
    if not LINUX_LAUNCHER.exists():
        pytest.skip("the linux-x64 edition is not built (run make)")
    return LINUX_LAUNCHER
