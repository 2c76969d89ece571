"""Windows resources: the manifest every Windows launcher carries, and the
icon, version details and manifest that tovalin-pack writes into a packed
file, read back by wrestool and objdump, by Windows itself under Wine
(GetFileVersionInfo, GetACP), and the packed file still launching."""

import re
import struct
import subprocess
import xml.etree.ElementTree as ElementTree
import zlib
from pathlib import Path

import pytest

from conftest import BUILD, DIST, WINE, winpath
from test_pack import app_jar, assert_valid_zip, need_programs, pack_tool, run_pack  # noqa: F401

EDITIONS = {"win32": "i686-w64-mingw32-objdump", "win64": "x86_64-w64-mingw32-objdump"}
STANDIN = BUILD / "win64" / "standin.dll"
VERINFO = BUILD / "win64" / "verinfo.exe"

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
SETTINGS_2019 = "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}

OWN_MANIFEST = b"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>
    <requestedExecutionLevel level="asInvoker" uiAccess="false"/>
  </requestedPrivileges></security></trustInfo>
</assembly>
"""


def launcher_of(edition, name="tovalin.exe"):
    path = DIST / edition / name
    if not path.exists():
        pytest.skip(f"{path} is not built")
    return path


def wrestool(*args):
    need_programs("wrestool")
    done = subprocess.run(["wrestool"] + [str(a) for a in args], capture_output=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def resource_list(path):
    return wrestool("-l", path).decode()


def png(size, rgba):
    """A square PNG of one colour."""
    row = b"\0" + bytes(rgba) * size
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * size)) + chunk(b"IEND", b""))


def dib(size):
    """A 32-bit bitmap icon image: BITMAPINFOHEADER (double height for the
    mask), the pixels and the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytes([0, 0, 255, 255]) * size * size
    mask = bytes(((size + 31) // 32 * 4) * size)
    return header + pixels + mask


def ico(images):
    """An .ico file of (width, bit count, image bytes)."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for width, bits, image in images:
        directory += struct.pack("<BBBBHHII", width % 256, width % 256, 0, 0, 1, bits, len(image),
                                 offset + len(data))
        data += image
    return directory + data


def ico_images(data):
    """(width, height, bit count, image bytes) of each image of an .ico file."""
    count = struct.unpack_from("<H", data, 4)[0]
    images = []
    for i in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((width, height, bits, data[offset:offset + size]))
    return images


def version_block(data):
    """The fixed version and the strings of a VS_VERSIONINFO block."""
    def node(offset):
        length, value_length, kind = struct.unpack_from("<HHH", data, offset)
        end = data.index(b"\0\0", offset + 6)
        while (end - offset - 6) % 2:
            end = data.index(b"\0\0", end + 1)
        key = data[offset + 6:end].decode("utf-16-le")
        value_start = (end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = data[value_start:value_start + value_size]
        children = []
        child = (value_start + value_size + 3) & ~3
        while child < offset + length:
            children.append(node(child))
            child = (child + children[-1][3] + 3) & ~3
        return key, value, children, length

    key, fixed, children, length = node(0)
    assert key == "VS_VERSION_INFO" and length == len(data)
    signature, _, ms, ls = struct.unpack_from("<IIII", fixed)
    assert signature == 0xFEEF04BD
    version = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    strings = {}
    for child_key, _, tables, _ in children:
        if child_key == "StringFileInfo":
            assert [t[0] for t in tables] == ["040904B0"]
            for name, value, _, _ in tables[0][2]:
                strings[name] = value.decode("utf-16-le").rstrip("\0")
    return version, strings


def pe_checksum(data):
    """The PE checksum of a whole file, as CheckSumMappedFile computes it."""
    header = struct.unpack_from("<I", data, 0x3C)[0]
    field = header + 24 + 64
    stored = struct.unpack_from("<I", data, field)[0]
    padded = data[:field] + bytes(4) + data[field + 4:] + b"\0" * (len(data) % 2)
    total = sum(struct.unpack(f"<{len(padded) // 2}H", padded))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return stored, total + len(data)


# ---------------------------------------------------------------- default manifest

@pytest.mark.parametrize("edition", sorted(EDITIONS))
@pytest.mark.parametrize("name", ["tovalin.exe", "tovalinw.exe"])
def test_every_windows_launcher_carries_the_default_manifest(edition, name):
    path = launcher_of(edition, name)
    assert "--type=24 --name=1 " in resource_list(path)
    root = ElementTree.fromstring(wrestool("-x", "--raw", "-t", "24", "-n", "1", path))
    assert root.tag == ASM_V1 + "assembly"
    level = root.find(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                      f"{ASM_V3}requestedExecutionLevel")
    assert (level.get("level"), level.get("uiAccess")) == ("asInvoker", "false")
    supported = {e.get("Id") for e in root.iter(COMPATIBILITY + "supportedOS")}
    assert supported == SUPPORTED_OS
    settings = root.find(f"{ASM_V3}application/{ASM_V3}windowsSettings")
    assert settings.find(SETTINGS_2005 + "dpiAware").text == "true/PM"
    assert settings.find(SETTINGS_2016 + "dpiAwareness").text == "PerMonitorV2, PerMonitor, system"
    assert settings.find(SETTINGS_2019 + "activeCodePage").text == "UTF-8"


# ---------------------------------------------------------------- packed resources

ICON_IMAGES = [(16, 32, png(16, (255, 0, 0, 255))), (32, 32, dib(32)),
               (256, 32, png(256, (0, 0, 255, 128)))]


@pytest.fixture
def icon_file(tmp_path):
    path = tmp_path / "app.ico"
    path.write_bytes(ico(ICON_IMAGES))
    return path


@pytest.mark.parametrize("edition", sorted(EDITIONS))
def test_packed_file_carries_icon_version_and_manifest(pack_tool, app_jar, icon_file, tmp_path,
                                                       edition):
    launcher = launcher_of(edition)
    manifest = tmp_path / "own.manifest"
    manifest.write_bytes(OWN_MANIFEST)
    output = tmp_path / "Hello App.exe"
    done = run_pack(pack_tool, "--launcher", launcher, "--jar", app_jar,
                    "--main", "com.example.Hello", "--icon", icon_file,
                    "--app-version", "1.2.3.4", "--product-name", "Hello",
                    "--description", "Says hello", "--company", "Example Ltd",
                    "--copyright", "\u00a9 2026 Z\u00f6e \u2603", "--manifest", manifest,
                    "-o", output)
    assert done.returncode == 0, done.stderr
    assert done.stderr == b""

    listed = resource_list(output)
    assert listed.count("--type=3 ") == 3 and listed.count("--type=14 ") == 1
    extracted = wrestool("-x", "-t", "14", output)
    assert [(w, h, bits, data) for w, h, bits, data in ico_images(extracted)] == \
        [(w % 256, w % 256, bits, data) for w, bits, data in ICON_IMAGES]

    version, strings = version_block(wrestool("-x", "--raw", "-t", "16", output))
    assert version == "1.2.3.4"
    assert strings == {
        "CompanyName": "Example Ltd", "FileDescription": "Says hello", "FileVersion": "1.2.3.4",
        "InternalName": "com.example.Hello", "LegalCopyright": "\u00a9 2026 Z\u00f6e \u2603",
        "OriginalFilename": "Hello App.exe", "ProductName": "Hello", "ProductVersion": "1.2.3.4"}

    assert wrestool("-x", "--raw", "-t", "24", output) == OWN_MANIFEST
    assert listed.count("--type=24 ") == 1

    data = output.read_bytes()
    stored, computed = pe_checksum(data)
    assert stored == computed
    def objdump(option, path):
        done = subprocess.run([EDITIONS[edition], option, str(path)], capture_output=True,
                              text=True)
        assert done.returncode == 0 and done.stderr == "", done.stderr
        return done.stdout

    assert "Resource Directory [.rsrc]" in objdump("-p", output)
    # Every section of the launcher keeps its name, the long names (read
    # through the moved string table) too, and the new one comes last.
    def section_names(path):
        return re.findall(r"(?m)^ +\d+ (\S+)", objdump("-h", path))
    assert section_names(output) == section_names(launcher) + [".rsrc"]
    assert ".eh_frame" in section_names(output) or edition == "win64"

    assert_valid_zip(output)
    shown = run_pack(pack_tool, "--show", output)
    assert shown.stdout == b"mainclass com.example.Hello\n"


@pytest.mark.parametrize("edition", sorted(EDITIONS))
def test_one_change_keeps_the_other_resources(pack_tool, app_jar, icon_file, tmp_path, edition):
    launcher = launcher_of(edition)
    output = tmp_path / "app.exe"
    done = run_pack(pack_tool, "--launcher", launcher, "--jar", app_jar, "--main", "a.B",
                    "--icon", icon_file, "-o", output)
    assert done.returncode == 0, done.stderr
    listed = resource_list(output)
    assert "--type=16 " not in listed
    assert wrestool("-x", "--raw", "-t", "24", output) == \
        wrestool("-x", "--raw", "-t", "24", launcher)


# ---------------------------------------------------------------- refusals

def refusal_cases():
    good_png = png(16, (1, 2, 3, 255))
    return [
        ("not-an-icon", {"--icon": b"GIF89a not an icon"}, "not an icon file"),
        ("cursor", {"--icon": struct.pack("<HHH", 0, 2, 1) + bytes(16)}, "a cursor file"),
        ("no-images", {"--icon": struct.pack("<HHH", 0, 1, 0)}, "holds no images"),
        ("directory-cut", {"--icon": struct.pack("<HHH", 0, 1, 3) + bytes(16)}, "cut short"),
        ("image-outside", {"--icon": ico([(16, 32, good_png)])[:-5]}, "lies outside the file"),
        ("image-garbage", {"--icon": ico([(16, 32, b"x" * 64)])}, "neither a PNG nor a bitmap"),
        ("version-letters", {"--app-version": "1.2.beta"}, "is not one to four numbers"),
        ("version-five-parts", {"--app-version": "1.2.3.4.5"}, "is not one to four numbers"),
        ("version-too-big", {"--app-version": "1.65536"}, "is not one to four numbers"),
        ("version-empty-part", {"--app-version": "1..2"}, "is not one to four numbers"),
        ("string-too-long", {"--description": "d" * 4001},
         "version details: --description is 4001 characters long; at most 4000 fit"),
        ("product-name-too-long", {"--product-name": "p" * 4001},
         "version details: --product-name is 4001 characters long; at most 4000 fit"),
        ("images-overlap", {"--icon": struct.pack("<HHH", 0, 1, 2) + 2 * struct.pack(
            "<BBBBHHII", 16, 16, 0, 0, 1, 32, len(good_png), 38) + good_png},
         "images 1 and 2 of the icon file overlap"),
        ("not-utf8", {"--company": b"caf\xe9"}, "CompanyName is not valid UTF-8"),
        ("empty-manifest", {"--manifest": b""}, "the manifest is empty"),
    ]


@pytest.mark.parametrize("case,options,message", refusal_cases(),
                         ids=[c[0] for c in refusal_cases()])
def test_bad_resource_options_are_refused_without_output(pack_tool, app_jar, tmp_path, case,
                                                         options, message):
    args = []
    for option, value in options.items():
        if option in ("--icon", "--manifest"):
            path = tmp_path / f"input{option[2:]}"
            path.write_bytes(value)
            value = path
        args += [option, value]  # bytes reach the program as they are
    output = tmp_path / "app.exe"
    done = subprocess.run([str(pack_tool), "--launcher", str(launcher_of("win64")), "--jar",
                           str(app_jar), "--main", "a.B", "-o", str(output)] +
                          [a if isinstance(a, (str, bytes)) else str(a) for a in args],
                          capture_output=True)
    assert done.returncode == 1, done
    assert message in done.stderr.decode("utf-8", "replace"), done.stderr
    assert [p.name for p in tmp_path.iterdir() if p.name.endswith(".exe") or
            p.name.startswith(".app")] == []


@pytest.mark.parametrize("launcher_kind", ["linux", "random"])
def test_resource_options_need_a_windows_launcher(pack_tool, app_jar, tmp_path, launcher_kind):
    if launcher_kind == "linux":
        launcher = DIST / "linux-x64" / "tovalin"
        if not launcher.exists():
            pytest.skip(f"{launcher} is not built")
    else:
        launcher = tmp_path / "launcher"
        launcher.write_bytes(b"MZ" + bytes(4094))
    output = tmp_path / "app"
    done = run_pack(pack_tool, "--launcher", launcher, "--jar", app_jar, "--main", "a.B",
                    "--app-version", "1.0", "-o", output)
    assert done.returncode == 1
    assert b"not a Windows executable" in done.stderr
    assert not output.exists()


# ---------------------------------------------------------------- under Wine

def verinfo(wine, path):
    if not VERINFO.exists():
        pytest.skip(f"{VERINFO} is not built")
    done = subprocess.run([WINE, str(VERINFO), winpath(path)], env=wine.env,
                          capture_output=True, timeout=90)
    return done.returncode, done.stdout.decode("utf-8").replace("\r\n", "\n")


VERSION_CASES = [
    ("given", ["--app-version", "2.5", "--product-name", "Caf\u00e9 Suite",
               "--description", "The caf\u00e9 app", "--company", "Example Ltd",
               "--copyright", "\u00a9 2026 Example"],
     "version 2.5.0.0\nCompanyName=Example Ltd\nFileDescription=The caf\u00e9 app\n"
     "FileVersion=2.5.0.0\nInternalName=com.example.app.Main\n"
     "LegalCopyright=\u00a9 2026 Example\nOriginalFilename=Caf\u00e9.exe\n"
     "ProductName=Caf\u00e9 Suite\nProductVersion=2.5.0.0\n"),
    ("defaults", ["--copyright", "(c) me"],
     "version 1.0.0.0\nCompanyName=example.com\nFileDescription=Caf\u00e9\n"
     "FileVersion=1.0.0.0\nInternalName=com.example.app.Main\nLegalCopyright=(c) me\n"
     "OriginalFilename=Caf\u00e9.exe\nProductName=Caf\u00e9\nProductVersion=1.0.0.0\n"),
]


@pytest.mark.parametrize("edition", sorted(EDITIONS))
@pytest.mark.parametrize("case,options,expected", VERSION_CASES,
                         ids=[c[0] for c in VERSION_CASES])
def test_windows_reads_the_version_strings(wine, pack_tool, app_jar, tmp_path, edition, case,
                                           options, expected):
    output = tmp_path / "Caf\u00e9.exe"
    done = run_pack(pack_tool, "--launcher", launcher_of(edition), "--jar", app_jar,
                    "--main", "com.example.app.Main", *options, "-o", output)
    assert done.returncode == 0, done.stderr
    assert verinfo(wine, output) == (0, expected)


def standin_packed(wine, pack_tool, app_jar, tmp_path, *options):
    """A win64 file packed with directives naming the stand-in runtime, run
    with a script that ends main normally; returns its run and log."""
    if not STANDIN.exists():
        pytest.skip(f"{STANDIN} is not built")
    directives = tmp_path / "directives.txt"
    directives.write_text(f"javapath {winpath(STANDIN)}\nvmparam -Dfrom.directives=yes\n")
    output = tmp_path / "app.exe"
    done = run_pack(pack_tool, "--launcher", launcher_of("win64"), "--jar", app_jar,
                    "--directives", directives, "--main", "app.Main", *options, "-o", output)
    assert done.returncode == 0, done.stderr
    script = tmp_path / "program.txt"
    script.write_text("class app/Main\nmethod app/Main main ([Ljava/lang/String;)V\n")
    log = tmp_path / "standin.log"
    result = wine.run(output, "one", cwd=tmp_path,
                      env={"TOVALIN_STANDIN_SCRIPT": winpath(script),
                           "TOVALIN_STANDIN_LOG": winpath(log)})
    lines = log.read_bytes().decode("cp1252").splitlines() if log.exists() else []
    return result, lines


@pytest.mark.parametrize("options,code_page", [
    (["--app-version", "3.1"], "65001"),
    (["--manifest", "OWN"], "1252"),  # the replacement asks for no UTF-8 code page
])
def test_packed_file_launches_with_its_directives(wine, pack_tool, app_jar, icon_file, tmp_path,
                                                  options, code_page):
    if "OWN" in options:
        manifest = tmp_path / "own.manifest"
        manifest.write_bytes(OWN_MANIFEST)
        options = [str(manifest) if o == "OWN" else o for o in options]
    result, log = standin_packed(wine, pack_tool, app_jar, tmp_path, "--icon", icon_file,
                                 *options)
    assert result.status == 0, (result, log)
    assert any(line.startswith("option ") and line.endswith(" -Dfrom.directives=yes")
               for line in log), log
    assert "main app/Main main args=1" in log, log
    assert f"acp {code_page}" in log, log
