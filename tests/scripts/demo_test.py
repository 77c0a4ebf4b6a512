#!/usr/bin/env python3
"""scripts/demo with a short show on a virtual display of its own: it ends by itself with status 0;
interrupted by SIGINT it stops as well. Either way no process of its own is left and its temporary
folder is gone."""
import os
import signal
import subprocess
import tempfile
import time
import unittest

SOURCE = os.environ.get("VITREL_SOURCE_DIR", ".")


def session_processes(sid):
    """The processes still in session `sid`."""
    left = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.getsid(int(pid)) == sid:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    left.append(f.read().replace(b"\0", b" ").decode(errors="replace"))
        except (ProcessLookupError, PermissionError, FileNotFoundError):
            pass
    return left


class DemoTest(unittest.TestCase):
    def start_demo(self, seconds):
        self.tmp = tempfile.TemporaryDirectory(prefix="demo-test-")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "VITREL_CONFIG")}
        env["TMPDIR"] = self.tmp.name
        # Its own session, so that whatever it starts can be found afterwards.
        demo = subprocess.Popen(["bash", os.path.join(SOURCE, "scripts/demo"), "--no-build", "--seconds", str(seconds)],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                start_new_session=True)
        self.addCleanup(self.tmp.cleanup)
        return demo

    def assert_cleaned_up(self, demo, output):
        deadline = time.monotonic() + 10
        while session_processes(demo.pid) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(session_processes(demo.pid), [], output)
        self.assertEqual(os.listdir(self.tmp.name), [], output)

    def test_show_plays_to_its_end_and_the_demo_exits(self):
        demo = self.start_demo(8)
        output, _ = demo.communicate(timeout=120)
        self.assertEqual(demo.returncode, 0, output)
        self.assertEqual(output.count("[Channel_Manager] CHANNEL|SchdStarted|"), 2, output)
        self.assertEqual(output.count("[Channel_Manager] CHANNEL|SchdEnded|"), 2, output)
        self.assertIn("the player's log is kept in", output)
        self.assert_cleaned_up(demo, output)
        # Run by hand, the player stamps each line with the local time.
        with open(os.path.join(os.environ["VITREL_BUILD_DIR"], "demo-player.log")) as log:
            text = log.read()
        self.assertRegex(text.splitlines()[0], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[Lumora\]")
        # A clean run reports no failure that did not happen.
        failures = ("Socket ParseCmd Error", "Fail to MakeTransparent", "Fail to read the registry value")
        self.assertEqual([line for line in text.splitlines() if any(f in line for f in failures)], [])

    def test_sigint_stops_everything(self):
        demo = self.start_demo(60)
        lines = []
        for line in demo.stdout:
            lines.append(line)
            if "SchdStarted|" in line:
                break
        else:
            self.fail("".join(lines))
        demo.send_signal(signal.SIGINT)
        output, _ = demo.communicate(timeout=60)
        output = "".join(lines) + output
        self.assertEqual(demo.returncode, 130, output)
        self.assert_cleaned_up(demo, output)


if __name__ == "__main__":
    unittest.main()
