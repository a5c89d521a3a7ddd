#!/usr/bin/env python3
"""Writes a release archive whose bytes follow from its inputs alone.

    make_archive.py OUT.zip|OUT.tar.gz EPOCH FOLDER FILE...

Each FILE becomes FOLDER/<its path below the folder that holds them all> (the guides keep their
docs/ folder, which the README's links name), in the order given, dated EPOCH (seconds since 1970:
the commit's time), owned by no one, with mode 0755 when it is executable and 0644 otherwise.
Nothing of the machine (clock, user, umask, file dates, time zone) reaches the archive, so the
same commit gives the same bytes on every machine.
"""
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def entries(folder, paths):
    root = os.path.commonpath([os.path.dirname(os.path.abspath(path)) for path in paths])
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        mode = 0o755 if os.access(path, os.X_OK) else 0o644
        name = os.path.relpath(os.path.abspath(path), root).replace(os.sep, "/")
        yield f"{folder}/{name}", data, mode


def write_zip(out, epoch, folder, paths):
    stamp = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for name, data, mode in entries(folder, paths):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the modes below are read back
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)


def write_tar_gz(out, epoch, folder, paths):
    def info(name, mode, kind=tarfile.REGTYPE, size=0):
        item = tarfile.TarInfo(name)
        item.type, item.mode, item.size, item.mtime = kind, mode, size, epoch
        item.uid = item.gid = 0
        item.uname = item.gname = ""
        return item

    with open(out, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=epoch,
                           compresslevel=9) as compressed:
            with tarfile.open(fileobj=compressed, mode="w", format=tarfile.USTAR_FORMAT) as tar:
                tar.addfile(info(folder, 0o755, tarfile.DIRTYPE))
                for name, data, mode in entries(folder, paths):
                    tar.addfile(info(name, mode, size=len(data)), io.BytesIO(data))


def main():
    out, epoch, folder, paths = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    if out.endswith(".zip"):
        write = write_zip
    elif out.endswith(".tar.gz"):
        write = write_tar_gz
    else:
        sys.exit("make_archive.py: OUT must end in .zip or .tar.gz")
    # Written whole beside OUT, then renamed over it: a failure leaves no half archive.
    part = out + ".part"
    write(part, epoch, folder, paths)
    os.replace(part, out)


if __name__ == "__main__":
    main()
