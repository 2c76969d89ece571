"""tovalin-pack end to end: real jars from javac and jar, packed behind a
launcher, then read back by unzip, jar, java and the tool's own --show."""

import os
import shutil
import stat
import struct
import subprocess
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
REAL_LAUNCHER = ROOT / "build" / "linux-x64" / "tovalin"
MAIN_CLASS = "com.example.Hello"

JAVA_SOURCE = """\
package com.example;

public class Hello {
    public static void main(String[] args) {
        System.out.println("hello from the jar, " + args.length + " arguments");
    }
}
"""


def find_pack_tool():
    configured = os.environ.get("TOVALIN_PACK")
    if configured:
        return Path(configured)
    for candidate in (ROOT / "dist" / "linux-x64" / "tovalin-pack",
                      ROOT / "build" / "linux-x64" / "tovalin-pack"):
        if candidate.exists():
            return candidate
    return None


@pytest.fixture(scope="module")
def pack_tool():
    tool = find_pack_tool()
    if tool is None or not os.access(tool, os.X_OK):
        pytest.skip(f"tovalin-pack is not built (looked at {tool or 'dist/ and build/linux-x64'}; "
                    "set TOVALIN_PACK to its path)")
    return tool


def need_programs(*names):
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        pytest.skip("not installed: " + ", ".join(missing))


@pytest.fixture(scope="module")
def app_jar(tmp_path_factory):
    """A jar built from source by javac and jar, its manifest naming the main
    class."""
    need_programs("javac", "jar")
    work = tmp_path_factory.mktemp("jar")
    source = work / "src" / "com" / "example" / "Hello.java"
    source.parent.mkdir(parents=True)
    source.write_text(JAVA_SOURCE)
    subprocess.run(["javac", "-d", str(work / "classes"), str(source)], check=True)
    (work / "classes" / "data.txt").write_text("resource text\n")
    jar = work / "app.jar"
    subprocess.run(["jar", "cfe", str(jar), MAIN_CLASS, "-C", str(work / "classes"), "."],
                   check=True)
    return jar


@pytest.fixture
def fake_launcher(tmp_path):
    """Any bytes serve as the launcher for packing: 4 KB of random ones."""
    launcher = tmp_path / "launcher"
    launcher.write_bytes(os.urandom(4096))
    launcher.chmod(0o755)
    return launcher


def run_pack(tool, *args, cwd=None):
    return subprocess.run([str(tool)] + [str(a) for a in args], capture_output=True, cwd=cwd,
                          timeout=120)


def end_record(data):
    """(offset of the end record, its central directory offset, comment)."""
    position = data.rfind(b"PK\x05\x06")
    assert position >= 0
    directory_offset, = struct.unpack_from("<I", data, position + 16)
    comment_length, = struct.unpack_from("<H", data, position + 20)
    assert position + 22 + comment_length == len(data)
    return position, directory_offset, data[position + 22:]


def jar_entries(path):
    listed = subprocess.run(["jar", "tf", str(path)], capture_output=True, text=True, check=True)
    return sorted(listed.stdout.split())


def archive_start(data):
    """Where the archive starts, located from its end record as Java's zip
    reader does: the central directory's size and offset before the record."""
    position, directory_offset, _ = end_record(data)
    directory_size, = struct.unpack_from("<I", data, position + 12)
    return position - directory_size - directory_offset


def assert_valid_zip(path):
    # The offsets count from the archive's first byte, a local header, which
    # is what Java's zip reader needs to accept a signed file. unzip tests
    # every entry, warning (exit 1) only that the launcher and the padding
    # in front are "extra bytes at beginning".
    data = path.read_bytes()
    start = archive_start(data)
    assert data[start:start + 4] == b"PK\x03\x04"
    assert len(data) % 8 == 0, "padded so that a signer adds no padding of its own"
    tested = subprocess.run(["unzip", "-t", str(path)], capture_output=True, text=True)
    output = tested.stdout + tested.stderr
    assert "No errors detected" in output, output
    if start == 0:
        assert tested.returncode == 0, output
    else:
        assert tested.returncode == 1, output
        assert f"{start} extra bytes at beginning" in output, output


def files_in(directory):
    return sorted(p.name for p in directory.iterdir())


