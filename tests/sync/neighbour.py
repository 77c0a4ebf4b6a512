#!/usr/bin/env python3
"""A neighbour of a sync group that is no member of it, talking to the master's port.

  neighbour.py HOST PORT flood N        opens N connections, says nothing and keeps them open
                                        (prints "connected N", then "closed K" whenever more of
                                        them have been closed by the master) until killed
  neighbour.py HOST PORT post HANDLE    a web page's POST whose body holds the frames of a member
                                        HANDLE reporting, a stop and an Escape; prints how it ended
  neighbour.py HOST PORT junk FILE      one heartbeat frame, then FILE over and over without pause
                                        until the master closes; prints the bytes sent
"""
import http.client
import resource
import selectors
import socket
import struct
import sys

MAGIC = 2327
CONNECT_DONE, HEARTBEAT, ESCAPE, STOP = 12, 13, 14, 16


def frame(message, index=None):
    return struct.pack("<ii", MAGIC, message) + (struct.pack("<i", index) if index is not None else b"")


def flood(host, port, count):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and soft < count + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    selector = selectors.DefaultSelector()
    for _ in range(count):
        connection = socket.create_connection((host, port), timeout=10)
        connection.setblocking(False)
        selector.register(connection, selectors.EVENT_READ)
    print("connected", count, flush=True)
    closed = 0
    while closed < count:
        for key, _ in selector.select():
            try:
                data = key.fileobj.recv(1000)
            except OSError:
                data = b""
            if not data:
                selector.unregister(key.fileobj)
                key.fileobj.close()
                closed += 1
        print("closed", closed, flush=True)
    while True:
        selector.select(3600)


def post(host, port, handle):
    body = frame(CONNECT_DONE, handle) + frame(STOP) + frame(ESCAPE) + frame(CONNECT_DONE, handle)
    connection = http.client.HTTPConnection(host, port, timeout=10)
    try:
        connection.request("POST", "/sync", body=body, headers={"Content-Type": "application/octet-stream"})
        print("answered", connection.getresponse().status, flush=True)
    except (OSError, http.client.HTTPException) as error:
        print("closed", type(error).__name__, flush=True)


def junk(host, port, path):
    with open(path, "rb") as source:
        text = source.read()
    connection = socket.create_connection((host, port), timeout=10)
    connection.sendall(frame(HEARTBEAT))
    sent = 0
    try:
        while True:
            connection.sendall(text)
            sent += len(text)
    except OSError:
        pass
    print("sent", sent, flush=True)


def main():
    host, port, mode, argument = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    if mode == "flood":
        flood(host, port, int(argument))
    elif mode == "post":
        post(host, port, int(argument))
    elif mode == "junk":
        junk(host, port, argument)


if __name__ == "__main__":
    main()
