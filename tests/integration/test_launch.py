"""The launch sequence end to end: command line, switches, directive sources,
failure reports, languages and the hand-over of files to a running instance,
on the win64 edition under Wine and on the linux-x64 edition."""

import os
import shutil
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import (WINE, FAILURE_STATUS, LINUX_LAUNCHER, WIN64_GUI_LAUNCHER, WIN64_LAUNCHER,
                      run_linux, start_xvfb, winpath)


# ---------------------------------------------------------------- helpers

class Listener:
    """A loopback TCP server that records each connection's bytes. It accepts
    at most `limit` connections, then stops listening so later ones are refused."""

    def __init__(self, limit=100):
        self.stopped = threading.Event()
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        self.limit = limit
        self.requests = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while len(self.requests) < self.limit:
            try:
                connection, _ = self.server.accept()
            except OSError:
                break  # closed
            if len(self.requests) + 1 >= self.limit:
                self._stop_listening()  # refuse whatever comes next
            try:
                with connection:
                    connection.settimeout(30)
                    chunks = []
                    while True:
                        data = connection.recv(65536)
                        if not data:
                            break
                        chunks.append(data)
            except OSError as error:
                chunks = [f"<connection failed: {error}>".encode()]
            self.requests.append(b"".join(chunks))
        self._stop_listening()

    def _stop_listening(self):
        # shutdown wakes an accept that is waiting; close alone would leave it
        # blocked, and the port listening, until a connection came.
        try:
            self.server.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.server.close()
        self.stopped.set()

    def wait_for(self, count, timeout=20):
        """Waits until `count` requests have arrived (connections still in the
        backlog would be lost if the server closed first)."""
        deadline = time.monotonic() + timeout
        while len(self.requests) < count and time.monotonic() < deadline:
            time.sleep(0.05)

    def close(self):
        self._stop_listening()
        self.thread.join(timeout=5)


def unused_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


class Edition:
    """Runs one edition's launcher copied into a directory of the test."""

    name = ""

    def __init__(self, directory):
        self.directory = Path(directory)

    def path_in(self, relative):
        raise NotImplementedError


class WindowsEdition(Edition):
    name = "win64"
    default_config = "tovalin.config"

    def __init__(self, directory, wine):
        super().__init__(directory)
        self.wine = wine
        self.exe = self.directory / "tovalin.exe"
        shutil.copy(WIN64_LAUNCHER, self.exe)

    def run(self, line="", console=True, **kwargs):
        kwargs.setdefault("cwd", self.directory)
        return self.wine.run(self.exe, line, console=console, **kwargs)

    def start(self, line=""):
        return self.wine.start(self.exe, line, cwd=self.directory)

    def full(self, path):
        return winpath(path)

    def output(self, result):
        return result.stdout

    def failure(self, result):
        """A failure message: on the console, which is standard output."""
        return result.stdout


