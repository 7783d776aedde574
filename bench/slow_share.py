#!/usr/bin/python3
"""A slow share for the window benches: mounts the folder BACKING at MOUNTPOINT through FUSE,
passing every operation through, but waits DELAY_MS (default 80) before serving each read, as a
far-away network share does. Runs in the foreground until unmounted (fusermount -u MOUNTPOINT).

Usage: slow_share.py BACKING MOUNTPOINT [DELAY_MS [LOG]]

LOG gets one line per read: the monotonic clock (CLOCK_MONOTONIC, seconds) when it was asked
for and when it was served, "read", offset, size and path; and one line per change of a name
(create, rename, unlink) with both times equal. Like most network shares it has no unnamed
(O_TMPFILE) files.

Needs Debian's python3-fusepy (module `fusepy`; elsewhere the same module is called `fuse`)."""
import errno
import os
import sys
import threading
import time

try:
    from fusepy import FUSE, FuseOSError, Operations
except ImportError:
    from fuse import FUSE, FuseOSError, Operations


class SlowShare(Operations):
    def __init__(self, backing, delay, log):
        self.backing = os.path.realpath(backing)
        self.delay = delay
        self.log = log
        self.lock = threading.Lock()

    def full(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def note(self, asked, served, *fields):
        if self.log is None:
            return
        with self.lock:
            self.log.write(f"{asked:.6f} {served:.6f} " + " ".join(str(f) for f in fields) + "\n")
            self.log.flush()

    def __call__(self, op, *args):
        try:
            return super().__call__(op, *args)
        except OSError as error:
            raise FuseOSError(error.errno or errno.EIO) from None

    # --- names and attributes ---

    def getattr(self, path, fh=None):
        status = os.fstat(fh) if fh is not None else os.lstat(self.full(path))
        return {key: getattr(status, key) for key in (
            "st_atime", "st_ctime", "st_mtime", "st_gid", "st_uid", "st_mode", "st_nlink",
            "st_size", "st_blocks", "st_ino")}

    def access(self, path, mode):
        if not os.access(self.full(path), mode):
            raise FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.full(path))

    def readlink(self, path):
        return os.readlink(self.full(path))

    def statfs(self, path):
        status = os.statvfs(self.full(path))
        return {key: getattr(status, key) for key in (
            "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
            "f_flag", "f_frsize", "f_namemax")}

    def chmod(self, path, mode):
        os.chmod(self.full(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self.full(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self.full(path), times)

    def mkdir(self, path, mode):
        os.mkdir(self.full(path), mode)

    def rmdir(self, path):
        os.rmdir(self.full(path))

    def unlink(self, path):
        os.unlink(self.full(path))
        now = time.monotonic()
        self.note(now, now, "unlink", path)

    def rename(self, old, new):
        os.rename(self.full(old), self.full(new))
        now = time.monotonic()
        self.note(now, now, "rename", old, new)

    def link(self, target, source):
        os.link(self.full(source), self.full(target))

    def symlink(self, target, source):
        os.symlink(source, self.full(target))

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self.full(path), length)

    # --- files ---

    def open(self, path, flags):
        return os.open(self.full(path), flags & ~os.O_CREAT)

    def create(self, path, mode, fi=None):
        fh = os.open(self.full(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)
        now = time.monotonic()
        self.note(now, now, "create", path)
        return fh

    def read(self, path, size, offset, fh):
        asked = time.monotonic()
        time.sleep(self.delay)
        data = os.pread(fh, size, offset)
        self.note(asked, time.monotonic(), "read", offset, size, path)
        return data

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        if datasync:
            os.fdatasync(fh)
        else:
            os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    backing, mountpoint = sys.argv[1:3]
    delay = float(sys.argv[3]) / 1000 if len(sys.argv) > 3 else 0.080
    log = open(sys.argv[4], "a", encoding="utf-8") if len(sys.argv) > 4 else None
    FUSE(SlowShare(backing, delay, log), mountpoint, foreground=True, nothreads=False)


if __name__ == "__main__":
    main()
