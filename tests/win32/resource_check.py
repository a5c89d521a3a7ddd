#!/usr/bin/env python3
"""Checks the resources exe_test.sh extracts from a built Windows program.

    resource_check.py manifest FILE ARCHITECTURE      (x86 or amd64)
    resource_check.py version FILE NAME VERSION       (e.g. linkpatch 1.0.0)

Prints what is wrong on standard error and exits with status 1; prints the version resource's
FileDescription on standard output when it is right.
"""
import struct
import sys
import xml.etree.ElementTree as ET


def check_manifest(path, architecture):
    v1, v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
    ws2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
    ws2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
    root = ET.parse(path).getroot()
    problems = []
    if root.tag != v1 + "assembly":
        problems.append("root is " + root.tag)
    identity = root.find(v1 + "assemblyIdentity")
    if identity is None or identity.get("processorArchitecture") != architecture:
        problems.append("assemblyIdentity is not for " + architecture)
    level = root.find(
        f"{v3}trustInfo/{v3}security/{v3}requestedPrivileges/{v3}requestedExecutionLevel")
    if level is None or level.get("level") != "asInvoker" or level.get("uiAccess") != "false":
        problems.append("execution level is not asInvoker without uiAccess")
    settings = f"{v3}application/{v3}windowsSettings/"
    aware = root.find(settings + ws2005 + "dpiAware")
    if aware is None or aware.text.strip().lower() not in ("true", "true/pm", "per monitor"):
        problems.append("not declared DPI-aware (dpiAware)")
    awareness = root.find(settings + ws2016 + "dpiAwareness")
    if awareness is None or "permonitorv2" not in awareness.text.replace(" ", "").lower():
        problems.append("no per-monitor dpiAwareness")
    return ["manifest: " + p for p in problems]


def read_node(data, at):
    """One node of the version resource: (key, value bytes, is text, children, end)."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if is_text else value_length
    value = data[value_at:value_at + value_size]
    children, child = [], (value_at + value_size + 3) & ~3
    while child < end:
        node = read_node(data, child)
        children.append(node)
        child = (node[4] + 3) & ~3
    return key, value, is_text, children, end


def check_version(path, name, version):
    with open(path, "rb") as f:
        key, fixed, _, children, _ = read_node(f.read(), 0)
    problems = []
    if key != "VS_VERSION_INFO" or len(fixed) != 52:
        return ["version: no VS_VERSION_INFO with its fixed part"]
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    numbers = [int(n) for n in version.split(".")] + [0]
    expected = ((numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3])
    if signature != 0xFEEF04BD:
        problems.append("fixed part without its signature")
    if (file_ms, file_ls) != expected or (product_ms, product_ls) != expected:
        problems.append("fixed file or product version is not " + version)
    strings = {}
    for block in children:
        if block[0] == "StringFileInfo":
            for table in block[3]:
                for entry in table[3]:
                    strings[entry[0]] = entry[1].decode("utf-16-le").rstrip("\0")
    wanted = {"ProductName": "linkpatch", "FileVersion": version, "ProductVersion": version,
              "OriginalFilename": name + ".exe"}
    for field, value in wanted.items():
        if strings.get(field) != value:
            problems.append(f"{field} is {strings.get(field)!r}, not {value!r}")
    if not strings.get("FileDescription"):
        problems.append("no FileDescription")
    if not problems:
        print(strings["FileDescription"])
    return ["version: " + p for p in problems]


def main():
    kind, path = sys.argv[1], sys.argv[2]
    problems = check_manifest(path, sys.argv[3]) if kind == "manifest" else check_version(
        path, sys.argv[3], sys.argv[4])
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
