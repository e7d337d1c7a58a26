"""Reads a Windows program's version resource and application manifest back out
of its .exe, and checks them against the project: its name and version as
CMakeLists.txt gives them, the license's copyright line, the program's file name
and description, a manifest that asks for the user's own rights (asInvoker) and
names Windows 10 and 11, and no time stamp in the resource tables.

    python3 windows_resources.py <source folder> <program.exe> <description>

Skipped (exit 77) where Python has no pefile (Debian: python3-pefile).
"""

import re
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

try:
    import pefile
except ImportError:
    print("SKIPPED: Python's pefile is not installed (Debian: apt-get install python3-pefile)")
    sys.exit(77)

# The one supportedOS Id that Windows 10 and Windows 11 share.
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
RT_MANIFEST = pefile.RESOURCE_TYPE["RT_MANIFEST"]
VFT_APP = 1

source, program, description = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
project = (source / "CMakeLists.txt").read_text()
name = re.search(r"^project\(([\w-]+)", project, re.MULTILINE).group(1)
version = re.search(r"^ *VERSION ([0-9.]+)$", project, re.MULTILINE).group(1)
copyright_line = next(line for line in (source / "LICENSE").read_text().splitlines() if line.startswith("Copyright "))
numbers = [int(part) for part in version.split(".")] + [0]

faults = []
pe = pefile.PE(str(program))

strings = {}
fixed = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None
for info in getattr(pe, "FileInfo", []):
    for entry in info:
        if entry.Key == b"StringFileInfo":
            for table in entry.StringTable:
                strings.update({key.decode(): value.decode() for key, value in table.entries.items()})
expected_strings = {
    "ProductName": name,
    "FileDescription": description,
    "FileVersion": version,
    "ProductVersion": version,
    "LegalCopyright": copyright_line,
    "OriginalFilename": program.name,
}
for key, expected in expected_strings.items():
    if strings.get(key) != expected:
        faults.append(f"{key} is {strings.get(key)!r}, not {expected!r}")
if fixed is None:
    faults.append("no fixed version information")
else:
    for field in ("FileVersion", "ProductVersion"):
        found = [getattr(fixed, f"{field}MS") >> 16, getattr(fixed, f"{field}MS") & 0xFFFF,
                 getattr(fixed, f"{field}LS") >> 16, getattr(fixed, f"{field}LS") & 0xFFFF]
        if found != numbers[:4]:
            faults.append(f"the fixed {field} is {found}, not {numbers[:4]}")
    if fixed.FileType != VFT_APP:
        faults.append(f"the file type is {fixed.FileType}, not an application's ({VFT_APP})")

manifests = []
stamps = []


def walk(directory, path):
    stamps.append(directory.struct.TimeDateStamp)
    for entry in directory.entries:
        if hasattr(entry, "directory"):
            walk(entry.directory, path + [entry.id])
        elif path[:2] == [RT_MANIFEST, 1]:
            data = entry.data.struct
            manifests.append(pe.get_data(data.OffsetToData, data.Size))


if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
    walk(pe.DIRECTORY_ENTRY_RESOURCE, [])
if any(stamps):
    faults.append(f"the resource tables carry time stamps: {sorted(set(stamps))}")
if len(manifests) != 1:
    faults.append(f"{len(manifests)} application manifests (resource 24, 1), not one")
else:
    root = ElementTree.fromstring(manifests[0])
    levels = [element.get("level") for element in root.iter("{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        faults.append(f"the manifest asks for the execution levels {levels}, not asInvoker alone")
    systems = [element.get("Id") for element in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")]
    if systems != [WINDOWS_10_AND_11]:
        faults.append(f"the manifest names the systems {systems}, not Windows 10 and 11 ({WINDOWS_10_AND_11})")

if faults:
    print(f"{program.name}:\n  " + "\n  ".join(faults))
    sys.exit(1)
print(f"{program.name}: {name} {version}, {description!r}, {copyright_line!r}; manifest: asInvoker, Windows 10 and 11")
