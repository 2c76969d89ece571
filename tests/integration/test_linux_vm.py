"""The linux-x64 edition hosting the installed OpenJDK: packed single-file
applications, the ways a Java program ends, the environment hand-over, the
file association natives and the runtime lookup, with real Java programs
(tests/integration/java) compiled once per session."""

import os
import re
import shutil
import subprocess
import time
from pathlib import Path
from types import SimpleNamespace

import pytest

from conftest import DIST, FAILURE_STATUS, run_linux

JAVA_SOURCES = Path(__file__).resolve().parent / "java"
PACK = DIST / "linux-x64" / "tovalin-pack"
FILE_ASSOCIATION = "com/tovalin/dunmarrow/util/FileAssociation.java"
PROBE = "tovalin.test.Probe"


# ---------------------------------------------------------------- fixtures

def jdk_home():
    javac = shutil.which("javac")
    return Path(os.path.realpath(javac)).parents[1] if javac else None


@pytest.fixture(scope="session")
def jars(tmp_path_factory):
    """probe.jar: the probe alone; assoc.jar: with a FileAssociation class that
    declares the natives; broken.jar: with one that does not; boot.jar: a
    class for the boot class path."""
    javac, jar = shutil.which("javac"), shutil.which("jar")
    if not javac or not jar:
        pytest.skip("no JDK (javac and jar) installed")
    work = tmp_path_factory.mktemp("java")

    def run(*command):
        subprocess.run([str(part) for part in command], check=True, capture_output=True)

    run(javac, "-d", work / "full", JAVA_SOURCES / "probe/tovalin/test/Probe.java",
        JAVA_SOURCES / "natives" / FILE_ASSOCIATION)
    run(javac, "-d", work / "nonatives", JAVA_SOURCES / "nonatives" / FILE_ASSOCIATION)
    run(javac, "-d", work / "boot", JAVA_SOURCES / "boot/tovalin/boot/Marker.java")
    jars = SimpleNamespace(probe=work / "probe.jar", assoc=work / "assoc.jar",
                           broken=work / "broken.jar", boot=work / "boot.jar")
    run(jar, "--create", "--file", jars.boot, "-C", work / "boot", "tovalin")
    run(jar, "--create", "--file", jars.probe, "-C", work / "full", "tovalin")
    run(jar, "--create", "--file", jars.assoc, "-C", work / "full", ".")
    run(jar, "--create", "--file", jars.broken, "-C", work / "full", "tovalin",
        "-C", work / "nonatives", "com")
    return jars


@pytest.fixture
def pack(tmp_path, linux_launcher, jars):
    """Packs a single-file application: the launcher, the jar appended, the
    directives (and the main class) in its comment."""
    if not PACK.exists():
        pytest.skip("tovalin-pack is not built (run make)")

    def make(directives=(), main=PROBE, jar=None, name="app", directory=None):
        directory = Path(directory or tmp_path)
        directory.mkdir(parents=True, exist_ok=True)
        output = directory / name
        command = [PACK, "--launcher", linux_launcher, "--jar", jar or jars.probe,
                   "--main", main, "-o", output]
        if directives:
            listing = tmp_path / f"{name}.directives"
            listing.write_text("".join(line + "\n" for line in directives))
            command += ["--directives", listing]
        subprocess.run([str(part) for part in command], check=True, capture_output=True)
        return output

    return make


# The runtimes of these machines: Debian's OpenJDK 17 and the image's Temurin 25.
RUNTIMES = {
    "jdk17": Path("/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so"),
    "jdk25": Path("/usr/lib/jvm/temurin-25-jdk-amd64/lib/server/libjvm.so"),
}


@pytest.fixture(params=sorted(RUNTIMES))
def runtime(request):
    """The runtime library of each installed JDK, as a "javapath" directive."""
    library = RUNTIMES[request.param]
    if not library.exists():
        pytest.skip(f"{library} is not installed")
    return f"javapath {library}"


def code_points(text):
    """The probe's way of printing text: unambiguous whatever the encodings."""
    return " ".join(f"U+{ord(c):04X}" for c in text)


