"""What the whole-program tests of archiving, backups and archive recovery
share: copying a running data directory, looking at WAL segments and
their pages as the server writes them, an archive_command that keeps the
first copy of a name and puts a differing later copy beside it, and the
restore script of a warm standby that waits for segments the archive does
not hold yet."""
import hashlib
import os
import re
import shutil
import signal
import struct
import time

from hubtest import zqserver

SEGMENT = re.compile(r"^[0-9A-F]{24}$")
SEGMENT_SIZE = 16 * 1024 * 1024
PAGE_SIZE = 8192
PAGE_MAGIC = 0xD05D
CONTINUATION = 0x0001
RECORD_HEADER_SIZE = 28

# archive_command = 'KEEP_FIRST %p %f ARCHIVE': the first copy of a name
# stays; a later one with other bytes is kept as NAME.differs.PID, so that
# a test sees every segment handed over twice with other content.  The
# copy goes through a temporary name and a link, so that a copy cut short
# by a kill is never taken for the first one.
KEEP_FIRST = """#!/bin/sh
src=$1 name=$2 archive=$3
tmp=$archive/.incoming.$$
cp "$src" "$tmp" || exit 1
if ln "$tmp" "$archive/$name" 2>/dev/null || cmp -s "$tmp" "$archive/$name"; then
    rm -f "$tmp"
else
    mv "$tmp" "$archive/$name.differs.$$"
fi
"""

# restore_command = 'WAIT_FOR_WAL ARCHIVE TRIGGER REQUESTS %f %p': the
# warm standby's script of README.md, which also notes in REQUESTS every
# file asked for and "waiting NAME" when it starts to wait for one.
WAIT_FOR_WAL = """#!/bin/sh
archive=$1 trigger=$2 requests=$3 file=$4 destination=$5
echo "$file" >> "$requests"
noted=
while :; do
    if [ -f "$archive/$file" ]; then
        exec cp "$archive/$file" "$destination"
    fi
    case $file in
        *.history) exit 1 ;;
    esac
    if [ -f "$trigger" ]; then
        exit 1
    fi
    if [ -z "$noted" ]; then
        echo "waiting $file" >> "$requests"
        noted=1
    fi
    sleep 0.1
done
"""


def read_file(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def write_as(srv, path, text, mode=0o600):
    with open(path, "w") as f:
        f.write(text)
    os.chown(path, srv.uid, srv.gid)
    os.chmod(path, mode)


def make_dir(srv, path):
    os.mkdir(path, 0o700)
    os.chown(path, srv.uid, srv.gid)


def write_script(srv, name, text):
    """text as an executable script in the server's top directory."""
    path = os.path.join(srv.topdir, name)
    write_as(srv, path, text, 0o755)
    return path


def copy_running(src, dst):
    """Copies a running server's data directory as a file-system backup
    does: every file as it is at the moment it is read, without the lock
    file and the socket; files that vanish meanwhile are left out."""
    os.mkdir(dst, 0o700)
    for name in sorted(os.listdir(src)):
        if name == "zequhub.pid" or name.startswith(".s.ZQSQL."):
            continue
        s, d = os.path.join(src, name), os.path.join(dst, name)
        try:
            if os.path.isdir(s):
                copy_running(s, d)
            else:
                shutil.copy2(s, d)
        except FileNotFoundError:
            pass


def digests(directory):
    out = {}
    for name in os.listdir(directory):
        with open(os.path.join(directory, name), "rb") as f:
            out[name] = hashlib.sha256(f.read()).hexdigest()
    return out


def segments(directory):
    return sorted(n for n in os.listdir(directory) if SEGMENT.match(n))


def wait_until(predicate, what, log=lambda: ""):
    deadline = zqserver.wait_deadline()
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for %s\n%s" % (what, log()))


def current_segment(srv, tli):
    """The segment being written, as the control file records it (log id
    at byte 24, one more than the segment's number at byte 28)."""
    with open(srv.path("global/zq_control"), "rb") as f:
        control = f.read()
    log, seg = struct.unpack_from("<II", control, 24)
    return "%08X%08X%08X" % (tli, log, seg - 1)


def archived(srv, archive, name):
    """Whether the archiver has copied name whole: cp may still be writing a
    file that is already in the archive, and its ".ready" status goes only
    once cp has returned."""
    return (name in os.listdir(archive)
            and not os.path.exists(srv.path("zq_xlog/archive_status/%s.ready" % name)))


def marked(srv, name):
    """Whether the server has handed name to the archiver."""
    status = srv.path("zq_xlog/archive_status/" + name)
    return os.path.exists(status + ".ready") or os.path.exists(status + ".done")


def next_segment(name):
    """The name of the segment after name (same timeline)."""
    tli, log, seg = int(name[:8], 16), int(name[8:16], 16), int(name[16:], 16)
    if seg == 254:
        log, seg = log + 1, 0
    else:
        seg += 1
    return "%08X%08X%08X" % (tli, log, seg)


def segment_start(name):
    """(log id, offset) of the first byte of segment name."""
    return int(name[8:16], 16), int(name[16:], 16) * SEGMENT_SIZE


def read_page(path, offset):
    """The page at offset of a segment file (b"" when it is missing)."""
    try:
        with open(path, "rb") as f:
            f.seek(offset)
            return f.read(PAGE_SIZE)
    except FileNotFoundError:
        return b""


def page_written(page, address):
    """Whether page is the log's page at address (log id, offset): a file
    made ahead of time holds zeros there, a recycled one an older page."""
    if len(page) < 16:
        return False
    magic, _info, _tli, log, offset = struct.unpack_from("<HHIII", page, 0)
    return magic == PAGE_MAGIC and (log, offset) == address


def last_page_address(name):
    log, offset = segment_start(name)
    return log, offset + SEGMENT_SIZE - PAGE_SIZE


def record_goes_past(page):
    """Whether the last record on a full page (not the first of its
    segment) goes on behind the page's end."""
    (info,) = struct.unpack_from("<H", page, 2)
    pos = 16
    if info & CONTINUATION:
        (remaining,) = struct.unpack_from("<I", page, 16)
        pos = 20 + remaining
        if pos > PAGE_SIZE:
            return True
    pos = (pos + 3) & ~3
    while pos <= PAGE_SIZE - RECORD_HEADER_SIZE:
        (total,) = struct.unpack_from("<I", page, pos + 16)
        if total == 0:
            return False
        if pos + total > PAGE_SIZE:
            return True
        pos = (pos + total + 3) & ~3
    return False


def damage_first_page(path, how):
    """Makes the first page of segment file path no longer continue the
    record of the segment before: "flag" clears its continuation flag,
    "length" changes the length of what it says remains."""
    with open(path, "r+b") as f:
        page = bytearray(f.read(PAGE_SIZE))
        if how == "flag":
            struct.pack_into("<H", page, 2, struct.unpack_from("<H", page, 2)[0] & ~CONTINUATION)
        else:
            struct.pack_into("<I", page, 28, struct.unpack_from("<I", page, 28)[0] + 4)
        f.seek(0)
        f.write(page)


def kill_every_process(srv, pids=None):
    """kill -9 of the supervisor and all its children at once (or of pids,
    collected before), as a power cut leaves them: the WAL buffers are
    lost, the files stay."""
    if pids is None:
        pids = srv.children() + [srv.proc.pid]
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    srv.proc.wait(timeout=zqserver.wait_seconds())
    wait_until(lambda: not any(os.path.exists("/proc/%d" % pid) for pid in pids),
               "the killed processes to go")
