"""A packed jar starts as java -jar starts it, on the real OpenJDK 17 and
Temurin 25: the manifest's Main-Class without --main, Add-Opens,
Launcher-Agent-Class, Enable-Native-Access, Class-Path entries beside the
executable, and a ZIP64 jar of 70,000 entries. Each packed run is compared
with java -jar on the same jar."""

import os
import subprocess
import zipfile
from pathlib import Path

import pytest

from conftest import DIST

PACK = DIST / "linux-x64" / "tovalin-pack"
LAUNCHER = DIST / "linux-x64" / "tovalin"
JDKS = {
    "17": Path("/usr/lib/jvm/java-17-openjdk-amd64"),
    "25": Path("/usr/lib/jvm/temurin-25-jdk-amd64"),
}

MAIN = """\
package app;

public class Main {
    public static void main(String[] args) throws Exception {
        System.out.println("agent before main: " + System.getProperty("app.agent"));
        String what = args.length > 0 ? args[0] : "";
        if (what.equals("opens")) {
            java.lang.reflect.Field value = String.class.getDeclaredField("value");
            value.setAccessible(true);
            System.out.println("String.value holds " + ((byte[]) value.get("abc")).length + " bytes");
        } else if (what.equals("classpath")) {
            System.out.println(lib.Helper.greeting());
        }
    }
}
"""

AGENT = """\
package app;

public class Agent {
    public static void agentmain(String arguments, java.lang.instrument.Instrumentation i) {
        System.setProperty("app.agent", "yes");
        System.out.println("agentmain");
    }
}
"""

HELPER = """\
package lib;

public class Helper {
    public static String greeting() {
        return "hello from lib/helper.jar";
    }
}
"""

# Java 22 and later: a restricted method, which warns without native access.
NATIVE = """\
package app;

import java.lang.foreign.*;

public class Native {
    public static void main(String[] args) throws Throwable {
        Linker linker = Linker.nativeLinker();
        var strlen = linker.downcallHandle(linker.defaultLookup().find("strlen").orElseThrow(),
                FunctionDescriptor.of(ValueLayout.JAVA_LONG, ValueLayout.ADDRESS));
        try (Arena arena = Arena.ofConfined()) {
            System.out.println("strlen: " + (long) strlen.invokeExact(arena.allocateFrom("four")));
        }
    }
}
"""

RESTRICTED_WARNING = "WARNING: A restricted method"


def javac(home, destination, *sources, classpath=None):
    command = [str(home / "bin" / "javac"), "-d", str(destination)]
    if classpath:
        command += ["-cp", str(classpath)]
    subprocess.run(command + [str(s) for s in sources], check=True, capture_output=True)


def write_sources(directory, **sources):
    paths = []
    for name, text in sources.items():
        path = directory / f"{name}.java"
        path.write_text(text)
        paths.append(path)
    return paths