def wait_for(path, timeout=30):
    deadline = time.monotonic() + timeout
    while not path.exists():
        if time.monotonic() > deadline:
            raise AssertionError(f"{path} did not appear within {timeout} s")
        time.sleep(0.05)


# ---------------------------------------------------------------- single-file application

def test_packed_application_gets_its_class_path_properties_and_arguments(pack, tmp_path):
    app = pack()
    arguments = ["plain", "two words", "", "caf\u00e9", "*"]
    result = run_linux(["echo"] + arguments, cwd=tmp_path, launcher=app)
    assert result.status == 0, result
    lines = result.stdout.splitlines()
    assert lines[0] == "main echo"
    # Every argument in order, the UTF-8 bytes of "é" decoded as U+00E9.
    assert lines[1:7] == [f"arg {i} {code_points(text)}"
                          for i, text in enumerate(["echo"] + arguments)]
    properties = dict(line[5:].split("=", 1) for line in lines if line.startswith("prop "))
    assert properties == {"java.class.path": str(app), "tovalin.executable.path": str(app)}


# ---------------------------------------------------------------- ways to end

# id, directives, main class, jar, arguments, status, expected in stdout, in stderr,
# texts absent from stdout
ENDINGS = [
    ("exit-from-main", [], PROBE, "probe", ["exit", "7"], 7, "main exit", "", None),
    ("exit-from-thread-after-main-returned", [], PROBE, "probe", ["exit-thread", "7"], 7,
     "main exit-thread", "", None),
    ("exit-other-than-restart-code", ["restartcode 3"], PROBE, "probe", ["exit", "4"], 4,
     "main exit", "", None),
    # As with java: the uncaught exception goes to the thread's handler, and
    # the process ends with 1.
    ("uncaught-exception", [], PROBE, "probe", ["throw"], 1, "main throw",
     'Exception in thread "main" java.lang.IllegalStateException: probe failure\n'
     '\tat tovalin.test.Probe.main', None),
    ("own-uncaught-exception-handler", [], PROBE, "probe", ["handler"], 1,
     "handled in main: probe failure", "", None),
    ("own-handler-exits", [], PROBE, "probe", ["handler", "5"], 5,
     "handled in main: probe failure", "", None),
    ("main-class-missing", [], "tovalin.test.Missing", "probe", [], 1, "",
     "java.lang.NoClassDefFoundError: tovalin/test/Missing", None),
    ("main-method-missing", [], "com.tovalin.dunmarrow.util.FileAssociation", "assoc", [], 1,
     "", "java.lang.NoSuchMethodError: ", None),
    ("misspelt-vm-option", ["vmparam -Xmz64m"], PROBE, "probe", ["echo"], FAILURE_STATUS,
     "", "VM creation failed.\n", ("main", "VM creation failed")),
    ("association-class-without-natives", [], PROBE, "broken", ["echo"], 1, "",
     "NoSuchMethodError", ("main",)),
]


@pytest.mark.parametrize("directives,main,jar,arguments,status,out,err,absent",
                         [case[1:] for case in ENDINGS], ids=[case[0] for case in ENDINGS])
def test_ways_a_java_program_ends(pack, jars, tmp_path, runtime, directives, main, jar, arguments,
                                  status, out, err, absent):
    app = pack(directives + [runtime], main=main, jar=getattr(jars, jar))
    result = run_linux(arguments, cwd=tmp_path, launcher=app)
    assert result.status == status, result
    assert out in result.stdout, result
    assert err in result.stderr, result
    for text in absent or ():
        assert text not in result.stdout, result


def test_own_handler_replaces_the_printed_trace(pack, tmp_path, runtime):
    app = pack([runtime])
    result = run_linux(["handler"], cwd=tmp_path, launcher=app)
    assert result.status == 1, result
    assert "probe failure" not in result.stderr, result