class LinuxEdition(Edition):
    name = "linux-x64"
    default_config = "tovalin.config"

    def __init__(self, directory):
        super().__init__(directory)
        self.exe = self.directory / "tovalin"
        shutil.copy(LINUX_LAUNCHER, self.exe)

    def run(self, line="", console=True, lang=None, cwd=None, env=None, **kwargs):
        extra = dict(env or {})
        if lang:
            extra["LANG"] = lang
        # The Windows side takes a raw command line; split it the same way here
        # for the simple lines these tests use.
        args = split_simple(line)
        return run_linux(args, cwd=cwd or self.directory, env=extra, launcher=self.exe)

    def start(self, line=""):
        env = {**os.environ, "LANG": "C.UTF-8"}
        return subprocess.Popen([str(self.exe)] + split_simple(line), cwd=self.directory, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def full(self, path):
        return str(path)

    def output(self, result):
        return result.stdout

    def failure(self, result):
        """A failure message: on standard error, standard output left clean."""
        assert result.stdout == "", result
        return result.stderr


def split_simple(line):
    """Splits a test command line by the launcher's rules (blanks separate, a
    double quote toggles a stretch and is dropped)."""
    args, current, quoted, started = [], [], False, False
    for c in line:
        if c == '"':
            quoted = not quoted
            started = True
        elif c in " \t" and not quoted:
            if started:
                args.append("".join(current))
            current, started = [], False
        else:
            current.append(c)
            started = True
    if started:
        args.append("".join(current))
    return args


@pytest.fixture(params=["win64", "linux-x64"])
def edition(request, tmp_path):
    if request.param == "win64":
        wine = request.getfixturevalue("wine")
        return WindowsEdition(tmp_path, wine)
    if not LINUX_LAUNCHER.exists():
        pytest.skip("the linux-x64 edition is not built")
    return LinuxEdition(tmp_path)


@pytest.fixture
def windows(tmp_path, wine):
    return WindowsEdition(tmp_path, wine)


# ---------------------------------------------------------------- failures

def test_missing_default_directive_file_names_it(edition):
    result = edition.run("a b")
    assert result.status == FAILURE_STATUS
    expected = f"Unable to open '{edition.full(edition.directory / edition.default_config)}'"
    assert edition.failure(result).strip() == expected


def test_config_switch_without_a_path(edition):
    (edition.directory / edition.default_config).write_text("mainclass x.Y\n")
    result = edition.run("a +CONFIG")
    assert result.status == FAILURE_STATUS
    assert edition.failure(result).strip() == "+CONFIG must be followed by a path"


def test_config_switch_takes_the_next_word_whatever_it_says(edition):
    # A file named +GUI in the current directory is the directive file, and
    # guiMode stays clear: the failure still goes to the console.
    (edition.directory / "+GUI").write_text("bogus directive\n")
    result = edition.run("+CONFIG +GUI")
    assert result.status == FAILURE_STATUS
    assert edition.failure(result).strip() == "Unrecognized directive 'bogus'"


def test_every_config_file_must_be_readable_and_the_last_one_wins(edition):
    (edition.directory / "first.config").write_text("first-only\n")
    (edition.directory / "second.config").write_text("second-only\n")
    result = edition.run("+CONFIG first.config +CONFIG second.config")
    assert edition.failure(result).strip() == "Unrecognized directive 'second-only'"
    result = edition.run("+CONFIG missing.config +CONFIG second.config")
    assert edition.failure(result).strip() == (
        f"Unable to open '{edition.full(edition.directory / 'missing.config')}'")


def test_config_paths_keep_unc_names_and_take_the_drive_for_rooted_ones(windows):
    (windows.directory / "rooted.config").write_text("from-rooted\n")
    rooted = winpath(windows.directory / "rooted.config")[2:]  # "\\tmp\\...", no drive
    cases = [
        (f"+CONFIG {rooted}", "Unrecognized directive 'from-rooted'"),
        (r"+CONFIG \\server\share\app.config", r"Unable to open '\\server\share\app.config'"),
    ]
    # Directive arguments follow the same rules.
    (windows.directory / "rooted-include.config").write_text(f"include {rooted}\n")
    (windows.directory / "unc-include.config").write_text("include \\\\server\\share\\x.config\n")
    cases += [
        ("+CONFIG rooted-include.config", "Unrecognized directive 'from-rooted'"),
        ("+CONFIG unc-include.config", "Unable to open '\\\\server\\share\\x.config'"),
    ]
    for line, expected in cases:
        result = windows.run(line)
        assert result.status == FAILURE_STATUS, line
        assert windows.output(result).strip() == expected, line


def test_linux_config_from_a_pipe_is_read_to_its_end(linux_launcher, tmp_path):
    # More than a pipe holds at once, and the line that tells it was read
    # comes last.
    text = "vmparam -Dfiller=1\n" * 5000 + "mainclass a.B\nfrom-the-pipe\n"
    done = subprocess.run([str(linux_launcher), "+CONFIG", "/dev/stdin"], cwd=tmp_path,
                          input=text.encode(), capture_output=True, timeout=60,
                          env={**os.environ, "LANG": "C.UTF-8", "LC_ALL": ""})
    assert done.returncode == FAILURE_STATUS
    assert done.stderr.decode().strip() == "Unrecognized directive 'from-the-pipe'"

    fifo = tmp_path / "directives"
    os.mkfifo(fifo)

    def feed():
        with open(fifo, "w") as writer:
            writer.write(text)

    feeder = threading.Thread(target=feed, daemon=True)
    feeder.start()
    result = run_linux(["+CONFIG", str(fifo)], cwd=tmp_path, launcher=linux_launcher)
    feeder.join(timeout=30)
    assert result.status == FAILURE_STATUS
    assert result.stderr.strip() == "Unrecognized directive 'from-the-pipe'"


@pytest.mark.parametrize("lang,expected", [
    ("fr_FR.UTF-8", "Impossible d'ouvrir '{}'"),
    ("en_GB.UTF-8", "Unable to open '{}'"),
    ("de_DE.UTF-8", "Unable to open '{}'"),
])
def test_messages_follow_the_users_language(edition, lang, expected):
    result = edition.run("", lang=lang)
    config = edition.full(edition.directory / edition.default_config)
    assert result.status == FAILURE_STATUS
    assert edition.failure(result).strip() == expected.format(config)


def test_french_accents_reach_the_console_intact(edition):
    (edition.directory / edition.default_config).write_text("addparam x\n")
    result = edition.run("", lang="fr_FR.UTF-8")
    # No main class: the VM part fails before looking for a runtime.
    assert edition.failure(result).strip() == "Classe principale non définie."


def test_linux_lc_all_overrides_lang(linux_launcher, tmp_path):
    result = run_linux([], cwd=tmp_path, env={"LANG": "fr_FR.UTF-8", "LC_ALL": "C"})
    assert result.stderr.startswith("Unable to open")


def test_argv0_is_the_module_path_not_the_typed_word(windows, tmp_path):
    # The typed program name points elsewhere; the launcher still derives its
    # directive file from its own module.
    exe = winpath(windows.exe)
    result = windows.wine.run(windows.exe, "x", cwd=tmp_path, console=True,
                              env={"RAWRUN_LINE": "C:\\elsewhere\\other.exe x"})
    assert result.stdout.strip() == f"Unable to open '{exe[:-4]}.config'"


def test_linux_argv0_is_the_executable_even_through_a_relative_path(linux_launcher, tmp_path):
    sub = tmp_path / "sub"
    sub.mkdir()
    shutil.copy(linux_launcher, sub / "app")
    done = subprocess.run(["./sub/app"], cwd=tmp_path, capture_output=True,
                          env={**os.environ, "LANG": "C"})
    assert done.stdout == b""
    assert done.stderr.decode().strip() == f"Unable to open '{sub / 'app'}.config'"


# ---------------------------------------------------------------- message box

@pytest.fixture(scope="session")
def xvfb(wine):
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        pytest.skip("Xvfb and xdotool are needed for the message-box tests")
    server, display = start_xvfb(range(91, 120))
    warm_up_wine_display(wine, display)
    yield display
    server.terminate()
    server.wait(timeout=10)


def warm_up_wine_display(wine, display):
    """The earlier tests ran the prefix's programs without a display, so its
    desktop process (explorer.exe) has none: until that ends, a few seconds
    after its last program, a program cannot create a window and ends at once.
    The first program after it starts the desktop on the display, which takes
    some ten seconds; let a throwaway program take that start."""
    deadline = time.monotonic() + 60
    while wine.running("explorer.exe") and time.monotonic() < deadline:
        time.sleep(0.2)
    notepad = subprocess.Popen([WINE, "notepad"], env=wine.environment(display=display),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while notepad.poll() is None and time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", "Notepad"],
                               env={**os.environ, "DISPLAY": display}, capture_output=True)
        if found.stdout.strip():
            break
        time.sleep(0.2)
    notepad.kill()
    notepad.wait(timeout=30)


def close_message_box(display, title, timeout=60):
    """Waits for a window titled `title`, then presses Return in it."""
    env = {**os.environ, "DISPLAY": display}
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], env=env,
                               capture_output=True, text=True)
        windows = found.stdout.split()
        if windows:
            window = windows[0]
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env,
                           capture_output=True, timeout=10)
            subprocess.run(["xdotool", "key", "--window", window, "Return"], env=env,
                           capture_output=True, timeout=10)
            return True
        time.sleep(0.3)
    return False


