"""The two pack tools, tovalin-pack (linux-x64) and tovalin-pack.exe (win64,
run under wine64): the launchers they carry, --target, --version, and that
both write the same bytes for the same inputs."""

import os
import stat
import subprocess
import zipfile
from pathlib import Path

import pytest

from conftest import DIST, winpath
from test_win_vm import STANDIN, Log, program

LINUX_TOOL = DIST / "linux-x64" / "tovalin-pack"
WINDOWS_TOOL = DIST / "win64" / "tovalin-pack.exe"
CARRIED = {
    "win32": DIST / "win32" / "tovalin.exe",
    "win32-gui": DIST / "win32" / "tovalinw.exe",
    "win64": DIST / "win64" / "tovalin.exe",
    "win64-gui": DIST / "win64" / "tovalinw.exe",
    "linux-x64": DIST / "linux-x64" / "tovalin",
}


@pytest.fixture(scope="module")
def linux_tool():
    if not LINUX_TOOL.exists():
        pytest.skip("tovalin-pack is not built (run make)")
    missing = [str(path) for path in CARRIED.values() if not path.exists()]
    if missing:
        pytest.skip("the launchers the tool carries are not in this dist: " + ", ".join(missing))
    return LINUX_TOOL


@pytest.fixture(scope="module")
def windows_tool(wine):
    if not WINDOWS_TOOL.exists():
        pytest.skip("tovalin-pack.exe is not built (run make)")
    if not STANDIN.exists():
        pytest.skip("the stand-in runtime is not built")
    return WINDOWS_TOOL


@pytest.fixture
def app_jar(tmp_path):
    jar = tmp_path / "in" / "app.jar"
    jar.parent.mkdir()
    with zipfile.ZipFile(jar, "w") as archive:
        archive.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n")
        archive.writestr("app/Main.class", b"\xca\xfe\xba\xbe")
    return jar


def run_tool(tool, *args, umask=None):
    return subprocess.run([str(tool)] + [str(a) for a in args], capture_output=True,
                          timeout=120, preexec_fn=(lambda: os.umask(umask)) if umask else None)


def test_version_prints_the_version_and_succeeds(linux_tool):
    done = run_tool(linux_tool, "--version")
    assert done.returncode == 0
    assert done.stdout.decode().startswith("tovalin-pack 1.")
    assert done.stderr == b""


@pytest.mark.parametrize("target", [None] + list(CARRIED))
def test_each_target_packs_the_launcher_of_dist(linux_tool, app_jar, tmp_path, target):
    # Without --target the host's own console launcher. The carried launcher is
    # the file of dist/, byte for byte; the output is executable by whoever
    # the umask lets.
    launcher = CARRIED[target or "linux-x64"]
    output = tmp_path / "out" / "app"
    output.parent.mkdir()
    args = ["--jar", app_jar, "--main", "app.Main", "-o", output]
    done = run_tool(linux_tool, *(["--target", target] if target else []), *args, umask=0o027)
    assert done.returncode == 0, done.stderr
    expected = launcher.read_bytes()
    assert output.read_bytes()[:len(expected)] == expected
    assert stat.S_IMODE(output.stat().st_mode) == 0o750


def test_the_host_launcher_by_default_starts_the_jar(linux_tool, tmp_path):
    java_home = Path("/usr/lib/jvm/java-17-openjdk-amd64")
    if not (java_home / "bin" / "javac").exists():
        pytest.skip("OpenJDK 17 is not installed")
    source = tmp_path / "src" / "Hello.java"
    source.parent.mkdir()
    source.write_text('public class Hello { public static void main(String[] a) '
                      '{ System.out.println("hello " + a.length); } }')
    subprocess.run([str(java_home / "bin" / "javac"), "-d", str(tmp_path / "classes"),
                    str(source)], check=True)
    jar = tmp_path / "hello.jar"
    subprocess.run([str(java_home / "bin" / "jar"), "cf", str(jar), "-C",
                    str(tmp_path / "classes"), "."], check=True)
    exe = tmp_path / "hello"
    assert run_tool(linux_tool, "--jar", jar, "--main", "Hello", "-o", exe).returncode == 0
    done = subprocess.run([str(exe), "x", "y"], capture_output=True, timeout=60,
                          env={**os.environ, "JAVA_HOME": str(java_home)})
    assert (done.returncode, done.stdout) == (0, b"hello 2\n"), done.stderr


