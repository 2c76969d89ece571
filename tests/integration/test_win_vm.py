"""VM hosting on the win64 edition under Wine: runtime location, the VM option
list, main and its exit paths, the relaunch, temporary export files and the
file association natives. The Java runtime is the stand-in library
(tests/standin), which runs a scripted program and logs what it saw."""

import re
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from conftest import (BUILD, DIST, FAILURE_STATUS, WIN64_LAUNCHER, WINE, WINESERVER,
                      disable_manifest, winpath)

STANDIN = BUILD / "win64" / "standin.dll"
KERNEL32 = r"C:\windows\system32\kernel32.dll"
ASSOCIATION_CLASS = "com/tovalin/dunmarrow/util/FileAssociation"
FOUR_STRINGS = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)"
NATIVE_SIGNATURES = {"checkAssociation0": FOUR_STRINGS + "Z", "addAssociation0": FOUR_STRINGS + "V"}
BOTH_NATIVES = ("checkAssociation0", "addAssociation0")
MAIN_SIGNATURE = "([Ljava/lang/String;)V"
JAVASOFT_KEY = r"HKLM\SOFTWARE\JavaSoft"
RUNTIME_MISSING = ("Unable to find a Java Runtime. Please download and install a Java Runtime "
                   "from\n")
ADDRESS = r"https?://\S+\n"

# Log lines that mean the launcher broke a rule of the invocation interface,
# or that the stand-in had to stop it.
UNSOUND = ("fatal", "jni-with-pending-exception", "exit-hook-returned", "utf-chars-unreleased")


@pytest.fixture(scope="module", autouse=True)
def standin_built(wine):
    if not STANDIN.exists():
        pytest.skip("the stand-in runtime is not built (cmake --build build/win64)")


# ---------------------------------------------------------------- helpers

def program(main="app/Main", has_main=True, natives=None, steps=(), reject=()):
    """The stand-in's script: the main class (None: absent) with or without
    its main method, the file association class (None: absent, else the
    natives it declares), options the VM refuses and what main does."""
    lines = []
    if main is not None:
        lines.append(f"class {main}")
        if has_main:
            lines.append(f"method {main} main {MAIN_SIGNATURE}")
    if natives is not None:
        lines.append(f"class {ASSOCIATION_CLASS}")
        lines += [f"native {ASSOCIATION_CLASS} {name} {NATIVE_SIGNATURES[name]}"
                  for name in natives]
    lines += [f"reject {option}" for option in reject]
    lines += [step if step.startswith("step") else f"step {step}" for step in steps]
    return "\n".join(lines) + "\n"


def association_step(action, content_type, extension, icon, executable):
    fields = ["null" if value is None else value
              for value in (content_type, extension, icon, executable)]
    return f"{action} " + "|".join(fields)


class Log:
    """The stand-in's log: one fact per line, the first word its kind."""

    def __init__(self, text):
        self.lines = text.splitlines()

    def values(self, kind):
        return [line[len(kind) + 1:] for line in self.lines if line.split(" ", 1)[0] == kind]

    def jni_calls(self):
        return [value.split(" ", 1)[0] for value in self.values("jni")]

    def runs(self):
        """The log split at each JNI_CreateJavaVM."""
        runs = []
        for line in self.lines:
            if line.startswith("run "):
                runs.append([])
            if runs:
                runs[-1].append(line)
        return [Log("\n".join(lines)) for lines in runs]

    def options(self):
        return self.values("option")

    def arguments(self):
        return self.values("arg")

    def native_results(self):
        """What each association native returned: true, false or void."""
        return [value.split(" ")[1] for value in self.values("native-result")]


def hex_of(text):
    return text.encode("cp1252").hex()


class LauncherCopy:
    """A copy of tovalin.exe in a directory of its own, with its default
    directive file, the stand-in's script and the stand-in's log."""

    def __init__(self, wine, directory, name="tovalin.exe", manifest=True):
        self.wine = wine
        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        self.exe = self.directory / name
        shutil.copyfile(WIN64_LAUNCHER, self.exe)
        if not manifest:
            # Without its manifest the copy runs in the locale's ANSI code
            # page instead of UTF-8.
            disable_manifest(self.exe)
        self.config = self.exe.with_suffix(".config")
        self.script = self.directory / "program.txt"
        self.log_path = self.directory / "standin.log"

    @property
    def exe_path(self):
        return winpath(self.exe)

    def configure(self, *lines, javapath=winpath(STANDIN), mainclass="app.Main"):
        head = []
        if javapath is not None:
            head.append(f"javapath {javapath}")
        if mainclass is not None:
            head.append(f"mainclass {mainclass}")
        self.config.write_text("\n".join(head + list(lines)) + "\n")

    def run(self, line="", script=None, console=False, runs=None, lang=None, env=None):
        """Runs the copy and checks that the stand-in saw no misuse. With
        `runs`, waits until that many processes that loaded the stand-in have
        ended (a relaunched instance outlives the first). `env` adds
        variables."""
        self.script.write_text(script if script is not None else program())
        if self.log_path.exists():
            self.log_path.unlink()
        env = {**(env or {}), "TOVALIN_STANDIN_SCRIPT": winpath(self.script),
               "TOVALIN_STANDIN_LOG": winpath(self.log_path)}
        result = self.wine.run(self.exe, line, cwd=self.directory, console=console, env=env,
                               lang=lang)
        deadline = time.monotonic() + 30
        while runs and len(self.read_log().values("process-end")) < runs:
            if time.monotonic() > deadline:
                break
            time.sleep(0.2)
        result.stdout = result.stdout.replace("\r\n", "\n")
        result.stderr = result.stderr.replace("\r\n", "\n")
        result.log = self.read_log()
        for kind in UNSOUND:
            assert result.log.values(kind) == [], (kind, result.log.lines)
        return result

    def read_log(self):
        if not self.log_path.exists():
            return Log("")
        return Log(self.log_path.read_bytes().decode("cp1252"))


def reg_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def reg_hex(kind, data):
    return f"hex({kind}):" + ",".join(f"{byte:02x}" for byte in data)


def reg_value_line(name, value):
    """One value of a REGEDIT4 file. Values are (type, data): REG_SZ and
    REG_EXPAND_SZ with text, REG_DWORD with a number, REG_BINARY with bytes;
    REG_SZ or REG_DWORD with bytes writes exactly those bytes."""
    kind, data = value
    head = "@" if name == "" else reg_string(name)
    if kind == "REG_SZ" and isinstance(data, bytes):
        body = reg_hex(1, data)
    elif kind == "REG_SZ":
        body = reg_string(data)
    elif kind == "REG_EXPAND_SZ":
        body = reg_hex(2, data.encode("cp1252") + b"\0")
    elif kind == "REG_DWORD" and isinstance(data, bytes):
        body = reg_hex(4, data)
    elif kind == "REG_DWORD":
        body = f"dword:{data:08x}"
    elif kind == "REG_BINARY":
        body = "hex:" + ",".join(f"{byte:02x}" for byte in data)
    else:
        raise ValueError(kind)
    return f"{head}={body}"


def import_registry(wine, directory, keys):
    """Writes {key: {value name: value}} with reg import ("" names the default)."""
    lines = ["REGEDIT4", ""]
    for key, values in keys.items():
        lines.append(f"[{key}]")
        lines += [reg_value_line(name, value) for name, value in values.items()]
        lines.append("")
    path = Path(directory) / "import.reg"
    path.write_bytes("\r\n".join(lines).encode("cp1252"))
    done = wine.reg("import", winpath(path))
    assert done.returncode == 0, done.stderr


VALUE_LINE = re.compile(r"^    (.+?)    (REG_\w+)    ?(.*)$")


def query_registry(wine, key):
    """{key: {value name: (type, data as reg prints it)}} for `key` and its
    subkeys, or None when the key does not exist."""
    done = wine.reg("query", key, "/s")
    if done.returncode != 0:
        return None
    tree = {}
    current = None
    for line in done.stdout.decode("cp1252").replace("\r", "").split("\n"):
        match = VALUE_LINE.match(line)
        if match:
            name = "" if match.group(1) == "(Default)" else match.group(1)
            tree[current][name] = (match.group(2), match.group(3))
        elif line.strip():
            current = line.strip()
            tree[current] = {}
    return tree


