"""What the Python black-box tests share: waiting for a condition, and stopping a program they ran."""
import subprocess
import time


def eventually(condition, seconds):
    """True as soon as `condition()` is; False when it still is not after `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return bool(condition())


def stop(process, log=None):
    """Asks the program to end (SIGTERM), kills it when it has not after 20 s, closes its log."""
    process.terminate()
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    if log:
        log.close()
