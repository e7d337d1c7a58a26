"""Rewrites a package that cpack made so that its bytes depend on the commit alone.

cpack's archives carry who built them and how: the builder's user and group as
the owners in a tar.gz and in a ZIP's Unix extra fields, and the builder's time
zone in a ZIP's DOS times. Here every owner becomes root, and every time the
commit's (SOURCE_DATE_EPOCH). strip-nondeterminism, which does the .deb
(normalize_packages.cmake), is Debian's: the ZIP and the macOS tar.gz are made,
and signed, on Windows and macOS, and it reads no tar.

    python3 normalize_package.py <package>.tar.gz|.zip
"""

import gzip
import io
import os
import sys
import tarfile
import time
import zipfile

# The earliest time a ZIP entry can carry.
ZIP_EPOCH = (1980, 1, 1, 0, 0, 0)


def source_time():
    """The commit's time, or None where the caller gave none."""
    value = os.environ.get("SOURCE_DATE_EPOCH", "")
    return int(value) if value.isdigit() else None


def normalize_tar_gz(path, when):
    with tarfile.open(path, "r:gz") as archive:
        members = [(member, archive.extractfile(member).read() if member.isfile() else None)
                   for member in archive.getmembers()]
        archive_format = archive.format
    rewritten = io.BytesIO()
    with tarfile.open(fileobj=rewritten, mode="w", format=archive_format) as archive:
        for member, data in members:
            member.uid = member.gid = 0
            member.uname = member.gname = "root"
            if when is not None:
                member.mtime = min(member.mtime, when)
            member.pax_headers = {}
            archive.addfile(member, io.BytesIO(data) if data is not None else None)
    with open(path, "wb") as package:
        # No file name and no time in the gzip header.
        with gzip.GzipFile(filename="", mode="wb", fileobj=package, compresslevel=9, mtime=0) as compressed:
            compressed.write(rewritten.getvalue())


def normalize_zip(path, when):
    with zipfile.ZipFile(path) as archive:
        entries = [(entry, archive.read(entry)) for entry in archive.infolist()]
    stamp = ZIP_EPOCH if when is None else max(ZIP_EPOCH, time.gmtime(when)[:6])
    rewritten = io.BytesIO()
    with zipfile.ZipFile(rewritten, "w") as archive:
        for entry, data in entries:
            # A fresh entry: no extra fields, so no owner and no second time stamp.
            fresh = zipfile.ZipInfo(entry.filename, date_time=stamp)
            fresh.create_system = entry.create_system
            fresh.external_attr = entry.external_attr
            fresh.compress_type = zipfile.ZIP_STORED if entry.is_dir() else zipfile.ZIP_DEFLATED
            archive.writestr(fresh, data, compresslevel=9)
    with open(path, "wb") as package:
        package.write(rewritten.getvalue())


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: normalize_package.py <package>")
    path = sys.argv[1]
    when = source_time()
    if path.endswith(".tar.gz"):
        normalize_tar_gz(path, when)
    elif path.endswith(".zip"):
        normalize_zip(path, when)
    else:
        sys.exit(f"normalize_package: {path}: not a kind of package made here")


if __name__ == "__main__":
    main()