def association_layout(extension, prog_id, icon, executable, content_type):
    """The keys and values that a registration writes under HKEY_CLASSES_ROOT."""
    dotted = extension if extension.startswith(".") else "." + extension
    root = "HKEY_CLASSES_ROOT"
    extension_values = {"": ("REG_SZ", prog_id)}
    if content_type is not None:
        extension_values["Content Type"] = ("REG_SZ", content_type)
    return {
        f"{root}\\{dotted}": extension_values,
        f"{root}\\{prog_id}": {"EditFlags": ("REG_DWORD", 0), "BrowserFlags": ("REG_DWORD", 8)},
        f"{root}\\{prog_id}\\DefaultIcon":
            {"": ("REG_SZ", executable + icon if icon.startswith(",") else icon)},
        f"{root}\\{prog_id}\\shell": {"": ("REG_SZ", "open")},
        f"{root}\\{prog_id}\\shell\\open": {},
        f"{root}\\{prog_id}\\shell\\open\\command":
            {"": ("REG_SZ", executable + ' +SHELL "%1"')},
    }


def as_printed(keys):
    """The layout as reg query prints it."""
    printed = {}
    for key, values in keys.items():
        printed[key] = {name: (kind, hex(data) if kind == "REG_DWORD" else data)
                        for name, (kind, data) in values.items()}
    return printed


# ---------------------------------------------------------------- runtime location

@pytest.fixture
def runtime_registry(wine, tmp_path):
    """Sets the Java Runtime Environment keys for one test and removes them
    afterwards. `versions` maps a version key to its RuntimeLib (None: the
    key has no such value)."""

    def set_state(current=None, versions=None):
        wine.reg("delete", JAVASOFT_KEY, "/f")
        if current is None and versions is None:
            return
        base = r"HKEY_LOCAL_MACHINE\SOFTWARE\JavaSoft\Java Runtime Environment"
        keys = {base: {} if current is None else {"CurrentVersion": ("REG_SZ", current)}}
        for version, library in (versions or {}).items():
            keys[f"{base}\\{version}"] = {} if library is None else {
                "RuntimeLib": ("REG_SZ", library)}
        import_registry(wine, tmp_path, keys)

    yield set_state
    wine.reg("delete", JAVASOFT_KEY, "/f")


MISSING_DLL = "Z:\\nonexistent\\jre\\bin\\client\\jvm.dll"

# id, javapath, registry (CurrentVersion, {version: RuntimeLib}) or None for no
# JavaSoft key, the library found in the registry (printed with +DEBUG), message
RUNTIME_FAILURES = [
    ("no-javasoft-key", None, None, None, RUNTIME_MISSING),
    ("no-current-version", None, (None, {"1.8": "STANDIN"}), None, RUNTIME_MISSING),
    ("version-key-missing", None, ("1.8", {"1.7": "STANDIN"}), None, RUNTIME_MISSING),
    ("no-runtimelib", None, ("1.8", {"1.8": None}), None, RUNTIME_MISSING),
    ("runtimelib-file-missing", None, ("1.8", {"1.8": MISSING_DLL}), MISSING_DLL,
     f"Unable to load the DLL '{MISSING_DLL}'\n"),
    ("runtimelib-not-a-runtime", None, ("1.8", {"1.8": KERNEL32}), KERNEL32,
     f"No JNI invocation API in DLL '{KERNEL32}'\n"),
    ("javapath-missing-despite-registry", MISSING_DLL, ("1.8", {"1.8": "STANDIN"}), None,
     f"Unable to load the DLL '{MISSING_DLL}'\n"),
    ("javapath-not-a-runtime", KERNEL32, None, None,
     f"No JNI invocation API in DLL '{KERNEL32}'\n"),
]


@pytest.mark.parametrize("javapath, registry, found, message",
                         [case[1:] for case in RUNTIME_FAILURES],
                         ids=[case[0] for case in RUNTIME_FAILURES])
def test_runtime_location_failures(wine, tmp_path, runtime_registry, javapath, registry, found,
                                   message):
    if registry is not None:
        current, versions = registry
        runtime_registry(current, {version: winpath(STANDIN) if library == "STANDIN" else library
                                   for version, library in versions.items()})
    else:
        runtime_registry()
    launcher = LauncherCopy(wine, tmp_path / "app")
    launcher.configure(javapath=javapath)
    result = launcher.run("+DEBUG", console=True)
    assert result.status == FAILURE_STATUS
    # No VM debug line: the runtime is located before it is printed.
    expected = "" if found is None else f"Registry reports Win32 VM at {found}\n"
    expected += message
    if message == RUNTIME_MISSING:
        assert re.fullmatch(re.escape(expected) + ADDRESS, result.stdout), result.stdout
    else:
        assert result.stdout == expected
    assert result.log.lines == []


def test_registry_runtime_is_loaded(wine, tmp_path, runtime_registry):
    runtime_registry("17", {"1.8": KERNEL32, "17": winpath(STANDIN)})
    launcher = LauncherCopy(wine, tmp_path / "app")
    launcher.configure(javapath=None)
    result = launcher.run("+DEBUG")
    assert result.status == 0
    assert result.stdout == (f"Registry reports Win32 VM at {winpath(STANDIN)}\n"
                             f"(null) -Dtovalin.executable.path={launcher.exe_path} app/Main\n")
    assert result.log.values("main") == ["app/Main main args=0"]


@pytest.mark.parametrize("manifest,code_page", [(True, "65001"), (False, "1252")])
def test_code_page_follows_the_manifest(wine, tmp_path, manifest, code_page):
    # The launcher's manifest asks for UTF-8 as the ANSI code page; without it
    # an English locale gives 1252.
    launcher = LauncherCopy(wine, tmp_path / "app", manifest=manifest)
    launcher.configure()
    result = launcher.run(lang="en_US.UTF-8")
    assert result.status == 0, result
    assert result.log.values("acp") == [code_page]


# ---------------------------------------------------------------- option list

TYPICAL_LAUNCHES = {
    "class-and-boot-path": dict(
        directives=["addpath lib\\first.jar", "addpath Z:\\elsewhere\\second.jar",
                    "addbootpath boot\\patch.jar", "vmparam -Xmx64m",
                    "vmparam -Dwith.blank=a b"],
        line='+DEBUG -J-Dpromoted=1 one "two words" "" café',
        options=["-Djava.class.path={dir}\\lib\\first.jar;Z:\\elsewhere\\second.jar",
                 "-Xbootclasspath/p:{dir}\\boot\\patch.jar", "-Xmx64m", "-Dwith.blank=a b",
                 "-Dtovalin.executable.path={exe}", "-Dpromoted=1"],
        arguments=["one", "two words", "", "café"],
        # The stand-in has no release file beside it: the Java 8 option stays.
        first_line="Boot class path as -Xbootclasspath/p: (no Java version in {standin})"),
    "empty-paths": dict(
        directives=["vmparam -Xss1m"],
        line="+DEBUG",
        options=["-Xss1m", "-Dtovalin.executable.path={exe}"],
        arguments=[]),
}


@pytest.fixture(scope="module", params=sorted(TYPICAL_LAUNCHES))
def typical(request, wine, tmp_path_factory):
    case = TYPICAL_LAUNCHES[request.param]
    launcher = LauncherCopy(wine, tmp_path_factory.mktemp("typical"), manifest=False)
    launcher.configure(*case["directives"])
    # A generated UTF-8 locale, so that Wine hands "é" on as the ANSI byte 0xe9
    # of code page 1252 (the copy has no manifest asking for UTF-8).
    result = launcher.run(case["line"], lang="fr_FR.UTF-8")
    options = [option.format(dir=winpath(launcher.directory), exe=launcher.exe_path)
               for option in case["options"]]
    # A debug line of its own before the option line, if any.
    result.first_line = case.get("first_line", "").format(standin=winpath(STANDIN))
    return launcher, result, options, case["arguments"]


def test_option_list(typical):
    launcher, result, options, _ = typical
    assert result.status == 0
    assert result.log.values("vm-args") == [
        f"version=0x00010002 nOptions={len(options) + 1} ignoreUnrecognized=0"]
    assert result.log.options() == (["0 extra=set exit"] +
                                    [f"{i} extra=null {option}"
                                     for i, option in enumerate(options, start=1)])


def test_debug_line(typical):
    launcher, result, options, arguments = typical
    words = [winpath(STANDIN)] + options + ["app/Main"]
    head = result.first_line + "\n" if result.first_line else ""
    assert result.stdout == head + " ".join(words) + "".join(" " + a for a in arguments) + "\n"


def test_arguments_reach_main_as_characters(typical):
    # The stand-in decodes String(byte[]) as UTF-8, as Java 18 and later do:
    # the ANSI byte of "é" would become U+FFFD. The launcher hands the
    # characters over instead.
    _, result, _, arguments = typical
    assert result.log.values("main") == [f"app/Main main args={len(arguments)}"]
    assert result.log.arguments() == [f"{i} hex={a.encode('utf-8').hex()}"
                                      for i, a in enumerate(arguments)]