@pytest.mark.parametrize("how,lang,title", [
    ("GUI executable", None, "Launch Failure"),
    ("GUI executable", "fr_FR.UTF-8", "Echec du lancement"),
    ("+GUI on a console", None, "Launch Failure"),
])
def test_failure_shows_a_message_box(wine, xvfb, tmp_path, how, lang, title):
    if how == "GUI executable":
        exe = tmp_path / "tovalinw.exe"
        shutil.copy(WIN64_GUI_LAUNCHER, exe)
        console, line = False, ""
    else:
        exe = tmp_path / "tovalin.exe"
        shutil.copy(WIN64_LAUNCHER, exe)
        console, line = True, "+GUI"
    outcome = {}

    def launch():
        outcome["result"] = wine.run(exe, line, cwd=tmp_path, console=console, lang=lang,
                                     display=xvfb, timeout=120)

    runner = threading.Thread(target=launch)
    runner.start()
    closed = close_message_box(xvfb, title)
    runner.join(timeout=120)
    assert closed, f"no window titled {title!r} appeared: {outcome.get('result')}"
    assert outcome["result"].status == FAILURE_STATUS
    # The message went to the box, not to the console.
    assert "Unable to open" not in outcome["result"].stdout


def test_without_a_console_or_display_the_failure_still_ends_with_minus_two(windows):
    result = windows.run("", console=False)
    assert result.status == FAILURE_STATUS
    assert result.stdout == ""