def test_main_runs_on_a_stack_of_the_size_xss_asks_for(pack, tmp_path, runtime):
    # A million frames overflow the 8 MiB of the process's first thread.
    app = pack([runtime, "vmparam -Xss256m"])
    result = run_linux(["deep", "1000000"], cwd=tmp_path, launcher=app)
    assert result.status == 0, result
    assert "depth 1000000" in result.stdout.splitlines(), result
    # Without the option main has the VM's default stack, as under java.
    plain = run_linux(["deep", "1000000"], cwd=tmp_path, launcher=pack([runtime], name="plain"))
    assert plain.status == 1 and "StackOverflowError" in plain.stderr, plain


def test_boot_path_entries_are_loaded_by_the_boot_loader(pack, jars, tmp_path, runtime):
    app = pack([runtime, f"addbootpath {jars.boot}"])
    result = run_linux(["+DEBUG", "loader", "tovalin.boot.Marker"], cwd=tmp_path, launcher=app)
    assert result.status == 0, result
    assert "loader null" in result.stdout.splitlines(), result
    home = Path(runtime.split(" ", 1)[1]).parents[2]
    version = 17 if "17" in home.name else 25
    assert (f"Boot class path as -Xbootclasspath/a: (Java {version}, from {home}/release)"
            in result.stdout.splitlines()), result
    assert f" -Xbootclasspath/a:{jars.boot} " in result.stdout, result


def test_arguments_reach_main_decoded_as_the_locale_encodes_them(pack, tmp_path, runtime):
    app = pack([runtime])
    arguments = ["caf\u00e9", "\u03a9", "\u65e5\u672c"]
    result = run_linux(["echo"] + arguments, cwd=tmp_path, launcher=app)
    assert result.status == 0, result
    lines = result.stdout.splitlines()
    assert lines[1:5] == [f"arg {i} {code_points(text)}"
                          for i, text in enumerate(["echo"] + arguments)]


def test_main_returning_leaves_the_process_to_a_running_thread(pack, tmp_path):
    app = pack()
    started = time.monotonic()
    result = run_linux(["linger", "800"], cwd=tmp_path, launcher=app)
    elapsed = time.monotonic() - started
    assert result.status == 0, result
    assert result.stdout.splitlines() == ["main linger", "main returns", "thread done"]
    assert elapsed >= 0.8


def test_restart_code_starts_a_new_instance_with_the_same_arguments(pack, tmp_path):
    app = pack(["restartcode 3"])
    marker = tmp_path / "first-run"
    arguments = ["restart", str(marker), "3", "a b", "caf\u00e9"]
    result = run_linux(arguments, cwd=tmp_path, launcher=app)
    # The first instance ends with 0 as soon as it has started the second one.
    assert result.status == 0, result
    second = Path(f"{marker}.second")
    wait_for(second)
    # The same arguments; and the first run's files and sockets did not live on
    # in the new instance, which can listen on the port that the first one held.
    assert second.read_text(encoding="utf-8").split("\n") == arguments + ["port free"]
    # The second run found the marker and returned normally: no third run.
    time.sleep(0.3)
    assert sorted(p.name for p in tmp_path.glob("first-run*")) == ["first-run",
                                                                   "first-run.second"]


# ---------------------------------------------------------------- file associations

def desktop_value(raw):
    """Undoes the string escapes of a desktop entry value."""
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    out, i = [], 0
    while i < len(raw):
        if raw[i] == "\\" and i + 1 < len(raw) and raw[i + 1] in escapes:
            out.append(escapes[raw[i + 1]])
            i += 2
        else:
            out.append(raw[i])
            i += 1
    return "".join(out)


