"""Signing a packed executable after packing: osslsigncode appends its
certificate table behind the archive, and the file must still launch with its
directives (win64 under Wine, with the stand-in runtime), still read as a jar
for Java's own zip reader (OpenJDK 17 and Temurin 25) and still show its
directives; the pack tool refuses to pack a signed or packed launcher."""

import shutil
import struct
import subprocess
from pathlib import Path

import pytest

from conftest import BUILD, DIST, WIN64_LAUNCHER, winpath

PACK = DIST / "linux-x64" / "tovalin-pack"
STANDIN = BUILD / "win64" / "standin.dll"
JDKS = {
    "jdk17": Path("/usr/lib/jvm/java-17-openjdk-amd64"),
    "jdk25": Path("/usr/lib/jvm/temurin-25-jdk-amd64"),
}
MAIN_SOURCE = """\
public class Main {
    public static void main(String[] args) {
        System.out.println("signed and running, " + args.length + " arguments");
    }
}
"""


def need(*programs):
    missing = [name for name in programs if shutil.which(name) is None]
    if missing:
        pytest.skip("not installed: " + ", ".join(missing))
    if not PACK.exists():
        pytest.skip(f"tovalin-pack is not built at {PACK}")
    if not WIN64_LAUNCHER.exists():
        pytest.skip(f"the win64 edition is not built at {WIN64_LAUNCHER}")


@pytest.fixture(scope="module")
def signer(tmp_path_factory):
    """A throwaway self-signed code-signing certificate and its key; each
    signing is checked against it alone as the trusted root."""
    need("openssl", "osslsigncode")
    work = tmp_path_factory.mktemp("signer")
    key, cert = work / "key.pem", work / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=tovalin test signer", "-keyout", str(key), "-out", str(cert),
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,digitalSignature,keyCertSign",
                    "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, capture_output=True)

    def sign(source, target, nested=False):
        args = ["osslsigncode", "sign", "-certs", str(cert), "-key", str(key), "-h", "sha256"]
        if nested:
            args.append("-nest")
        done = subprocess.run(args + ["-in", str(source), "-out", str(target)],
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
        return target

    def verify(path):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(path)],
                              capture_output=True, text=True)

    sign.verify = verify
    return sign


@pytest.fixture(scope="module")
def app_jar(tmp_path_factory):
    need("javac", "jar")
    work = tmp_path_factory.mktemp("app")
    (work / "Main.java").write_text(MAIN_SOURCE)
    subprocess.run(["javac", "--release", "17", "-d", str(work / "classes"),
                    str(work / "Main.java")], check=True)
    jar = work / "app.jar"
    subprocess.run(["jar", "cf", str(jar), "-C", str(work / "classes"), "."], check=True)
    return jar


def pack(launcher, jar, output, *extra):
    return subprocess.run([str(PACK), "--launcher", str(launcher), "--jar", str(jar), *extra,
                           "-o", str(output)], capture_output=True, text=True)


def certificate_table(path):
    """(offset, size) of data directory 4 of a PE file."""
    data = path.read_bytes()
    headers, = struct.unpack_from("<I", data, 0x3C)
    magic, = struct.unpack_from("<H", data, headers + 24)
    directories = headers + 24 + (112 if magic == 0x20B else 96)
    return struct.unpack_from("<II", data, directories + 4 * 8)


def packed_win64(tmp_path, app_jar, *extra_lines):
    directives = tmp_path / "app.txt"
    directives.write_text("\n".join([f"javapath {winpath(STANDIN)}", "vmparam -Dsigned=yes",
                                     *extra_lines]) + "\n")
    exe = tmp_path / "hello.exe"
    done = pack(WIN64_LAUNCHER, app_jar, exe, "--directives", directives, "--main", "app.Main")
    assert done.returncode == 0, done.stderr
    return exe


def test_signed_and_nested_signed_files_verify_and_launch_with_their_directives(
        wine, signer, app_jar, tmp_path):
    if not STANDIN.exists():
        pytest.skip("the stand-in runtime is not built (cmake --build build/win64)")
    exe = packed_win64(tmp_path, app_jar)
    packed_size = exe.stat().st_size
    assert packed_size % 8 == 0
    signed = signer(exe, tmp_path / "hello-signed.exe")
    nested = signer(signed, tmp_path / "hello-nested.exe", nested=True)

    # The table starts right where the packed file ended: no padding needed.
    offset, size = certificate_table(signed)
    assert (offset, offset + size) == (packed_size, signed.stat().st_size)
    nested_offset, nested_size = certificate_table(nested)
    assert nested_offset == packed_size and nested_size > size

    script = tmp_path / "program.txt"
    script.write_text("class app/Main\nmethod app/Main main ([Ljava/lang/String;)V\n")
    for path in (signed, nested):
        verified = signer.verify(path)
        assert verified.returncode == 0, verified.stdout + verified.stderr
        shown = subprocess.run([str(PACK), "--show", str(path)], capture_output=True, text=True)
        assert shown.returncode == 0, shown.stderr
        assert shown.stdout.endswith("vmparam -Dsigned=yes\nmainclass app.Main\n")

        # No hello.config exists beside it: the directives can only come from
        # the archive in front of the certificate table.
        log = tmp_path / "standin.log"
        log.unlink(missing_ok=True)
        env = {"TOVALIN_STANDIN_SCRIPT": winpath(script), "TOVALIN_STANDIN_LOG": winpath(log)}
        result = wine.run(path, "one two", cwd=tmp_path, env=env)
        assert result.status == 0, result
        lines = log.read_bytes().decode("cp1252").splitlines()
        # "option <index> extra=<pointer> <text>"
        options = [line.split(" ", 3)[3] for line in lines if line.startswith("option ")]
        assert "-Dsigned=yes" in options, lines
        assert f"-Djava.class.path={winpath(path)}" in options, lines
        assert "main app/Main main args=2" in lines, lines


