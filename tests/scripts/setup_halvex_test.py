#!/usr/bin/env python3
"""scripts/setup-halvex on an empty Data_Dir, then the agent starting and answering on its endpoint;
without the set-up the agent ends and its log names the database it looked for."""
import os
import socket
import subprocess
import tempfile
import time
import unittest

SOURCE = os.environ.get("VITREL_SOURCE_DIR", ".")
BIN = os.environ.get("VITREL_BIN_DIR", "build/bin")


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SetupHalvexTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.TemporaryDirectory(prefix="setup-halvex-")
        r = self.root.name
        self.data = os.path.join(r, "data")
        for d in ("run", "work", "tools", "sys"):
            os.makedirs(os.path.join(r, d))
        self.config = os.path.join(r, "vitrel.conf")
        with open(self.config, "w") as out:
            # Nothing of the machine: a serial port and an EC that do not exist, a private /sys tree.
            out.write(f"[Vitrel Player]\nData_Dir={self.data}\nInstall_Dir={r}\nVersion=1.0.0\n"
                      f"[Platform]\nRun_Dir={r}/run\nTools_Dir={r}/tools\nWork_Dir={r}/work\n"
                      f"Sys_Root={r}/sys\nSerial_Port={r}/no-serial-port\nEC_Device={r}/no-ec\n")
        self.env = dict(os.environ, VITREL_CONFIG=self.config,
                        VITREL_TEST_UI_SERVER_PORT=str(free_port(socket.SOCK_STREAM)),
                        VITREL_TEST_DISCOVERY_PORT=str(free_port(socket.SOCK_DGRAM)))

    def tearDown(self):
        self.root.cleanup()

    def start_agent(self):
        log = open(os.path.join(self.root.name, "halvex.log"), "w+")
        agent = subprocess.Popen([os.path.join(BIN, "Halvex")], env=self.env, stderr=log, stdout=log)
        self.addCleanup(lambda: (agent.kill(), agent.wait(), log.close()))
        return agent, log

    def found(self):
        return subprocess.run([os.path.join(BIN, "vwmsg"), "find", "Halvex"], env=self.env,
                              capture_output=True).returncode == 0

    def test_set_up_agent_answers_on_its_endpoint(self):
        run = subprocess.run(["bash", os.path.join(SOURCE, "scripts/setup-halvex"), self.config],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        database = os.path.join(self.data, "DB", "Pavelo.db")
        self.assertIn(database, run.stdout)
        # A second run leaves the database alone.
        before = os.stat(database).st_mtime_ns
        again = subprocess.run(["bash", os.path.join(SOURCE, "scripts/setup-halvex"), self.config],
                               capture_output=True, text=True)
        self.assertEqual(again.returncode, 0)
        self.assertIn("left as it is", again.stdout)
        self.assertEqual(os.stat(database).st_mtime_ns, before)

        agent, log = self.start_agent()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and agent.poll() is None and not self.found():
            time.sleep(0.1)
        log.seek(0)
        self.assertTrue(self.found(), log.read())
        self.assertIsNone(agent.poll())

    def test_without_set_up_the_agent_names_the_database_it_wanted(self):
        agent, log = self.start_agent()
        self.assertIsNotNone(agent.wait(timeout=30))
        log.seek(0)
        text = log.read()
        self.assertIn("SQLite DB initialization is failed", text)
        self.assertIn(os.path.join(self.data, "DB", "Pavelo.db"), text)


if __name__ == "__main__":
    unittest.main()
