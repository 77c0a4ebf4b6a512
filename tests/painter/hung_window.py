#!/usr/bin/env python3
"""A window of another program that has hung: it listens as TITLE on the window-message endpoint
below RUN_DIR, accepts every connection and reads its message, but never answers a SEND; each
connection stays open until its sender gives up.

  hung_window.py RUN_DIR TITLE

Prints "LISTENING" once the endpoint is up, then one line per message read:
  <kind> <msg> <dwData> <text>
(kind 1 SEND, 2 POST; the text is the WM_COPYDATA text without its NUL)."""
import os
import selectors
import signal
import socket
import struct
import sys

MAGIC = 0x314D5756
HEADER = struct.Struct("<IIIIQqQ")  # magic, kind, msg, cbData, wParam, lParam, dwData
SAFE = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-")


def endpoint_name(title):
    return "".join(chr(b) if b in SAFE else "%%%02X" % b for b in title.encode())


def main():
    run_dir, title = sys.argv[1], sys.argv[2]
    folder = os.path.join(run_dir, "wnd")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = os.path.join(folder, endpoint_name(title))
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    listener.bind(path)
    os.chmod(path, 0o600)
    listener.listen(64)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    selector = selectors.DefaultSelector()
    selector.register(listener, selectors.EVENT_READ)
    print("LISTENING", flush=True)
    try:
        while True:
            for key, _ in selector.select():
                sock = key.fileobj
                if sock is listener:
                    connection, _ = listener.accept()
                    selector.register(connection, selectors.EVENT_READ)
                    continue
                packet = sock.recv(70000)
                if not packet:
                    # the sender gave up waiting
                    selector.unregister(sock)
                    sock.close()
                    continue
                if len(packet) < HEADER.size:
                    continue
                magic, kind, msg, size, _, _, dw_data = HEADER.unpack_from(packet)
                if magic != MAGIC:
                    continue
                text = packet[HEADER.size:HEADER.size + size].split(b"\0", 1)[0]
                print(kind, msg, dw_data, text.decode("utf-8", "replace").replace("\n", "\\n"), flush=True)
    finally:
        os.unlink(path)


if __name__ == "__main__":
    main()