@pytest.mark.parametrize("jdk", sorted(JDKS))
def test_java_reads_a_signed_packed_file_as_a_jar(signer, app_jar, tmp_path, jdk):
    home = JDKS[jdk]
    if not (home / "bin" / "java").exists():
        pytest.skip(f"{home} is not installed")
    exe = tmp_path / "hello.exe"
    done = pack(WIN64_LAUNCHER, app_jar, exe, "--main", "Main")
    assert done.returncode == 0, done.stderr
    signed = signer(exe, tmp_path / "hello-signed.exe")
    assert certificate_table(signed)[1] > 0
    for path in (exe, signed):
        ran = subprocess.run([str(home / "bin" / "java"), "-cp", str(path), "Main", "x"],
                             capture_output=True, text=True, timeout=60)
        assert ran.stdout == "signed and running, 1 arguments\n", ran.stderr
        listed = subprocess.run([str(home / "bin" / "jar"), "tf", str(path)],
                                capture_output=True, text=True, timeout=60)
        assert listed.returncode == 0, listed.stderr
        assert "Main.class" in listed.stdout.split()


def test_unzip_still_extracts_a_signed_packed_file(signer, app_jar, tmp_path):
    need("unzip")
    exe = tmp_path / "hello.exe"
    assert pack(WIN64_LAUNCHER, app_jar, exe, "--main", "Main").returncode == 0
    signed = signer(exe, tmp_path / "hello-signed.exe")
    out = tmp_path / "out"
    done = subprocess.run(["unzip", "-o", "-d", str(out), str(signed)], capture_output=True,
                          text=True)
    # 1: a warning (the launcher in front, the table behind), not an error.
    assert done.returncode in (0, 1), done.stdout + done.stderr
    assert (out / "Main.class").read_bytes().startswith(b"\xca\xfe\xba\xbe")


def test_signed_or_packed_launchers_are_refused(signer, app_jar, tmp_path):
    inputs = tmp_path / "inputs"
    inputs.mkdir()
    signed_launcher = signer(WIN64_LAUNCHER, inputs / "signed-launcher.exe")
    packed = inputs / "packed.exe"
    assert pack(WIN64_LAUNCHER, app_jar, packed, "--main", "Main").returncode == 0
    signed_packed = signer(packed, inputs / "signed-packed.exe")

    out = tmp_path / "out"
    out.mkdir()
    for launcher, expected in ((signed_launcher, "the launcher is signed"),
                               (signed_packed, "the launcher is signed"),
                               (packed, "the launcher already ends with a ZIP archive")):
        done = pack(launcher, app_jar, out / "app.exe", "--main", "Main")
        assert done.returncode == 1, launcher
        assert done.stderr.startswith(f"tovalin-pack: {launcher}: {expected}"), done.stderr
        assert "sign" in done.stderr.split(expected, 1)[1], done.stderr
        assert len(done.stderr.strip().splitlines()) == 1
        assert list(out.iterdir()) == []


def test_a_signed_zip64_packed_file_launches_and_reads_as_a_jar(wine, signer, app_jar, tmp_path):
    # More than 65,535 entries: the jar has a ZIP64 end record, which the
    # packed file keeps, and whose locator Java follows behind the certificate
    # table too.
    import zipfile
    if not STANDIN.exists():
        pytest.skip("the stand-in runtime is not built (cmake --build build/win64)")
    big = tmp_path / "big.jar"
    with zipfile.ZipFile(app_jar) as source, zipfile.ZipFile(big, "w") as archive:
        for entry in source.infolist():
            archive.writestr(entry, source.read(entry))
        for i in range(70000):
            archive.writestr(f"res/r{i:05d}.txt", "x")
    exe = packed_win64(tmp_path, big)
    signed = signer(exe, tmp_path / "hello-signed.exe")
    verified = signer.verify(signed)
    assert verified.returncode == 0, verified.stdout + verified.stderr
    shown = subprocess.run([str(PACK), "--show", str(signed)], capture_output=True, text=True)
    assert shown.stdout.endswith("vmparam -Dsigned=yes\nmainclass app.Main\n"), shown.stderr

    script = tmp_path / "program.txt"
    script.write_text("class app/Main\nmethod app/Main main ([Ljava/lang/String;)V\n")
    log = tmp_path / "standin.log"
    env = {"TOVALIN_STANDIN_SCRIPT": winpath(script), "TOVALIN_STANDIN_LOG": winpath(log)}
    result = wine.run(signed, "one", cwd=tmp_path, env=env)
    assert result.status == 0, result
    assert "main app/Main main args=1" in log.read_bytes().decode("cp1252").splitlines()

    for home in JDKS.values():
        if not (home / "bin" / "java").exists():
            continue
        ran = subprocess.run([str(home / "bin" / "java"), "-cp", str(signed), "Main"],
                             capture_output=True, text=True, timeout=60)
        assert ran.stdout == "signed and running, 0 arguments\n", ran.stderr
        listed = subprocess.run([str(home / "bin" / "jar"), "tf", str(signed)],
                                capture_output=True, text=True, timeout=60)
        assert listed.returncode == 0, listed.stderr
        assert len(listed.stdout.split()) > 70000