@pytest.mark.parametrize("launcher_kind", ["random", "empty", "real"])
def test_packed_file_is_a_valid_zip_with_archive_relative_offsets(pack_tool, app_jar, tmp_path,
                                                                 launcher_kind):
    need_programs("unzip", "jar", "java")
    launcher = tmp_path / "launcher"
    if launcher_kind == "real":
        if not REAL_LAUNCHER.exists():
            pytest.skip(f"the Linux launcher is not built at {REAL_LAUNCHER}")
        shutil.copy2(REAL_LAUNCHER, launcher)
    else:
        launcher.write_bytes(os.urandom(4096) if launcher_kind == "random" else b"")
    launcher.chmod(0o755)
    output = tmp_path / "app"

    done = run_pack(pack_tool, "--launcher", launcher, "--jar", app_jar, "--main", MAIN_CLASS,
                    "-o", output)
    assert done.returncode == 0, done.stderr
    assert done.stderr == b""

    packed = output.read_bytes()
    launcher_bytes = launcher.read_bytes()
    jar_bytes = app_jar.read_bytes()
    assert packed.startswith(launcher_bytes)
    jar_end, jar_directory, _ = end_record(jar_bytes)
    _, packed_directory, comment = end_record(packed)
    assert packed_directory == jar_directory
    assert comment == f"mainclass {MAIN_CLASS}\n".encode()
    # Zero padding, then the jar up to its end record, offsets included, is
    # carried over untouched.
    start = archive_start(packed)
    assert 0 <= start - len(launcher_bytes) < 8
    assert packed[len(launcher_bytes):start] == bytes(start - len(launcher_bytes))
    assert packed[start:start + jar_end] == jar_bytes[:jar_end]

    assert_valid_zip(output)
    assert jar_entries(output) == jar_entries(app_jar)
    ran = subprocess.run(["java", "-cp", str(output), MAIN_CLASS, "a"], capture_output=True,
                         text=True, timeout=60)
    assert ran.stdout == "hello from the jar, 1 arguments\n", ran.stderr

    if launcher_kind == "real":
        started = subprocess.run([str(output), "x", "y"], capture_output=True, text=True,
                                 timeout=60)
        assert started.stdout == "hello from the jar, 2 arguments\n", started.stderr


@pytest.mark.parametrize("file_text, expected", [
    (b"vmparam -Xmx64m\r\naddparam first", b"vmparam -Xmx64m\r\naddparam first\n"),
    (b"vmparam -Xmx64m\rmainclass old.Main\r", b"vmparam -Xmx64m\rmainclass old.Main\r"),
    (b"vmparam -Xmx64m\n", b"vmparam -Xmx64m\n"),
])
@pytest.mark.parametrize("with_main", [True, False])
def test_show_prints_the_directives_byte_for_byte(pack_tool, app_jar, fake_launcher, tmp_path,
                                                  file_text, expected, with_main):
    directives = tmp_path / "directives.txt"
    directives.write_bytes(file_text)
    output = tmp_path / "app"
    main_args = ["--main", MAIN_CLASS] if with_main else []
    done = run_pack(pack_tool, "--launcher", fake_launcher, "--jar", app_jar,
                    "--directives", directives, *main_args, "-o", output)
    assert done.returncode == 0, done.stderr
    if with_main:
        expected += f"mainclass {MAIN_CLASS}\n".encode()

    shown = run_pack(pack_tool, "--show", output)
    assert shown.returncode == 0, shown.stderr
    assert shown.stdout == expected
    assert_valid_zip(output)


def test_existing_jar_comment_is_replaced(pack_tool, app_jar, fake_launcher, tmp_path):
    need_programs("zip", "unzip")
    commented = tmp_path / "commented.jar"
    shutil.copy(app_jar, commented)
    subprocess.run(["zip", "-q", "-z", str(commented)], input=b"a comment from zip -z\n",
                   check=True)
    assert b"a comment from zip -z" in commented.read_bytes()[-100:]

    output = tmp_path / "app"
    done = run_pack(pack_tool, "--launcher", fake_launcher, "--jar", commented, "--main", "a.B",
                    "-o", output)
    assert done.returncode == 0, done.stderr
    assert run_pack(pack_tool, "--show", output).stdout == b"mainclass a.B\n"
    assert b"zip -z" not in output.read_bytes()
    assert_valid_zip(output)


