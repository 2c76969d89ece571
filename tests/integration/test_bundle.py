"""Bundles (tovalin-pack --bundle): a folder with the packed executable, the
application's other jars and a runtime linked by the real JDKs' jlink
(OpenJDK 17 from its jmods, Temurin 25 from its run-time image), trained so
that its first start maps the application's classes from a shipped archive,
and written as one file too. The bundles run with no other Java anywhere:
/usr/lib/jvm is hidden in a mount namespace of the test's own. A win64
bundle is made from the stand-in runtime and started under wine64."""

import os
import re
import shutil
import struct
import subprocess
import tarfile
import zipfile
from pathlib import Path
from types import SimpleNamespace

import pytest

from conftest import BUILD, DIST, winpath

TOOL = DIST / "linux-x64" / "tovalin-pack"
JAVA_SOURCES = Path(__file__).parent / "java" / "bundle"
JDKS = {
    "jdk17": Path("/usr/lib/jvm/java-17-openjdk-amd64"),
    "jdk25": Path("/usr/lib/jvm/temurin-25-jdk-amd64"),
}
STANDIN = BUILD / "win64" / "standin.dll"


def require_tool():
    """The tool with the launchers it carries (the sanitizer build's has none)."""
    if not TOOL.exists():
        pytest.skip("tovalin-pack is not built (run make)")
    if not all((DIST / edition).exists() for edition in
               ("linux-x64/tovalin", "win64/tovalin.exe", "win64/tovalinw.exe", "win32/tovalin.exe")):
        pytest.skip("the launchers the tool carries are not in this dist")


def run_tool(*args, cwd=None, timeout=300):
    done = subprocess.run([str(TOOL)] + [str(a) for a in args], capture_output=True,
                          cwd=cwd, timeout=timeout)
    return SimpleNamespace(status=done.returncode, stdout=done.stdout.decode(),
                           stderr=done.stderr.decode())


def run_without_java(executable, *args, cwd, cache):
    """Runs `executable` where no other Java can be found: no JAVA_HOME, no
    java on PATH, and an empty /usr/lib/jvm in a mount namespace of its own."""
    hide = 'mount -t tmpfs none /usr/lib/jvm && exec "$0" "$@"'
    env = {"PATH": str(cwd), "LANG": "C.UTF-8", "XDG_CACHE_HOME": str(cache),
           "HOME": str(cache)}
    done = subprocess.run(["/usr/bin/unshare", "-m", "/bin/sh", "-c", hide.replace(
        "mount", "/bin/mount"), str(executable)] + list(args), cwd=cwd, env=env,
        capture_output=True, timeout=120)
    return SimpleNamespace(status=done.returncode, stdout=done.stdout.decode(),
                           stderr=done.stderr.decode())


@pytest.fixture(scope="session")
def app_jars(tmp_path_factory):
    """app.jar (needs java.sql, java.logging and greeting.jar) and greeting.jar."""
    javac = JDKS["jdk17"] / "bin" / "javac"
    jar = JDKS["jdk17"] / "bin" / "jar"
    if not javac.exists():
        pytest.skip("OpenJDK 17 is not installed")
    work = tmp_path_factory.mktemp("bundle-java")
    subprocess.run([javac, "-d", work / "classes", JAVA_SOURCES / "app/Main.java",
                    JAVA_SOURCES / "greeting/Greeting.java"], check=True)
    jars = SimpleNamespace(app=work / "app.jar", greeting=work / "greeting.jar")
    subprocess.run([jar, "--create", "--file", jars.app, "-C", work / "classes", "app"],
                   check=True)
    subprocess.run([jar, "--create", "--file", jars.greeting, "-C", work / "classes",
                    "greeting"], check=True)
    return jars


MADE_BUNDLES = {}


def made_bundle(name, app_jars, tmp_path_factory):
    """A trained bundle made with --modules auto and --archive from the JDK
    `name`, made once per session."""
    if name not in MADE_BUNDLES:
        require_tool()
        jdk = JDKS[name]
        if not (jdk / "bin" / "jlink").exists():
            pytest.skip(f"{jdk} is not installed")
        work = tmp_path_factory.mktemp(f"bundle-{name}")
        folder = work / "App"
        made = run_tool("--bundle", folder, "--jar", app_jars.app, "--main", "app.Main",
                        "--add-jar", app_jars.greeting, "--runtime", jdk, "--startup-cache",
                        "--archive", "--train")
        assert made.status == 0, made.stderr
        assert made.stderr == ""
        MADE_BUNDLES[name] = SimpleNamespace(folder=folder, archive=work / "App.tar.gz",
                                             feature=17 if name == "jdk17" else 25,
                                             made=made, work=work)
    return MADE_BUNDLES[name]


