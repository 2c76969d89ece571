"""The built executables themselves: image format, subsystem and imports."""

import struct
import subprocess

import pytest

from conftest import DIST

# What every start loads; user32, advapi32 and ws2_32 are looked up on first
# use, from the system directory, and never imported.
IMPORTED_DLLS = {"KERNEL32.DLL", "MSVCRT.DLL"}


def pe_header(path):
    data = path.read_bytes()
    assert data[:2] == b"MZ"
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[offset:offset + 4] == b"PE\0\0"
    machine = struct.unpack_from("<H", data, offset + 4)[0]
    optional = offset + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    subsystem = struct.unpack_from("<H", data, optional + 68)[0]
    return machine, magic, subsystem


@pytest.mark.parametrize("edition,name,machine,magic,subsystem", [
    ("win32", "tovalin.exe", 0x14C, 0x10B, 3),    # i386, PE32, console
    ("win32", "tovalinw.exe", 0x14C, 0x10B, 2),   # i386, PE32, GUI
    ("win64", "tovalin.exe", 0x8664, 0x20B, 3),   # x86-64, PE32+, console
    ("win64", "tovalinw.exe", 0x8664, 0x20B, 2),
])
def test_windows_images(edition, name, machine, magic, subsystem):
    path = DIST / edition / name
    if not path.exists():
        pytest.skip(f"{path} is not built")
    assert pe_header(path) == (machine, magic, subsystem)


@pytest.mark.parametrize("edition,objdump", [
    ("win32", "i686-w64-mingw32-objdump"),
    ("win64", "x86_64-w64-mingw32-objdump"),
])
@pytest.mark.parametrize("name", ["tovalin.exe", "tovalinw.exe"])
def test_windows_images_import_only_kernel32_and_msvcrt(edition, objdump, name):
    path = DIST / edition / name
    if not path.exists():
        pytest.skip(f"{path} is not built")
    listing = subprocess.run([objdump, "-p", str(path)], capture_output=True, text=True,
                             check=True).stdout
    imports = {line.split(":", 1)[1].strip().upper()
               for line in listing.splitlines() if "DLL Name:" in line}
    assert imports == IMPORTED_DLLS, imports
