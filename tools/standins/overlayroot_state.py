"""The write-protected root (Debian's overlayroot) as the stand-ins for ewfmgr and fbreseal see it.

The machine's files are read below Sys_Root of the configuration file ($VITREL_CONFIG, else
/etc/vitrel/vitrel.conf), so that a test can point them at a tree of its own. The lower (protected)
root is remounted writable only on the real root (Sys_Root "/")."""

import configparser
import contextlib
import os
import shutil
import stat
import subprocess

CONF = "/etc/overlayroot.conf"
LOWER = "/media/root-ro"
UPPER = "/media/root-rw/overlay"
NOT_SUPPORTED = 50  # the Windows "not supported" error code


class OverlayRoot:
    def __init__(self):
        self.sys_root = "/"
        self.system_drive = "C"
        parser = configparser.ConfigParser(interpolation=None, strict=False, comment_prefixes=("#", ";"))
        parser.optionxform = str
        try:
            parser.read(os.environ.get("VITREL_CONFIG") or "/etc/vitrel/vitrel.conf")
            self.sys_root = parser.get("Platform", "Sys_Root", fallback="/") or "/"
            self.system_drive = parser.get("Platform", "System_Drive", fallback="C") or "C"
        except configparser.Error:
            pass

    def path(self, absolute):
        return os.path.join(self.sys_root, absolute.lstrip("/"))

    def active(self):
        """True when the running root is the overlay (changes go to RAM)."""
        try:
            with open(self.path("/proc/mounts")) as mounts:
                for line in mounts:
                    fields = line.split()
                    if len(fields) >= 3 and fields[1] == "/" and fields[2] == "overlay":
                        return True
        except OSError:
            pass
        return False

    def lower(self):
        return self.path(LOWER) if self.active() else self.path("/")

    def upper(self):
        return self.path(UPPER)

    def installed(self):
        return os.path.isfile(os.path.join(self.lower(), CONF.lstrip("/")))

    @contextlib.contextmanager
    def writable_lower(self):
        """The lower root, writable for the length of the block."""
        remount = self.active() and os.path.realpath(self.sys_root) == "/"
        if remount:
            subprocess.run(["mount", "-o", "remount,rw", LOWER], check=True)
        try:
            yield self.lower()
        finally:
            if remount:
                os.sync()
                subprocess.run(["mount", "-o", "remount,ro", LOWER], check=False)

    # overlayroot.conf: the line overlayroot="..." decides the next boot ("" or "disabled": off).
    def setting(self):
        value = ""
        try:
            with open(os.path.join(self.lower(), CONF.lstrip("/"))) as conf:
                for line in conf:
                    line = line.strip()
                    if line.startswith("overlayroot="):
                        value = line[len("overlayroot="):].strip().strip('"').strip("'")
        except OSError:
            pass
        return value

    @staticmethod
    def is_on(value):
        return value not in ("", "disabled")

    def write_setting(self, lower, value):
        conf = os.path.join(lower, CONF.lstrip("/"))
        with open(conf) as f:
            lines = f.read().splitlines()
        written = False
        for i, line in enumerate(lines):
            if line.strip().startswith("overlayroot="):
                lines[i] = 'overlayroot="%s"' % value
                written = True
        if not written:
            lines.append('overlayroot="%s"' % value)
        temporary = conf + ".new"
        with open(temporary, "w") as f:
            f.write("\n".join(lines) + "\n")
        shutil.copystat(conf, temporary)
        os.replace(temporary, conf)


def _remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)


def _is_whiteout(st):
    return stat.S_ISCHR(st.st_mode) and st.st_rdev == 0


def _is_opaque(path):
    try:
        return os.getxattr(path, "trusted.overlay.opaque", follow_symlinks=False) == b"y"
    except OSError:
        return False


def _copy_owner(source_stat, target):
    try:
        os.chown(target, source_stat.st_uid, source_stat.st_gid, follow_symlinks=False)
    except OSError:
        pass


def commit_upper(upper, lower):
    """Writes the overlay's changes (upper layer) into the lower root: files and links copied,
    whited-out names removed, opaque folders emptied of what the upper layer does not hold."""
    for folder, subfolders, files in os.walk(upper):
        relative = os.path.relpath(folder, upper)
        target_folder = os.path.normpath(os.path.join(lower, relative))
        if relative != ".":
            folder_stat = os.lstat(folder)
            if os.path.lexists(target_folder) and not (os.path.isdir(target_folder) and not os.path.islink(target_folder)):
                _remove(target_folder)
            os.makedirs(target_folder, exist_ok=True)
            shutil.copystat(folder, target_folder, follow_symlinks=False)
            _copy_owner(folder_stat, target_folder)
            if _is_opaque(folder):
                keep = set(subfolders) | set(files)
                for name in os.listdir(target_folder):
                    if name not in keep:
                        _remove(os.path.join(target_folder, name))
        # Links to folders are listed with the folders; they are copied as links.
        links = [name for name in subfolders if os.path.islink(os.path.join(folder, name))]
        subfolders[:] = [name for name in subfolders if name not in links]
        for name in files + links:
            source = os.path.join(folder, name)
            target = os.path.join(target_folder, name)
            st = os.lstat(source)
            if _is_whiteout(st):
                _remove(target)
            elif stat.S_ISLNK(st.st_mode):
                _remove(target)
                os.symlink(os.readlink(source), target)
                _copy_owner(st, target)
            elif stat.S_ISREG(st.st_mode):
                if os.path.isdir(target) and not os.path.islink(target):
                    _remove(target)
                temporary = target + ".ewf-commit"
                shutil.copy2(source, temporary, follow_symlinks=False)
                _copy_owner(st, temporary)
                os.replace(temporary, target)
    os.sync()