@pytest.fixture(scope="session", params=sorted(JDKS))
def bundle(request, app_jars, tmp_path_factory):
    return made_bundle(request.param, app_jars, tmp_path_factory)


@pytest.fixture(scope="session")
def jdk17_image(app_jars, tmp_path_factory):
    """A runtime image for the tests that need one but no jlink of their own."""
    return made_bundle("jdk17", app_jars, tmp_path_factory).folder / "runtime"


def expected_output(feature):
    return f"hello from lib WARNING 0 {feature}\n"


def test_the_folder_holds_the_executable_the_jars_and_a_runtime_it_names(bundle):
    assert sorted(p.name for p in bundle.folder.iterdir()) == ["App", "lib", "runtime"]
    shown = run_tool("--show", bundle.folder / "App")
    assert shown.stdout.splitlines() == [
        "javapath runtime/lib/server/libjvm.so", "addpath lib/greeting.jar",
        "startupcache on", "mainclass app.Main"]
    assert (bundle.folder / "lib" / "greeting.jar").exists()
    # As jlink was asked: no header files, no man pages, no debug symbols.
    runtime = bundle.folder / "runtime"
    assert not (runtime / "include").exists() and not (runtime / "man").exists()
    assert not list(runtime.rglob("*.debuginfo"))


def test_auto_links_the_modules_the_jars_need(bundle):
    release = (bundle.folder / "runtime" / "release").read_text()
    modules = next(line for line in release.splitlines() if line.startswith("MODULES="))
    linked = modules.split("=", 1)[1].strip('"').split()
    assert {"java.base", "java.sql", "java.logging"} <= set(linked)
    assert "java.desktop" not in linked
    assert "(java.base,java.sql)" in bundle.made.stdout


def test_a_module_list_and_added_modules_are_what_is_linked(jdk17_image, app_jars, tmp_path):
    made = run_tool("--bundle", tmp_path / "Listed", "--jar", app_jars.app, "--main", "app.Main",
                    "--runtime", JDKS["jdk17"], "--modules", "java.base,java.logging",
                    "--add-modules", "jdk.zipfs", "--add-modules", "java.logging")
    assert made.status == 0, made.stderr
    assert "(java.base,java.logging,jdk.zipfs)" in made.stdout
    release = (tmp_path / "Listed" / "runtime" / "release").read_text()
    assert 'MODULES="java.base java.logging jdk.zipfs"' in release


def test_the_first_start_maps_the_classes_from_the_shipped_archive(bundle, tmp_path):
    result = run_without_java(bundle.folder / "App", "+DEBUG", "-J-Xlog:class+load",
                              cwd=tmp_path, cache=tmp_path / "cache")
    assert result.status == 0, result.stderr
    assert "Startup cache: using the shipped " + str(bundle.folder / "lib") in result.stdout
    assert "app.Main source: shared objects file" in result.stdout
    assert "greeting.Greeting source: shared objects file" in result.stdout
    assert expected_output(bundle.feature) in result.stdout
    # Nothing was recorded for this user: the shipped archive served.
    assert not list((tmp_path / "cache").rglob("*.jsa")) + list((tmp_path / "cache").rglob("*.aot"))


def test_the_unpacked_archive_runs_moved_and_renamed_from_another_folder(bundle, tmp_path):
    with tarfile.open(bundle.archive) as archive:
        names = archive.getnames()
        assert names[0] == "App" and "App/runtime/lib/server/libjvm.so" in names
        archive.extractall(tmp_path / "unpacked")
    moved = tmp_path / "somewhere else" / "Renamed App"
    moved.parent.mkdir()
    (tmp_path / "unpacked" / "App").rename(moved)
    assert os.access(moved / "App", os.X_OK)
    assert os.access(moved / "runtime" / "bin" / "java", os.X_OK)
    elsewhere = tmp_path / "cwd"
    elsewhere.mkdir()
    result = run_without_java(moved / "App", "+DEBUG", cwd=elsewhere, cache=tmp_path / "cache")
    assert result.status == 0, result.stderr
    assert expected_output(bundle.feature) in result.stdout
    assert result.stderr == ""
    if bundle.feature >= 20:
        # The VM takes the archive wherever its class path moved together.
        assert "Startup cache: using the shipped " + str(moved / "lib") in result.stdout
    else:
        # Java 17 compares the class path's full names: the user's own cache.
        assert "Startup cache: no shipped archive " in result.stdout
        assert "Startup cache: recording " in result.stdout