def exec_arguments(value):
    """Splits an Exec value, its string escapes undone, by the desktop entry
    quoting rules; "%%" is a literal "%", a bare "%f" stays a field code. A
    character that the rules reserve must be quoted, and escaped in quotes."""
    arguments, current, quoted, started, i = [], [], False, False, 0
    while i < len(value):
        c = value[i]
        if quoted and c == "\\":
            assert i + 1 < len(value) and value[i + 1] in '"`$\\', f"lone backslash in {value!r}"
            current.append(value[i + 1])
            i += 1
        elif c == '"':
            quoted, started = not quoted, True
        elif c == " " and not quoted:
            if started:
                arguments.append("".join(current))
            current, started = [], False
        else:
            assert c not in "`$" or not quoted, f"unescaped {c!r} in {value!r}"
            assert quoted or c not in "\t\n'\\><~|&;$*?#()`", f"unquoted {c!r} in {value!r}"
            current.append(c)
            started = True
        i += 1
    assert not quoted, f"unbalanced quotes in {value!r}"
    if started:
        arguments.append("".join(current))
    return [a if a == "%f" else a.replace("%%", "%") for a in arguments]


def desktop_entry(path):
    lines = path.read_text(encoding="utf-8").splitlines()
    assert lines[0] == "[Desktop Entry]"
    return {key: desktop_value(value) for key, value in (line.split("=", 1) for line in lines[1:])}


def test_association_natives_write_files_that_open_documents_with_the_launcher(pack, jars,
                                                                               tmp_path):
    # The executable lies where quoting matters: blanks, quotes, "$", "%", a
    # backslash, a backquote and a non-ASCII letter.
    folder = tmp_path / 'my "odd" $HOME 100%f `x` back\\slash caf\u00e9'
    app = pack(jar=jars.assoc, name="notes-app", directory=folder)
    data = tmp_path / "data"
    arguments = ["assoc", "application/x-tovalin-notes", "tnotes", "/icons/notes.png", str(app)]
    result = run_linux(["+DEBUG"] + arguments, cwd=tmp_path, launcher=app,
                       env={"XDG_DATA_HOME": str(data)})
    assert result.status == 0, result
    assert "\nbefore false\n" in result.stdout and "\nafter true\n" in result.stdout, result
    assert f"Registering extension '.tnotes' to '{app}'\n" in result.stdout
    assert "Checking extension '.tnotes'\n" in result.stdout

    (package,) = (data / "mime" / "packages").glob("*.xml")
    (entry_path,) = (data / "applications").glob("*.desktop")
    assert package.stem == entry_path.stem
    text = package.read_text(encoding="utf-8")
    assert '<mime-type type="application/x-tovalin-notes">' in text
    assert '<glob pattern="*.tnotes"/>' in text
    entry = desktop_entry(entry_path)
    assert exec_arguments(entry["Exec"]) == [str(app), "+SHELL", "%f"]
    assert entry["MimeType"] == "application/x-tovalin-notes;"
    assert entry["Icon"] == "/icons/notes.png"
    assert entry["Type"] == "Application" and entry["Name"] == "notes-app"

    # A desktop opens a document with that command: without a running instance
    # to hand it to, the launcher starts the application with the file.
    document = tmp_path / "a note.tnotes"
    document.write_text("hello")
    command = [str(document) if a == "%f" else a for a in exec_arguments(entry["Exec"])]
    opened = run_linux(command[1:], cwd=tmp_path, launcher=command[0])
    assert opened.status == 0, opened
    assert f"arg 0 {code_points(str(document))}" in opened.stdout.splitlines(), opened


@pytest.mark.skipif(not (shutil.which("gio") and shutil.which("update-mime-database")),
                    reason="GLib's gio and shared-mime-info are not installed")
def test_a_desktop_library_reads_the_association(pack, jars, tmp_path):
    # No "%" here: GLib looks for the program before it undoes "%%".
    folder = tmp_path / 'dir "q" $x `y` back\\slash caf\u00e9'
    app = pack(jar=jars.assoc, name="notes-app", directory=folder)
    data = tmp_path / "data"
    environment = {"XDG_DATA_HOME": str(data)}
    result = run_linux(["assoc", "application/x-tovalin-notes", ".tnotes", "notes", str(app)],
                       cwd=tmp_path, launcher=app, env=environment)
    assert "\nafter true\n" in result.stdout, result
    gio_environment = dict(os.environ, **environment, LANG="C.UTF-8")
    document = tmp_path / "b.tnotes"
    document.write_text("hello")
    # The package, through the database that update-mime-database built.
    info = subprocess.run(["gio", "info", "-a", "standard::content-type", str(document)],
                          env=gio_environment, capture_output=True, text=True, timeout=60)
    assert "standard::content-type: application/x-tovalin-notes" in info.stdout, info
    (entry_path,) = (data / "applications").glob("*.desktop")
    # gio launch does not wait, but the launched program writes into the same
    # pipes, which stay open until it ends.
    launched = subprocess.run(["gio", "launch", str(entry_path), str(document)],
                              env=gio_environment, capture_output=True, text=True, timeout=60)
    assert f"arg 0 {code_points(str(document))}" in launched.stdout.splitlines(), launched