# ---------------------------------------------------------------- hand-over

def shell_config(edition, port, extra=""):
    (edition.directory / edition.default_config).write_text(f"socket {port}\n{extra}")


def requests_of(listener):
    return [r.decode("latin-1") for r in listener.requests]


def test_all_requests_delivered_means_no_vm(edition):
    listener = Listener()
    try:
        shell_config(edition, listener.port)
        result = edition.run('+SHELL one.txt "with blank.txt"')
        listener.wait_for(2)
    finally:
        listener.close()
    assert result.status == 0, result
    assert edition.output(result) == ""
    sep = "\\" if edition.name == "win64" else "/"
    base = edition.full(edition.directory)
    assert requests_of(listener) == [f"open {base}{sep}one.txt", f"open {base}{sep}with blank.txt"]


def test_requests_carry_absolute_paths(edition, tmp_path):
    listener = Listener()
    try:
        shell_config(edition, listener.port)
        if edition.name == "win64":
            line = "+SHELL doc\\a.txt C:/Data/b.txt ..\\up.txt"
            base = winpath(edition.directory)
            parent = base.rsplit("\\", 1)[0]
            expected = [f"open {base}\\doc\\a.txt", "open C:\\Data\\b.txt", f"open {parent}\\up.txt"]
        else:
            line = "+SHELL doc/a.txt /data/b.txt ../up.txt"
            base = str(edition.directory)
            expected = [f"open {base}/doc/a.txt", "open /data/b.txt",
                        f"open {edition.directory.parent}/up.txt"]
        result = edition.run(line)
        listener.wait_for(len(expected))
    finally:
        listener.close()
    assert result.status == 0
    assert requests_of(listener) == expected


def test_unc_and_rooted_requests_keep_their_share_or_take_the_drive(windows):
    # A document opened from a network share reaches the running instance
    # as it was named; a rooted name takes the current directory's drive.
    listener = Listener()
    try:
        shell_config(windows, listener.port)
        result = windows.run(r"+SHELL \\server\share\doc.txt //server/share/b.txt "
                             r"\dir\c.txt /dir/d.txt")
        listener.wait_for(4)
    finally:
        listener.close()
    assert result.status == 0, result
    drive = winpath(windows.directory)[:2]
    assert requests_of(listener) == [
        "open \\\\server\\share\\doc.txt", "open \\\\server\\share\\b.txt",
        f"open {drive}\\dir\\c.txt", f"open {drive}\\dir\\d.txt"]