def test_floating_point_control_word(typical):
    _, result, _, _ = typical
    (word,) = result.log.values("fpu-control")
    # Exceptions masked, 53-bit precision, round to nearest.
    assert int(word, 16) & 0xF3F == 0x23F


# ---------------------------------------------------------------- runtime version and stack

# id, where the runtime library lies in its home, the release file's text
# (None: no release file), the boot class path option
BOOT_OPTIONS = [
    ("java-8", "bin\\server\\jvm.dll", 'JAVA_VERSION="1.8.0_392"\n', "-Xbootclasspath/p:"),
    ("java-17-client", "bin\\client\\jvm.dll", 'IMPLEMENTOR="x"\r\nJAVA_VERSION="17.0.9"\r\n',
     "-Xbootclasspath/a:"),
    ("java-25", "bin\\server\\jvm.dll", 'JAVA_VERSION="25"\n', "-Xbootclasspath/a:"),
    ("java-8-jdk-jre", "jre\\bin\\server\\jvm.dll", 'JAVA_VERSION="1.8.0_392"\n',
     "-Xbootclasspath/p:"),
    ("java-11-jre-folder", "jre\\bin\\server\\jvm.dll", 'JAVA_VERSION="11.0.2"\n',
     "-Xbootclasspath/a:"),
    ("no-release-file", "bin\\server\\jvm.dll", None, "-Xbootclasspath/p:"),
    ("no-version-line", "bin\\server\\jvm.dll", 'IMPLEMENTOR="x"\n', "-Xbootclasspath/p:"),
]


@pytest.mark.parametrize("library, release, option", [case[1:] for case in BOOT_OPTIONS],
                         ids=[case[0] for case in BOOT_OPTIONS])
def test_boot_path_option_follows_the_runtime_version(wine, tmp_path, library, release, option):
    home = tmp_path / "runtime"
    runtime = home / Path(library.replace("\\", "/"))
    runtime.parent.mkdir(parents=True)
    shutil.copyfile(STANDIN, runtime)
    # The release file of a development kit's "jre" lies in the kit's home.
    release_file = home / "release"
    if library.startswith("jre") and "1.8" not in (release or ""):
        release_file = home / "jre" / "release"
    if release is not None:
        release_file.write_text(release, newline="")
    launcher = LauncherCopy(wine, tmp_path / "app")
    launcher.configure("addbootpath boot.jar", javapath=winpath(runtime))
    result = launcher.run("+DEBUG")
    assert result.status == 0, result
    boot = f"{option}{winpath(launcher.directory)}\\boot.jar"
    assert f"1 extra=null {boot}" in result.log.options()
    assert f" {boot} " in result.stdout
    first = result.stdout.split("\n", 1)[0]
    assert first.startswith(f"Boot class path as {option} ("), result.stdout
    if release is not None and "JAVA_VERSION" in release:
        assert first.endswith(f", from {winpath(release_file)})")


# -Xss and -XX:ThreadStackSize decide the stack of the thread that creates the
# VM and runs main; without them the VM's default (1 MiB in the stand-in).
STACKS = [
    ("default", "", 1 << 20),
    ("xss", "-J-Xss64m", 64 << 20),
    ("last-one-wins", "-J-Xss64m -J-Xss8m", 8 << 20),
    ("thread-stack-size", "-J-XX:ThreadStackSize=16384", 16 << 20),
]


@pytest.mark.parametrize("line, size", [case[1:] for case in STACKS],
                         ids=[case[0] for case in STACKS])
def test_main_thread_stack_is_the_vm_stack_size(shared_launcher, line, size):
    result = shared_launcher.run(line)
    assert result.status == 0, result
    (reserved,) = result.log.values("thread-stack")
    # The system rounds a reservation up to its allocation granularity.
    assert size <= int(reserved) < size + (1 << 20), reserved
    assert result.log.values("default-args") == (["version=0x00010001"] if not line else [])


# ---------------------------------------------------------------- main and exit paths

NO_CLASS = 'Exception in thread "main" java.lang.NoClassDefFoundError: app/Main\n'
NO_MAIN = 'Exception in thread "main" java.lang.NoSuchMethodError: main\n'
NATIVES_REFUSED = 'Exception in thread "main" java.lang.NoSuchMethodError: '

# id, script, status, whether main runs, the hook call that ends the process
# (None: DestroyJavaVM ends the run), the start of standard error
EXIT_PATHS = [
    ("main-returns", program(steps=["return"]), 0, True, None, ""),
    ("exit-hook-on-main-thread", program(steps=["exit 7"]), 7, True,
     "exit-hook 7 thread=main", ""),
    ("exit-hook-on-other-thread", program(steps=["exit-thread 7"]), 7, True,
     "exit-hook 7 thread=other", ""),
    ("exit-zero", program(steps=["exit 0"]), 0, True, "exit-hook 0 thread=main", ""),
    # An exception that leaves main, or keeps it from running, goes to the
    # thread's uncaught-exception handler when the thread detaches; status 1.
    ("exception-in-main", program(steps=["throw java/lang/RuntimeException boom"]), 1, True,
     None, 'Exception in thread "main" java.lang.RuntimeException: boom\n'),
    ("main-class-missing", program(main=None), 1, False, None, NO_CLASS),
    ("main-method-missing", program(has_main=False), 1, False, None, NO_MAIN),
    ("association-class-without-natives", program(natives=()), 1, False, None,
     NATIVES_REFUSED),
    ("association-class-with-one-native", program(natives=("checkAssociation0",)), 1, False,
     None, NATIVES_REFUSED),
    ("association-class-with-natives", program(natives=BOTH_NATIVES), 0, True, None, ""),
]


@pytest.fixture(scope="module")
def shared_launcher(wine, tmp_path_factory):
    launcher = LauncherCopy(wine, tmp_path_factory.mktemp("shared"))
    launcher.configure()
    return launcher


@pytest.mark.parametrize("script, status, main_runs, ending, stderr",
                         [case[1:] for case in EXIT_PATHS], ids=[case[0] for case in EXIT_PATHS])
def test_exit_paths(shared_launcher, script, status, main_runs, ending, stderr):
    result = shared_launcher.run("", script)
    log = result.log
    assert result.status == status
    assert result.stdout == ""
    if stderr:
        assert result.stderr.startswith(stderr), result.stderr
    else:
        assert result.stderr == ""
    assert log.values("run") == ["1"]
    # main always gets an array, empty without arguments.
    assert log.values("main") == (["app/Main main args=0"] if main_runs else [])
    calls = log.jni_calls()
    if ending is not None:
        # The hook ends the process; the VM is never destroyed.
        assert log.lines[-2:] == [ending, "process-end"]
        assert "DestroyJavaVM" not in calls
    else:
        assert calls[-1] == "DestroyJavaVM"
        assert calls.count("DestroyJavaVM") == 1
    uncaught = [value for value in log.values("jni") if value.startswith("DetachCurrentThread")]
    if stderr:
        # The exception that the handler printed.
        (detached,) = uncaught
        assert detached.startswith("DetachCurrentThread uncaught " + stderr.split(" ", 4)[4].strip())
    else:
        assert uncaught == []


def test_debug_line_ends_before_the_exception_is_described(shared_launcher):
    result = shared_launcher.run(
        "+DEBUG arg", program(steps=["throw java/lang/RuntimeException boom"]), console=True)
    assert result.status == 1
    lines = result.stdout.split("\n")
    # Wine's console drops the blank that ends each write: compare without blanks.
    assert lines[0].replace(" ", "").endswith("app/Mainarg")
    assert lines[1:] == ['Exception in thread "main" java.lang.RuntimeException: boom', ""]


# ---------------------------------------------------------------- relaunch

RELAUNCH_LINE = 'plain "with blanks" "" "-J-Dpromoted=yes" last'
RELAUNCH_ARGUMENTS = ["plain", "with blanks", "", "last"]

# restartcode, how the first run ends, status of the first process, runs
RESTARTS = [
    (3, "exit 3", 0, 2),
    (3, "exit-thread 3", 0, 2),
    (3, "exit 7", 7, 1),
    (0, "exit 0", 0, 1),
]


@pytest.mark.parametrize("restart_code, ending, status, runs", RESTARTS,
                         ids=[f"restartcode-{r[0]}-{r[1]}" for r in RESTARTS])
