#!/usr/bin/env python3
"""Display sets on a pseudo-terminal, answering the agent's RS-232C commands as real sets do.

The agent opens the terminal through the link given with --link (point Serial_Port at it).
Every byte the agent writes is appended to --log, so that a test can see what reached the line.

Sets come from --sets (a JSON list) or --ids; each set may give:
  id (number), power, panel, fan (numbers), temp (degrees), selfdiag (text after "OK" of the
  "sv .. 00" answer), ic (IC data sent between "<" and ">"), ng (command codes answered NG),
  silent (command codes not answered at all).
Line behaviour: --split sends every answer in two writes --gap-ms apart (default 150, more than the
reader's 100 ms); --merge gathers the answers of commands that arrive within --merge-ms and sends
them in one write; --echo puts an echo "mc 01 ff\\r" before each answer.
"""

import argparse
import json
import os
import pty
import select
import signal
import sys
import time
import tty


def default_set(set_id):
    return {
        "id": set_id, "power": 1, "panel": 1, "fan": 1, "temp": 40 + set_id,
        "selfdiag": "00", "ic": "", "ng": [], "silent": [],
    }


class Sets:
    def __init__(self, sets):
        self.sets = {}
        for entry in sets:
            full = default_set(int(entry["id"]))
            full.update(entry)
            self.sets[int(entry["id"])] = full

    def answer(self, command):
        """The answer to one command (without its "\\r"), or None."""
        parts = command.split(" ")
        if len(parts) < 3 or len(parts[0]) != 2:
            return None
        code, set_text, data = parts[0], parts[1], " ".join(parts[2:])
        try:
            set_id = int(set_text, 16)
        except ValueError:
            return None
        sset = self.sets.get(set_id)
        if sset is None:  # no such set (set ID 00 addresses all sets, which do not answer)
            return None
        if code in sset["silent"]:
            return None
        head = "%s %02x " % (code[1], set_id)
        if code in sset["ng"]:
            return head + "NG00x"
        if code == "ka":
            if data in ("00", "01"):
                sset["power"] = int(data)
            return head + "OK%02dx" % sset["power"]
        if code == "sk":
            if sset["ic"]:
                return head + "OK<" + sset["ic"] + ">x"
            return head + "NG00x"  # a set without IC data
        if code == "dp":
            return head + "OK%02dx" % sset["panel"]
        if code == "dw":
            return head + "OK%02dx" % sset["fan"]
        if code == "dn":
            return head + "OK%02Xx" % (sset["temp"] & 0xFF)
        if code == "sv":
            item = data.split(" ")[0]
            if item == "00":
                return head + "OK" + sset["selfdiag"] + "x"
            return head + "OK" + item + "x"
        # Any other command: acknowledged with the last two characters of its data.
        return head + "OK" + data.replace(" ", "")[-2:] + "x"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--link", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--sets", help="JSON list of sets")
    parser.add_argument("--ids", default="1", help="comma-separated set IDs with default values")
    parser.add_argument("--split", action="store_true")
    parser.add_argument("--gap-ms", type=int, default=150)
    parser.add_argument("--merge", action="store_true")
    parser.add_argument("--merge-ms", type=int, default=450)
    parser.add_argument("--echo", action="store_true")
    parser.add_argument("--delay-ms", type=int, default=20, help="time a set takes to answer")
    args = parser.parse_args()

    if args.sets:
        sets = Sets(json.loads(args.sets))
    else:
        sets = Sets([{"id": int(i)} for i in args.ids.split(",") if i.strip()])

    master, slave = pty.openpty()
    tty.setraw(slave)
    slave_name = os.ttyname(slave)
    try:
        os.unlink(args.link)
    except FileNotFoundError:
        pass
    os.symlink(slave_name, args.link)

    running = [True]
    signal.signal(signal.SIGTERM, lambda *_: running.__setitem__(0, False))
    log = open(args.log, "ab", buffering=0)
    pending = b""
    queued = []          # answers waiting to go out: (due time, text)
    merge_until = None

    def send(text):
        data = text.encode("latin-1")
        if args.split and len(data) > 1:
            half = len(data) // 2
            os.write(master, data[:half])
            time.sleep(args.gap_ms / 1000.0)
            os.write(master, data[half:])
        else:
            os.write(master, data)

    while running[0]:
        now = time.monotonic()
        timeout = 0.05
        if queued:
            timeout = max(0.0, min(timeout, queued[0][0] - now))
        try:
            ready, _, _ = select.select([master], [], [], timeout)
        except InterruptedError:
            continue
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                chunk = b""
            if chunk:
                log.write(chunk)
                pending += chunk
                while b"\r" in pending:
                    line, pending = pending.split(b"\r", 1)
                    answer = sets.answer(line.decode("latin-1"))
                    if answer is None:
                        continue
                    if args.echo:
                        answer = "mc 01 ff\r" + answer
                    due = time.monotonic() + args.delay_ms / 1000.0
                    if args.merge:
                        if merge_until is None:
                            merge_until = time.monotonic() + args.merge_ms / 1000.0
                        due = merge_until
                    queued.append((due, answer))
        now = time.monotonic()
        due_now = [a for (d, a) in queued if d <= now]
        queued = [(d, a) for (d, a) in queued if d > now]
        if due_now:
            if args.merge:
                merge_until = None
                send("".join(due_now))
            else:
                for answer in due_now:
                    send(answer)
    try:
        os.unlink(args.link)
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