# ---------------------------------------------------------------- environment hand-over

ENVIRONMENT = {
    "TOVALIN_PLAIN": 'a b="c"=d',
    "TOVALIN_ODD": "back\\slash\r\nsecond line\ttab",
    "TOVALIN_LATIN": "caf\u00e9",
}


@pytest.mark.parametrize("ending", ["return", "exit"])
def test_copied_and_exported_variables_reach_the_program(pack, tmp_path, ending):
    names = sorted(ENVIRONMENT)
    app = pack([f"copyenv {name}" for name in names] + ["exportenv"])
    temporary = tmp_path / "tmp"
    temporary.mkdir()
    result = run_linux(["env", ending] + names, cwd=tmp_path, launcher=app,
                       env=dict(ENVIRONMENT, TMPDIR=str(temporary)))
    assert result.status == 0, result
    lines = result.stdout.splitlines()
    for name, value in ENVIRONMENT.items():
        assert f"getenv {name} {code_points(value)}" in lines
        assert f"copyenv {name} {code_points(value)}" in lines
    for name in ("TOVALIN_PLAIN", "TOVALIN_ODD"):
        assert f"export {name} {code_points(ENVIRONMENT[name])}" in lines
    (file_line,) = [line for line in lines if line.startswith("exportfile ")]
    export_file = Path(file_line.split(" ", 1)[1])
    assert export_file.parent == temporary
    # Deleted when the launch ends, on either path.
    assert not export_file.exists()
    assert list(temporary.iterdir()) == []


def test_exported_non_ascii_value_equals_what_the_vm_reads(pack, tmp_path):
    app = pack(["exportenv"])
    result = run_linux(["env", "return", "TOVALIN_LATIN"], cwd=tmp_path, launcher=app,
                       env=ENVIRONMENT)
    assert result.status == 0, result
    lines = result.stdout.splitlines()
    expected = code_points(ENVIRONMENT["TOVALIN_LATIN"])
    assert f"getenv TOVALIN_LATIN {expected}" in lines
    assert f"export TOVALIN_LATIN {expected}" in lines, result


# Names and values that a properties-file reader would misread if written as
# they are: a name ending early at a blank, ":" or "=", a line taken for a
# comment, a value's leading blank dropped.
MISREAD = {
    "TOVALIN:COLON": "colon in the name",
    "TOVALIN SPACE": "blank in the name",
    "#TOVALIN_HASH": "comment sign first",
    "!TOVALIN_BANG": "other comment sign first",
    "TOVALIN_MID#!": "signs later in the name",
    "TOVALIN_LEAD": "  two leading blanks",
    "TOVALIN_SEPARATORS": "=:= leading separators",
    "TOVALIN_TRAIL": "trailing blank ",
    "TOVALIN_BLANK": " ",
}


def test_exported_names_and_values_read_back_exactly(pack, tmp_path):
    app = pack(["exportenv"])
    names = sorted(MISREAD)
    result = run_linux(["env", "return"] + names, cwd=tmp_path, launcher=app, env=MISREAD)
    assert result.status == 0, result
    lines = result.stdout.splitlines()
    for name, value in MISREAD.items():
        assert f"getenv {name} {code_points(value)}" in lines
        assert f"export {name} {code_points(value)}" in lines, (name, result)