def test_directives_of_65535_bytes_fit_and_65536_are_refused(pack_tool, app_jar, fake_launcher,
                                                            tmp_path):
    line = b"addparam " + b"x" * 90 + b"\n"
    largest = (line * (65535 // len(line) + 1))[:65534] + b"\n"
    directives = tmp_path / "directives.txt"
    directives.write_bytes(largest)
    output = tmp_path / "app"
    done = run_pack(pack_tool, "--launcher", fake_launcher, "--jar", app_jar, "--directives",
                    directives, "-o", output)
    assert done.returncode == 0, done.stderr
    assert run_pack(pack_tool, "--show", output).stdout == largest
    assert_valid_zip(output)
    output.unlink()

    # One byte more, whether from the file or from the added mainclass line.
    for extra_args, text in ((["--main", "a.B"], largest), ([], largest + b"y\n")):
        directives.write_bytes(text)
        done = run_pack(pack_tool, "--launcher", fake_launcher, "--jar", app_jar,
                        "--directives", directives, *extra_args, "-o", output)
        assert done.returncode != 0
        assert b"65535" in done.stderr
        assert not output.exists()


def make_zip64_jar(tmp_path, app_jar):
    need_programs("zip")
    source = tmp_path / "z64"
    source.mkdir()
    (source / "data.txt").write_text("data\n")
    target = tmp_path / "zip64.jar"
    subprocess.run(["zip", "-q", "-fz", str(target), "data.txt"], cwd=source, check=True)
    return target


def test_a_jar_with_zip64_records_packs_and_reads_back(pack_tool, app_jar, fake_launcher,
                                                       tmp_path):
    # zip -fz writes the ZIP64 end record and its locator for a small archive
    # (its end record escapes only the directory's offset).
    need_programs("unzip", "jar")
    jar = make_zip64_jar(tmp_path, app_jar)
    output = tmp_path / "app"
    done = run_pack(pack_tool, "--launcher", fake_launcher, "--jar", jar, "--main", "a.B",
                    "-o", output)
    assert done.returncode == 0, done.stderr
    assert jar_entries(output) == ["data.txt"]
    tested = subprocess.run(["unzip", "-t", str(output)], capture_output=True, text=True)
    assert "No errors detected" in tested.stdout, tested.stdout + tested.stderr
    shown = run_pack(pack_tool, "--show", output)
    assert shown.stdout == b"mainclass a.B\n"


def make_prefixed_jar(tmp_path, app_jar):
    target = tmp_path / "prefixed.jar"
    target.write_bytes(b"#!/bin/sh\nexit 0\n" + app_jar.read_bytes())
    return target


def make_self_extracting_jar(tmp_path, app_jar):
    # A stub in front with the offsets adjusted to count it (zip -A): the
    # archive no longer starts with a local header.
    need_programs("zip")
    target = make_prefixed_jar(tmp_path, app_jar)
    subprocess.run(["zip", "-q", "-A", str(target)], check=True)
    return target


def make_text_file(tmp_path, app_jar):
    target = tmp_path / "not-a.jar"
    target.write_bytes(b"just text, no archive\n" * 10)
    return target


def make_packed_launcher(tmp_path, app_jar, tool):
    bare = tmp_path / "bare"
    bare.write_bytes(os.urandom(2048))
    packed = tmp_path / "packed-launcher"
    subprocess.run([str(tool), "--launcher", str(bare), "--jar", str(app_jar), "--main", "a.B",
                    "-o", str(packed)], check=True)
    bare.unlink()
    return packed


@pytest.mark.parametrize("case, expected_message", [
    ("jar is not a zip", "not a ZIP archive"),
    ("jar has bytes prepended", "central directory is not where"),
    ("jar has bytes prepended that its offsets count", "does not start with a local file header"),
    ("launcher is already packed", "already ends with a ZIP archive"),
    ("launcher is missing", "cannot open"),
    ("jar is missing", "cannot open"),
    ("directives file is missing", "cannot open"),
    ("jar is a directory", "not a regular file"),
    ("main class spans lines", "single line"),
])
def test_refusals_leave_no_output(pack_tool, app_jar, fake_launcher, tmp_path, case,
                                  expected_message):
    inputs = tmp_path / "inputs"
    inputs.mkdir()
    jar, launcher, main = app_jar, fake_launcher, MAIN_CLASS
    extra = []
    if case == "jar is not a zip":
        jar = make_text_file(inputs, app_jar)
    elif case == "jar has bytes prepended":
        jar = make_prefixed_jar(inputs, app_jar)
    elif case == "jar has bytes prepended that its offsets count":
        jar = make_self_extracting_jar(inputs, app_jar)
    elif case == "launcher is already packed":
        launcher = make_packed_launcher(inputs, app_jar, pack_tool)
    elif case == "launcher is missing":
        launcher = inputs / "no-such-launcher"
    elif case == "jar is missing":
        jar = inputs / "no-such.jar"
    elif case == "directives file is missing":
        extra = ["--directives", inputs / "no-such-directives"]
    elif case == "jar is a directory":
        jar = inputs
    elif case == "main class spans lines":
        main = "a.B\nvmparam -Xmx1g"

    out_dir = tmp_path / "out"
    out_dir.mkdir()
    output = out_dir / "app"
    done = run_pack(pack_tool, "--launcher", launcher, "--jar", jar, "--main", main, *extra,
                    "-o", output)
    assert done.returncode != 0
    message = done.stderr.decode()
    assert expected_message in message
    assert len(message.strip().splitlines()) == 1, message
    assert message.startswith("tovalin-pack: ")
    assert files_in(out_dir) == [], "no output and no temporary file may be left"


# The directives file, what the refusal names after the file, and a line (the
# third) that the launcher could not use.
@pytest.mark.parametrize("text, expected_message", [
    (b"vmparam -Xmx64m\n# a comment\n\0\nmainclass " + MAIN_CLASS.encode() + b"\n",
     ":3: holds a NUL byte"),
    (b"vmparam -Xmx64m\r\n\r\nvmparm -Xss2m\r\naddparam x\r\n", ":3: unknown directive 'vmparm'"),
    (b"addparam a\n\naddparam b\xef\xbb\xbf\x00\n", ":3: holds a NUL byte"),
])
def test_directives_the_launcher_cannot_use_are_refused(pack_tool, app_jar, fake_launcher,
                                                       tmp_path, text, expected_message):
    directives = tmp_path / "app.txt"
    directives.write_bytes(text)
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    done = run_pack(pack_tool, "--launcher", fake_launcher, "--jar", app_jar, "--main", MAIN_CLASS,
                    "--directives", directives, "-o", out_dir / "app")
    assert done.returncode == 1
    message = done.stderr.decode()
    assert message.startswith(f"tovalin-pack: {directives}{expected_message}"), message
    assert len(message.strip().splitlines()) == 1, message
    assert files_in(out_dir) == []


def test_a_byte_order_mark_is_dropped_and_the_packed_file_starts(pack_tool, app_jar, tmp_path):
    if not REAL_LAUNCHER.exists():
        pytest.skip(f"the Linux launcher is not built at {REAL_LAUNCHER}")
    directives = tmp_path / "app.txt"
    # As Notepad saves it: a byte order mark, then CR LF line ends.
    directives.write_bytes("\ufeffvmparam -Xss2m\r\naddparam from-directives\r\n".encode("utf-8"))
    output = tmp_path / "app"
    done = run_pack(pack_tool, "--launcher", REAL_LAUNCHER, "--jar", app_jar,
                    "--directives", directives, "--main", MAIN_CLASS, "-o", output)
    assert done.returncode == 0, done.stderr
    assert done.stderr.decode() == (f"tovalin-pack: warning: {directives}: dropped the UTF-8 byte "
                                    "order mark at its start\n")
    shown = run_pack(pack_tool, "--show", output)
    assert shown.stdout == (b"vmparam -Xss2m\r\naddparam from-directives\r\n"
                            b"mainclass " + MAIN_CLASS.encode() + b"\n")
    started = subprocess.run([str(output), "x"], capture_output=True, text=True, timeout=60)
    assert started.returncode == 0, started
    assert started.stdout == "hello from the jar, 2 arguments\n", started.stderr


def test_failure_keeps_the_previous_output(pack_tool, app_jar, fake_launcher, tmp_path):
    output = tmp_path / "app"
    output.write_bytes(b"previous build")
    not_a_jar = make_text_file(tmp_path, app_jar)
    done = run_pack(pack_tool, "--launcher", fake_launcher, "--jar", not_a_jar, "--main", "a.B",
                    "-o", output)
    assert done.returncode != 0
    assert output.read_bytes() == b"previous build"
    assert files_in(tmp_path) == sorted(["app", "launcher", not_a_jar.name])


def test_failure_while_writing_removes_the_temporary_file(pack_tool, app_jar, fake_launcher,
                                                          tmp_path):
    # A directory in the output's place lets everything succeed up to the
    # final rename.
    output = tmp_path / "app"
    output.mkdir()
    (output / "keep").write_text("x")
    done = run_pack(pack_tool, "--launcher", fake_launcher, "--jar", app_jar, "--main", "a.B",
                    "-o", output)
    assert done.returncode != 0
    assert b"cannot replace" in done.stderr
    assert files_in(tmp_path) == ["app", "launcher"]
    assert files_in(output) == ["keep"]


def test_output_replaces_the_old_file_in_a_relative_directory(pack_tool, app_jar, fake_launcher,
                                                              tmp_path):
    output = tmp_path / "app"
    output.write_bytes(b"previous build")
    done = run_pack(pack_tool, "--launcher", fake_launcher, "--jar", app_jar, "--main", "a.B",
                    "-o", "app", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert output.read_bytes().startswith(fake_launcher.read_bytes())
    assert files_in(tmp_path) == ["app", "launcher"]

    # Even the launcher itself can be the output: it is read before it is replaced.
    done = run_pack(pack_tool, "--launcher", fake_launcher, "--jar", app_jar, "--main", "a.B",
                    "-o", fake_launcher)
    assert done.returncode == 0, done.stderr
    assert fake_launcher.read_bytes() == output.read_bytes()


@pytest.mark.parametrize("mode", [0o755, 0o750, 0o700, 0o644, 0o600])
def test_output_gets_the_launchers_mode(pack_tool, app_jar, tmp_path, mode):
    launcher = tmp_path / "launcher"
    launcher.write_bytes(os.urandom(1024))
    launcher.chmod(mode)
    output = tmp_path / "app"
    # A restrictive umask must not change the result.
    done = subprocess.run([str(pack_tool), "--launcher", str(launcher), "--jar", str(app_jar),
                           "--main", "a.B", "-o", str(output)], capture_output=True,
                          preexec_fn=lambda: os.umask(0o077))
    assert done.returncode == 0, done.stderr
    assert stat.S_IMODE(output.stat().st_mode) == mode


@pytest.mark.parametrize("args, expected_message", [
    ([], "--jar is required"),
    (["--target", "win64", "--launcher", "l", "--jar", "j", "--main", "a.B", "-o", "o"],
     "--target and --launcher exclude each other"),
    (["--target", "win64-console", "--jar", "j", "--main", "a.B", "-o", "o"],
     "unknown --target win64-console; the targets are win32, win32-gui, win64, win64-gui or "
     "linux-x64"),
    (["--launcher", "l", "--jar", "j", "--main", "a.B"], "-o is required"),
    (["--launcher", "l", "--jar", "j", "--main", "a.B", "-o", "o", "stray"], "unexpected"),
    (["--launcher", "l", "--launcher", "m", "--jar", "j", "--main", "a.B", "-o", "o"], "twice"),
    (["--launcher", "l", "--jar", "j", "--main"], "needs a value"),
    (["--frobnicate"], "unknown option"),
    (["--show", "x", "--main", "a.B"], "--show takes no other options"),
])
def test_bad_usage_prints_the_usage_text(pack_tool, tmp_path, args, expected_message):
    done = run_pack(pack_tool, *args, cwd=tmp_path)
    assert done.returncode == 2
    message = done.stderr.decode()
    assert message.splitlines()[0].startswith("tovalin-pack: ")
    assert expected_message in message.splitlines()[0]
    assert "usage: tovalin-pack" in message
    assert files_in(tmp_path) == []


def test_help_goes_to_stdout(pack_tool):
    done = run_pack(pack_tool, "--help")
    assert done.returncode == 0
    assert done.stdout.startswith(b"usage: tovalin-pack")


def test_show_refuses_a_file_without_an_archive(pack_tool, fake_launcher):
    done = run_pack(pack_tool, "--show", fake_launcher)
    assert done.returncode != 0
    assert done.stdout == b""
    assert b"no ZIP end of central directory record" in done.stderr


def test_large_jar_is_packed_quickly(pack_tool, fake_launcher, tmp_path):
    need_programs("zip", "unzip")
    content = tmp_path / "content"
    content.mkdir()
    for index in range(6):
        (content / f"blob{index}.bin").write_bytes(os.urandom(10 * 1024 * 1024))
    jar = tmp_path / "big.jar"
    subprocess.run(["zip", "-q", "-0", "-r", str(jar), "."], cwd=content, check=True)
    shutil.rmtree(content)

    output = tmp_path / "app"
    started = time.monotonic()
    done = run_pack(pack_tool, "--launcher", fake_launcher, "--jar", jar, "--main", "a.B",
                    "-o", output)
    elapsed = time.monotonic() - started
    assert done.returncode == 0, done.stderr
    assert elapsed < 10, f"packing a 60 MB jar took {elapsed:.1f} s"
    unpadded = fake_launcher.stat().st_size + jar.stat().st_size + len("mainclass a.B\n")
    assert output.stat().st_size == unpadded + (-unpadded % 8)
    assert_valid_zip(output)
