#!/usr/bin/env python3
"""Packs the Windows release of Sorvalin: one ZIP and its SHA-256.

    release.py --exe build-release/sorvalin.exe --epoch SECONDS --out DIR
               [--backup-exe FILE] [--name sorvalin-1.0-win64] [--forbid TEXT]...

The ZIP holds one folder, NAME/, and in it exactly, in this order:

    sorvalin.exe          the executable given
    sorvalin-backup.exe   the companion that saves what it would delete
                          (--backup-exe, or the one beside --exe)
    README.txt            resources/operator-guide.txt, the operator's guide
    CHANGELOG.txt         CHANGELOG.md, with CR LF line ends
    LICENSE.txt           LICENSE, with CR LF line ends
    Tembrisk.example.inf  resources/Tembrisk.sample.inf, under a name the
                          program does not read

Every entry carries the time SECONDS (seconds since 1970, UTC: the last
commit's time) and fixed attributes, and is stored uncompressed, so that the
ZIP's bytes depend on its files alone, never on when or where it was made or
on the zlib at hand. Beside it, NAME.zip.sha256 in sha256sum's form.

Nothing is written unless the files are fit to ship: each executable is a
64-bit PE image with no debug sections, no link time in its header and none
of the --forbid texts (the build's own paths) inside (a signature appended to
it is let be); the texts have CR LF line ends only; the guide and the
changelog are plain ASCII text (no Markdown backtick) that an 80-column
console window never wraps, and the guide holds at most GUIDE_MAX_LINES lines.
"""

import argparse
import hashlib
import os
import shutil
import stat
import struct
import subprocess
import sys
import time
import zipfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GUIDE = os.path.join(SOURCE_DIR, "resources", "operator-guide.txt")
LICENSE = os.path.join(SOURCE_DIR, "LICENSE")
CHANGELOG = os.path.join(SOURCE_DIR, "CHANGELOG.md")
EXAMPLE = os.path.join(SOURCE_DIR, "resources", "Tembrisk.sample.inf")

GUIDE_MAX_LINES = 540   # every step with its commands and a whole run; never cut a step to fit
TEXT_MAX_COLUMNS = 78   # the guide and the changelog, never wrapped in an 80-column window
ZIP_EPOCH_MIN = 315532800  # 1980-01-01, the earliest time a ZIP entry can hold


class NotFit(Exception):
    """A file that must not be shipped; the message says why."""


def objdump():
    for tool in ("x86_64-w64-mingw32-objdump", "objdump"):
        found = shutil.which(tool)
        if found:
            return found
    raise NotFit("no objdump to list the executable's sections (binutils-mingw-w64-x86-64)")


