"""The startup cache on linux-x64 with the real runtimes (OpenJDK 17: the
dynamic archive; Temurin 25: the AOT cache assembled in the background):
recording then use, what renews an archive, damaged archives, folders that
cannot hold one, concurrent first starts, and the VM keeping quiet about all
of it unless "+DEBUG" asks."""

import fcntl
import os
import shlex
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import DIST, FAILURE_STATUS, Result, run_linux
from test_linux_vm import PROBE, RUNTIMES, jars, pack  # noqa: F401 (fixtures)

LAUNCHER = DIST / "linux-x64" / "tovalin"


@pytest.fixture(params=sorted(RUNTIMES))
def library(request):
    library = RUNTIMES[request.param]
    if not library.exists():
        pytest.skip(f"{library} is not installed")
    return library


class App:
    """The launcher with a directive file beside it and a cache folder of
    its own."""

    def __init__(self, root, library, jars, extra=()):
        self.root = Path(root)
        self.dir = self.root / "app"
        self.dir.mkdir(parents=True, exist_ok=True)
        self.exe = self.dir / "probe-app"
        shutil.copy(LAUNCHER, self.exe)
        self.cache = self.root / "cache"
        self.env = {"XDG_CACHE_HOME": str(self.cache)}
        shutil.copy(jars.probe, self.dir / "probe.jar")
        shutil.copy(jars.boot, self.dir / "extra.jar")
        self.configure(library, ["addpath probe.jar", "addpath extra.jar"] + list(extra))

    def configure(self, library, lines):
        text = [f"javapath {library}", f"mainclass {PROBE}", "startupcache on"] + lines
        (self.dir / "probe-app.config").write_text("\n".join(text) + "\n")

    def run(self, *arguments, env=None):
        return run_linux(list(arguments), cwd=self.root, launcher=self.exe,
                         env={**self.env, **(env or {})})

    def archives(self):
        folder = self.cache / "tovalin"
        return sorted(p for p in folder.glob("probe-app-*") if p.suffix in (".jsa", ".aot")) \
            if folder.exists() else []

    def ready(self, timeout=90):
        """Starts until one uses the archive (on 25 the first start after
        the recording may find the assembly still running); returns that
        start's output."""
        deadline = time.monotonic() + timeout
        while True:
            result = self.run("+DEBUG", "echo")
            assert result.status == 0, result
            if "Startup cache: using " in result.stdout:
                return result
            assert "is being assembled" in result.stdout, result
            if time.monotonic() > deadline:
                raise AssertionError(f"no archive in use after {timeout} s: {result}")
            time.sleep(0.5)


def in_namespace(app, setup, *arguments, timeout=60):
    """Runs the app in a mount namespace of its own, after the shell commands
    `setup` (run as root: mounts stay within the namespace)."""
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="", **app.env)
    done = subprocess.run(["unshare", "-m", "sh", "-ec", setup + '\nexec "$0" "$@"', str(app.exe),
                           *arguments], cwd=app.root, env=env, capture_output=True,
                          timeout=timeout)
    return Result(done.returncode, done.stdout.decode("utf-8", "replace"),
                  done.stderr.decode("utf-8", "replace"))


def plain_start(result, arguments):
    """The program's own output and status, nothing of the cache's."""
    status = int(arguments[1]) if arguments[0] == "exit" else 0
    assert result.status == status, result
    assert result.stderr == "", result
    assert result.stdout.startswith(f"main {arguments[0]}\n"), result


def stamp_of(archive):
    """What the launcher notes beside an archive: its size and first bytes."""
    return f"{archive.stat().st_size:016x} {archive.read_bytes()[:16].hex()}"


def quiet_output(result):
    """What a start without "+DEBUG" shows: the probe's lines only."""
    assert result.status == 0, result
    assert result.stderr == "", result
    assert all(line.startswith(("main ", "arg ", "prop ")) for line in result.stdout.splitlines()), \
        result


