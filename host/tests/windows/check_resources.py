#!/usr/bin/python3
"""Reads the Windows console's resources back out of the built .exe (Debian's python3-pefile) and compares them
field by field: x86-64 GUI program, icon group 32512 of six PNG images equal to icons/icon.ico, the version block,
the side-by-side manifest with the common controls v6 only.

    check_resources.py quellwatch-desktop.exe icon.ico quellwatch-desktop.manifest
"""
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_EN_US = 1033
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


def resources(pe):
    """{type: {id: {lang: bytes}}}"""
    out = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for lang in name.directory.entries:
                rva, size = lang.data.struct.OffsetToData, lang.data.struct.Size
                out.setdefault(kind.id, {}).setdefault(name.id, {})[lang.id] = pe.get_data(rva, size)
    return out


def ico_images(path):
    data = open(path, "rb").read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    images = []
    for i in range(count):
        w, h, colors, res, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append(((w, h, colors, res, planes, bits, size), data[offset:offset + size]))
    return images


def png_header(data):
    """(width, height, bit depth, colour type) of a PNG's IHDR."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    w, h, depth, colour = struct.unpack(">IIBB", data[16:26])
    return w, h, depth, colour


def main(exe, ico, manifest_file):
    pe = pefile.PE(exe)
    check("machine", pe.FILE_HEADER.Machine, 0x8664)
    check("subsystem (2: Windows GUI)", pe.OPTIONAL_HEADER.Subsystem, 2)
    res = resources(pe)
    check("resource types", sorted(res), sorted([RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST]))

    # Icon group 32512, English (US), six images in the order and with the bytes of icons/icon.ico.
    expected = ico_images(ico)
    check("icon groups", sorted(res.get(RT_GROUP_ICON, {})), [32512])
    group = res.get(RT_GROUP_ICON, {}).get(32512, {})
    check("icon group languages", sorted(group), [LANG_EN_US])
    data = group.get(LANG_EN_US, b"\0" * 6)
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    check("icon group header", (reserved, kind, count), (0, 1, 6))
    sizes = []
    for i in range(min(count, len(expected))):
        w, h, colors, r, planes, bits, size, image_id = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        check(f"icon group entry {i + 1}", (w, h, colors, r, planes, bits, size), expected[i][0])
        check(f"icon group entry {i + 1} image id", image_id, i + 1)
        image = res.get(RT_ICON, {}).get(image_id, {})
        check(f"icon image {image_id} languages", sorted(image), [LANG_EN_US])
        png = image.get(LANG_EN_US, b"")
        check(f"icon image {image_id} bytes equal icon.ico's", png == expected[i][1], True)
        header = png_header(png)
        check(f"icon image {image_id} is an 8-bit RGBA PNG", header and header[2:], (8, 6))
        sizes.append(header[0] if header and header[0] == header[1] else None)
    check("icon image sizes", sizes, [32, 16, 24, 48, 64, 256])
    check("icon images", sorted(res.get(RT_ICON, {})), [1, 2, 3, 4, 5, 6])

    # Version block: fixed part, then the five strings in the language-neutral Unicode table.
    check("version block", sorted(res.get(RT_VERSION, {})), [1])
    fixed = pe.VS_FIXEDFILEINFO[0]
    check("file version", (fixed.FileVersionMS, fixed.FileVersionLS), (0x00000001, 0x00000000))
    check("product version", (fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00000001, 0x00000000))
    check("file type (application)", fixed.FileType, 1)
    check("file subtype", fixed.FileSubtype, 0)
    check("operating system (32-bit Windows NT)", fixed.FileOS, 0x00040004)
    check("file flags", fixed.FileFlags & fixed.FileFlagsMask, 0)
    check("file flags", fixed.FileFlags, 0)
    tables, translations = [], []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables += [(t.LangID, t.entries) for t in info.StringTable]
        elif info.Key == b"VarFileInfo":
            translations += [v.entry for v in info.Var]
    check("string tables", [t[0] for t in tables], [b"000004b0"])
    check("strings", tables[0][1] if tables else None, {
        b"FileVersion": b"0.1.0",
        b"ProductVersion": b"0.1.0",
        b"ProductName": b"Quellwatch Desktop",
        b"FileDescription": b"Quellwatch Desktop",
        b"CompanyName": b"quellwatch",
    })
    check("translations", translations, [{b"Translation": "0x0000 0x04b0"}])

    # Side-by-side manifest 1: the common controls v6, nothing else.
    check("manifests", sorted(res.get(RT_MANIFEST, {})), [1])
    manifest = next(iter(res.get(RT_MANIFEST, {}).get(1, {None: b""}).values()))
    check("manifest bytes equal the source file", manifest, open(manifest_file, "rb").read())
    root = ET.fromstring(manifest)
    ns = "{urn:schemas-microsoft-com:asm.v1}"
    check("manifest root", root.tag, ns + "assembly")
    check("manifest children", [c.tag for c in root], [ns + "dependency"])
    identities = root.findall(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity")
    check("dependencies", [i.attrib for i in identities], [{
        "type": "win32",
        "name": "Microsoft.Windows.Common-Controls",
        "version": "6.0.0.0",
        "processorArchitecture": "*",
        "publicKeyToken": "6595b64144ccf1df",
        "language": "*",
    }])
    text = manifest.decode("utf-8")
    for absent in ("requestedExecutionLevel", "trustInfo", "dpiAware", "dpiAwareness"):
        check(f"manifest names {absent}", absent in text, False)

    for f in failures:
        print("FAIL", f)
    print(f"{exe}: {'resources as expected' if not failures else str(len(failures)) + ' differences'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
