#!/usr/bin/env python3
"""Checks a 64-bit Windows program's subsystem and resources, as Explorer and Windows read them.

Usage: check-windows-exe.py EXE --subsystem gui|console --version X.Y.Z.W --product NAME
                            [--icon SIZE,SIZE,...] [--common-controls]

The program must be of that subsystem and carry a version record (file and product version
X.Y.Z.W in numbers and in text, the product name, its own file name as the original file name, a
file description, internal name and copyright) and a manifest (RT_MANIFEST 1) that asks for no
administrator rights and sets UTF-8 as the code page. --icon: icon group 1 holds exactly these
sizes, each a bitmap or PNG of its size. --common-controls: the manifest asks for the common
controls of version 6. Prints one line describing what it found; exits 1 with the first thing
wrong. Only the standard library is used."""
import argparse
import os
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SUBSYSTEMS = {"gui": 2, "console": 3}


class Wrong(Exception):
    pass


class Program:
    """The parts of a PE32+ file this check reads: its subsystem and its resources."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise Wrong("not a Windows program (no MZ header)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise Wrong("not a Windows program (no PE header)")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            raise Wrong("not a 64-bit program")
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            size, address, _, raw = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((address, size, raw))
        resource_rva = struct.unpack_from("<I", data, optional + 112 + 2 * 8)[0]
        self.resources = {}
        if resource_rva:
            self.root = self.offset(resource_rva)
            self.read_directory(self.root, ())

    def offset(self, rva):
        for address, size, raw in self.sections:
            if address <= rva < address + size:
                return raw + rva - address
        raise Wrong(f"address {rva:#x} is in no section")

    def read_directory(self, at, path):
        named, numbered = struct.unpack_from("<HH", self.data, at + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
            key = path + (name if not name & 0x80000000 else f"name@{name & 0x7FFFFFFF:#x}",)
            if target & 0x80000000:
                self.read_directory(self.root + (target & 0x7FFFFFFF), key)
            else:
                rva, size = struct.unpack_from("<II", self.data, self.root + target)
                start = self.offset(rva)
                self.resources[key] = self.data[start:start + size]

    def resource(self, kind, number):
        """The data of resource (kind, number) in whichever language it has."""
        found = [data for key, data in self.resources.items() if key[:2] == (kind, number)]
        return found[0] if found else None


def version_blocks(data, at=0):
    """The VS_VERSIONINFO tree at `at`: (key, value bytes, children), and where it ends."""
    length, value_length, text = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if text else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        block, child = version_blocks(data, child)
        children.append(block)
        child = (child + 3) & ~3
    return (key, value, children), end


def read_version(data):
    """The fixed file and product versions and the first string table of a version record."""
    (key, fixed, children), _ = version_blocks(data)
    if key != "VS_VERSION_INFO" or len(fixed) != 52:
        raise Wrong("the version record has no fixed part")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    file_type = struct.unpack_from("<I", fixed, 36)[0]
    if signature != 0xFEEF04BD:
        raise Wrong("the version record's fixed part has the wrong signature")

    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    strings = {}
    for child_key, _, tables in children:
        if child_key == "StringFileInfo" and tables:
            for name, value, _ in tables[0][2]:
                strings[name] = value.decode("utf-16-le").rstrip("\0")
    return dotted(file_ms, file_ls), dotted(product_ms, product_ls), file_type, strings


def icon_sizes(program):
    """The sizes of icon group 1, each checked against the image it names."""
    group = program.resource(RT_GROUP_ICON, 1)
    if group is None:
        raise Wrong("no icon group 1")
    _, kind, count = struct.unpack_from("<HHH", group)
    if kind != 1 or len(group) != 6 + 14 * count:
        raise Wrong("icon group 1 is malformed")
    sizes = []
    for i in range(count):
        width, height, _, _, _, _, length, number = struct.unpack_from("<BBBBHHIH", group,
                                                                       6 + 14 * i)
        size = width or 256
        image = program.resource(RT_ICON, number)
        if image is None or len(image) != length:
            raise Wrong(f"icon image {number} ({size} px) is missing or of the wrong length")
        if image.startswith(b"\x89PNG\r\n\x1a\n"):
            real = struct.unpack_from(">II", image, 16)
        else:
            real_width, double_height = struct.unpack_from("<ii", image, 4)
            real = (real_width, double_height // 2)
        if real != (size, size) or height != width:
            raise Wrong(f"icon image {number} is {real[0]}x{real[1]}, listed as {size} px")
        sizes.append(size)
    return sorted(sizes)


def check(path, options):
    with open(path, "rb") as source:
        program = Program(source.read())
    name = os.path.basename(path)
    if program.subsystem != SUBSYSTEMS[options.subsystem]:
        raise Wrong(f"subsystem {program.subsystem}, not {options.subsystem}")
    found = [f"{options.subsystem} subsystem"]

    record = program.resource(RT_VERSION, 1)
    if record is None:
        raise Wrong("no version record")
    file_version, product_version, file_type, strings = read_version(record)
    expected = {"FileVersion": options.version, "ProductVersion": options.version,
                "ProductName": options.product, "OriginalFilename": name}
    for field, value in expected.items():
        if strings.get(field) != value:
            raise Wrong(f'version record: {field} is "{strings.get(field)}", not "{value}"')
    for field in ("FileDescription", "InternalName", "LegalCopyright"):
        if not strings.get(field):
            raise Wrong(f"version record: no {field}")
    if file_version != options.version or product_version != options.version:
        raise Wrong(f"version record: numbers {file_version} / {product_version}")
    if file_type != 1:
        raise Wrong(f"version record: file type {file_type}, not an application")
    found.append(f'version {file_version} "{strings["FileDescription"]}"')

    manifest = program.resource(RT_MANIFEST, 1)
    if manifest is None:
        raise Wrong("no manifest (RT_MANIFEST 1)")
    text = manifest.decode("utf-8")
    wanted = ['level="asInvoker"', ">UTF-8</activeCodePage>"]
    if options.common_controls:
        wanted += ['name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
                   ">PerMonitorV2, PerMonitor</dpiAwareness>"]
    for piece in wanted:
        if piece not in " ".join(text.split()):
            raise Wrong(f"the manifest lacks {piece}")
    found.append("manifest" + (" with common controls 6" if options.common_controls else ""))

    if options.icon:
        sizes = icon_sizes(program)
        if sizes != sorted(options.icon):
            raise Wrong(f"icon sizes {sizes}, not {sorted(options.icon)}")
        found.append("icon " + " ".join(map(str, sizes)))
    elif program.resource(RT_GROUP_ICON, 1) is not None:
        raise Wrong("an icon it should not have")
    print(f"{name}: " + ", ".join(found))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("exe")
    parser.add_argument("--subsystem", choices=sorted(SUBSYSTEMS), required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--product", required=True)
    parser.add_argument("--icon", type=lambda text: [int(size) for size in text.split(",")])
    parser.add_argument("--common-controls", action="store_true")
    options = parser.parse_args()
    try:
        check(options.exe, options)
    except (OSError, Wrong, struct.error, UnicodeDecodeError) as failure:
        print(f"{options.exe}: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