def section_names(exe):
    """The section names of a PE image as objdump -h lists them (long names
    such as .debug_info resolved)."""
    done = subprocess.run([objdump(), "-h", exe], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    if done.returncode != 0:
        raise NotFit(f"objdump -h {exe} failed: {done.stderr.decode(errors='replace').strip()}")
    names = []
    for line in done.stdout.decode(errors="replace").splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[0].isdigit():
            names.append(fields[1])
    return names


def check_executable(exe, forbidden):
    with open(exe, "rb") as f:
        image = f.read()
    if image[:2] != b"MZ" or len(image) < 0x40:
        raise NotFit(f"{exe} is not a Windows executable")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise NotFit(f"{exe} is not a PE image")
    machine, _, stamp = struct.unpack_from("<HHI", image, pe + 4)
    if machine != 0x8664:
        raise NotFit(f"{exe} is not a 64-bit (x86-64) executable")
    if stamp != 0:
        raise NotFit(f"{exe} holds its link time (0x{stamp:08x}): link with "
                     "-Wl,--no-insert-timestamp")
    debug = [n for n in section_names(exe) if n.startswith((".debug", ".zdebug"))]
    if debug:
        raise NotFit(f"{exe} has debug sections ({', '.join(debug)}): ship a Release build "
                     "(cmake --preset windows)")
    for text in forbidden:
        if text and text.encode() in image:
            raise NotFit(f"{exe} holds the build path {text!r}")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_text(path, data, plain=False, max_lines=None):
    """CR LF line ends only; plain: printable ASCII within TEXT_MAX_COLUMNS,
    with no Markdown backtick; max_lines: at most that many lines."""
    lines = data.split(b"\r\n")
    if not data.endswith(b"\r\n") or any(b"\r" in l or b"\n" in l for l in lines):
        raise NotFit(f"{path} must have CR LF line ends only, the last line included")
    lines = lines[:-1]
    if max_lines is not None and len(lines) > max_lines:
        raise NotFit(f"{path} has {len(lines)} lines, more than {max_lines}")
    if not plain:
        return
    for number, line in enumerate(lines, 1):
        if any(b < 0x20 or b > 0x7E for b in line):
            raise NotFit(f"{path}:{number}: only printable ASCII, no tabs")
        if b"`" in line:
            raise NotFit(f"{path}:{number}: plain text, no Markdown backtick")
        if len(line) > TEXT_MAX_COLUMNS:
            raise NotFit(f"{path}:{number}: {len(line)} columns, more than {TEXT_MAX_COLUMNS}")


def executable(path, forbidden):
    check_executable(path, forbidden)
    return read(path)


def guide():
    data = read(GUIDE)
    check_text(GUIDE, data, plain=True, max_lines=GUIDE_MAX_LINES)
    return data


def changelog():
    """CHANGELOG.md with CR LF line ends, checked as the guide is, without
    its line limit."""
    data = with_crlf(CHANGELOG)
    check_text(CHANGELOG, data, plain=True)
    return data


def with_crlf(path):
    """A file of the tree with LF line ends, as Windows' Notepad wants it."""
    data = read(path)
    if b"\r" in data or not data.endswith(b"\n"):
        raise NotFit(f"{path} must have LF line ends only, the last line included")
    return data.replace(b"\n", b"\r\n")


def crlf_text(path):
    data = read(path)
    check_text(path, data)
    return data


def backup_beside(exe):
    return os.path.join(os.path.dirname(exe), "sorvalin-backup.exe")


def release_files(exe, forbidden, backup_exe=None):
    """The files of the release, in the ZIP's order: (name, bytes), each
    checked fit to ship. A file joins the release as one line here."""
    return [
        ("sorvalin.exe", executable(exe, forbidden)),
        ("sorvalin-backup.exe", executable(backup_exe or backup_beside(exe), forbidden)),
        ("README.txt", guide()),
        ("CHANGELOG.txt", changelog()),
        ("LICENSE.txt", with_crlf(LICENSE)),
        ("Tembrisk.example.inf", crlf_text(EXAMPLE)),
    ]


def zip_time(epoch):
    """The entry time of SOURCE_DATE_EPOCH, in UTC whatever TZ says."""
    return time.gmtime(max(epoch, ZIP_EPOCH_MIN))[:6]


def write_zip(path, folder, files, epoch):
    """files: (name, bytes), written into folder/ in that order."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name, data in files:
            info = zipfile.ZipInfo(f"{folder}/{name}", zip_time(epoch))
            # Fixed Unix modes, whatever the checkout's were: Windows ignores
            # them, unzip on a POSIX host gives the files these.
            info.create_system = 3
            mode = 0o755 if name.endswith(".exe") else 0o644
            info.external_attr = (stat.S_IFREG | mode) << 16
            info.compress_type = zipfile.ZIP_STORED
            z.writestr(info, data)


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def pack(exe, out_dir, epoch, name="sorvalin-win64", forbidden=(), backup_exe=None):
    """Checks the files and writes out_dir/name.zip and its .sha256; returns
    the ZIP's path. Raises NotFit, leaving nothing behind. backup_exe is the
    sorvalin-backup.exe beside exe unless given."""
    files = release_files(exe, forbidden, backup_exe)
    os.makedirs(out_dir, exist_ok=True)
    zip_path = os.path.join(out_dir, name + ".zip")
    partial = zip_path + ".partial"
    try:
        write_zip(partial, name, files, epoch)
        digest = sha256_of(partial)
    except OSError:
        if os.path.exists(partial):
            os.unlink(partial)
        raise
    os.replace(partial, zip_path)
    with open(zip_path + ".sha256", "w", newline="\n") as f:
        f.write(f"{digest}  {name}.zip\n")
    return zip_path


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True, help="the Release sorvalin.exe")
    parser.add_argument("--backup-exe",
                        help="the Release sorvalin-backup.exe (default: the one beside --exe)")
    parser.add_argument("--epoch", required=True, type=int,
                        help="time of the ZIP entries, seconds since 1970 (SOURCE_DATE_EPOCH)")
    parser.add_argument("--out", required=True, help="directory for the ZIP and its checksum")
    parser.add_argument("--name", default="sorvalin-win64", help="the ZIP's name without .zip")
    parser.add_argument("--forbid", action="append", default=[],
                        help="a text that must not occur in the executable (repeatable)")
    args = parser.parse_args(argv)
    try:
        zip_path = pack(args.exe, args.out, args.epoch, args.name, args.forbid, args.backup_exe)
    except (NotFit, OSError) as problem:
        print(f"release: not packed: {problem}", file=sys.stderr)
        return 1
    print(zip_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