def test_a_training_run_that_does_not_end_still_writes_a_working_bundle(jdk17_image, app_jars,
                                                                        tmp_path):
    folder = tmp_path / "Server"
    made = run_tool("--bundle", folder, "--jar", app_jars.app, "--main", "app.Main",
                    "--add-jar", app_jars.greeting, "--runtime-image", jdk17_image,
                    "--startup-cache", "--train-time-limit", "3", "--train", "forever")
    assert made.status == 0, made.stderr
    assert made.stderr == ("tovalin-pack: warning: the bundle has no startup archive: the "
                           "training run did not end by itself within 3 seconds\n")
    assert sorted(p.name for p in (folder / "lib").iterdir()) == ["greeting.jar"]
    result = run_without_java(folder / "Server", "+DEBUG", cwd=tmp_path, cache=tmp_path / "c")
    assert result.status == 0, result.stderr
    assert expected_output(17) in result.stdout
    assert "Startup cache: recording " in result.stdout
    # The training run was ended, with what it started.
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                assert str(folder).encode() not in (entry / "cmdline").read_bytes()
            except OSError:
                pass


def pe_library(machine):
    header = bytearray(0x48)
    header[0:2] = b"MZ"
    struct.pack_into("<I", header, 0x3C, 0x40)
    header[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<H", header, 0x44, machine)
    return bytes(header)


# id, the image's library files, target, what the message names
REFUSED_RUNTIMES = [
    ("linux-runtime-for-win64", "linux", "win64",
     ["lib/server/libjvm.so: a 64-bit ELF (Linux x86-64) library; the win64 target needs "
      "a 64-bit Windows (x86-64) jvm.dll"]),
    ("32-bit-runtime-for-win64", {"bin/server/jvm.dll": pe_library(0x014C)}, "win64-gui",
     ["bin/server/jvm.dll: a 32-bit Windows (x86) library; the win64-gui target needs a "
      "64-bit Windows (x86-64) jvm.dll"]),
    ("64-bit-runtime-for-win32", {"bin/client/jvm.dll": pe_library(0x8664)}, "win32",
     ["bin/client/jvm.dll: a 64-bit Windows (x86-64) library; the win32 target needs a "
      "32-bit Windows (x86) jvm.dll"]),
    ("windows-runtime-for-linux", {"bin/server/jvm.dll": pe_library(0x8664)}, "linux-x64",
     ["a 64-bit Windows (x86-64) library; the linux-x64 target needs a 64-bit ELF "
      "(Linux x86-64) libjvm.so"]),
    ("no-runtime-at-all", {"README": b"not a runtime"}, "linux-x64",
     ["no lib/server/libjvm.so, bin/server/jvm.dll or bin/client/jvm.dll: not a Java "
      "runtime image"]),
]


@pytest.mark.parametrize("case", REFUSED_RUNTIMES, ids=[c[0] for c in REFUSED_RUNTIMES])
def test_a_runtime_that_does_not_fit_the_target_is_refused(case, jdk17_image, app_jars,
                                                           tmp_path):
    _, files, target, messages = case
    if files == "linux":
        image = jdk17_image
    else:
        image = tmp_path / "image"
        for name, data in files.items():
            (image / name).parent.mkdir(parents=True, exist_ok=True)
            (image / name).write_bytes(data)
    made = run_tool("--bundle", tmp_path / "Out", "--target", target, "--jar", app_jars.app,
                    "--main", "app.Main", "--runtime-image", image)
    assert made.status == 1
    for message in messages:
        assert message in made.stderr
    assert not (tmp_path / "Out").exists()
    assert [p.name for p in tmp_path.iterdir()] == (["image"] if files != "linux" else [])


# id, arguments after --jar app.jar, the message
USAGE_REFUSALS = [
    ("startup-cache-for-another-system", ["--bundle", "B", "--target", "win64",
                                          "--runtime-image", "img", "--startup-cache"],
     "--startup-cache runs the application with the bundle's runtime, which a win64 bundle "
     "cannot do on this linux-x64 host"),
    ("two-runtimes", ["--bundle", "B", "--runtime", "jdk", "--runtime-image", "img"],
     "--bundle needs either --runtime JDK_HOME or --runtime-image DIR"),
    ("no-runtime", ["--bundle", "B"], "--bundle needs either --runtime JDK_HOME or "
     "--runtime-image DIR"),
    ("modules-with-an-image", ["--bundle", "B", "--runtime-image", "img", "--modules", "ALL"],
     "--modules and --add-modules choose what jlink links: they go with --runtime"),
    ("add-jar-without-bundle", ["-o", "x", "--add-jar", "a.jar"],
     "--add-jar makes sense with --bundle only"),
    ("train-without-startup-cache", ["--bundle", "B", "--runtime", "jdk", "--train", "x"],
     "--train and --train-time-limit go with --startup-cache"),
    ("executable-name-with-a-path", ["--bundle", "B", "--runtime", "jdk", "-o", "x/y"],
     "with --bundle, -o names the executable in the folder: a file name, not a path"),
]


@pytest.mark.parametrize("case", USAGE_REFUSALS, ids=[c[0] for c in USAGE_REFUSALS])
def test_bundle_options_that_do_not_go_together_are_refused(case, tmp_path):
    if not TOOL.exists():
        pytest.skip("tovalin-pack is not built (run make)")
    _, arguments, message = case
    made = run_tool("--jar", "app.jar", "--main", "app.Main", *arguments, cwd=tmp_path)
    assert made.status == 2
    assert made.stderr.startswith(f"tovalin-pack: {message}\n\nusage:")
    assert list(tmp_path.iterdir()) == []


def test_a_folder_that_holds_something_is_left_alone(jdk17_image, app_jars, tmp_path):
    folder = tmp_path / "Taken"
    folder.mkdir()
    (folder / "keep.txt").write_text("mine")
    made = run_tool("--bundle", folder, "--jar", app_jars.app, "--main", "app.Main",
                    "--runtime-image", jdk17_image)
    assert made.status == 1
    assert "already exists and is not an empty folder" in made.stderr
    assert [p.name for p in folder.iterdir()] == ["keep.txt"]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["Taken"]


def test_a_win64_bundle_made_on_linux_starts_under_wine_from_another_folder(wine, app_jars,
                                                                            tmp_path):
    require_tool()
    if not STANDIN.exists():
        pytest.skip("the stand-in runtime is not built")
    image = tmp_path / "image"
    (image / "bin" / "server").mkdir(parents=True)
    shutil.copyfile(STANDIN, image / "bin" / "server" / "jvm.dll")
    (image / "release").write_text('JAVA_VERSION="17.0.9"\n')
    directives = tmp_path / "app.txt"
    directives.write_text("startupcache on\n")
    made = run_tool("--bundle", tmp_path / "WinApp", "--target", "win64", "--jar", app_jars.app,
                    "--main", "app.Main", "--add-jar", app_jars.greeting, "--runtime-image",
                    image, "--archive", "--directives", directives)
    assert made.status == 0, made.stderr
    with zipfile.ZipFile(tmp_path / "WinApp.zip") as archive:
        assert archive.testzip() is None
        assert "WinApp/runtime/bin/server/jvm.dll" in archive.namelist()
        archive.extractall(tmp_path / "unzipped")
    moved = tmp_path / "unzipped" / "Moved App"
    (tmp_path / "unzipped" / "WinApp").rename(moved)
    script = tmp_path / "program.txt"
    script.write_text("class app/Main\nmethod app/Main main ([Ljava/lang/String;)V\n")
    log = tmp_path / "standin.log"
    elsewhere = tmp_path / "cwd"
    elsewhere.mkdir()
    result = wine.run(moved / "WinApp.exe", "+DEBUG", cwd=elsewhere,
                      env={"TOVALIN_STANDIN_SCRIPT": winpath(script),
                           "TOVALIN_STANDIN_LOG": winpath(log),
                           "LOCALAPPDATA": winpath(tmp_path / "local")})
    assert result.status == 0, (result.stdout, result.stderr)
    # Where a shipped archive would be, in the Windows path style.
    assert re.search(r"Startup cache: no shipped archive " + re.escape(winpath(moved / "lib")) +
                     r"\\WinApp-[0-9a-f]{16}\.jsa\r?\n", result.stdout), result.stdout
    lines = log.read_bytes().decode("cp1252").splitlines()
    class_path = (f"option 1 extra=null -Djava.class.path={winpath(moved / 'WinApp.exe')};"
                  f"{winpath(moved / 'lib' / 'greeting.jar')}")
    assert class_path in lines
    assert "main app/Main main args=0" in lines


def elf_library():
    header = bytearray(64)
    header[0:6] = b"\x7fELF\x02\x01"
    struct.pack_into("<H", header, 18, 0x3E)
    return bytes(header)


@pytest.mark.parametrize("target", ["linux-x64", "win64"])
def test_the_archive_holds_the_folder_as_it_is(target, app_jars, tmp_path):
    """Against Python's and GNU tar's readers: names (a long one split into
    the ustar prefix), contents, permission bits and modification times."""
    require_tool()
    image = tmp_path / "image"
    library = "lib/server/libjvm.so" if target == "linux-x64" else "bin/server/jvm.dll"
    (image / library).parent.mkdir(parents=True)
    (image / library).write_bytes(elf_library() if target == "linux-x64" else pe_library(0x8664))
    (image / "bin").mkdir(exist_ok=True)
    (image / "bin" / "java").write_bytes(b"\x7fELF program")
    (image / "bin" / "java").chmod(0o755)
    (image / "big.bin").write_bytes(bytes(range(256)) * 700)  # over one stored block
    name = "A" * 120
    made = run_tool("--bundle", tmp_path / name, "--target", target, "--jar", app_jars.app,
                    "--main", "app.Main", "--runtime-image", image, "--archive")
    assert made.status == 0, made.stderr
    folder = tmp_path / name
    files = sorted(p for p in folder.rglob("*"))
    if target == "linux-x64":
        archive = tmp_path / f"{name}.tar.gz"
        listed = subprocess.run(["tar", "-tzf", archive], capture_output=True, check=True)
        assert len(listed.stdout.decode().splitlines()) == len(files) + 1
        with tarfile.open(archive) as tar:
            members = {m.name: m for m in tar.getmembers()}
            for path in files:
                member = members[f"{name}/{path.relative_to(folder)}"]
                info = path.stat()
                assert member.mode == info.st_mode & 0o777, path
                assert member.mtime == int(info.st_mtime), path
                if path.is_file():
                    assert tar.extractfile(member).read() == path.read_bytes(), path
    else:
        with zipfile.ZipFile(tmp_path / f"{name}.zip") as archive:
            assert archive.testzip() is None
            for path in files:
                entry = f"{name}/{path.relative_to(folder).as_posix()}" + (
                    "/" if path.is_dir() else "")
                info = archive.getinfo(entry)
                if path.is_file():
                    assert archive.read(info) == path.read_bytes(), path
                    assert info.external_attr >> 16 & 0o777 == path.stat().st_mode & 0o777


def test_the_windows_tool_bundles_too(wine, app_jars, tmp_path):
    tool = DIST / "win64" / "tovalin-pack.exe"
    if not tool.exists() or not STANDIN.exists():
        pytest.skip("tovalin-pack.exe or the stand-in runtime is not built")
    image = tmp_path / "image"
    (image / "bin" / "server").mkdir(parents=True)
    shutil.copyfile(STANDIN, image / "bin" / "server" / "jvm.dll")
    shutil.copyfile(app_jars.app, tmp_path / "app.jar")
    made = wine.run(tool, "--bundle Out --target win64 --jar app.jar --main app.Main "
                    "--runtime-image image --archive", cwd=tmp_path)
    assert made.status == 0, (made.stdout, made.stderr)
    with zipfile.ZipFile(tmp_path / "Out.zip") as archive:
        assert archive.testzip() is None
        assert {"Out/Out.exe", "Out/runtime/bin/server/jvm.dll"} <= set(archive.namelist())
    refused = wine.run(tool, "--bundle Linux --target linux-x64 --jar app.jar --main app.Main "
                       "--runtime-image image", cwd=tmp_path)
    assert refused.status == 1
    assert ("image\\bin\\server\\jvm.dll: a 64-bit Windows (x86-64) library; the linux-x64 "
            "target needs a 64-bit ELF (Linux x86-64) libjvm.so") in refused.stderr
    assert not (tmp_path / "Linux").exists()
