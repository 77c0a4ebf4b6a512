#!/usr/bin/env python3
"""Every XML block of README.md and docs/*.md that is a document (a canvas, schedule or playlist) is
written into a show, as its reader would: under the folder it names, with its media files made, its
FileSize elements holding their sizes, its times moved to now and its addresses pointed at a local
HTTP server. The real player (under the test's Xvfb) then plays each of them: canvases and
playlists through a schedule of their own, schedules with StartSchd, message schedules with
StartMsg. Each must start without a document error in the player's log and without a problem
report to the channel manager.

Each document block stands right below a line naming its file: `/home/me/show/Canvas/x.cts`."""
import glob
import http.server
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ElementTree

SOURCE = os.environ.get("VITREL_SOURCE_DIR", ".")
BIN = os.environ.get("VITREL_BIN_DIR", "build/bin")
sys.path[:0] = [os.path.join(SOURCE, "tests", "pykit"), os.path.join(SOURCE, "tests", "painter")]
import showkit  # noqa: E402  (pictures, PDFs and presentations of the painter tests)
from programs import eventually, stop  # noqa: E402
SHOW = "/home/me/show"

# What the player logs when a document, or a file it names, cannot be used; and zones it could not make.
DOCUMENT_ERRORS = [
    "Missing element", "An error occurs when opening", "Root is not", "Parse Error", "Fail to read a schedule XML",
    "SetScheduleXML Error", "File size error", "File Not Exist", "Open Fail", "outside the media folder",
    "Fail to untar and find folder", "The first thing should be a background!", "The message type isn't text!",
    "No message schedule", "Fail to read the message canvas", "Not supported format", "Unknown document type",
    "type= invalid", "Too many contents", "Fail to create", "Can't create any more",
]
FILE_MEDIA = {"Window", "Photo", "OfficeImage", "Movie", "Sound", "Flash", "TouchFolder", "Folder"}


def document_blocks(markdown):
    """(file name, XML text) of every code block whose first character is "<"."""
    with open(markdown) as text:
        lines = text.read().splitlines()
    blocks, i = [], 0
    while i < len(lines):
        start = i
        if lines[i].startswith("```"):
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                i += 1
            body = lines[start + 1:i]
            i += 1
        elif lines[i].startswith("    ") and (i == 0 or not lines[i - 1].strip()):
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                i += 1
            body = [line[4:] for line in lines[start:i]]
        else:
            i += 1
            continue
        text = "\n".join(body).strip()
        if not text.startswith("<"):
            continue
        label = next((line.strip() for line in reversed(lines[:start]) if line.strip()), "")
        match = re.fullmatch(r"`(/home/me/show/[^`]+\.(?:cts|sce|cpls))`", label)
        blocks.append((match.group(1) if match else None, text, f"{os.path.basename(markdown)}:{start + 1}"))
    return blocks