# Inputs each tool packs: the directives file has CRLF line ends, which --show
# must give back unchanged.
PACKINGS = [
    ("win64-gui", []),
    ("win64", ["--app-version", "2.3.4.5", "--product-name", "Caf\u00e9 App",
               "--company", "Example"]),
    ("win32-gui", ["--description", "thirty-two"]),
    ("linux-x64", []),
]


@pytest.mark.parametrize("target, extra", PACKINGS)
def test_both_tools_write_the_same_bytes(linux_tool, windows_tool, wine, app_jar, tmp_path,
                                         target, extra):
    directives = tmp_path / "in" / "app.txt"
    directives.write_bytes(f"javapath {winpath(STANDIN)}\r\nvmparam -Dx=1\r\n".encode())
    on_linux = tmp_path / "linux" / "MyApp.exe"
    on_windows = tmp_path / "windows" / "MyApp.exe"
    on_linux.parent.mkdir()
    on_windows.parent.mkdir()
    done = run_tool(linux_tool, "--target", target, "--jar", app_jar, "--directives", directives,
                    "--main", "app.Main", *extra, "-o", on_linux)
    assert done.returncode == 0, done.stderr
    quoted = " ".join(f'"{a}"' for a in extra)
    result = wine.run(windows_tool, f'--target {target} --jar "{winpath(app_jar)}" '
                      f'--directives "{winpath(directives)}" --main app.Main {quoted} '
                      f'-o "{winpath(on_windows)}"', cwd=tmp_path)
    assert result.status == 0, result
    assert on_windows.read_bytes() == on_linux.read_bytes()
    assert sorted(p.name for p in on_windows.parent.iterdir()) == ["MyApp.exe"]

    shown = wine.run(windows_tool, f'--show "{winpath(on_windows)}"', cwd=tmp_path)
    assert shown.status == 0, shown
    assert shown.stdout == directives.read_bytes().decode() + "mainclass app.Main\n"


@pytest.mark.parametrize("target", [None, "win64-gui"])
def test_the_windows_tool_packs_an_application_that_starts(windows_tool, wine, app_jar,
                                                           tmp_path, target):
    # Without --target, the Windows tool's own console launcher.
    directives = tmp_path / "in" / "app.txt"
    directives.write_text(f"javapath {winpath(STANDIN)}\n")
    exe = tmp_path / "app" / "MyApp.exe"
    exe.parent.mkdir()
    chosen = f"--target {target} " if target else ""
    result = wine.run(windows_tool, f'{chosen}--jar "{winpath(app_jar)}" --main app.Main '
                      f'--directives "{winpath(directives)}" -o "{winpath(exe)}"', cwd=tmp_path)
    assert result.status == 0, result
    launcher = CARRIED[target or "win64"].read_bytes()
    assert exe.read_bytes()[:len(launcher)] == launcher

    script = tmp_path / "program.txt"
    script.write_text(program())
    log = tmp_path / "standin.log"
    env = {"TOVALIN_STANDIN_SCRIPT": winpath(script), "TOVALIN_STANDIN_LOG": winpath(log)}
    started = wine.run(exe, "one two", cwd=tmp_path, env=env)
    assert started.status == 0, started
    assert Log(log.read_bytes().decode("cp1252")).values("main") == ["app/Main main args=2"]


def test_the_windows_tool_refuses_what_the_linux_tool_refuses(windows_tool, wine, tmp_path):
    not_a_jar = tmp_path / "notes.txt"
    not_a_jar.write_text("no archive here\n")
    result = wine.run(windows_tool, f'--jar "{winpath(not_a_jar)}" --main a.B '
                      f'-o "{winpath(tmp_path / "x.exe")}"', cwd=tmp_path)
    assert result.status == 1
    assert result.stderr.startswith(f"tovalin-pack: {winpath(not_a_jar)}: "), result
    assert not (tmp_path / "x.exe").exists()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["notes.txt"]