# ---------------------------------------------------------------- runtime lookup

def runtime_cases():
    home = jdk_home()
    library = home / "lib" / "server" / "libjvm.so" if home else None
    empty = "/nonexistent-tovalin-path"
    return [
        # id, environment, directives, first debug line or None, first word of the option line
        ("java-on-path", {"JAVA_HOME": ""}, [], f"PATH reports Java VM at {library}", "(null)"),
        ("java-home", {"JAVA_HOME": str(home), "PATH": empty}, [],
         f"JAVA_HOME reports Java VM at {library}", "(null)"),
        ("java-home-without-runtime", {"JAVA_HOME": "/nonexistent-jdk"}, [],
         f"PATH reports Java VM at {library}", "(null)"),
        ("javapath", {"JAVA_HOME": "", "PATH": empty}, [f"javapath {library}"], None,
         str(library)),
    ]


@pytest.mark.parametrize("environment,directives,source_line,first_word",
                         [case[1:] for case in runtime_cases()],
                         ids=[case[0] for case in runtime_cases()])
def test_debug_line_shows_runtime_options_main_class_and_arguments(
        pack, tmp_path, environment, directives, source_line, first_word):
    app = pack(directives + ["vmparam -Xss2m"])
    result = run_linux(["+DEBUG", "echo", "x y"], cwd=tmp_path, launcher=app, env=environment)
    assert result.status == 0, result
    # The candidates considered come first, one line each.
    lines = [line for line in result.stdout.splitlines()
             if not line.startswith("Java runtime from ")]
    if source_line:
        assert lines.pop(0) == source_line
    assert lines[0] == (f"{first_word} -Djava.class.path={app} -Xss2m "
                        f"-Dtovalin.executable.path={app} tovalin/test/Probe echo x y")
    assert lines[1] == "main echo"


RUNTIME_MISSING = re.compile(r"Unable to find a Java Runtime\. Please download and install a "
                             r"Java Runtime from\n\S+\n")


@pytest.mark.parametrize("case", ["missing-file", "not-a-java-runtime", "nothing-found"])
def test_runtime_library_failures(pack, tmp_path, case):
    environment = {}
    if case == "missing-file":
        library = tmp_path / "no such dir" / "libjvm.so"
        app = pack([f"javapath {library}"])
        expected = f"Unable to load the DLL '{library}'"
    elif case == "not-a-java-runtime":
        library = next((p for p in (Path("/lib/x86_64-linux-gnu/libz.so.1"),
                                    Path("/usr/lib/x86_64-linux-gnu/libz.so.1")) if p.exists()),
                       None)
        if library is None:
            pytest.skip("no libz.so.1 to load")
        app = pack([f"javapath {library}"])
        expected = f"No JNI invocation API in DLL '{library}'\n"
    else:
        # The runtimes under /usr/lib/jvm are still candidates: a bound that
        # none meets leaves nothing.
        app = pack(["minversion 99"])
        environment = {"JAVA_HOME": "", "PATH": str(tmp_path)}
        expected = None
    result = run_linux(["+DEBUG", "echo"], cwd=tmp_path, launcher=app, env=environment)
    assert result.status == FAILURE_STATUS, result
    if expected:
        assert result.stderr.startswith(expected), result
        assert expected not in result.stdout, result
    else:
        # Only the candidates passed over, not the VM's debug line: the lookup
        # fails before the VM is built.
        assert RUNTIME_MISSING.fullmatch(result.stderr), result
        assert all(line.startswith("Java runtime from ") for line in result.stdout.splitlines())


# ---------------------------------------------------------------- runtime discovery

JDK17_HOME = RUNTIMES["jdk17"].parents[2]
JDK25_HOME = RUNTIMES["jdk25"].parents[2]