def swf(width=500, height=500, rgb=(32, 96, 192)):
    """A one-frame Flash movie of one background colour."""
    twips = (0, width * 20, 0, height * 20)
    n = max(twips).bit_length() + 1
    bits = format(n, "05b") + "".join(format(v, f"0{n}b") for v in twips)
    bits += "0" * (-len(bits) % 8)
    tag = lambda code, body=b"": struct.pack("<H", code << 6 | len(body)) + body
    body = (int(bits, 2).to_bytes(len(bits) // 8, "big") + struct.pack("<HH", 24 << 8, 1) +
            tag(69, struct.pack("<I", 0)) + tag(9, bytes(rgb)) + tag(1) + tag(0))
    return b"FWS\x0a" + struct.pack("<I", 8 + len(body)) + body


def package(path, entries):
    """A content package: each entry a ustar header in a 16,384-byte record, data padded to records."""
    out = b""
    for name, data in entries:
        record = bytearray(16384)

        def put(offset, width, text):
            raw = text.encode()[:width]
            record[offset:offset + len(raw)] = raw
        put(0, 100, name)
        put(100, 8, "0000755" if data is None else "0000644")
        put(108, 8, "0001750")
        put(116, 8, "0001750")
        put(124, 12, "%011o" % (0 if data is None else len(data)))
        put(136, 12, "14571573000")
        record[156] = ord("5" if data is None else "0")
        put(257, 6, "ustar")
        put(263, 2, "00")
        record[148:156] = b" " * 8
        checksum = sum(record)
        record[148:156] = bytes(8)
        put(148, 7, "%06o" % checksum)
        record[155] = ord(" ")
        out += bytes(record)
        if data:
            out += data + bytes(-len(data) % 16384)
    with open(path, "wb") as file:
        file.write(out)


def gst(*pipeline):
    subprocess.run(["gst-launch-1.0", "-q", *pipeline], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)


def presentation(path, work):
    """A presentation of two slides, saved by LibreOffice in the format its name asks for."""
    flat = os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".fodp")
    showkit.presentation(flat, showkit.PAGE_COLOURS[:2])
    extension = os.path.splitext(path)[1][1:]
    subprocess.run(["soffice", "--headless", "--norestore", f"-env:UserInstallation=file://{work}/profile",
                    "--convert-to", extension, "--outdir", os.path.dirname(path), flat],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


def make_file(path, work, width=640, height=360):
    """A real file of the kind its extension names."""
    extension = os.path.splitext(path)[1].lower()
    if extension == ".jpg":
        gst("videotestsrc", "num-buffers=1", "pattern=smpte", "!", f"video/x-raw,width={width},height={height}", "!",
            "jpegenc", "!", "filesink", f"location={path}")
    elif extension == ".png":
        showkit.png(path, width, height, (40, 120, 200))
    elif extension in (".mp4", ".ts"):
        gst("videotestsrc", "pattern=ball", "num-buffers=60", "!", "video/x-raw,width=320,height=240,framerate=30/1",
            "!", "videoconvert", "!", "openh264enc", "!", "h264parse", "!",
            "mp4mux" if extension == ".mp4" else "mpegtsmux", "!", "filesink", f"location={path}")
    elif extension == ".mp3":
        gst("audiotestsrc", "num-buffers=100", "!", "audioconvert", "!", "lamemp3enc", "!", "filesink",
            f"location={path}")
    elif extension == ".swf":
        with open(path, "wb") as out:
            out.write(swf())
    elif extension == ".pdf":
        showkit.pdf(path, showkit.PAGE_COLOURS[:2], 960, 135)
    elif extension in (".pptx", ".ppt", ".odp"):
        presentation(path, work)
    elif extension == ".html":
        with open(path, "w") as out:
            out.write("<!doctype html><html><body style='background:#246;color:#fff'><h1>Page</h1></body></html>")
    elif extension == ".xml":
        with open(path, "w") as out:
            out.write('<?xml version="1.0"?><rss version="2.0"><channel><title>News</title>'
                      '<item><title>First news</title></item><item><title>Second news</title></item></channel></rss>')
    else:
        raise AssertionError(f"no maker for {path}")


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a player that stops a stream closes the connection mid-transfer


class DocsExamplesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="docs-examples-")
        root = cls.tmp.name
        cls.show = os.path.join(root, "show")
        cls.media = os.path.join(cls.show, "Media")
        cls.web = os.path.join(root, "web")
        cls.work = os.path.join(root, "work")
        for folder in (cls.media, cls.web, cls.work, os.path.join(root, "run"), os.path.join(root, "no-tools"),
                       os.path.join(cls.show, "Canvas"), os.path.join(cls.show, "Schedule", "ch01")):
            os.makedirs(folder, exist_ok=True)

        cls.server = Server(("127.0.0.1", 0), lambda *a: Handler(*a, directory=cls.web))
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.port = cls.server.server_address[1]

        blocks = []
        for markdown in [os.path.join(SOURCE, "README.md")] + sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md"))):
            blocks += document_blocks(markdown)
        cls.blocks = blocks
        cls.documents = {}  # path in the show -> (kind, root element, origin)
        for name, text, origin in blocks:
            if name is None:
                continue
            cls.documents[cls.in_show(name)] = cls.write(name, text, origin)

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.tmp.cleanup()

    @classmethod
    def in_show(cls, path):
        return cls.show + path[len(SHOW):]

    @classmethod
    def write(cls, name, text, origin):
        """The document as a reader makes it: in the show's folders, with times from now, addresses of
        the local server, real media files and their sizes."""
        text = text.replace(SHOW, cls.show)
        text = re.sub(r"\b(?:https?|rtsp)://[^/<\s\"]+", f"http://127.0.0.1:{cls.port}", text)
        for url in re.findall(rf"http://127\.0\.0\.1:{cls.port}/([^<\s\"]+)", text):
            target = os.path.join(cls.web, url)
            if not os.path.exists(target):
                os.makedirs(os.path.dirname(target), exist_ok=True)
                make_file(target, cls.work)
        root = ElementTree.fromstring(text)
        now = int(time.time())
        local_now = now + time.localtime(now).tm_gmtoff
        for entry in root.iter("Schedule"):
            entry.set("StartDateTime", str(local_now - 2))
            if entry.get("Repeat", "NONE") != "NONE":
                entry.set("EndDate", str(local_now + 86400))
        for element in root.iter("ZentharIP"):
            element.text = "127.0.0.1"
        for element in root.iter("ZentharPort"):
            element.text = str(cls.port)
        for media in root.iter("Media"):
            kind = media.get("Type")
            for content in media.iter("Content"):
                file_name = content.findtext("Name")
                if file_name is None and content.findtext("HtmlName"):
                    cls.make_media(content.findtext("HtmlName"))
                if file_name is None:
                    continue
                measured = cls.make_media(file_name, content.findtext("StartFile"), kind, content)
                size = content.find("FileSize")
                if size is not None:
                    size.text = str(os.path.getsize(measured))
        path = cls.in_show(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(ElementTree.tostring(root))
        kind = {"Canvas": "canvas", "Playlist": "playlist"}.get(root.tag, "schedule")
        if root.tag == "Period" and root.get("Type") == "MESSAGE":
            kind = "message"
        return kind, root, origin

    @classmethod
    def make_media(cls, name, start_file=None, kind=None, content=None):
        """Makes the named media file once; answers the file whose size FileSize holds."""
        path = os.path.join(cls.media, name)
        if kind in ("TouchFolder", "Folder"):
            folder = name[:-3]
            movie = f"{folder}/{folder}.swf"
            measured = os.path.join(cls.work, folder + ".swf")
            if not os.path.exists(path):
                with open(measured, "wb") as out:
                    out.write(swf())
                package(path, [(folder, None), (f"{folder}/{start_file}", movie.encode()),
                               (movie, swf())])
            return measured
        if not os.path.exists(path):
            width = int(content.findtext("Width") or 640) if content is not None else 640
            height = int(content.findtext("Height") or 360) if content is not None else 360
            make_file(path, cls.work, max(width, 16), max(height, 16))
        return path

    def setUp(self):
        root = self.tmp.name
        self.config = os.path.join(root, "vitrel.conf")
        with open(self.config, "w") as out:
            # The player's own folders; no tool of the machine (an empty Tools_Dir); Pellix from bin.
            out.write(f"[Vitrel Player]\nData_Dir={root}/data\nInstall_Dir={root}\n"
                      f"[Platform]\nRun_Dir={root}/run\nTools_Dir={root}/no-tools\nWork_Dir={BIN}\n"
                      f"Sys_Root={root}/sys\nMonitors=\n")
        self.env = dict(os.environ, VITREL_CONFIG=self.config, VITREL_LOG_STAMPS="0")
        self.manager_log = open(os.path.join(root, "manager.txt"), "w+")
        manager = subprocess.Popen([os.path.join(BIN, "vwmsg"), "listen", "Channel_Manager"], env=self.env,
                                   stdout=self.manager_log, stderr=subprocess.STDOUT)
        self.addCleanup(stop, manager, self.manager_log)
        self.assertTrue(eventually(lambda: self.vwmsg("find", "Channel_Manager"), 30))
        self.player_log = open(os.path.join(root, "player.log"), "w+")
        player = subprocess.Popen([os.path.join(BIN, "Lumora"), "ch01"], env=self.env, stdout=self.player_log,
                                  stderr=subprocess.STDOUT)
        self.addCleanup(stop, player, self.player_log)
        self.assertTrue(eventually(lambda: self.vwmsg("find", "ChPlayer_ch01"), 60), self.log())

    def vwmsg(self, *args):
        return subprocess.run([os.path.join(BIN, "vwmsg"), *args], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def command(self, text):
        self.assertTrue(self.vwmsg("send", "ChPlayer_ch01", text + "\\n"), text)

    @staticmethod
    def read(file, offset=0):
        file.flush()
        file.seek(offset)
        return file.read()

    def log(self, offset=0):
        return self.read(self.player_log, offset)

    def reports(self):
        return self.read(self.manager_log)

    def errors(self, offset):
        return [line for line in self.log(offset).splitlines() if any(e in line for e in DOCUMENT_ERRORS)]

    def play(self, start, started, stop, stopped):
        """Sends `start`, waits until `started` (in the reports or the log) or a document error, then
        stops; answers what went wrong, if anything."""
        offset, reports = len(self.log()), self.reports().count(started)
        stops = self.reports().count(stopped) if stopped else 0
        self.command(start)
        ok = eventually(lambda: self.reports().count(started) > reports or started in self.log(offset)
                             or self.errors(offset), 300)
        errors = self.errors(offset)
        self.command(stop)
        if stopped:
            eventually(lambda: self.reports().count(stopped) > stops, 30)
        if errors:
            return "document errors:\n" + "\n".join(errors)
        if not ok or not (self.reports().count(started) > reports or started in self.log(offset)):
            return f"no {started!r} after {start!r}:\n" + self.log(offset)[-4000:]
        return None

    def own_schedule(self, target, canvas_type):
        """A schedule of one entry, due now, that plays `target` of the show's Canvas folder."""
        now = int(time.time())
        path = os.path.join(self.show, "Schedule", "ch01", "test-" + os.path.basename(target) + ".sce")
        with open(path, "w") as out:
            out.write(f'<Period CanvasPath="{os.path.dirname(target)}" MediaPath="{self.media}" Type="NORMAL">'
                      f'<Schedule Idx="90" Name="Example" StartDateTime="{now + time.localtime(now).tm_gmtoff - 2}" '
                      f'Duration="600" Repeat="NONE"/><CanvasName>{os.path.basename(target)}</CanvasName>'
                      f'<CanvasType>{canvas_type}</CanvasType></Period>')
        return path

    def test_every_document_block_plays(self):
        unnamed = [origin for name, _, origin in self.blocks if name is None]
        self.assertEqual(unnamed, [], "document blocks without their file name on the line before them")
        kinds = {kind for kind, _, _ in self.documents.values()}
        self.assertEqual(kinds, {"canvas", "playlist", "schedule", "message"}, self.documents)
        for path, (kind, root, origin) in sorted(self.documents.items()):
            with self.subTest(document=origin):
                if kind == "canvas":
                    failure = self.play(f"StartSchd|{self.own_schedule(path, 'Canvas')}", "CHANNEL|SchdStarted|",
                                        "StopSchd", "CHANNEL|SchdEndedByStop|")
                elif kind == "playlist":
                    failure = self.play(f"StartSchd|{self.own_schedule(path, 'PlayList')}", "CHANNEL|SchdStarted|",
                                        "StopSchd", "CHANNEL|SchdEndedByStop|")
                elif kind == "schedule":
                    failure = self.play(f"StartSchd|{path}", "CHANNEL|SchdStarted|", "StopSchd",
                                        "CHANNEL|SchdEndedByStop|")
                else:
                    failure = self.play(f"StartMsg|{path}", "Message at (", "StopMsg", None)
                self.assertIsNone(failure, failure)
        self.assertNotIn("GotProblem", self.reports())


if __name__ == "__main__":
    unittest.main()
