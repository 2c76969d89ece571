"""Desktop behaviour of the win64 edition under wine64 with the stand-in
runtime: the splash library of the runtime's bin folder (a stand-in that logs
its calls), the message box of a missing runtime and its download page, the
GUI launcher's trace on the console it was started from, and one running
instance."""

import shutil
import socket
import subprocess
import threading
import time
import zipfile
from pathlib import Path

import pytest

from conftest import (BUILD, DIST, FAILURE_STATUS, WIN64_GUI_LAUNCHER, WIN64_LAUNCHER,
                      winpath)
from test_launch import close_message_box, xvfb  # noqa: F401 (a fixture)
from test_win_vm import LauncherCopy, Log, make_home, program

PACK = DIST / "linux-x64" / "tovalin-pack"
SPLASH_LIBRARY = BUILD / "win64" / "splashscreen.dll"


@pytest.fixture(scope="module", autouse=True)
def built(wine):
    if not SPLASH_LIBRARY.exists() or not PACK.exists():
        pytest.skip("the win64 stand-ins and tovalin-pack are not built (run make)")


def splash_lines(log):
    return [line for line in log.lines if line.startswith("splash-")]


def packed_app(directory, home, manifest=(), entries=None, directives=()):
    """A win64 launcher packed with a jar of `entries` (name -> text) and the
    `manifest` lines, running the stand-in runtime of `home`."""
    directory.mkdir(parents=True, exist_ok=True)
    jar = directory / "app.jar"
    with zipfile.ZipFile(jar, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("META-INF/MANIFEST.MF",
                         "Manifest-Version: 1.0\r\n" + "".join(l + "\r\n" for l in manifest))
        for name, text in (entries or {}).items():
            archive.writestr(name, text)
    listing = directory / "app.directives"
    listing.write_text("".join(line + "\n" for line in
                               [f"javapath {home}\\bin\\server\\jvm.dll"] + list(directives)))
    exe = directory / "app.exe"
    subprocess.run([str(PACK), "--launcher", str(WIN64_LAUNCHER), "--jar", str(jar), "--main",
                    "app.Main", "--directives", str(listing), "-o", str(exe)],
                   check=True, capture_output=True)
    return exe


def run_packed(wine, exe, line="", env=None, console=False):
    log = exe.parent / "standin.log"
    log.unlink(missing_ok=True)
    script = exe.parent / "script.txt"
    script.write_text(program())
    full = {"TOVALIN_STANDIN_SCRIPT": winpath(script), "TOVALIN_STANDIN_LOG": winpath(log),
            **(env or {})}
    result = wine.run(exe, line, cwd=exe.parent, env=full, console=console)
    result.log = Log(log.read_text("cp1252") if log.exists() else "")
    return result


# ---------------------------------------------------------------- splash screen

IMAGES = {"images/splash.png": "IMAGE-1X", "images/splash@2x.png": "IMAGE-2X"}
IN_MANIFEST = ["SplashScreen-Image: images/splash.png"]

# id, manifest, directives, files beside the executable, scale the screen
# asks for, expected log lines ({jar}: the executable, {dir}: its folder)
SPLASHES = [
    ("manifest", IN_MANIFEST, [], {}, None, [
        "splash-init", "splash-scaled-name images/splash.png jar={jar}", "splash-scale 1",
        "splash-load-memory 8 IMAGE-1X", "splash-names images/splash.png jar={jar}"]),
    ("manifest-at-twice-the-size", IN_MANIFEST, [], {}, "2", [
        "splash-init", "splash-scaled-name images/splash.png jar={jar}", "splash-scale 2",
        "splash-load-memory 8 IMAGE-2X", "splash-names images/splash.png jar={jar}"]),
    # No @2x entry: the image itself, at scale 1.
    ("entry-without-a-larger-one", [], ["splash images/splash@2x.png"], {}, "2", [
        "splash-init", "splash-scaled-name images/splash@2x.png jar={jar}", "splash-scale 1",
        "splash-load-memory 8 IMAGE-2X", "splash-names images/splash@2x.png jar={jar}"]),
    ("directive-file", IN_MANIFEST, ["splash look.png"], {"look.png": "FILE-1X"}, None, [
        "splash-init", "splash-scaled-name {dir}\\look.png jar=null", "splash-scale 1",
        "splash-load-file {dir}\\look.png FILE-1X", "splash-names {dir}\\look.png jar=null"]),
    ("directive-file-at-twice-the-size", [], ["splash look.png"],
     {"look.png": "FILE-1X", "look@2x.png": "FILE-2X"}, "2", [
        "splash-init", "splash-scaled-name {dir}\\look.png jar=null", "splash-scale 2",
        "splash-load-file {dir}\\look@2x.png FILE-2X", "splash-names {dir}\\look.png jar=null"]),
    ("missing-entry", ["SplashScreen-Image: images/none.png"], [], {}, None, []),
    ("missing-file", [], ["splash none.png"], {}, None, []),
    ("none", [], [], {}, None, []),
]


@pytest.mark.parametrize("manifest,directives,files,scale,expected",
                         [case[1:] for case in SPLASHES], ids=[case[0] for case in SPLASHES])
def test_splash_library_of_the_runtime_shows_the_image(wine, tmp_path, manifest, directives, files,
                                                       scale, expected):
    home = make_home(tmp_path, "runtime", "21")
    shutil.copyfile(SPLASH_LIBRARY, tmp_path / "runtime" / "bin" / "splashscreen.dll")
    exe = packed_app(tmp_path / "app", home, manifest, IMAGES, directives)
    for name, text in files.items():
        (exe.parent / name).write_text(text)
    env = {"TOVALIN_STANDIN_SPLASH_SCALE": scale} if scale else {}
    result = run_packed(wine, exe, "+DEBUG", env=env)
    assert result.status == 0, result
    lines = [line.format(jar=winpath(exe), dir=winpath(exe.parent)) for line in expected]
    assert splash_lines(result.log) == lines
    if lines:
        # Shown before the VM is created.
        assert result.log.lines.index(lines[-1]) < result.log.lines.index("run 1")
    elif manifest or directives:
        assert "Splash screen: " in result.stdout, result.stdout
    assert result.log.values("main") == ["app/Main main args=0"]


# ---------------------------------------------------------------- missing runtime

RELAY = ["user32.MessageBoxA", "shell32.ShellExecuteA"]


def test_missing_runtime_box_names_the_bounds_and_opens_the_page_on_yes(wine, xvfb, tmp_path):
    # Wine's relay trace shows the calls with their texts; a stand-in
    # xdg-open takes the address from Wine's browser bridge.
    wine.reg("add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude", "/t", "REG_SZ", "/d",
             ";".join(RELAY), "/f")
    opened = tmp_path / "opened"
    bin_folder = tmp_path / "bin"
    bin_folder.mkdir()
    (bin_folder / "xdg-open").write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> {opened}\n')
    (bin_folder / "xdg-open").chmod(0o755)
    launcher = LauncherCopy(wine, tmp_path / "app", name="tovalinw.exe")
    shutil.copyfile(WIN64_GUI_LAUNCHER, launcher.exe)
    launcher.configure("minversion 17", "downloadurl https://example.com/get-java",
                       javapath=None)
    outcome = {}

    def launch():
        import os
        env = {"WINEDEBUG": "+relay", "PATH": f"{bin_folder}:{os.environ['PATH']}",
               "JAVA_HOME": ""}
        outcome["result"] = wine.run(launcher.exe, "", cwd=launcher.directory, display=xvfb,
                                     env=env, timeout=120)

    runner = threading.Thread(target=launch)
    runner.start()
    closed = close_message_box(xvfb, "Launch Failure")
    runner.join(timeout=120)
    result = outcome.get("result")
    assert closed, f"no message box appeared: {result}"
    assert result.status == FAILURE_STATUS
    calls = [line for line in result.stderr.splitlines() if "Call " in line]
    (box,) = [line for line in calls if "MessageBoxA" in line]
    assert "This application needs Java 17 or later, 64-bit." in box, box
    assert "https://example.com/get-java" in box and "Open the download page?" in box, box
    assert "00000014" in box  # MB_ICONERROR | MB_YESNO
    (shell,) = [line for line in calls if "ShellExecuteA" in line]
    assert '"open"' in shell and '"https://example.com/get-java"' in shell, shell
    deadline = time.monotonic() + 30
    while not opened.exists() and time.monotonic() < deadline:
        time.sleep(0.2)
    assert opened.read_text() == "https://example.com/get-java\n"


# ---------------------------------------------------------------- trace of the GUI launcher

def test_gui_launcher_writes_its_trace_to_the_console_it_was_started_from(wine, xvfb, tmp_path):
    # Wine starts a GUI-subsystem program only with a display. Started as a
    # shell starts it, the program inherits no standard handles.
    launcher = LauncherCopy(wine, tmp_path / "app", name="tovalinw.exe")
    shutil.copyfile(WIN64_GUI_LAUNCHER, launcher.exe)
    launcher.configure()
    launcher.script.write_text(program())
    env = {"TOVALIN_STANDIN_SCRIPT": winpath(launcher.script),
           "TOVALIN_STANDIN_LOG": winpath(launcher.log_path), "RAWRUN_NO_HANDLES": "1"}
    traced = wine.run(launcher.exe, "+DEBUG one", cwd=launcher.directory, console=True,
                      display=xvfb, env=env)
    assert traced.status == 0, traced
    assert f"-Dtovalin.executable.path={launcher.exe_path}" in traced.stdout, traced.stdout
    assert "app/Main one" in traced.stdout
    quiet = wine.run(launcher.exe, "one", cwd=launcher.directory, console=True, display=xvfb,
                     env=env)
    assert quiet.status == 0 and quiet.stdout.strip() == "", quiet
    assert log_of(launcher).values("main") == ["app/Main main args=1"] * 2


# ---------------------------------------------------------------- one running instance

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def instance_copy(wine, directory, port, single=True):
    launcher = LauncherCopy(wine, directory)
    launcher.configure(f"socket {port}", *(["singleinstance"] if single else []))
    return launcher


def start_copy(wine, launcher, line, connections, wait_seconds=60):
    """Starts the copy without waiting; its stand-in program serves
    `connections` hand-overs before main returns, each within
    `wait_seconds`."""
    launcher.script.write_text(program(steps=[f"serve {connections} {wait_seconds}"]))
    env = {"TOVALIN_STANDIN_SCRIPT": winpath(launcher.script),
           "TOVALIN_STANDIN_LOG": winpath(launcher.log_path)}
    return wine.start(launcher.exe, line, cwd=launcher.directory, env=env)


def log_of(launcher):
    return Log(launcher.log_path.read_text("cp1252") if launcher.log_path.exists() else "")


def wait_until(condition, timeout=90):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


def received(launcher):
    return [bytes.fromhex(v[len("hex="):]).decode("utf-8")
            for v in log_of(launcher).values("received")]


def test_a_second_start_hands_its_arguments_over_and_ends_with_zero(wine, tmp_path):
    launcher = instance_copy(wine, tmp_path / "app", free_port())
    first = start_copy(wine, launcher, "first", 1)
    try:
        assert wait_until(lambda: log_of(launcher).values("serving")), log_of(launcher).lines
        second = wine.run(launcher.exe, 'two "with blank" 100%', cwd=launcher.directory,
                          env={"TOVALIN_STANDIN_LOG": winpath(launcher.log_path)})
        assert second.status == 0, second
        first.communicate(timeout=90)
    finally:
        first.kill()
    assert first.returncode == 0
    log = log_of(launcher)
    assert log.values("run") == ["1"]  # one VM
    assert received(launcher) == [f"activate\ndir {winpath(launcher.directory)}\n"
                                  "arg two\narg with blank\narg 100%25\n"]


@pytest.mark.parametrize("single", [True, False], ids=["singleinstance", "without"])
def test_simultaneous_starts_leave_one_instance(wine, tmp_path, single):
    launcher = instance_copy(wine, tmp_path / "app", free_port(), single)
    # Each instance serves the other two starts, or gives up after a minute;
    # without the directive no start hands over, and ten seconds tell it.
    starts = [start_copy(wine, launcher, f"start{i}", 2, 60 if single else 10) for i in range(3)]
    try:
        for process in starts:
            process.communicate(timeout=180)
    finally:
        for process in starts:
            process.kill()
    log = log_of(launcher)
    if single:
        assert len(log.values("run")) == 1, log.lines
        assert [p.returncode for p in starts] == [0, 0, 0]
        handed = sorted(message.splitlines()[-1] for message in received(launcher))
        assert len(handed) == 2
        assert all(line.startswith("arg start") for line in handed), handed
    else:
        # Each start runs a VM of its own (the port goes to one of them).
        assert len(log.values("run")) == 3, log.lines
        assert received(launcher) == [], log.lines