def test_recording_then_use_maps_the_classes_from_the_archive(tmp_path, library, jars):
    log = tmp_path / "classes.log"
    app = App(tmp_path, library, jars, [f"vmparam -Xlog:class+load=info:file={log}"])
    first = app.run("+DEBUG", "echo")
    assert first.status == 0, first
    assert "Startup cache: recording " in first.stdout, first
    app.ready()
    (archive,) = app.archives()
    assert archive.with_suffix(".stamp").read_text().startswith(stamp_of(archive))
    quiet_output(app.run("echo"))
    # The probe's own class comes from the archive, not from its jar.
    lines = [line for line in log.read_text().splitlines() if " tovalin.test.Probe " in line]
    assert lines and "source: shared objects file" in lines[-1], lines


def test_a_packed_executable_is_archived_as_the_first_class_path_entry(tmp_path, library, pack):
    log = tmp_path / "classes.log"
    app = pack([f"javapath {library}", "startupcache on",
                f"vmparam -Xlog:class+load=info:file={log}"], name="packed")
    env = {"XDG_CACHE_HOME": str(tmp_path / "cache")}
    first = run_linux(["+DEBUG", "echo"], cwd=tmp_path, launcher=app, env=env)
    assert "Startup cache: recording " in first.stdout and first.status == 0, first
    deadline = time.monotonic() + 90
    while True:
        result = run_linux(["echo"], cwd=tmp_path, launcher=app, env=env)
        quiet_output(result)
        lines = [line for line in log.read_text().splitlines() if " tovalin.test.Probe " in line]
        if "source: shared objects file" in lines[-1] or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    assert "source: shared objects file" in lines[-1], lines


# id, what changes between the recording and the next start
CHANGES = [
    ("jar-touched", lambda app, library, other: os.utime(app.dir / "extra.jar",
                                                         (1_000_000_000, 1_000_000_000))),
    ("jar-rewritten", lambda app, library, other: (app.dir / "extra.jar").write_bytes(
        (app.dir / "extra.jar").read_bytes() + b"\0")),
    ("class-path-order", lambda app, library, other: app.configure(
        library, ["addpath extra.jar", "addpath probe.jar"])),
    ("vm-option", lambda app, library, other: app.configure(
        library, ["addpath probe.jar", "addpath extra.jar", "vmparam -Xmx96m"])),
    ("other-runtime", lambda app, library, other: app.configure(
        other, ["addpath probe.jar", "addpath extra.jar"])),
]


@pytest.mark.parametrize("change", [c[1] for c in CHANGES], ids=[c[0] for c in CHANGES])
def test_a_change_that_invalidates_the_archive_records_a_new_one(tmp_path, library, jars,
                                                                  change):
    other = next(p for p in RUNTIMES.values() if p != library)
    if not other.exists():
        pytest.skip(f"{other} is not installed")
    app = App(tmp_path, library, jars)
    app.run("echo")
    app.ready()
    (before,) = app.archives()
    change(app, library, other)
    renewed = app.run("+DEBUG", "echo")
    assert renewed.status == 0, renewed
    assert "Startup cache: recording " in renewed.stdout, renewed
    assert "main echo" in renewed.stdout.splitlines()
    app.ready()
    assert len(app.archives()) == 2 and before in app.archives()
    # And the start after that is quiet again.
    quiet_output(app.run("echo"))


def corrupt(archive):
    data = bytearray(archive.read_bytes())
    data[0:8] = b"garbage!"
    archive.chmod(0o644)
    archive.write_bytes(bytes(data))