def test_relaunch_on_restart_code(wine, tmp_path, restart_code, ending, status, runs):
    launcher = LauncherCopy(wine, tmp_path / "app")
    launcher.configure(f"restartcode {restart_code}")
    # Only the first run ends that way; a second one returns from main.
    result = launcher.run(RELAUNCH_LINE, program(steps=[f"step@1 {ending}"]), runs=runs)
    assert result.status == status
    instances = result.log.runs()
    assert len(instances) == runs
    expected = [f"{i} hex={hex_of(a)}" for i, a in enumerate(RELAUNCH_ARGUMENTS)]
    for instance in instances:
        # Same command line: same arguments, same promoted option.
        assert instance.arguments() == expected
        assert instance.options() == instances[0].options()
        assert instance.options()[-1].endswith(" -Dpromoted=yes")
    if runs == 2:
        assert instances[1].jni_calls()[-1] == "DestroyJavaVM"


# ---------------------------------------------------------------- launch failures

EXE_PROPERTY = "-Dtovalin.executable.path={exe}"

# id, directives (None: neither a main class nor a runtime), command line,
# script, message, options on the debug line
LAUNCH_FAILURES = [
    ("no-main-class", None, "", program(), "Main class not defined.", None),
    ("vm-refuses-a-vmparam", ["vmparam -Xbogus"], "", program(reject=["-Xbogus"]),
     "VM creation failed.", ["-Xbogus", EXE_PROPERTY]),
    ("vm-refuses-a-promoted-option", [], "-J-Xbogus", program(reject=["-Xbogus"]),
     "VM creation failed.", [EXE_PROPERTY, "-Xbogus"]),
]


@pytest.mark.parametrize("directives, line, script, message, options",
                         [case[1:] for case in LAUNCH_FAILURES],
                         ids=[case[0] for case in LAUNCH_FAILURES])
def test_launch_failures(wine, tmp_path, directives, line, script, message, options):
    launcher = LauncherCopy(wine, tmp_path / "app")
    if directives is None:
        launcher.configure(javapath=None, mainclass=None)
    else:
        launcher.configure(*directives)
    result = launcher.run("+DEBUG " + line, script, console=True)
    assert result.status == FAILURE_STATUS
    assert result.stdout.endswith(message + "\n"), result.stdout
    if options is None:
        # Found missing before any runtime is looked for: no debug line.
        assert result.stdout == message + "\n"
        assert result.log.lines == []
        return
    assert result.log.values("create-result") == ["-6"]
    assert result.log.values("unrecognized-option") == ["-Xbogus"]
    # The debug line never got its line break (the arguments were not
    # reached): the VM's complaint follows it on the same line. Wine's console
    # drops the blank that ends each write, so blanks are ignored.
    words = [winpath(STANDIN)] + [o.format(exe=launcher.exe_path) for o in options]
    first_line = result.stdout.split("\n", 1)[0]
    assert first_line.replace(" ", "") == "".join(words) + "app/MainUnrecognizedoption:-Xbogus"


# ---------------------------------------------------------------- temporary export files

def wine_temp_files(wine):
    """The JEn*.tmp files in the Wine user's temporary directories."""
    drive_c = Path(wine.prefix) / "drive_c" / "users"
    found = set()
    for pattern in ("*/Temp/JEn*.tmp", "*/AppData/Local/Temp/JEn*.tmp"):
        found.update(drive_c.glob(pattern))
    return found


def host_path(wine, path):
    """The host path of a C: or Z: path."""
    if path[:3].upper() == "Z:\\":
        return Path("/" + path[3:].replace("\\", "/"))
    assert path[:3].upper() == "C:\\", path
    return Path(wine.prefix) / "drive_c" / path[3:].replace("\\", "/")


# id, directives after exportenv, script, status, runs
EXPORT_ENDINGS = [
    ("main-returns", [], program(steps=["property-file tovalin.exportenv"]), 0, 1),
    ("exit-hook", [], program(steps=["property-file tovalin.exportenv", "exit 5"]), 5, 1),
    ("exit-hook-on-other-thread", [],
     program(steps=["property-file tovalin.exportenv", "exit-thread 5"]), 5, 1),
    ("relaunch", ["restartcode 3"],
     program(steps=["property-file tovalin.exportenv", "step@1 exit 3"]), 0, 2),
    ("exception-in-main", [],
     program(steps=["property-file tovalin.exportenv", "throw java/lang/Error x"]), 1, 1),
    ("vm-creation-failed", ["vmparam -Xbogus"], program(reject=["-Xbogus"]), FAILURE_STATUS, 0),
    ("later-directive-fails", ["bogusdirective"], program(), FAILURE_STATUS, 0),
]


@pytest.mark.parametrize("directives, script, status, runs",
                         [case[1:] for case in EXPORT_ENDINGS],
                         ids=[case[0] for case in EXPORT_ENDINGS])
def test_export_file_is_deleted(wine, tmp_path, directives, script, status, runs):
    launcher = LauncherCopy(wine, tmp_path / "app")
    launcher.configure("exportenv", *directives)
    before = wine_temp_files(wine)
    result = launcher.run("", script, console=True, runs=runs)
    assert result.status == status, result.stdout
    seen = result.log.values("property-file")
    assert len(seen) == runs
    for line in seen:
        # The program found the file while it ran.
        name, state, path = line.split(" ", 2)
        assert (name, state) == ("tovalin.exportenv", "exists")
        assert not host_path(wine, path).exists()
    assert wine_temp_files(wine) - before == set()


# Prints each TOVALIN_ property of a properties file as the UTF-16 code units
# of its name and value, so that no console encoding comes between.
PROPERTIES_READER = """\
import java.io.FileInputStream;
import java.util.Properties;
import java.util.TreeSet;

public class ReadProperties {
    static String units(String text) {
        StringBuilder hex = new StringBuilder();
        for (char unit : text.toCharArray())
            hex.append(String.format(" %04x", (int) unit));
        return hex.toString().trim();
    }

    public static void main(String[] args) throws Exception {
        Properties properties = new Properties();
        try (FileInputStream in = new FileInputStream(args[0])) {
            properties.load(in);
        }
        for (String name : new TreeSet<>(properties.stringPropertyNames())) {
            if (name.startsWith("TOVALIN_"))
                System.out.println(units(name) + " = " + units(properties.getProperty(name)));
        }
    }
}
"""


def code_units(text):
    return " ".join(f"{ord(c):04x}" for c in text)