def test_switches_and_arguments_reach_the_program_in_order(edition):
    # The hand-over shows the arguments the Java program would get: switches
    # taken out, lower-case and longer words kept, quotes dropped, "" empty.
    listener = Listener()
    try:
        shell_config(edition, listener.port, "addparam from-directive\n")
        result = edition.run('a +DEBUG +SHELL "b c"d +config +GUIX -J-Xmx1m ""')
        listener.wait_for(7)
    finally:
        listener.close()
    sep = "\\" if edition.name == "win64" else "/"
    base = edition.full(edition.directory)
    names = ["a", "b cd", "+config", "+GUIX", "-J-Xmx1m", None, "from-directive"]
    expected = [f"open {base}" if n is None else f"open {base}{sep}{n}" for n in names]
    assert requests_of(listener) == expected
    assert result.status == 0
    # +DEBUG traced every request.
    for request in expected:
        assert f"sendCommand {request}" in edition.output(result)


def test_shell_without_arguments_sends_nothing_and_ends(edition):
    listener = Listener()
    try:
        shell_config(edition, listener.port)
        result = edition.run("+SHELL")
        time.sleep(0.5)
    finally:
        listener.close()
    assert result.status == 0
    assert listener.requests == []


def test_nobody_listening_starts_the_application_normally(edition):
    shell_config(edition, unused_port())
    result = edition.run("+SHELL +DEBUG file.txt", console=True)
    # The normal launch took over: no main class was configured.
    assert result.status == FAILURE_STATUS
    if edition.name == "linux-x64":
        # The +DEBUG trace is on standard output, the failure on standard error.
        assert "Main class not defined." in result.stderr
        assert "Main class not defined." not in result.stdout
        assert "Can't send message" in result.stderr
    else:
        out = edition.output(result)
        assert "Main class not defined." in out
        assert "Can't send message" in out  # the console carries both streams


def test_first_delivered_second_refused_falls_back(edition):
    # The second request's debug line is longer than a pipe holds, so the
    # launcher waits on its output until the listener has stopped listening:
    # the second connection is then refused for certain.
    listener = Listener(limit=1)
    long_name = "x" * 70000
    try:
        shell_config(edition, listener.port, f"addparam {long_name}\n")
        process = edition.start("+SHELL +DEBUG first.txt")
        assert listener.stopped.wait(timeout=60)
        stdout, stderr = process.communicate(timeout=120)
    finally:
        listener.close()
    assert len(listener.requests) == 1
    assert listener.requests[0].decode().endswith("first.txt")
    assert f"sendCommand open {edition.full(edition.directory)}" in stdout.decode("latin-1")
    assert "Can't send message" in stderr.decode("latin-1")
    # The normal launch took over (and failed: no main class).
    assert process.returncode == FAILURE_STATUS


def test_port_uses_its_low_sixteen_bits(edition):
    listener = Listener()
    try:
        shell_config(edition, listener.port + 65536)
        result = edition.run("+SHELL x.txt")
        listener.wait_for(1)
    finally:
        listener.close()
    assert result.status == 0
    assert len(listener.requests) == 1


# ---------------------------------------------------------------- appended archive

def pack_by_hand(launcher, comment, target):
    """The launcher followed by a minimal archive: an end record and comment."""
    data = Path(launcher).read_bytes()
    record = b"PK\x05\x06" + bytes(16) + len(comment).to_bytes(2, "little") + comment
    target.write_bytes(data + record)
    target.chmod(0o755)


