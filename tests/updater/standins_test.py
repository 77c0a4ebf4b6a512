#!/usr/bin/env python3
"""The Linux stand-ins of taskkill, ewfmgr, fbreseal and the power tool, on fixture trees.

ewfmgr and fbreseal read the machine below Sys_Root of the test's own configuration file; the
power tool finds a recording systemctl first in PATH; taskkill only meets processes the test
started under names of its own."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

TOOLS = os.environ.get("VITREL_TOOLS_SOURCE") or os.path.join(os.path.dirname(__file__), "../../tools/standins")


def run(tool, *args, env=None):
    return subprocess.run([os.path.join(TOOLS, tool), *args], capture_output=True, text=True, env=env, timeout=60)


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vitrel-standins-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, relative, text):
        path = self.path(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def read(self, relative):
        with open(self.path(relative)) as f:
            return f.read()


class TaskkillTest(Folder):
    def start(self, name, *args):
        program = self.path(name)
        if not os.path.exists(program):
            shutil.copy("/bin/sleep" if not args else "/bin/sh", program)
        process = subprocess.Popen([program, *(args or ["300"])])
        self.addCleanup(lambda: (process.kill(), process.wait()))
        # Wait until the process runs our copy (taskkill matches the executable's name).
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                if os.path.basename(os.readlink("/proc/%d/exe" % process.pid)) == name:
                    break
            except OSError:
                pass
            time.sleep(0.02)
        return process

    def test_ends_every_process_of_the_image_name_and_no_other(self):
        name = "VitrelKill%d" % os.getpid()
        first, second = self.start(name), self.start(name)
        other = self.start(name + "x")
        result = run("taskkill", "/f", "/im", name + ".EXE")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(first.wait(5), -9)
        self.assertEqual(second.wait(5), -9)
        self.assertIsNone(other.poll())

    def test_without_force_asks_the_process_to_end(self):
        name = "VitrelTerm%d" % os.getpid()
        process = self.start(name)
        self.assertEqual(run("taskkill", "/IM", name + ".exe").returncode, 0)
        self.assertEqual(process.wait(5), -15)

    def test_tree_ends_the_children_too(self):
        name = "VitrelTree%d" % os.getpid()
        marker = self.path("child.pid")
        parent = self.start(name, "-c", "sleep 300 & echo $! > %s; wait" % marker)
        for _ in range(50):
            if os.path.exists(marker) and self.read("child.pid").strip():
                break
            time.sleep(0.05)
        child = int(self.read("child.pid"))
        self.assertEqual(run("taskkill", "/F", "/T", "/IM", name + ".exe").returncode, 0)
        parent.wait(5)
        for _ in range(100):
            try:
                os.kill(child, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        else:
            self.fail("the child is still running")

    def test_no_match_and_bad_syntax(self):
        self.assertEqual(run("taskkill", "/f", "/im", "NoSuchImage%d.exe" % os.getpid()).returncode, 128)
        for args in ([], ["/f"], ["/im"], ["/pid", "1"]):
            self.assertEqual(run("taskkill", *args).returncode, 1, args)


class OverlayTest(Folder):
    """A machine tree with overlayroot installed; `active` mounts the overlay on "/"."""

    def machine(self, installed=True, active=False, setting=""):
        root = self.path("root")
        os.makedirs(os.path.join(root, "proc"), exist_ok=True)
        conf = self.write("vitrel.conf", "[Platform]\nSys_Root=%s\nSystem_Drive=C\n" % root)
        self.env = dict(os.environ, VITREL_CONFIG=conf)
        lower = "root/media/root-ro" if active else "root"
        if installed:
            self.write(lower + "/etc/overlayroot.conf", '# comment\noverlayroot="%s"\n' % setting)
        mount = "overlayroot / overlay rw,lowerdir=/media/root-ro 0 0\n" if active else "/dev/sda1 / ext4 rw 0 0\n"
        self.write("root/proc/mounts", mount)
        os.makedirs(self.path("root/media/root-rw/overlay"), exist_ok=True)
        return lower

    def ewfmgr(self, *args):
        return run("ewfmgr", *args, env=self.env)

    def test_not_supported_without_overlayroot_or_on_another_drive(self):
        self.machine(installed=False)
        self.assertEqual(self.ewfmgr("C:", "-commit").returncode, 50)
        self.assertEqual(run("fbreseal", "/keepall", "/computername", env=self.env).returncode, 50)
        self.machine()
        self.assertEqual(self.ewfmgr("D:", "-enable").returncode, 50)

    def test_usage_errors(self):
        self.machine()
        for args in ([], ["C"], ["C:", "-live"], ["C:", "-format"]):
            self.assertEqual(self.ewfmgr(*args).returncode, 1, args)
        self.assertEqual(run("fbreseal", "/all", env=self.env).returncode, 1)

    def test_enable_and_disable_set_the_next_boot(self):
        lower = self.machine()
        self.assertEqual(self.ewfmgr("c:", "-enable").returncode, 0)
        self.assertIn('overlayroot="tmpfs"', self.read(lower + "/etc/overlayroot.conf"))
        self.assertIn("# comment", self.read(lower + "/etc/overlayroot.conf"))
        self.assertIn("Boot Command    ENABLE", self.ewfmgr("C:").stdout)
        self.assertEqual(self.ewfmgr("C:", "-disable").returncode, 0)
        self.assertIn('overlayroot=""', self.read(lower + "/etc/overlayroot.conf"))
        # An existing choice of overlay is kept by -enable.
        lower = self.machine(setting="tmpfs:swap=1")
        self.ewfmgr("C:", "-enable")
        self.assertIn('overlayroot="tmpfs:swap=1"', self.read(lower + "/etc/overlayroot.conf"))

    def test_commit_writes_the_overlay_into_the_protected_root(self):
        lower = self.machine(active=True, setting="tmpfs")
        self.write(lower + "/etc/kept", "old")
        self.write(lower + "/etc/changed", "old")
        self.write(lower + "/etc/removed", "old")
        self.write(lower + "/opt/player/old-file", "old")
        upper = "root/media/root-rw/overlay"
        self.write(upper + "/etc/changed", "new")
        self.write(upper + "/opt/player/bin/Lumora", "new player")
        os.symlink("bin/Lumora", self.path(upper + "/opt/player/current"))
        os.mknod(self.path(upper + "/etc/removed"), 0o600 | 0o020000, os.makedev(0, 0))
        opaque = True
        try:
            os.setxattr(self.path(upper + "/opt/player"), "trusted.overlay.opaque", b"y")
        except OSError:
            opaque = False  # not root: the opaque folder case is left out

        self.assertIn("State           ENABLED", self.ewfmgr("C:").stdout)
        result = self.ewfmgr("C:", "-commitanddisable", "-live")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read(lower + "/etc/kept"), "old")
        self.assertEqual(self.read(lower + "/etc/changed"), "new")
        self.assertFalse(os.path.lexists(self.path(lower + "/etc/removed")))
        self.assertEqual(self.read(lower + "/opt/player/bin/Lumora"), "new player")
        self.assertEqual(os.readlink(self.path(lower + "/opt/player/current")), "bin/Lumora")
        if opaque:
            self.assertFalse(os.path.exists(self.path(lower + "/opt/player/old-file")))
        self.assertIn('overlayroot=""', self.read(lower + "/etc/overlayroot.conf"))

    def test_fbreseal_empties_the_machine_identity_of_the_protected_root(self):
        lower = self.machine(active=True, setting="tmpfs")
        self.write(lower + "/etc/machine-id", "0123456789abcdef\n")
        self.write(lower + "/etc/hostname", "player-7\n")
        result = run("fbreseal", "/keepall", "/computername", env=self.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read(lower + "/etc/machine-id"), "")
        self.assertEqual(self.read(lower + "/etc/hostname"), "player-7\n")


class ShutdownTest(Folder):
    def test_power_requests_go_to_systemd(self):
        log = self.path("systemctl.log")
        self.write("bin/systemctl", "#!/bin/sh\necho \"$@\" >> %s\n" % log)
        os.chmod(self.path("bin/systemctl"), 0o755)
        env = dict(os.environ, PATH=self.path("bin") + ":" + os.environ["PATH"])
        self.assertEqual(run("shutdown", "/r", "/f", env=env).returncode, 0)
        self.assertEqual(run("shutdown", "/s", env=env).returncode, 0)
        self.assertEqual(self.read("systemctl.log"), "reboot\npoweroff\n")
        self.assertEqual(run("shutdown", env=env).returncode, 1)
        self.assertEqual(run("shutdown", "/r", "now", env=env).returncode, 1)
        self.assertEqual(self.read("systemctl.log"), "reboot\npoweroff\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