def test_export_file_holds_the_characters_the_vm_reads(wine, tmp_path):
    # Under an English locale Wine runs the launcher in code page 1252, where
    # "\u20ac" is the byte 0x80 and "\u0153" 0x9c: the characters the VM reads
    # from its UTF-16 environment, not the Latin-1 ones of those bytes.
    name, value = "TOVALIN_CAF\u00c9", "\u20ac 5 \u0153uvre"
    launcher = LauncherCopy(wine, tmp_path / "app", manifest=False)
    launcher.configure("exportenv")
    copy = tmp_path / "exported.properties"
    script = program(steps=[f"copy-property-file tovalin.exportenv {winpath(copy)}"])
    result = launcher.run("", script, console=True, lang="en_US.UTF-8", env={name: value})
    assert result.status == 0, result.stdout
    assert result.log.values("copy-property-file") == ["tovalin.exportenv copied"]
    lines = copy.read_bytes().split(b"\r\n")
    assert b"TOVALIN_CAF\\u00c9=\\u20ac 5 \\u0153uvre" in lines

    # And java.util.Properties reads them back as they were set.
    if shutil.which("java") is None:
        pytest.skip("no java to read the file back")
    reader = tmp_path / "ReadProperties.java"
    reader.write_text(PROPERTIES_READER)
    done = subprocess.run(["java", str(reader), str(copy)], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert f"{code_units(name)} = {code_units(value)}" in done.stdout.splitlines(), done.stdout


# ---------------------------------------------------------------- file associations

ROOT = "HKEY_CLASSES_ROOT"


def associations_program(*steps):
    return program(natives=BOTH_NATIVES, steps=steps)


def stored_association(wine, extension, prog_id):
    """What the registry holds under the extension's and the ProgID's keys."""
    stored = {}
    for key in (f"{ROOT}\\{extension}", f"{ROOT}\\{prog_id}"):
        stored.update(query_registry(wine, key) or {})
    return stored


# launcher name, extension registered, extension checked, content type, icon,
# ProgID, a content type stored before the registration
REGISTRATIONS = [
    ("EditorW.exe", "tva", ".tva", "text/x-tva", ",1", "Editor.tvaFile", None),
    ("tovalin.exe", ".tvb", "tvb", None, r"Z:\icons\document.ico", "tovalin.tvbFile",
     "keep/this"),
    ("editorw.exe", "tvc", "tvc", "text/x-tvc", ",0", "editor.tvcFile", "text/old"),
]


@pytest.mark.parametrize("name, added, checked, content_type, icon, prog_id, earlier",
                         REGISTRATIONS, ids=[case[1] for case in REGISTRATIONS])
def test_registration_writes_the_layout(wine, tmp_path, name, added, checked, content_type,
                                        icon, prog_id, earlier):
    launcher = LauncherCopy(wine, tmp_path / "app", name)
    launcher.configure()
    dotted = "." + added.lstrip(".")
    if earlier is not None:
        import_registry(wine, tmp_path, {f"{ROOT}\\{dotted}": {"Content Type": ("REG_SZ", earlier)}})
    executable = launcher.exe_path
    result = launcher.run("", associations_program(
        association_step("add", content_type, added, icon, executable),
        association_step("check", content_type, checked, icon, executable)))
    assert result.status == 0
    assert result.log.native_results() == ["void", "true"]
    # A null content type leaves the one stored before alone.
    expected = association_layout(dotted, prog_id, icon, executable,
                                  content_type if content_type is not None else earlier)
    assert stored_association(wine, dotted, prog_id) == as_printed(expected)


CHECKED_TYPE = "text/x-tovalin"
CHECKED_ICON = ",2"

# id, content type checked, changes to the stored layout ({role: None} removes
# a key, {role: {value: None}} a value), expected result
CHECKS = [
    ("exact", CHECKED_TYPE, {}, True),
    ("null-type-accepts-any-type", None, {"ext": {"Content Type": ("REG_SZ", "other/x")}}, True),
    ("null-type-accepts-no-type", None, {"ext": {"Content Type": None}}, True),
    ("type-differs", CHECKED_TYPE, {"ext": {"Content Type": ("REG_SZ", "text/other")}}, False),
    ("type-missing", CHECKED_TYPE, {"ext": {"Content Type": None}}, False),
    ("progid-case-differs", CHECKED_TYPE, {"ext": {"": ("REG_SZ", "{progid_lower}")}}, False),
    ("progid-as-expand-sz", CHECKED_TYPE, {"ext": {"": ("REG_EXPAND_SZ", "{progid}")}}, False),
    ("edit-flags-as-binary", CHECKED_TYPE,
     {"progid": {"EditFlags": ("REG_BINARY", b"\0\0\0\0")}}, False),
    ("edit-flags-four-raw-bytes", CHECKED_TYPE,
     {"progid": {"EditFlags": ("REG_DWORD", b"\0\0\0\0")}}, True),
    ("edit-flags-five-bytes", CHECKED_TYPE,
     {"progid": {"EditFlags": ("REG_DWORD", b"\0\0\0\0\0")}}, False),
    ("browser-flags-differ", CHECKED_TYPE, {"progid": {"BrowserFlags": ("REG_DWORD", 9)}}, False),
    ("icon-differs", CHECKED_TYPE, {"icon": {"": ("REG_SZ", "other.ico,2")}}, False),
    ("verb-case-differs", CHECKED_TYPE, {"shell": {"": ("REG_SZ", "Open")}}, False),
    # Empty data, not even the NUL. (Data without its NUL cannot be stored
    # here: Wine's RegQueryValueExA appends one, as Windows NT does.)
    ("verb-empty", CHECKED_TYPE, {"shell": {"": ("REG_SZ", b"")}}, False),
    ("command-differs", CHECKED_TYPE, {"command": {"": ("REG_SZ", "{exe} +SHELL %1")}}, False),
    ("icon-key-missing", CHECKED_TYPE, {"icon": None}, False),
    ("extension-key-missing", CHECKED_TYPE, {"ext": None}, False),
]
CHECK_IDS = [case[0] for case in CHECKS]


def debug_blocks(stdout):
    """The debug lines of each check, by extension: what follows its
    "Checking extension" line up to the next check."""
    blocks = {}
    current = None
    for line in stdout.split("\n"):
        match = re.fullmatch(r"Checking extension '(.*)'", line)
        if match:
            current = blocks.setdefault(match.group(1), [])
        elif line.startswith("DDE Name = "):
            current = None
        elif current is not None and line:
            current.append(line)
    return blocks


@pytest.fixture(scope="module")
def checks(wine, tmp_path_factory):
    """Stores every case of CHECKS under an extension of its own, then checks
    them all in one run of EditorW.exe with +DEBUG."""
    directory = tmp_path_factory.mktemp("checks")
    launcher = LauncherCopy(wine, directory / "app", "EditorW.exe")
    launcher.configure()
    exe = launcher.exe_path
    stored = {}
    steps = []
    for i, (_, content_type, changes, _) in enumerate(CHECKS):
        extension, prog_id = f".tvk{i}", f"Editor.tvk{i}File"
        layout = association_layout(extension, prog_id, CHECKED_ICON, exe, CHECKED_TYPE)
        roles = {"ext": f"{ROOT}\\{extension}", "progid": f"{ROOT}\\{prog_id}",
                 "icon": f"{ROOT}\\{prog_id}\\DefaultIcon", "shell": f"{ROOT}\\{prog_id}\\shell",
                 "command": f"{ROOT}\\{prog_id}\\shell\\open\\command"}
        for role, values in changes.items():
            if values is None:
                del layout[roles[role]]
                continue
            for name, value in values.items():
                if value is None:
                    del layout[roles[role]][name]
                    continue
                kind, data = value
                if isinstance(data, str):
                    data = data.format(exe=exe, progid=prog_id, progid_lower=prog_id.lower())
                layout[roles[role]][name] = (kind, data)
        stored.update(layout)
        steps.append(association_step("check", content_type, extension, CHECKED_ICON, exe))
    import_registry(wine, directory, stored)
    result = launcher.run("+DEBUG", associations_program(*steps))
    assert result.status == 0
    results = result.log.native_results()
    assert len(results) == len(CHECKS)
    return dict(zip(CHECK_IDS, results)), debug_blocks(result.stdout)


@pytest.mark.parametrize("index", range(len(CHECKS)), ids=CHECK_IDS)
def test_check_compares_types_and_bytes_exactly(checks, index):
    case_id, _, _, expected = CHECKS[index]
    results, blocks = checks
    assert results[case_id] == ("true" if expected else "false")
    block = blocks[f".tvk{index}"]
    exceptions = [line for line in block if line.startswith("Exception: ")]
    if case_id == "extension-key-missing":
        assert block == []  # not there: false without a word
    elif case_id == "icon-key-missing":
        assert exceptions == ["Exception: No such registry key"] and block[-1] == exceptions[0]
    else:
        assert exceptions == []


NULL_ARGUMENTS = [
    ("extension", ("text/x-n", None, ",1", "{exe}")),
    ("icon", ("text/x-n", ".tvn1", None, "{exe}")),
    ("executable", ("text/x-n", ".tvn2", ",1", None)),
]


def test_null_arguments_check_false_and_write_nothing(wine, tmp_path):
    launcher = LauncherCopy(wine, tmp_path / "app", "EditorW.exe")
    launcher.configure()
    steps = []
    for _, arguments in NULL_ARGUMENTS:
        filled = [a.format(exe=launcher.exe_path) if a else a for a in arguments]
        steps += [association_step("add", *filled), association_step("check", *filled)]
    result = launcher.run("+DEBUG", associations_program(*steps))
    assert result.status == 0
    assert result.log.native_results() == ["void", "false"] * 3
    assert not [line for line in result.stdout.split("\n")
                if line.startswith(("Registering", "setting"))]
    for extension in (".tvn1", ".tvn2"):
        assert stored_association(wine, extension, f"Editor.{extension[1:]}File") == {}


def test_debug_lines_of_a_registration_and_checks(wine, tmp_path):
    launcher = LauncherCopy(wine, tmp_path / "app", "EditorW.exe")
    launcher.configure()
    exe = launcher.exe_path
    command = f'{exe} +SHELL "%1"'
    # .tve names its ProgID, whose key does not exist.
    import_registry(wine, tmp_path, {f"{ROOT}\\.tve": {"": ("REG_SZ", "Editor.tveFile")}})
    result = launcher.run("+DEBUG", associations_program(
        association_step("add", "text/x-tvd", "tvd", ",1", exe),
        association_step("check", "text/x-tvd", "tvd", ",1", exe),
        association_step("check", None, "tve", ",1", exe)))
    assert result.status == 0
    debug_line, rest = result.stdout.split("\n", 1)
    assert debug_line.endswith(" app/Main")
    assert rest.split("\n") == [
        "DDE Name = 'Editor'",
        f"Registering extension '.tvd' to '{exe}'",
        "setting '' to 'Editor.tvdFile'",
        "setting 'Content Type' to 'text/x-tvd'",
        "setting 'EditFlags' to '0'",
        "setting 'BrowserFlags' to '8'",
        f"setting '' to '{exe},1'",
        "setting '' to 'open'",
        f"setting '' to '{command}'",
        "DDE Name = 'Editor'",
        "Checking extension '.tvd'",
        " = Editor.tvdFile (expecting Editor.tvdFile)",
        "Content Type = text/x-tvd (expecting text/x-tvd)",
        "EditFlags = 0 (expecting 0)",
        "BrowserFlags = 8 (expecting 8)",
        f" = {exe},1 (expecting {exe},1)",
        " = open (expecting open)",
        f" = {command} (expecting {command})",
        "DDE Name = 'Editor'",
        "Checking extension '.tve'",
        " = Editor.tveFile (expecting Editor.tveFile)",
        "Exception: No such registry key",
        "",
    ]


# ---------------------------------------------------------------- runtime discovery

STANDIN32 = BUILD / "win32" / "standin.dll"
DEPENDENT_STANDIN = BUILD / "win64" / "standin-dependent.dll"
DEPENDENCY = BUILD / "win64" / "tovalindep.dll"
# The roots of every key that discovery reads, removed after each test.
DISCOVERY_ROOTS = [r"SOFTWARE\JavaSoft", r"SOFTWARE\Eclipse Adoptium", r"SOFTWARE\Microsoft\JDK",
                   r"SOFTWARE\Semeru", r"SOFTWARE\Azul Systems", r"SOFTWARE\BellSoft"]


def make_home(root, name, version, library="bin\\server\\jvm.dll", runtime=STANDIN):
    """A runtime home: the stand-in as its library, a release file naming
    `version` (None: no release file). Returns its Wine path."""
    home = Path(root) / name
    target = home / Path(library.replace("\\", "/"))
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(runtime, target)
    if version is not None:
        (home / "release").write_text(f'IMPLEMENTOR="Test"\nJAVA_VERSION="{version}"\n')
    return winpath(home)


@pytest.fixture
def discovery_registry(wine, tmp_path):
    """Writes {key: {value: data}} under HKLM or HKCU (keys start with the
    root's name) and removes every discovery key afterwards."""

    def clear():
        for root in ("HKLM", "HKCU"):
            for key in DISCOVERY_ROOTS:
                wine.reg("delete", f"{root}\\{key}", "/f")

    def write(keys):
        full = {key.replace("HKLM\\", "HKEY_LOCAL_MACHINE\\").replace(
            "HKCU\\", "HKEY_CURRENT_USER\\"): {name: ("REG_SZ", data) for name, data in values.items()}
            for key, values in keys.items()}
        import_registry(wine, tmp_path, full)

    clear()
    yield write
    clear()


# Each vendor's key: where the installer writes the version key, the path
# below it and the value that names the home.
VENDOR_KEYS = [
    ("javasoft-jdk", r"HKLM\SOFTWARE\JavaSoft\JDK\21.0.2", "JavaHome"),
    ("javasoft-jre", r"HKLM\SOFTWARE\JavaSoft\JRE\1.8.0_392", "JavaHome"),
    ("adoptium-jdk", r"HKLM\SOFTWARE\Eclipse Adoptium\JDK\21.0.2.13\hotspot\MSI", "Path"),
    ("adoptium-jre", r"HKLM\SOFTWARE\Eclipse Adoptium\JRE\17.0.10.7\hotspot\MSI", "Path"),
    ("microsoft", r"HKLM\SOFTWARE\Microsoft\JDK\21.0.2.13\hotspot\MSI", "Path"),
    ("semeru-jdk", r"HKLM\SOFTWARE\Semeru\JDK\17.0.9.9\openj9\MSI", "Path"),
    ("semeru-jre", r"HKLM\SOFTWARE\Semeru\JRE\11.0.21.9\openj9\MSI", "Path"),
    ("zulu", r"HKLM\SOFTWARE\Azul Systems\Zulu\zulu-17", "InstallationPath"),
    ("liberica", r"HKLM\SOFTWARE\BellSoft\Liberica\21", "InstallationPath"),
    ("oracle-jdk-8", r"HKLM\SOFTWARE\JavaSoft\Java Development Kit\1.8", "JavaHome"),
    ("per-user-adoptium", r"HKCU\SOFTWARE\Eclipse Adoptium\JDK\21.0.2.13\hotspot\MSI", "Path"),
]


@pytest.mark.parametrize("key, value", [case[1:] for case in VENDOR_KEYS],
                         ids=[case[0] for case in VENDOR_KEYS])
def test_discovery_finds_each_vendors_runtime(wine, tmp_path, discovery_registry, key, value):
    home = make_home(tmp_path, "vendor", "21.0.2")
    # The Adoptium key also holds a JavaHome that is a number, not a path.
    discovery_registry({key: {value: home, "JavaHome" if value == "Path" else "Other": "1"}})
    launcher = LauncherCopy(wine, tmp_path / "app")
    launcher.configure(javapath=None)
    result = launcher.run("+DEBUG", env={"JAVA_HOME": ""})
    assert result.status == 0, result
    library = f"{home}\\bin\\server\\jvm.dll"
    assert f"{key} reports Java VM at {library}\n" in result.stdout, result.stdout
    assert result.log.values("main") == ["app/Main main args=0"]


# id, homes {name: (version, library, runtime)}, registry {key: home name},
# JAVA_HOME and PATH (home names), directives, the home chosen (None: none)
ADOPTIUM = r"HKLM\SOFTWARE\Eclipse Adoptium\JDK\{}\hotspot\MSI"
ZULU = r"HKLM\SOFTWARE\Azul Systems\Zulu\{}"
JDK = r"HKLM\SOFTWARE\JavaSoft\JDK\{}"
CHOICES = [
    ("newest-wins", {"a": "17.0.9", "b": "17.0.10", "c": "11.0.2"},
     {ADOPTIUM.format("17.0.9"): "a", ZULU.format("zulu-17"): "b", JDK.format("11"): "c"},
     None, None, [], "b"),
    ("equal-versions-in-key-order", {"a": "21.0.1", "b": "21.0.1"},
     {ADOPTIUM.format("21"): "a", JDK.format("21"): "b"}, None, None, [], "b"),
    ("java-home-first-even-if-older", {"home": "11.0.2", "new": "21.0.1"},
     {JDK.format("21"): "new"}, "home", None, [], "home"),
    ("path-before-installed", {"onpath": "17.0.2", "new": "21.0.1"},
     {JDK.format("21"): "new"}, None, "onpath", [], "onpath"),
    ("java-home-outside-the-bounds", {"home": "11.0.2", "new": "21.0.1"},
     {JDK.format("21"): "new"}, "home", None, ["minversion 17"], "new"),
    ("maxversion", {"a": "21.0.1", "b": "17.0.2", "c": "11.0.2"},
     {JDK.format("21"): "a", JDK.format("17"): "b", JDK.format("11"): "c"}, None, None,
     ["maxversion 17"], "b"),
    ("java-8-written-one-dot-eight", {"a": "1.8.0_392", "b": "11.0.2"},
     {JDK.format("1.8"): "a", JDK.format("11"): "b"}, None, None,
     ["minversion 1.8", "maxversion 1.8"], "a"),
    ("unknown-version-passes-bounds-over", {"a": None, "b": "17.0.2"},
     {JDK.format("21"): "a", JDK.format("17"): "b"}, None, None, ["minversion 11"], "b"),
    ("32-bit-library-skipped", {"old32": ("25", "bin\\server\\jvm.dll", STANDIN32),
                                "b": "17.0.2"},
     {JDK.format("25"): "old32", JDK.format("17"): "b"}, None, None, [], "b"),
    ("home-without-library-skipped", {"b": "17.0.2", "empty": ("25", None, None)},
     {JDK.format("25"): "empty", JDK.format("17"): "b"}, None, None, [], "b"),
    ("client-and-jre-layouts", {"a": ("1.8.0_392", "jre\\bin\\client\\jvm.dll", STANDIN),
                                "b": ("1.8.0_300", "bin\\client\\jvm.dll", STANDIN)},
     {JDK.format("a"): "a", JDK.format("b"): "b"}, None, None, [], "a"),
    ("nothing-qualifies", {"a": "21.0.1", "b": "17.0.2"},
     {JDK.format("21"): "a", JDK.format("17"): "b"}, "b", None, ["minversion 25"], None),
]


def build_homes(root, homes):
    built = {}
    for name, layout in homes.items():
        version, library, runtime = layout if isinstance(layout, tuple) else (
            layout, "bin\\server\\jvm.dll", STANDIN)
        if library is None:
            home = Path(root) / name
            home.mkdir(parents=True)
            (home / "release").write_text(f'JAVA_VERSION="{version}"\n')
            built[name] = (winpath(home), None)
        else:
            built[name] = (make_home(root, name, version, library, runtime), library)
    return built


@pytest.mark.parametrize("homes, registry, java_home, on_path, directives, chosen",
                         [case[1:] for case in CHOICES], ids=[case[0] for case in CHOICES])
def test_discovery_chooses_by_the_users_choice_then_the_newest(
        wine, tmp_path, discovery_registry, homes, registry, java_home, on_path, directives,
        chosen):
    if not STANDIN32.exists():
        pytest.skip("the 32-bit stand-in is not built")
    built = build_homes(tmp_path / "runtimes", homes)
    discovery_registry({key: {"JavaHome" if "JavaSoft" in key else
                              "InstallationPath" if "Zulu" in key else "Path": built[name][0]}
                        for key, name in registry.items()})
    env = {"JAVA_HOME": built[java_home][0] if java_home else ""}
    if on_path:
        java = Path(tmp_path / "runtimes" / on_path / "bin" / "java.exe")
        java.write_bytes(b"")
        env["WINEPATH"] = winpath(java.parent)
    launcher = LauncherCopy(wine, tmp_path / "app")
    launcher.configure(*directives, javapath=None)
    result = launcher.run("+DEBUG", env=env, console=True)
    lines = result.stdout.split("\n")
    considered = [line for line in lines if line.startswith("Java runtime from ")]
    assert considered, result.stdout
    if chosen is None:
        assert result.status == FAILURE_STATUS
        assert re.search(re.escape(RUNTIME_MISSING) + ADDRESS, result.stdout), result.stdout
        # One line per candidate, each saying why it was passed over.
        assert len(considered) == len(registry) + bool(java_home) + bool(on_path)
        assert all(line.endswith("outside minversion/maxversion") for line in considered)
        return
    assert result.status == 0, result.stdout
    home, library = built[chosen]
    assert f" reports Java VM at {home}\\{library}" in result.stdout, result.stdout
    taken = [line for line in considered if line.endswith(": taken")]
    assert len(taken) == 1 and f": {home}, " in taken[0], considered


def test_registry_current_version_comes_before_discovery(wine, tmp_path, runtime_registry,
                                                         discovery_registry):
    old = make_home(tmp_path, "jre8", "1.8.0_392")
    new = make_home(tmp_path, "jdk21", "21.0.1")
    runtime_registry("1.8", {"1.8": f"{old}\\bin\\server\\jvm.dll"})
    discovery_registry({JDK.format("21"): {"JavaHome": new}})
    launcher = LauncherCopy(wine, tmp_path / "app")
    launcher.configure(javapath=None)
    # Without bounds the current version is taken, as it always was.
    result = launcher.run("+DEBUG", env={"JAVA_HOME": ""})
    assert result.status == 0
    assert result.stdout.startswith(f"Registry reports Win32 VM at {old}\\bin\\server\\jvm.dll\n")
    # Outside the bounds, discovery goes on.
    launcher.configure("minversion 11", javapath=None)
    result = launcher.run("+DEBUG", env={"JAVA_HOME": ""})
    assert result.status == 0
    assert f"reports Java VM at {new}\\bin\\server\\jvm.dll\n" in result.stdout, result.stdout


@pytest.mark.parametrize("how", ["javapath", "registry"])
def test_a_runtime_of_the_other_bitness_is_refused_with_a_clear_message(
        wine, tmp_path, runtime_registry, how):
    if not STANDIN32.exists():
        pytest.skip("the 32-bit stand-in is not built")
    library = make_home(tmp_path, "x86", "17.0.2", runtime=STANDIN32) + "\\bin\\server\\jvm.dll"
    launcher = LauncherCopy(wine, tmp_path / "app")
    if how == "javapath":
        launcher.configure(javapath=library)
    else:
        runtime_registry("17", {"17": library})
        launcher.configure(javapath=None)
    result = launcher.run("", console=True)
    assert result.status == FAILURE_STATUS
    assert result.stdout == (f"The Java runtime '{library}' is 32-bit, but this launcher is "
                             "64-bit\n")
    french = launcher.run("", console=True, lang="fr_FR.UTF-8")
    assert french.stdout == (f"Le runtime Java '{library}' est en 32 bits, mais ce lanceur est "
                             "en 64 bits\n")


@pytest.mark.parametrize("where, loads", [("bin", True), ("current-directory", False)])
def test_runtime_dependencies_come_from_its_bin_never_the_current_directory(
        wine, tmp_path, where, loads):
    home = make_home(tmp_path, "jdk", "21.0.1", runtime=DEPENDENT_STANDIN)
    launcher = LauncherCopy(wine, tmp_path / "app")
    work = tmp_path / "documents"
    work.mkdir()
    target = (tmp_path / "jdk" / "bin") if where == "bin" else work
    shutil.copyfile(DEPENDENCY, target / "tovalindep.dll")
    library = f"{home}\\bin\\server\\jvm.dll"
    launcher.configure(javapath=library)
    launcher.script.write_text(program())
    env = {"TOVALIN_STANDIN_SCRIPT": winpath(launcher.script),
           "TOVALIN_STANDIN_LOG": winpath(launcher.log_path)}
    result = wine.run(launcher.exe, "", cwd=work, console=True, env=env)
    if loads:
        assert result.status == 0, result.stdout
        assert launcher.read_log().values("dependency") == ["42"]
    else:
        assert result.status == FAILURE_STATUS
        assert result.stdout == f"Unable to load the DLL '{library}'\n"


def test_bundled_runtime_beside_a_packed_executable(wine, tmp_path):
    import zipfile
    pack = DIST / "linux-x64" / "tovalin-pack"
    if not pack.exists():
        pytest.skip("tovalin-pack is not built")
    app_dir = tmp_path / "MyApp"
    make_home(app_dir, "runtime", "21.0.1")
    jar = tmp_path / "app.jar"
    with zipfile.ZipFile(jar, "w") as archive:
        archive.writestr("app/Main.class", b"\xca\xfe\xba\xbe")
    directives = tmp_path / "directives.txt"
    directives.write_text("javapath runtime\\bin\\server\\jvm.dll\n")
    exe = app_dir / "MyApp.exe"
    subprocess.run([str(pack), "--launcher", str(WIN64_LAUNCHER), "--jar", str(jar),
                    "--main", "app.Main", "--directives", str(directives), "-o", str(exe)],
                   check=True, capture_output=True)
    script = tmp_path / "program.txt"
    script.write_text(program())
    log = tmp_path / "standin.log"
    env = {"TOVALIN_STANDIN_SCRIPT": winpath(script), "TOVALIN_STANDIN_LOG": winpath(log),
           "JAVA_HOME": ""}
    # Started from another folder: the path resolves against the executable's.
    result = wine.run(exe, "+DEBUG", cwd=tmp_path, env=env)
    assert result.status == 0, result
    assert result.stdout.startswith(f"{winpath(app_dir)}\\runtime\\bin\\server\\jvm.dll "), result
    assert Log(log.read_bytes().decode("cp1252")).values("main") == ["app/Main main args=0"]


# ---------------------------------------------------------------- any character

UNICODE_ARGUMENTS = ["\u00e9", "\u03a9", "\u65e5\u672c"]


def test_any_character_in_names_arguments_and_directives(wine, tmp_path):
    # The manifest's UTF-8 code page: every "A" function of the launcher takes
    # and gives UTF-8, so a folder, an executable, a directive file, the
    # arguments and a document may be named in any script.
    directory = tmp_path / "caf\u00e9 \u03a9"
    launcher = LauncherCopy(wine, directory, name="\u65e5\u672c.exe")
    launcher.configure("vmparam -Dwhere=\u00e9\u03a9\u65e5\u672c", "exportenv")
    document = directory / "r\u00e9sum\u00e9 \u03a9 \u65e5\u672c.txt"
    document.write_text("x")
    copy = tmp_path / "exported.properties"
    script = program(steps=[f"copy-property-file tovalin.exportenv {winpath(copy)}"])
    line = " ".join(UNICODE_ARGUMENTS) + f' "{winpath(document)}"'
    value = "\u20ac \u00e9 \u03a9 \u65e5\u672c"
    result = launcher.run(line, script, env={"TOVALIN_UNICODE": value})
    assert result.status == 0, result
    log = result.log
    assert log.values("acp") == ["65001"]
    arguments = UNICODE_ARGUMENTS + [winpath(document)]
    assert log.arguments() == [f"{i} hex={a.encode('utf-8').hex()}"
                               for i, a in enumerate(arguments)]
    # The log holds the option bytes, UTF-8 here, read back as cp1252.
    as_logged = lambda text: text.encode("utf-8").decode("cp1252")
    options = log.options()
    assert f"1 extra=null {as_logged('-Dwhere=' + chr(0xe9) + chr(0x3a9) + chr(0x65e5) + chr(0x672c))}" \
        in options, options
    assert any(o.endswith(as_logged(f"-Dtovalin.executable.path={launcher.exe_path}"))
               for o in options), options
    # The environment's value whole, in the export file's escapes.
    lines = copy.read_bytes().split(b"\r\n")
    assert b"TOVALIN_UNICODE=\\u20ac \\u00e9 \\u03a9 \\u65e5\\u672c" in lines, lines


@pytest.mark.parametrize("manifest", [True, False], ids=["utf8-code-page", "ansi-code-page"])
def test_a_failure_message_names_the_file_as_typed(wine, tmp_path, manifest):
    # The missing directive file's name, in the console, in either code page.
    launcher = LauncherCopy(wine, tmp_path / "dossier \u00e9t\u00e9", manifest=manifest)
    result = launcher.run("", console=True, lang="fr_FR.UTF-8")
    assert result.status == FAILURE_STATUS
    expected = f"Impossible d'ouvrir '{winpath(launcher.config)}'"
    assert result.stdout.strip() == expected, result.stdout


# ---------------------------------------------------------------- startup cache

# id, the runtime's version, the options of a recording start and of a start
# that uses the archive ({part}, {archive} and {log} as the launcher names them)
STARTUP_CACHE = [
    ("java-17", "17.0.2",
     ["-Xshare:auto", "-XX:ArchiveClassesAtExit={part}", "-Xlog:cds*=off"],
     ["-Xshare:auto", "-XX:SharedArchiveFile={archive}", "-Xlog:cds*=off",
      '-Xlog:cds*=warning,cds=info:file="{log}"::filecount=0'],
     "jsa", "part", b"\xa8\xab\x0b\xf0"),
    ("java-25", "25",
     ["-XX:AOTMode=record", "-XX:AOTConfiguration={part}", "-XX:+UnlockDiagnosticVMOptions",
      "-XX:-DisplayVMOutput", "-Xlog:cds*=off,aot*=off"],
     ["-XX:AOTCache={archive}", "-Xlog:cds*=off,aot*=off",
      '-Xlog:cds*=warning,aot*=warning,cds=info:file="{log}"::filecount=0'],
     "aot", "aotconf", b"\xa2\xab\x0b\xf0"),
]


def archive_checksum(data):
    """The checksum a stamp notes of an archive: four multiply-and-rotate
    lanes over little-endian 64-bit words, the end padded with zeros."""
    mask = (1 << 64) - 1
    lanes = [0x9e3779b97f4a7c15, 0xc2b2ae3d27d4eb4f, 0x165667b19e3779f9, 0x27d4eb2f165667c5]
    padded = data + bytes(-len(data) % 32)
    for at in range(0, len(padded), 32):
        for lane in range(4):
            word = int.from_bytes(padded[at + 8 * lane:at + 8 * lane + 8], "little")
            mixed = ((lanes[lane] ^ word) * 0x9ddfea08eb382d69) & mask
            lanes[lane] = ((mixed << 31) | (mixed >> 33)) & mask
    total = len(data)
    for lane in lanes:
        total = ((total ^ lane) * 0x100000001b3) & mask
    return total


@pytest.mark.parametrize("version, recording, using, extension, partial, magic",
                         [case[1:] for case in STARTUP_CACHE],
                         ids=[case[0] for case in STARTUP_CACHE])
def test_startup_cache_options_and_folder(wine, tmp_path, version, recording, using, extension,
                                          partial, magic):
    home = make_home(tmp_path, "runtime", version)
    launcher = LauncherCopy(wine, tmp_path / "app")
    launcher.configure("addpath app.jar", "startupcache on", javapath=home + "\\bin\\server\\jvm.dll")
    (launcher.directory / "app.jar").write_bytes(b"PK\5\6" + b"\0" * 18)
    env = {}
    classpath = f"-Djava.class.path={winpath(launcher.directory)}\\app.jar"
    head = [classpath, f"-Dtovalin.executable.path={launcher.exe_path}"]

    first = launcher.run("+DEBUG", env=env)
    assert first.status == 0, first
    (recorded,) = [line for line in first.stdout.splitlines()
                   if line.startswith("Startup cache: recording ")]
    archive = recorded[len("Startup cache: recording "):]
    # Under the user's local application data, which Wine keeps on C:.
    assert re.fullmatch(r"C:\\users\\[^\\]+\\AppData\\Local\\tovalin\\cache\\tovalin-"
                        r"[0-9a-f]{8}-[0-9a-f]{16}\." + extension, archive), archive
    host_archive = host_path(wine, archive)
    mine = host_archive.name.rsplit("-", 1)[0]
    options = first.log.options()
    prefix = recording[1].split("{")[0]
    (part,) = [o.split(" ", 2)[2][len(prefix):] for o in options
               if o.split(" ", 2)[2].startswith(prefix)]
    assert re.fullmatch(re.escape(archive[:-len(extension) - 1]) + r"-\d+\." + partial, part), part
    expected = head + [o.format(part=part) for o in recording]
    assert options == ["0 extra=set exit"] + [
        f"{i} extra=null {o}" for i, o in enumerate(expected, start=1)]
    # The stand-in wrote nothing: nothing is put in place, and no part stays.
    assert "Startup cache: the VM recorded nothing for " in first.stdout
    assert list(host_archive.parent.glob(mine + "*")) == []

    # An archive as the launcher would have put it in place.
    host_archive.write_bytes(magic + b"\0" * 60)
    header = (magic + b"\0" * 12).hex()
    checksum = archive_checksum(host_archive.read_bytes())
    host_archive.with_suffix(".stamp").write_text(f"{64:016x} {header} {checksum:016x} absent")
    second = launcher.run("+DEBUG", env=env)
    assert second.status == 0, second
    assert f"Startup cache: using {archive}" in second.stdout.splitlines()
    options = second.log.options()
    (log,) = [o.split('file="', 1)[1].split('"')[0] for o in options if 'file="' in o]
    expected = head + [o.format(archive=archive, log=log) for o in using]
    assert options == ["0 extra=set exit"] + [
        f"{i} extra=null {o}" for i, o in enumerate(expected, start=1)]
    # The recording start found no association class: this start does not look.
    assert f"FindClass {ASSOCIATION_CLASS}" not in second.log.values("jni")
    assert host_archive.exists()
    for leftover in host_archive.parent.glob(mine + "*"):
        leftover.unlink()


def test_startup_cache_off_leaves_the_options_as_they_were(wine, tmp_path):
    home = make_home(tmp_path, "runtime", "17.0.2")
    launcher = LauncherCopy(wine, tmp_path / "app")
    results = []
    for directives in ([], ["startupcache off"]):
        launcher.configure("addpath app.jar", *directives, javapath=home + "\\bin\\server\\jvm.dll")
        results.append(launcher.run("+DEBUG"))
    assert results[0].log.options() == results[1].log.options() == [
        "0 extra=set exit",
        f"1 extra=null -Djava.class.path={winpath(launcher.directory)}\\app.jar",
        f"2 extra=null -Dtovalin.executable.path={launcher.exe_path}"]
    assert "Startup cache" not in results[0].stdout + results[1].stdout


def test_a_vm_that_refuses_the_cache_options_starts_again_without_them(wine, tmp_path):
    home = make_home(tmp_path, "runtime", "17.0.2")
    launcher = LauncherCopy(wine, tmp_path / "app")
    launcher.configure("startupcache on", javapath=home + "\\bin\\server\\jvm.dll")
    # A VM built without class sharing knows none of its options. No second
    # VM in that process: the launcher starts again, and that start goes
    # without the cache.
    result = launcher.run("", program(reject=["-Xshare:auto"]), runs=2)
    assert result.status == 0, result
    assert len(result.log.values("process-end")) == 2, result.log.lines
    assert result.log.values("main") == ["app/Main main args=0"]
    first, second = result.log.values("vm-args")
    assert first.startswith("version=0x00010002 nOptions=5 ")
    assert second.startswith("version=0x00010002 nOptions=2 ")
    assert result.log.values("create-result") == [str(-6), "0"]  # JNI_EINVAL, then JNI_OK
    assert result.log.options()[-2:] == ["0 extra=set exit",
                                         f"1 extra=null -Dtovalin.executable.path={launcher.exe_path}"]