def truncate(archive):
    data = archive.read_bytes()
    archive.chmod(0o644)
    archive.write_bytes(data[:len(data) // 2])


def foreign(archive):
    """Another runtime's archive in its place, noted as if the launcher had
    put it there: only the VM can tell."""
    other = RUNTIMES["jdk17" if archive.suffix == ".aot" else "jdk25"]
    jsa = archive.parent / "foreign.jsa"
    java = other.parents[2] / "bin" / "java"
    subprocess.run([str(java), f"-XX:ArchiveClassesAtExit={jsa}", "-Xlog:disable", "-version"],
                   check=True, capture_output=True)
    archive.chmod(0o644)
    shutil.copyfile(jsa, archive)
    jsa.unlink()
    archive.with_suffix(".stamp").write_text(stamp_of(archive))


def damage_within(archive):
    """A page in the middle changed; size, first bytes and modification time
    kept: only reading the whole archive tells."""
    status = archive.stat()
    archive.chmod(0o644)
    with open(archive, "r+b") as file:
        file.seek(0x4000)
        page = file.read(4096)
        file.seek(0x4000)
        file.write(bytes(byte ^ 0x5a for byte in page))
    os.utime(archive, ns=(status.st_atime_ns, status.st_mtime_ns))


@pytest.mark.parametrize("damage", [corrupt, truncate, foreign, damage_within])
@pytest.mark.parametrize("ending", [("echo",), ("exit", "7")], ids=["return", "exit-7"])
def test_a_damaged_archive_means_a_normal_start_and_a_new_archive(tmp_path, library, jars,
                                                                   damage, ending):
    app = App(tmp_path, library, jars)
    app.run("echo")
    app.ready()
    app.run("echo")
    (archive,) = app.archives()
    # A start that checked it noted the archive as checked, so that later
    # starts need not read it whole: that note must not hide the damage.
    (note,) = (app.cache / "tovalin").glob("probe-app-*-checked.note")
    assert f" {archive} " in note.read_text()
    damage(archive)
    damaged = archive.read_bytes()
    expected_status = int(ending[1]) if len(ending) > 1 else 0
    result = app.run(*ending)
    assert result.status == expected_status, result
    assert result.stderr == "", result
    assert result.stdout.splitlines()[0] == f"main {ending[0]}", result
    assert all(line.startswith(("main ", "arg ", "prop ")) for line in result.stdout.splitlines())
    # Within two starts a sound archive, a new one, is back in use.
    app.run("echo")
    app.ready()
    (renewed,) = app.archives()
    assert renewed.read_bytes() != damaged
    quiet_output(app.run("echo"))


def test_an_unchanged_archive_is_not_read_whole_again(tmp_path, library, jars):
    """The checksum reads the archive in pieces of 1 MiB from its first byte;
    a start after one that checked it reads no such piece, and a touch (a new
    status change time) makes the next start read it whole again."""
    if not shutil.which("strace"):
        pytest.skip("strace is not installed")
    app = App(tmp_path, library, jars)
    app.run("echo")
    app.ready()
    app.run("echo")
    (archive,) = app.archives()

    def whole_reads():
        log = tmp_path / "strace.log"
        done = subprocess.run(["strace", "-f", "-e", "trace=pread64", "-o", str(log), str(app.exe),
                               "echo"], cwd=app.root, env=dict(os.environ, **app.env),
                              capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done
        first = f", {min(archive.stat().st_size, 1 << 20)}, 0)"
        return sum(first in line for line in log.read_text().splitlines())

    assert whole_reads() == 0
    os.utime(archive)
    assert whole_reads() == 1


@pytest.mark.parametrize("where", ["parent-is-a-file", "read-only-file-system"])
def test_a_cache_folder_that_cannot_be_written_means_a_start_without_the_cache(
        tmp_path, library, jars, where):
    app = App(tmp_path, library, jars)
    if where == "parent-is-a-file":
        blocker = tmp_path / "blocker"
        blocker.write_text("a file, not a folder")
        app.env["XDG_CACHE_HOME"] = str(blocker / "cache")
    else:
        app.env["XDG_CACHE_HOME"] = "/proc/self/tovalin-cache"
    for arguments in (("echo",), ("exit", "5")):
        result = app.run(*arguments)
        assert result.status == (5 if arguments[0] == "exit" else 0), result
        assert result.stderr == "" and result.stdout.startswith(f"main {arguments[0]}"), result
    debug = app.run("+DEBUG", "echo")
    assert "Startup cache: skipped, the cache folder " in debug.stdout, debug
    assert "-XX:" not in debug.stdout and "-Xshare" not in debug.stdout, debug


def test_a_folder_on_the_class_path_is_not_recorded(tmp_path, library, jars):
    app = App(tmp_path, library, jars, ["addpath classes"])
    (app.dir / "classes").mkdir()
    (app.dir / "classes" / "note.txt").write_text("not empty")
    result = app.run("+DEBUG", "exit", "3")
    assert result.status == 3, result
    assert f"Startup cache: skipped, '{app.dir / 'classes'}' is a folder" in result.stdout, result
    assert app.archives() == []


@pytest.mark.parametrize("ending, status", [(("exit", "7"), 7), (("throw",), 1),
                                            (("exit-thread", "4"), 4)],
                         ids=["system-exit", "uncaught", "exit-from-thread"])
def test_the_recording_start_keeps_the_programs_status_and_records(tmp_path, library, jars,
                                                                   ending, status):
    app = App(tmp_path, library, jars)
    result = app.run("+DEBUG", *ending)
    assert result.status == status, result
    assert ("Startup cache: recorded " in result.stdout or
            "Startup cache: assembling " in result.stdout), result
    app.ready()


def test_concurrent_first_starts_leave_one_sound_archive(tmp_path, library, jars):
    app = App(tmp_path, library, jars)
    env = dict(os.environ, LANG="C.UTF-8", **app.env)
    starts = [subprocess.Popen([str(app.exe), "exit", str(i)], cwd=tmp_path, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
              for i in range(4)]
    for i, start in enumerate(starts):
        out, err = start.communicate(timeout=120)
        assert start.returncode == i, (out, err)
        assert err == b"" and out.startswith(b"main exit"), (out, err)
    app.ready()
    (archive,) = app.archives()
    assert archive.with_suffix(".stamp").read_text().startswith(stamp_of(archive))
    quiet_output(app.run("echo"))


def test_off_and_no_directive_leave_the_option_line_as_it_was(tmp_path, library, jars):
    app = App(tmp_path, library, jars)
    lines = {}
    for name, directive in (("none", []), ("off", ["startupcache off"])):
        text = [f"javapath {library}", f"mainclass {PROBE}", "addpath probe.jar"] + directive
        (app.dir / "probe-app.config").write_text("\n".join(text) + "\n")
        result = app.run("+DEBUG", "echo")
        assert result.status == 0, result
        lines[name] = result.stdout.splitlines()
    assert lines["none"] == lines["off"]
    assert lines["none"][0] == (f"{library} -Djava.class.path={app.dir / 'probe.jar'} "
                                f"-Dtovalin.executable.path={app.exe} "
                                f"-Dsun.java.command=tovalin.test.Probe echo "
                                f"-Dsun.java.launcher=tovalin tovalin/test/Probe echo")
    assert not (app.cache / "tovalin").exists()


def test_old_archives_do_not_pile_up(tmp_path, library, jars):
    app = App(tmp_path, library, jars)
    for size in range(5):
        (app.dir / "extra.jar").write_bytes(jars.boot.read_bytes() + b"\0" * size)
        app.run("echo")
        app.ready()
    assert len(app.archives()) == 3


@pytest.mark.parametrize("jar, present", [("probe", False), ("assoc", True)],
                         ids=["without-association-class", "with-association-class"])
def test_the_association_class_lookup_follows_what_the_recording_start_found(
        tmp_path, library, jars, jar, present):
    log = tmp_path / "classes.log"
    app = App(tmp_path, library, jars, [f"vmparam -Xlog:class+load=info:file={log}"])
    shutil.copy(getattr(jars, jar), app.dir / "probe.jar")
    app.run("echo")
    app.ready()
    (archive,) = app.archives()
    assert archive.with_suffix(".stamp").read_text().endswith(" present" if present else " absent")
    quiet_output(app.run("echo"))
    loaded = log.read_text()
    assert (" com.tovalin.dunmarrow.util.FileAssociation " in loaded) == present
    if not present and library == RUNTIMES["jdk17"]:
        # Looking for the missing class would open the jar and load what
        # reading it takes, which the archive otherwise spares.
        stamp = archive.with_suffix(".stamp")
        stamp.write_text(stamp.read_text().replace(" absent", " present"))
        quiet_output(app.run("echo"))
        assert len(log.read_text().splitlines()) > len(loaded.splitlines()) + 20


def test_a_vm_option_error_of_the_application_still_fails_the_launch(tmp_path, library, jars):
    # The VM refuses the options: the launcher tries once more without the
    # cache's, and the application's own error stands.
    app = App(tmp_path, library, jars, ["vmparam -Xmz64m"])
    result = app.run("echo")
    assert result.status == FAILURE_STATUS, result
    assert result.stderr.endswith("VM creation failed.\n") and "main" not in result.stdout, result
    assert list((app.cache / "tovalin").glob("*.part")) == []


def test_a_start_that_died_using_the_archive_makes_the_next_one_record_again(
        tmp_path, library, jars):
    app = App(tmp_path, library, jars)
    app.run("echo")
    app.ready()
    env = dict(os.environ, LANG="C.UTF-8", **app.env)
    # Killed while it runs, as a crash in the VM would end it.
    start = subprocess.Popen([str(app.exe), "linger", "30000"], cwd=tmp_path, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert start.stdout.readline() == b"main linger\n"
        # While it runs, its archive serves other starts.
        assert "Startup cache: using " in app.run("+DEBUG", "echo").stdout
    finally:
        start.send_signal(signal.SIGKILL)
        start.communicate()
    result = app.run("+DEBUG", "echo")
    assert result.status == 0, result
    assert "(a start that used it ended without finishing)" in result.stdout, result
    assert "Startup cache: recording " in result.stdout, result
    app.ready()
    quiet_output(app.run("echo"))


def test_a_read_only_cache_folder_holding_an_archive_means_a_plain_start(
        tmp_path, library, jars):
    app = App(tmp_path, library, jars)
    app.run("echo")
    app.ready()
    folder = shlex.quote(str(app.cache / "tovalin"))
    read_only = f"mount --bind {folder} {folder}\nmount -o remount,ro,bind {folder}"
    for arguments in (("echo",), ("exit", "5")):
        plain_start(in_namespace(app, read_only, *arguments), arguments)
    debug = in_namespace(app, read_only, "+DEBUG", "echo")
    assert "Startup cache: skipped, the cache folder " in debug.stdout, debug
    assert "is not writable" in debug.stdout, debug
    assert "-XX:" not in debug.stdout and "-Xshare" not in debug.stdout, debug


def test_a_full_file_system_under_the_cache_folder_means_a_plain_start(tmp_path, library, jars):
    app = App(tmp_path, library, jars)
    app.cache.mkdir()
    small = f"mount -t tmpfs -o size=16k,mode=0700 none {shlex.quote(str(app.cache))}"
    for arguments in (("echo",), ("exit", "5")):
        plain_start(in_namespace(app, small, *arguments), arguments)
    debug = in_namespace(app, small, "+DEBUG", "echo")
    assert "has too little free space" in debug.stdout, debug
    assert "-XX:" not in debug.stdout and "-Xshare" not in debug.stdout, debug


@pytest.mark.parametrize("change", ["writable-by-others", "another-owner"])
def test_a_cache_folder_that_others_could_change_is_not_used(tmp_path, library, jars, change):
    app = App(tmp_path, library, jars)
    app.run("echo")
    app.ready()
    folder = app.cache / "tovalin"
    if change == "writable-by-others":
        folder.chmod(0o777)
    else:
        os.chown(folder, 65534, 65534)
    for arguments in (("echo",), ("exit", "5")):
        plain_start(app.run(*arguments), arguments)
    debug = app.run("+DEBUG", "echo")
    assert f"Startup cache: skipped, the cache folder '{folder}' is not private" in debug.stdout
    assert "-XX:" not in debug.stdout and "-Xshare" not in debug.stdout, debug


def test_the_cache_keeps_its_files_to_the_user_whatever_the_umask(tmp_path, library, jars):
    app = App(tmp_path, library, jars)
    previous = os.umask(0)
    try:
        app.run("echo")
        app.ready()
    finally:
        os.umask(previous)
    folder = app.cache / "tovalin"
    modes = {path.name: path.stat().st_mode & 0o777 for path in [folder, *folder.iterdir()]}
    assert app.archives() and all(mode & 0o077 == 0 for mode in modes.values()), modes


@pytest.mark.parametrize("which", ["archive", "stamp"])
def test_a_fifo_in_place_of_a_cache_file_does_not_hold_up_the_start(tmp_path, library, jars,
                                                                    which):
    app = App(tmp_path, library, jars)
    app.run("echo")
    app.ready()
    (archive,) = app.archives()
    target = archive if which == "archive" else archive.with_suffix(".stamp")
    target.unlink()
    os.mkfifo(target)
    plain_start(run_linux(["echo"], cwd=tmp_path, launcher=app.exe, env=app.env, timeout=30),
                ("echo",))
    app.ready()


def assembly_running(job):
    """Whether a process holds the job file's lock, as the assembling VM does."""
    with open(job, "rb") as file:
        try:
            fcntl.flock(file, fcntl.LOCK_SH | fcntl.LOCK_NB)
            return False
        except BlockingIOError:
            return True


def test_a_finished_assembly_is_told_by_its_lock_not_its_process_id(tmp_path, jars):
    library = RUNTIMES["jdk25"]
    if not library.exists():
        pytest.skip(f"{library} is not installed")
    app = App(tmp_path, library, jars)
    app.run("echo")
    (job,) = (app.cache / "tovalin").glob("*.job")
    deadline = time.monotonic() + 90
    while assembly_running(job):
        assert time.monotonic() < deadline, "the assembly did not end"
        time.sleep(0.2)
    # Its process id now names a live process: one that nobody reaped yet,
    # or a new one under the same id.
    assembler, rest = job.read_text().split(" ", 1)
    job.write_text(f"{os.getpid()} {rest}")
    result = app.run("+DEBUG", "echo")
    assert result.status == 0, result
    assert "is being assembled" not in result.stdout, result
    assert "Startup cache: adopted the assembled " in result.stdout, result


def test_a_crashing_assembly_leaves_its_report_in_the_cache_folder(tmp_path, jars):
    """The assembling VM runs in the cache folder and reports a crash there,
    never in the folder the user started the program from."""
    real = RUNTIMES["jdk25"].parents[2]
    if not real.exists():
        pytest.skip(f"{real} is not installed")
    # A runtime home whose java crashes while it assembles.
    home = tmp_path / "runtime"
    (home / "bin").mkdir(parents=True)
    (home / "lib").symlink_to(real / "lib")
    shutil.copy(real / "release", home / "release")
    java = home / "bin" / "java"
    java.write_text(f"""#!/bin/sh
{real}/bin/java "$@" &
sleep 0.3
kill -SEGV $!
wait $!
""")
    java.chmod(0o755)
    app = App(tmp_path, home / "lib" / "server" / "libjvm.so", jars)
    plain_start(app.run("echo"), ("echo",))
    folder = app.cache / "tovalin"
    deadline = time.monotonic() + 60
    while not list(folder.glob("hs_err_pid*.log")):
        assert time.monotonic() < deadline, sorted(p.name for p in folder.iterdir())
        time.sleep(0.2)
    assert list(tmp_path.glob("hs_err_pid*.log")) == []
    assert list(app.dir.glob("hs_err_pid*.log")) == []
    # The next start records again, quietly.
    while "is being assembled" in app.run("+DEBUG", "echo").stdout:
        time.sleep(0.2)
    plain_start(app.run("echo"), ("echo",))


def test_a_vm_that_refuses_the_cache_is_created_again_in_a_fresh_process(tmp_path, library,
                                                                         jars):
    # The VM refuses the options (here the application's own): the launch
    # starts over in a new process without the cache, which reports once.
    app = App(tmp_path, library, jars, ["vmparam -Xmz64m"])
    result = app.run("+DEBUG", "echo")
    assert result.status == FAILURE_STATUS, result
    assert "the VM refused its options; starting again without them" in result.stdout, result
    assert ("Startup cache: skipped, the VM refused the cache's options on this start's first "
            "attempt") in result.stdout, result
    assert result.stderr.count("VM creation failed.") == 1, result