# id, directives, JAVA_HOME, the home chosen (None: the runtime-missing message)
DISCOVERIES = [
    ("minversion-21-picks-25", ["minversion 21"], "", JDK25_HOME),
    ("maxversion-17-picks-17", ["maxversion 17"], "", JDK17_HOME),
    ("java-home-outside-the-bounds-is-passed-over", ["minversion 21"], str(JDK17_HOME),
     JDK25_HOME),
    ("java-home-inside-the-bounds-comes-first", ["maxversion 21"], str(JDK17_HOME), JDK17_HOME),
    ("no-bounds-picks-the-newest-installed", [], "", JDK25_HOME),
    ("minversion-26-finds-nothing", ["minversion 26"], "", None),
]


@pytest.mark.parametrize("directives, java_home, chosen", [case[1:] for case in DISCOVERIES],
                         ids=[case[0] for case in DISCOVERIES])
def test_discovery_among_the_installed_runtimes(pack, tmp_path, directives, java_home, chosen):
    for library in RUNTIMES.values():
        if not library.exists():
            pytest.skip(f"{library} is not installed")
    app = pack(directives)
    # No java on PATH: the runtimes under /usr/lib/jvm are what is left.
    result = run_linux(["+DEBUG", "echo"], cwd=tmp_path, launcher=app,
                       env={"JAVA_HOME": java_home, "PATH": str(tmp_path)})
    considered = [line for line in result.stdout.splitlines()
                  if line.startswith("Java runtime from ")]
    assert considered, result
    if chosen is None:
        assert result.status == FAILURE_STATUS, result
        assert RUNTIME_MISSING.fullmatch(result.stderr), result
        assert all(line.endswith((": outside minversion/maxversion", ": no runtime library"))
                   for line in considered), considered
        return
    assert result.status == 0, result
    (taken,) = [line for line in considered if line.endswith(": taken")]
    assert taken.split(": ")[1].startswith(str(chosen)) or \
        os.path.realpath(taken.split(": ")[1].split(",")[0]) == str(chosen), taken
    assert f"reports Java VM at " in result.stdout
    assert "main echo" in result.stdout.splitlines()


def hostile_home(home, kind):
    """A runtime home that a broken or hostile package could leave under
    /usr/lib/jvm."""
    library = home / "lib" / "server" / "libjvm.so"
    library.parent.mkdir(parents=True)
    release = home / "release"
    if kind == "library-fifo":
        os.mkfifo(library)
        release.write_text('JAVA_VERSION="99"\n')
        return
    library.write_bytes(b"\x7fELF\x02" + bytes(59))
    if kind == "release-fifo":
        os.mkfifo(release)
    else:  # endless
        release.symlink_to("/dev/zero")


@pytest.mark.parametrize("kind", ["release-fifo", "library-fifo", "release-endless"])
def test_a_hostile_home_among_the_installed_runtimes_is_passed_over(pack, tmp_path, kind):
    if not JDK17_HOME.exists():
        pytest.skip(f"{JDK17_HOME} is not installed")
    installed = tmp_path / "jvm"
    hostile_home(installed / "broken", kind)
    (installed / JDK17_HOME.name).mkdir()
    app = pack(["maxversion 99"])
    # Seen in place of /usr/lib/jvm: the broken home and OpenJDK 17.
    setup = (f"mount --bind {JDK17_HOME} {installed / JDK17_HOME.name}\n"
             f"mount --rbind {installed} /usr/lib/jvm")
    # No java on PATH for the launcher.
    run = f'{setup}\nexec env PATH={tmp_path} "$0" "$@"'
    env = dict(os.environ, LANG="C.UTF-8", JAVA_HOME="")
    done = subprocess.run(["unshare", "-m", "sh", "-ec", run, str(app), "+DEBUG", "echo"],
                          cwd=tmp_path, env=env, capture_output=True, timeout=60)
    out = done.stdout.decode()
    assert done.returncode == 0, (out, done.stderr)
    assert f"Java runtime from /usr/lib/jvm: /usr/lib/jvm/{JDK17_HOME.name}, version 17" in out
    assert "main echo" in out.splitlines()
    broken = [line for line in out.splitlines() if "/usr/lib/jvm/broken" in line]
    assert broken and broken[0].endswith(("no runtime library", "version unknown")), broken