def test_the_archive_comment_is_the_directive_source(edition):
    pack_by_hand(edition.exe, b"vmparam -Dx=1\r\nfrom-the-comment", edition.exe.with_suffix(".new"))
    edition.exe.with_suffix(".new").replace(edition.exe)
    (edition.directory / edition.default_config).write_text("from-the-config-file\n")
    result = edition.run("")
    assert edition.failure(result).strip() == "Unrecognized directive 'from-the-comment'"
    # +CONFIG bypasses the archive.
    (edition.directory / "other.config").write_text("from-other\n")
    result = edition.run("+CONFIG other.config")
    assert edition.failure(result).strip() == "Unrecognized directive 'from-other'"


def test_an_empty_comment_still_counts_as_an_archive(edition):
    pack_by_hand(edition.exe, b"", edition.exe.with_suffix(".new"))
    edition.exe.with_suffix(".new").replace(edition.exe)
    result = edition.run("")
    # Not "Unable to open ...config": the empty comment was the source. It
    # names no main class, so the launcher looks for a runtime, whose
    # launcher helper is to take the main class from the archive's manifest,
    # as java -jar does: there is none (the win64 edition finds no runtime).
    failure = edition.failure(result).strip()
    if edition.name == "linux-x64":
        assert result.status == 1, result
        assert failure == f"manifest not found in {edition.exe}"
    else:
        assert failure.startswith("Unable to find a Java Runtime."), failure


# ---------------------------------------------------------------- linux specifics

def test_linux_gui_switch_still_reports_on_standard_error(linux_launcher, tmp_path):
    result = run_linux(["+GUI"], cwd=tmp_path, launcher=linux_launcher)
    assert result.status == FAILURE_STATUS
    assert result.stdout == ""
    assert result.stderr.startswith("Unable to open '")


def test_export_file_is_deleted_when_the_launch_fails(tmp_path):
    if not LINUX_LAUNCHER.exists():
        pytest.skip("the linux-x64 edition is not built")
    temp = tmp_path / "tmp"
    temp.mkdir()
    shutil.copy(LINUX_LAUNCHER, tmp_path / "tovalin")
    # exportenv writes the file; the missing main class then fails the launch.
    (tmp_path / "tovalin.config").write_text("exportenv\nvmparam -Dx=1\n")
    result = run_linux([], cwd=tmp_path, env={"TMPDIR": str(temp)}, launcher=tmp_path / "tovalin")
    assert result.stderr.strip() == "Main class not defined."
    assert list(temp.iterdir()) == []


def test_running_out_of_memory_ends_with_a_message_and_minus_two(tmp_path):
    # Not under the sanitizers (the test names no edition): their runtime
    # needs far more address space than the limit leaves.
    if not LINUX_LAUNCHER.exists():
        pytest.skip("the linux-x64 edition is not built")
    import resource
    # 1.5 million arguments for main do not fit in 64 MiB of address space.
    directives = tmp_path / "many.config"
    directives.write_text("mainclass Main\n" + "addparam abcdefgh\n" * 1_500_000)

    def limit_memory():
        resource.setrlimit(resource.RLIMIT_AS, (64 << 20, 64 << 20))

    done = subprocess.run([str(LINUX_LAUNCHER), "+CONFIG", str(directives)], cwd=tmp_path,
                          env=dict(os.environ, LANG="C.UTF-8", LC_ALL=""),
                          preexec_fn=limit_memory, capture_output=True, timeout=60)
    assert done.returncode == FAILURE_STATUS, done
    assert done.stderr.decode() == "Out of memory.\n" and done.stdout == b"", done


def test_requests_carry_any_character_as_utf8(windows):
    # In the UTF-8 code page that the launcher's manifest asks for, the path
    # bytes are UTF-8: what a VM whose default charset is UTF-8 decodes.
    listener = Listener()
    names = ["r\u00e9sum\u00e9.txt", "\u03a9mega.txt", "\u65e5\u672c.txt"]
    try:
        shell_config(windows, listener.port)
        result = windows.run("+SHELL " + " ".join(names))
        listener.wait_for(len(names))
    finally:
        listener.close()
    assert result.status == 0, result
    base = winpath(windows.directory)
    assert listener.requests == [f"open {base}\\{name}".encode("utf-8") for name in names]
