"""Desktop behaviour of the linux-x64 edition with the real OpenJDK 17 and
Temurin 25: the splash screen shown by the runtime's splash library under
Xvfb (screenshots taken with ImageMagick's import), the application's name in
jps, one running instance, and the download page of a missing runtime."""

import os
import shutil
import struct
import subprocess
import threading
import time
import zlib
from pathlib import Path

import pytest

from conftest import DIST, FAILURE_STATUS, LINUX_LAUNCHER, start_xvfb

JAVA_SOURCES = Path(__file__).resolve().parent / "java"
PACK = DIST / "linux-x64" / "tovalin-pack"
MAIN = "tovalin.desktop.Desktop"
RUNTIMES = {
    "jdk17": Path("/usr/lib/jvm/java-17-openjdk-amd64"),
    "jdk25": Path("/usr/lib/jvm/temurin-25-jdk-amd64"),
}
# The images' colours, told apart from Xvfb's black screen and a frame's grey.
GREEN, BLUE = (0x12, 0xAB, 0x34), (0x34, 0x12, 0xAB)
SCREEN = (1024, 768)
CENTRE = (SCREEN[0] // 2, SCREEN[1] // 2)


def png(path, width, height, colour):
    """A PNG of one colour."""
    rows = b"".join(b"\0" + bytes(colour) * width for _ in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                           chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


@pytest.fixture(scope="module")
def classes(tmp_path_factory):
    javac = shutil.which("javac")
    if not javac:
        pytest.skip("no JDK (javac) installed")
    work = tmp_path_factory.mktemp("desktop")
    subprocess.run([javac, "--release", "17", "-d", str(work / "classes"),
                    str(JAVA_SOURCES / "desktop/tovalin/desktop/Desktop.java")],
                   check=True, capture_output=True)
    return work / "classes"


@pytest.fixture
def packed(tmp_path, classes):
    """Packs the desktop application: `manifest` lines for its jar, its
    images (name -> colour, 200x120 and 400x240 for an @2x name) and
    directives."""
    if not PACK.exists() or not LINUX_LAUNCHER.exists():
        pytest.skip("the linux-x64 edition is not built (run make)")

    def make(directives=(), manifest=(), images=None, name="app"):
        content = tmp_path / f"{name}-content"
        shutil.copytree(classes, content)
        for image, colour in (images or {}).items():
            (content / image).parent.mkdir(parents=True, exist_ok=True)
            size = (400, 240) if "@2x" in image else (200, 120)
            png(content / image, *size, colour)
        jar = tmp_path / f"{name}.jar"
        manifest_file = tmp_path / f"{name}.mf"
        manifest_file.write_text("".join(line + "\n" for line in manifest))
        subprocess.run(["jar", "--create", "--file", str(jar), "--manifest", str(manifest_file),
                        "-C", str(content), "."], check=True, capture_output=True)
        listing = tmp_path / f"{name}.directives"
        listing.write_text("".join(line + "\n" for line in directives))
        output = tmp_path / name
        subprocess.run([str(PACK), "--launcher", str(LINUX_LAUNCHER), "--jar", str(jar),
                        "--main", MAIN, "--directives", str(listing), "-o", str(output)],
                       check=True, capture_output=True)
        return output

    return make


@pytest.fixture(params=sorted(RUNTIMES))
def runtime(request):
    home = RUNTIMES[request.param]
    if not (home / "lib/server/libjvm.so").exists():
        pytest.skip(f"{home} is not installed")
    return home


@pytest.fixture(scope="module")
def display():
    if not shutil.which("Xvfb") or not shutil.which("import"):
        pytest.skip("Xvfb and ImageMagick's import are needed for the splash tests")
    server, name = start_xvfb(range(121, 160), SCREEN)
    yield name
    server.terminate()
    server.wait(timeout=10)


def pixel(display, point):
    """The colour at `point` of a screenshot of the whole screen."""
    shot = subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8",
                           "ppm:-"], capture_output=True, check=True, timeout=60).stdout
    magic, size, depth, data = shot.split(b"\n", 3)
    width = int(size.split()[0])
    at = (point[1] * width + point[0]) * 3
    return tuple(data[at:at + 3])


def wait_for(path, process, timeout=60):
    deadline = time.monotonic() + timeout
    while not path.exists():
        if process.poll() is not None:
            raise AssertionError(f"ended with {process.returncode}: {process.communicate()}")
        if time.monotonic() > deadline:
            raise AssertionError(f"{path.name} did not appear within {timeout} s")
        time.sleep(0.05)


