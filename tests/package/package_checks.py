"""Helpers shared by the install and package tests."""
import gzip
import shutil
import struct
import subprocess
import sys

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def require_tools(tools):
    """Ends the test as skipped when a tool is missing, naming it and its Debian package."""
    missing = [f"{tool} (Debian package {package})" for tool, package in tools
               if shutil.which(tool) is None]
    if missing:
        print("SKIP: missing " + ", ".join(missing) + "; tools/test.sh installs them")
        sys.exit(SKIP)


def run(command, **kwargs):
    """Runs a command and returns it; prints its output so a failure shows what it said."""
    print("$ " + " ".join(str(part) for part in command), flush=True)
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    sys.stdout.write(result.stdout)
    sys.stdout.write(result.stderr)
    return result


def png_size(path):
    """Width and height from a PNG file's header; fails on anything that is not a PNG."""
    with open(path, "rb") as file:
        header = file.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG file")
    return struct.unpack(">II", header[16:24])


def check_gzip_without_stamp(path):
    """Compressed as Debian wants (no time stamp, as gzip -n writes) and readable; returns text."""
    with open(path, "rb") as file:
        header = file.read(10)
    if header[:2] != b"\x1f\x8b":
        raise AssertionError(f"{path} is not gzip-compressed")
    if header[4:8] != b"\0\0\0\0" or header[3] & 0x08:
        raise AssertionError(f"{path} carries a time stamp or file name (compress with gzip -n)")
    return gzip.decompress(open(path, "rb").read()).decode("utf-8")