def make_jar(path, manifest, classes, extra_entries=0):
    """A jar with `manifest` (attribute lines) and the .class files under
    `classes`; `extra_entries` small resources make it a ZIP64 archive."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("META-INF/MANIFEST.MF",
                         "Manifest-Version: 1.0\r\n" + "".join(f"{line}\r\n" for line in manifest)
                         + "\r\n")
        for file in sorted(classes.rglob("*.class")):
            archive.write(file, file.relative_to(classes).as_posix())
        for i in range(extra_entries):
            archive.writestr(f"res/r{i:05d}.txt", f"{i}\n")
    return path


@pytest.fixture(scope="module")
def classes(tmp_path_factory):
    if not PACK.exists():
        pytest.skip("tovalin-pack is not built (run make)")
    home = JDKS["17"]
    if not (home / "bin" / "javac").exists():
        pytest.skip("OpenJDK 17 is not installed")
    work = tmp_path_factory.mktemp("manifest")
    (work / "src").mkdir()
    lib = work / "lib-classes"
    javac(home, lib, *write_sources(work / "src", Helper=HELPER))
    app = work / "app-classes"
    javac(home, app, *write_sources(work / "src", Main=MAIN, Agent=AGENT), classpath=lib)
    helper = work / "helper.jar"
    make_jar(helper, [], lib)
    return {"app": app, "helper": helper, "work": work}


@pytest.fixture(params=sorted(JDKS))
def jdk(request):
    home = JDKS[request.param]
    if not (home / "lib" / "server" / "libjvm.so").exists():
        pytest.skip(f"Java {request.param} is not installed at {home}")
    return home


def pack(jar, output, *extra):
    done = subprocess.run([str(PACK), "--launcher", str(LAUNCHER), "--jar", str(jar), *extra,
                           "-o", str(output)], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return output


def run(command, home, cwd=None):
    env = {**os.environ, "JAVA_HOME": str(home), "LANG": "C.UTF-8"}
    done = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                          timeout=120, env=env, cwd=cwd)
    return done.returncode, done.stdout, done.stderr


def java_jar(home, jar, *args):
    return run([home / "bin" / "java", "-jar", jar, *args], home)


def test_main_class_from_the_manifest_without_main(classes, jdk, tmp_path):
    jar = make_jar(tmp_path / "app.jar", ["Main-Class: app.Main"], classes["app"])
    exe = pack(jar, tmp_path / "app")
    shown = subprocess.run([str(PACK), "--show", str(exe)], capture_output=True)
    assert shown.stdout == b"", "the launcher takes the main class from the manifest"
    status, out, err = run([exe], jdk)
    assert (status, out, err) == (0, "agent before main: null\n", "")
    assert (status, out, err) == java_jar(jdk, jar)


@pytest.mark.parametrize("opens", [True, False])
def test_add_opens_lets_main_reflect_into_java_lang_as_java_jar_does(classes, jdk, tmp_path,
                                                                     opens):
    manifest = ["Main-Class: app.Main"] + (["Add-Opens: java.base/java.lang"] if opens else [])
    jar = make_jar(tmp_path / "app.jar", manifest, classes["app"])
    exe = pack(jar, tmp_path / "app")
    packed, java = run([exe, "opens"], jdk), java_jar(jdk, jar, "opens")
    if opens:
        assert packed == (0, "agent before main: null\nString.value holds 3 bytes\n", "")
        assert packed == java
    else:
        # The same refusal; only the unnamed module's hash code differs.
        assert packed[:2] == java[:2] == (1, "agent before main: null\n")
        for _, _, err in (packed, java):
            assert err.startswith('Exception in thread "main" '
                                  "java.lang.reflect.InaccessibleObjectException: Unable to make "
                                  "field private final byte[] java.lang.String.value accessible: "
                                  'module java.base does not "opens java.lang" to unnamed module'), err


def test_launcher_agent_class_runs_its_agentmain_before_main(classes, jdk, tmp_path):
    jar = make_jar(tmp_path / "app.jar", ["Main-Class: app.Main", "Launcher-Agent-Class: app.Agent"],
                   classes["app"])
    exe = pack(jar, tmp_path / "app")
    expected = (0, "agentmain\nagent before main: yes\n", "")
    assert run([exe], jdk) == expected
    assert java_jar(jdk, jar) == expected


@pytest.mark.parametrize("main", [None, "app.Main"])
def test_class_path_entries_resolve_beside_the_executable(classes, jdk, tmp_path, main):
    # The class loader reads Class-Path from the manifest of each jar on the
    # class path, the executable first, whether or not --main names the class.
    (tmp_path / "build").mkdir()
    jar = make_jar(tmp_path / "build" / "app.jar",
                   ["Main-Class: app.Main", "Class-Path: lib/helper.jar"], classes["app"])
    install = tmp_path / "install"
    (install / "lib").mkdir(parents=True)
    (install / "lib" / "helper.jar").write_bytes(classes["helper"].read_bytes())
    exe = pack(jar, install / "app", *(["--main", main] if main else []))
    expected = (0, "agent before main: null\nhello from lib/helper.jar\n", "")
    assert run([exe, "classpath"], jdk, cwd=tmp_path) == expected
    (install / "lib" / "helper.jar").unlink()
    status, _, err = run([exe, "classpath"], jdk, cwd=tmp_path)
    assert status == 1 and "NoClassDefFoundError: lib/Helper" in err, err


def test_a_zip64_jar_of_70000_entries_packs_runs_and_reads(classes, tmp_path):
    jar = make_jar(tmp_path / "big.jar", ["Main-Class: app.Main"], classes["app"],
                   extra_entries=70000)
    with open(jar, "rb") as file:
        assert b"PK\x06\x07" in file.read()[-200:], "a ZIP64 locator before the end record"
    exe = pack(jar, tmp_path / "big")
    names = None
    for version, home in sorted(JDKS.items()):
        if not (home / "lib" / "server" / "libjvm.so").exists():
            continue
        assert run([exe], home) == (0, "agent before main: null\n", ""), version
        assert run([home / "bin" / "java", "-cp", exe, "app.Main"], home)[:2] == \
            (0, "agent before main: null\n")
        status, listing, err = run([home / "bin" / "jar", "tf", exe], home)
        assert status == 0, err
        names = listing.split()
        assert len(names) == 70000 + 3 and "res/r69999.txt" in names, version
    assert names is not None, "no JDK to read it"


@pytest.mark.parametrize("granted", [True, False])
def test_enable_native_access_on_java_22_and_later(tmp_path, granted):
    home = JDKS["25"]
    if not PACK.exists() or not (home / "bin" / "javac").exists():
        pytest.skip("tovalin-pack or Temurin 25 is missing")
    (tmp_path / "src").mkdir()
    javac(home, tmp_path / "classes", *write_sources(tmp_path / "src", Native=NATIVE))
    manifest = ["Main-Class: app.Native"] + (["Enable-Native-Access: ALL-UNNAMED"] if granted else [])
    jar = make_jar(tmp_path / "native.jar", manifest, tmp_path / "classes")
    exe = pack(jar, tmp_path / "native")
    packed, java = run([exe], home), java_jar(home, jar)
    assert packed[:2] == java[:2] == (0, "strlen: 4\n")
    assert (RESTRICTED_WARNING in packed[2]) == (RESTRICTED_WARNING in java[2]) == (not granted)


@pytest.mark.parametrize("manifest, expected", [
    (None, "no main class: the jar has no manifest; "),
    (["Created-By: hand"], "no main class: its manifest has no Main-Class attribute; "),
    (["Main-Class:app.Main"], "line 2 of its manifest is no \"Name: value\" attribute"),
])
def test_without_a_main_class_anywhere_the_tool_refuses(classes, tmp_path, manifest, expected):
    jar = tmp_path / "app.jar"
    if manifest is None:
        with zipfile.ZipFile(jar, "w") as archive:
            archive.writestr("app/Main.class", (classes["app"] / "app" / "Main.class").read_bytes())
    else:
        make_jar(jar, manifest, classes["app"])
    directives = tmp_path / "app.txt"
    directives.write_text("vmparam -Xmx64m\n")
    out = tmp_path / "out"
    out.mkdir()
    done = subprocess.run([str(PACK), "--launcher", str(LAUNCHER), "--jar", str(jar),
                           "--directives", str(directives), "-o", str(out / "app")],
                          capture_output=True, text=True)
    assert done.returncode == 1
    assert done.stderr.startswith(f"tovalin-pack: {jar}: {expected}"), done.stderr
    if manifest != ["Main-Class:app.Main"]:
        assert done.stderr.endswith('give --main CLASS, a "mainclass" line in the --directives '
                                    "file, or a Main-Class attribute in the jar's manifest\n")
    assert list(out.iterdir()) == []


def test_a_main_class_the_helper_cannot_load_fails_as_java_jar_fails(classes, jdk, tmp_path):
    jar = make_jar(tmp_path / "app.jar", ["Main-Class: app.Missing"], classes["app"])
    exe = pack(jar, tmp_path / "app")
    status, out, err = run([exe], jdk)
    assert (status, out) == (1, "")
    assert err.startswith("Error: Could not find or load main class app.Missing\n"), err
    assert (status, out, err) == java_jar(jdk, jar)