def start(app, arguments, display=None, env=None):
    full = dict(os.environ, LANG="C.UTF-8", LC_ALL="")
    full.pop("DISPLAY", None)
    if display:
        full["DISPLAY"] = display
    full.update(env or {})
    return subprocess.Popen([str(app)] + [str(a) for a in arguments], env=full,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


# ---------------------------------------------------------------- splash screen

# id, directives (the runtime's javapath added), manifest, images, closed by the
# application, the colour shown (None: no splash), the image's URL ending
SPLASHES = [
    ("manifest", [], ["SplashScreen-Image: images/splash.png"], {"images/splash.png": GREEN},
     False, GREEN, "app!/images/splash.png"),
    ("manifest-closed-by-the-application", [], ["SplashScreen-Image: images/splash.png"],
     {"images/splash.png": GREEN}, True, GREEN, "app!/images/splash.png"),
    # The directive wins over the manifest, and names a file beside the
    # executable.
    ("directive-file", ["splash look.png"], ["SplashScreen-Image: images/splash.png"],
     {"images/splash.png": GREEN, "../look.png": BLUE}, False, BLUE, "/look.png"),
    # No file has the path: an entry of the packed jar.
    ("directive-entry", ["splash images/other.png"], [], {"images/other.png": BLUE}, False, BLUE,
     "app!/images/other.png"),
    ("missing-manifest-image", [], ["SplashScreen-Image: images/none.png"], {}, False, None, None),
    ("missing-directive-file", ["splash none.png"], [], {}, False, None, None),
]


@pytest.mark.parametrize("directives,manifest,images,close,colour,url",
                         [case[1:] for case in SPLASHES], ids=[case[0] for case in SPLASHES])
def test_splash_screen(packed, runtime, display, tmp_path, directives, manifest, images, close,
                       colour, url):
    app = packed([f"javapath {runtime}/lib/server/libjvm.so"] + directives, manifest, images)
    talk = tmp_path / "talk"
    talk.mkdir()
    process = start(app, ["+DEBUG", "splash", talk] + (["close"] if close else []), display)
    try:
        wait_for(talk / "waiting", process)
        # main runs and waits: the image is on the screen, centred.
        shown = pixel(display, CENTRE)
        (talk / "go-waiting").touch()
        wait_for(talk / "framed", process)
        # The frame (at the top left) has closed the splash.
        after = pixel(display, CENTRE)
        (talk / "go-framed").touch()
        out, err = process.communicate(timeout=60)
    finally:
        process.kill()
    assert process.returncode == 0, (out, err)
    lines = out.splitlines()
    if colour is None:
        assert "splash false" in lines, out
        assert shown == after == (0, 0, 0)
        assert any(line.startswith("Splash screen: ") for line in lines), out
        return
    assert shown == colour, out
    assert "splash true" in lines, out
    (reported,) = [line for line in lines if line.startswith("url ")]
    assert reported.endswith(url), reported
    assert after != colour
    assert ("closed true" if close else "after-frame visible false") in lines, out


def test_without_a_splash_no_splash_library_is_loaded(packed, tmp_path):
    runtime = RUNTIMES["jdk17"]
    if not runtime.exists():
        pytest.skip(f"{runtime} is not installed")
    talk = tmp_path / "talk"
    talk.mkdir()
    for name, images, loaded in (("none", {}, False), ("image", {"images/splash.png": GREEN}, True)):
        app = packed([f"javapath {runtime}/lib/server/libjvm.so", f"socket {free_port()}"],
                     ["SplashScreen-Image: images/splash.png"], images, name=name)
        # The application waits in main without touching AWT (no display
        # either: the image is read, the library loaded, and it finds none).
        process = start(app, ["listen", talk])
        try:
            wait_for(talk / "listening", process)
            maps = Path(f"/proc/{process.pid}/maps").read_text()
        finally:
            (talk / "end").touch()
            process.communicate(timeout=60)
            for name in ("listening", "end", "starts"):
                (talk / name).unlink(missing_ok=True)
        assert ("libsplashscreen.so" in maps) == loaded, images


# ---------------------------------------------------------------- a name in the tools

def test_jps_names_the_main_class_and_jcmd_the_command(packed, runtime, tmp_path):
    app = listening_app(packed, runtime, free_port(), single=False)
    talk = tmp_path / "talk"
    talk.mkdir()
    process = start(app, ["listen", talk, "more"])
    try:
        wait_for(talk / "listening", process)
        listed = subprocess.run([str(runtime / "bin/jps"), "-l"], capture_output=True, text=True,
                                timeout=60).stdout.splitlines()
        properties = subprocess.run([str(runtime / "bin/jcmd"), str(process.pid),
                                     "VM.system_properties"], capture_output=True, text=True,
                                    timeout=60).stdout.splitlines()
    finally:
        (talk / "end").touch()
        process.communicate(timeout=60)
    assert f"{process.pid} {MAIN}" in listed, listed
    assert f"sun.java.command={MAIN} listen {talk} more" in properties, properties
    assert "sun.java.launcher=tovalin" in properties, properties


# ---------------------------------------------------------------- one running instance

def listening_app(packed, runtime, port, single=True):
    return packed([f"javapath {runtime}/lib/server/libjvm.so", f"socket {port}"] +
                  (["singleinstance"] if single else []))


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_a_second_start_hands_its_arguments_to_the_running_instance(packed, runtime, tmp_path):
    app = listening_app(packed, runtime, free_port())
    talk = tmp_path / "talk"
    talk.mkdir()
    first = start(app, ["listen", talk, "first"])
    try:
        wait_for(talk / "listening", first)
        second = start(app, ["listen", talk, "two words", "100%\nnext", "+DEBUG"])
        out, err = second.communicate(timeout=60)
        assert second.returncode == 0, (out, err)
        assert "Single instance: arguments handed to the instance on port" in out
        deadline = time.monotonic() + 30
        while not (talk / "received").exists() and time.monotonic() < deadline:
            time.sleep(0.05)
    finally:
        (talk / "end").touch()
        first.communicate(timeout=60)
    assert (talk / "starts").read_text() == "main first\n"
    assert (talk / "received").read_text() == (
        f"activate\ndir {Path.cwd()}\narg listen\narg {talk}\narg two words\narg 100%25%0Anext\n--\n")


@pytest.mark.parametrize("single", [True, False], ids=["singleinstance", "without"])
def test_simultaneous_starts(packed, runtime, tmp_path, single):
    port = free_port()
    app = listening_app(packed, runtime, port, single)
    talk = tmp_path / "talk"
    talk.mkdir()
    processes = [start(app, ["listen", talk, f"start{i}"]) for i in range(3)]
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            starts = (talk / "starts").read_text().splitlines() if (talk / "starts").exists() else []
            handed = [p for p in processes if p.poll() is not None]
            if single and len(handed) == 2 and (talk / "received").exists() and \
                    (talk / "received").read_text().count("--\n") == 2:
                break
            if not single and len(starts) == 3:
                break
            time.sleep(0.1)
        time.sleep(1)
        starts = (talk / "starts").read_text().splitlines()
        running = [p for p in processes if p.poll() is None]
    finally:
        (talk / "end").touch()
        for p in processes:
            try:
                p.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                p.kill()
    assert len(starts) == (1 if single else 3), starts
    if single:
        # One instance ran; the two others handed over their arguments and
        # ended with 0.
        assert len(running) == 1
        assert sorted(p.returncode for p in processes if p not in running) == [0, 0]
        received = (talk / "received").read_text()
        winner = starts[0].split()[1]
        assert sorted(line for line in received.splitlines() if line.startswith("arg start")) == \
            sorted(f"arg start{i}" for i in range(3) if f"start{i}" != winner)
    else:
        # A port that the first listener holds: the others end with the
        # exception from binding it; the directive is what keeps them away.
        assert len(running) <= 1


# ---------------------------------------------------------------- missing runtime

@pytest.mark.parametrize("switches,directives,display,page", [
    (["+GUI"], [], True, "https://adoptium.net/"),
    (["+GUI"], ["downloadurl https://example.com/java"], True, "https://example.com/java"),
    (["+GUI"], [], False, None),
    ([], [], True, None),
], ids=["gui", "gui-downloadurl", "no-display", "no-gui"])
def test_a_missing_runtime_opens_the_download_page_on_a_desktop(packed, tmp_path, switches,
                                                               directives, display, page):
    app = packed(["minversion 99", "maxversion 99"] + directives)
    fake = tmp_path / "bin"
    fake.mkdir()
    opened = tmp_path / "opened"
    (fake / "xdg-open").write_text(f'#!/bin/sh\nprintf "%s\\n" "$@" >> {opened}\n')
    (fake / "xdg-open").chmod(0o755)
    env = {"PATH": f"{fake}:/usr/bin:/bin", "JAVA_HOME": ""}
    process = start(app, switches, display=":99" if display else None, env=env)
    out, err = process.communicate(timeout=60)
    assert process.returncode == FAILURE_STATUS
    assert "This application needs Java 99, 64-bit." in err, err
    if page is None:
        assert not opened.exists()
    else:
        assert err.endswith(page + "\n")
        assert opened.read_text() == page + "\n"
