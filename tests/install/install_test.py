#!/usr/bin/env python3
""""cmake --install" into a temporary prefix, as a trial installation that keeps to that folder:

InstalledProgramsTest (under its own Xvfb): the layout; the installed player shows its standby
screen and the installed agent answers on its endpoint after setup-halvex, both with the installed
sample configuration as it is; a second install keeps a configuration that was changed.
InstalledUnitsTest: systemd-analyze verify passes on the installed units."""
import configparser
import os
import socket
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ.get("VITREL_BUILD_DIR", "build")
sys.path.insert(0, os.path.join(os.environ.get("VITREL_SOURCE_DIR", "."), "tests", "pykit"))
from programs import eventually, stop  # noqa: E402


def install(prefix):
    run = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], capture_output=True, text=True)
    if run.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + run.stdout + run.stderr)
    return run.stdout


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Installation:
    """One trial installation below a temporary folder."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory(prefix="vitrel-install-")
        self.prefix = os.path.join(self.folder.name, "opt")
        self.output = install(self.prefix)
        self.config = os.path.join(self.prefix, "etc/vitrel/vitrel.conf")
        self.units = os.path.join(self.prefix, "etc/systemd/system")

    def path(self, name):
        return os.path.join(self.prefix, name)


class InstalledProgramsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.installation = Installation()

    @classmethod
    def tearDownClass(cls):
        cls.installation.folder.cleanup()

    def setUp(self):
        self.env = dict(os.environ, VITREL_CONFIG=self.installation.config,
                        # The agent's UI and discovery ports, free ones beside other tests.
                        VITREL_TEST_UI_SERVER_PORT=str(free_port(socket.SOCK_STREAM)),
                        VITREL_TEST_DISCOVERY_PORT=str(free_port(socket.SOCK_DGRAM)))
        self.env.pop("VITREL_LOG_STAMPS", None)

    def start(self, name, *args):
        log = open(os.path.join(self.installation.folder.name, name + ".log"), "w+")
        process = subprocess.Popen([self.installation.path(name), *args], env=self.env, stdout=log,
                                   stderr=subprocess.STDOUT)
        self.addCleanup(stop, process, log)
        return process, log

    @staticmethod
    def read(log):
        log.flush()
        log.seek(0)
        return log.read()

    def vwmsg(self, *args):
        return subprocess.run([self.installation.path("vwmsg"), *args], env=self.env, capture_output=True,
                              text=True)

    def test_layout_and_sample_configuration(self):
        for name in ("Lumora", "Halvex", "Refitor", "Ostrel", "Pellix", "PdfPages", "vwmsg", "setup-halvex",
                     "tools/tzutil", "tools/netsh", "tools/RunDLL32", "tools/ewfmgr", "tools/fbreseal",
                     "tools/taskkill", "tools/shutdown", "tools/Dormix"):
            self.assertTrue(os.access(self.installation.path(name), os.X_OK), name)
        for name in ("schema.sql", "tools/overlayroot_state.py", "ruffle/ruffle.js", "webextensions/libvitrel-webguard.so"):
            self.assertTrue(os.path.isfile(self.installation.path(name)), name)

        sample = configparser.ConfigParser(interpolation=None)
        sample.optionxform = str
        sample.read(self.installation.config)
        keys = {group: set(sample[group]) for group in ("Vitrel Player", "Platform")}
        self.assertEqual(keys["Vitrel Player"], {"Data_Dir", "Install_Dir", "Version", "ProductName"})
        self.assertEqual(keys["Platform"], {"Run_Dir", "Tools_Dir", "Work_Dir", "Serial_Port", "EC_Device",
                                            "Sys_Root", "Monitors", "Temp_Dir", "Image_Dir", "System_Drive",
                                            "Media_Root", "Video_Sink", "Office_Program"})
        # Every folder and device of the trial lies below its prefix.
        for group, key in [("Vitrel Player", "Data_Dir"), ("Vitrel Player", "Install_Dir"), ("Platform", "Run_Dir"),
                           ("Platform", "Tools_Dir"), ("Platform", "Work_Dir"), ("Platform", "Serial_Port"),
                           ("Platform", "EC_Device"), ("Platform", "Sys_Root"), ("Platform", "Temp_Dir"),
                           ("Platform", "Image_Dir"), ("Platform", "Media_Root")]:
            self.assertTrue(sample[group][key].startswith(self.installation.prefix + "/") or
                            sample[group][key] == self.installation.prefix, (key, sample[group][key]))
        for unit in ("lumora@.service", "halvex.service"):
            with open(os.path.join(self.installation.units, unit)) as text:
                unit_text = text.read()
            self.assertIn("Environment=VITREL_CONFIG=" + self.installation.config + "\n", unit_text)
            self.assertNotIn("@VITREL", unit_text)

    def test_player_shows_its_standby_screen(self):
        # An orange root window, so that black comes from the player's window alone.
        subprocess.run(["xsetroot", "-solid", "#ff8000"], check=True)
        self.assertTrue(eventually(lambda: screen_colours() == {b"\xff\x80\x00"}, 10))
        player, log = self.start("Lumora", "ch01")
        self.assertTrue(eventually(lambda: self.vwmsg("find", "ChPlayer_ch01").returncode == 0, 60),
                        self.read(log))
        # Its window covers the whole screen and stays black (no player.swf: no logo).
        self.assertTrue(eventually(lambda: window_geometry("ChPlayer_ch01") == (0, 0, 1920, 1080), 30),
                        self.read(log))
        self.assertTrue(eventually(lambda: screen_colours() == {b"\0\0\0"}, 30), self.read(log))
        self.assertIsNone(player.poll(), self.read(log))
        self.assertIn("[Lumora] [CH_PLAYER] ch01 : ", self.read(log))
        self.assertNotIn("[Config]", self.read(log))  # the sample configuration was read

    def test_agent_answers_on_its_endpoint_after_setup(self):
        setup = subprocess.run([self.installation.path("setup-halvex"), self.installation.config],
                               capture_output=True, text=True)
        self.assertEqual(setup.returncode, 0, setup.stdout + setup.stderr)
        database = os.path.join(self.installation.prefix, "var/lib/DuvevoVuded/DB/Pavelo.db")
        self.assertIn("made " + database, setup.stdout)
        agent, log = self.start("Halvex")
        self.assertTrue(eventually(lambda: self.vwmsg("find", "Halvex").returncode == 0, 60), self.read(log))
        self.assertIsNone(agent.poll(), self.read(log))
        answer = self.vwmsg("send", "Halvex", "Howru", "--dwdata", "2")
        self.assertEqual((answer.returncode, answer.stdout), (0, "result 0\n"), answer.stderr + self.read(log))
        # It found none of this PC's hardware: its serial port is the trial's, which does not exist.
        self.assertIn("Serial connection is failed", self.read(log))


class ReinstallTest(unittest.TestCase):
    def test_second_install_keeps_a_changed_configuration(self):
        installation = Installation()
        self.addCleanup(installation.folder.cleanup)
        with open(installation.config, "a") as config:
            config.write("# changed on this PC\n")
        with open(installation.config) as config:
            changed = config.read()
        unit = os.path.join(installation.units, "halvex.service")
        os.remove(unit)
        output = install(installation.prefix)
        self.assertIn("Kept (a configuration exists): " + installation.config, output)
        with open(installation.config) as config:
            self.assertEqual(config.read(), changed)
        self.assertTrue(os.path.isfile(unit), output)  # the units are installed again


class InstalledUnitsTest(unittest.TestCase):
    def test_systemd_analyze_verifies_the_units(self):
        installation = Installation()
        self.addCleanup(installation.folder.cleanup)
        units = [os.path.join(installation.units, "lumora@ch01.service"),
                 os.path.join(installation.units, "halvex.service")]
        run = subprocess.run(["systemd-analyze", "verify", *units], capture_output=True, text=True)
        output = run.stdout + run.stderr
        self.assertEqual(run.returncode, 0, output)
        # Warnings (unknown keys, bad values) do not change the exit code: none may name our units.
        ours = [line for line in output.splitlines() if "lumora@" in line or "halvex" in line]
        self.assertEqual(ours, [], output)


def window_geometry(title):
    run = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True)
    if run.returncode != 0 or "Map State: IsViewable" not in run.stdout:
        return None
    fields = {}
    for line in run.stdout.splitlines():
        key, _, value = line.strip().partition(":")
        fields[key] = value.strip()
    return tuple(int(fields[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def screen_colours():
    """The colours of pixels across the whole screen, as RGB bytes."""
    shot = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True)
    if shot.returncode != 0 or len(shot.stdout) != 1920 * 1080 * 3:
        return set()
    points = [(5, 5), (960, 540), (1914, 5), (5, 1074), (1914, 1074), (480, 800)]
    return {shot.stdout[(y * 1920 + x) * 3:(y * 1920 + x) * 3 + 3] for x, y in points}


if __name__ == "__main__":
    unittest.main(argv=sys.argv)
