#!/usr/bin/env python3
"""Writes a small show for the player: solid-colour pictures, one canvas with a background and
picture regions, and a schedule of channel ch01 that starts it.

  showkit.py ROOT [--start-in S] [--duration S] [--canvas-duration S] [--pictures N]
             [--size WxH] [--picture WxH] [--type NORMAL|PLAYNOW] [--missing] [--web URL]
             [--slides N] [--effect E] [--sync MASTER_IP,IS_MASTER,COUNT,INDEX,MASTER_CHANNEL] [--regions-xml FILE]
             [--movie WxH+X+Y [--clip WxH] [--clip-seconds S]]
             [--pdf PAGES] [--presentation N] [--slide-time S]
             [--playlist N [--entry-duration S] [--repeat TEXT] [--broken K]
              [--plst-sync MASTER_IP,IS_MASTER,COUNT,INDEX,MASTER_CHANNEL]]
             [--message X,Y,W,H [--message-kind text|photo|broken]] [--flat] [--print WHAT]

--movie adds a movie region over the pictures that plays a magenta clip (made with gst-launch-1.0).
--pdf adds a region that shows a PDF of PAGES pages, --presentation a region that shows a
presentation of N slides (flat OpenDocument), each page or slide one colour of PAGE_COLOURS; with
--slide-time their pages turn every S seconds. They take the last places of the grid.

--playlist writes N canvases of one full-size picture each (the show's colours in turn) and a
playlist Canvas/list.cpls of them; the schedule's entry is that playlist. --message writes a
message schedule (type MESSAGE) whose canvas has a background of --size and a text region.
--flat keeps the pictures beside the canvases (as a file started directly reads them).
Prints the path of WHAT: schedule (the default), playlist or canvas (the first canvas).
Times are local seconds, as the channel manager writes them."""
import argparse
import os
import struct
import subprocess
import time
import zlib

COLOURS = [(230, 30, 30), (30, 200, 40), (40, 60, 230), (240, 220, 20), (200, 40, 200), (20, 210, 210)]
PAGE_COLOURS = [(255, 128, 0), (0, 128, 255), (128, 0, 255), (128, 255, 0), (255, 0, 128), (0, 255, 128)]


def png(path, width, height, rgb):
    row = b"\x00" + bytes(rgb) * width
    raw = zlib.compress(row * height, 9)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", raw))
        out.write(chunk(b"IEND", b""))


def pdf(path, colours, width=640, height=360):
    """A PDF of one page per colour, each page filled with it."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(f"{3 + 2 * i} 0 R" for i in range(len(colours))),
                                                          len(colours))]
    for i, (r, g, b) in enumerate(colours):
        stream = f"{r / 255:.4f} {g / 255:.4f} {b / 255:.4f} rg 0 0 {width} {height} re f"
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {width} {height}] /Contents {4 + 2 * i} 0 R >>")
        objects.append(f"<< /Length {len(stream)} >>\nstream\n{stream}\nendstream")
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n{body}\nendobj\n".encode()
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    out += "".join(f"{offset:010d} 00000 n \n" for offset in offsets).encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as file:
        file.write(out)


def presentation(path, colours):
    """A presentation (flat OpenDocument) of one slide per colour, its background filled with it."""
    styles = "".join(
        f'<style:style style:name="bg{i}" style:family="drawing-page"><style:drawing-page-properties '
        f'draw:fill="solid" draw:fill-color="#{r:02x}{g:02x}{b:02x}" presentation:background-visible="true"/>'
        f'</style:style>' for i, (r, g, b) in enumerate(colours))
    pages = "".join(f'<draw:page draw:name="Slide{i + 1}" draw:style-name="bg{i}" draw:master-page-name="Plain"/>'
                    for i in range(len(colours)))
    with open(path, "w") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<office:document '
                  'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                  'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
                  'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
                  'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
                  'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3" '
                  'office:mimetype="application/vnd.oasis.opendocument.presentation"><office:automatic-styles>'
                  '<style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="28cm" '
                  'fo:page-height="15.75cm" style:print-orientation="landscape"/></style:page-layout>' + styles +
                  '</office:automatic-styles><office:master-styles><style:master-page style:name="Plain" '
                  'style:page-layout-name="PM1"/></office:master-styles><office:body><office:presentation>' + pages +
                  '</office:presentation></office:body></office:document>\n')


def document_region(kind, media, name, duration, slide_time, box, z):
    """A "PDF" or "PPT" region of one document shown from its first page."""
    x, y, w, h = box
    size = os.path.getsize(os.path.join(media, name))
    show = "true" if slide_time else "false"
    return (f'<Region X="{x}" Y="{y}" Width="{w}" Height="{h}" Z="{z}"><Media Type="{kind}">'
            f'<BkColor>0</BkColor><Repeat>INFINITE</Repeat>'
            f'<Content StartTime="0" Duration="{duration}"><Mediaidx>1</Mediaidx><Name>{name}</Name>'
            f'<FilePath>C:\\Work\\{name}</FilePath><FileSize>{size}</FileSize><StartPage>1</StartPage>'
            f'<Slideshow>{show}</Slideshow><SlideTime>{slide_time}</SlideTime></Content></Media></Region>')


def content(media, name, duration, width, height, start=0, effect=0):
    path = os.path.join(media, name)
    size = os.path.getsize(path) if os.path.exists(path) else 4
    return (f'<Content StartTime="{start}" Duration="{duration}"><Mediaidx>1</Mediaidx><Name>{name}</Name>'
            f'<FilePath>C:\\Work\\{name}</FilePath><FileSize>{size}</FileSize>'
            f'<Width>{width}</Width><Height>{height}</Height><Aspect>FIT</Aspect><TrEffect>{effect}</TrEffect>'
            f'<Mute>true</Mute><Volume>0</Volume><PlayTime>{duration}</PlayTime></Content>')


MOVIE_COLOUR = 0xFF00FF


def clip(path, width, height, seconds):
    """An H.264 clip of one colour in MP4, made with gst-launch-1.0."""
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "pattern=solid-color",
                    f"foreground-color=0x{0xFF000000 | MOVIE_COLOUR:08X}", f"num-buffers={30 * seconds}", "!",
                    f"video/x-raw,width={width},height={height},framerate=30/1", "!", "videoconvert", "!",
                    "openh264enc", "!", "h264parse", "!", "mp4mux", "!", "filesink", f"location={path}"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def movie_region(media, placement, clip_size, seconds, duration, z):
    size, _, at = placement.partition("+")
    w, h = (int(v) for v in size.split("x"))
    x, y = (int(v) for v in at.split("+")) if at else (0, 0)
    cw, ch = (int(v) for v in clip_size.split("x")) if clip_size else (w, h)
    if not os.path.exists(os.path.join(media, "movie.mp4")):
        clip(os.path.join(media, "movie.mp4"), cw, ch, seconds)
    body = content(media, "movie.mp4", duration, cw, ch).replace(
        f"<PlayTime>{duration}</PlayTime>", f"<PlayTime>{seconds}</PlayTime>").replace(
        "<Aspect>FIT</Aspect>", "<Aspect>FULL</Aspect>")
    return (f'<Region X="{x}" Y="{y}" Width="{w}" Height="{h}" Z="{z}"><Media Type="Movie">'
            f'<BkColor>0</BkColor><Repeat>INFINITE</Repeat>{body}</Media></Region>')


def regions(count, width, height):
    """Picture regions in a grid over the background."""
    columns = 2 if count > 1 else 1
    rows = (count + columns - 1) // columns
    w, h = width // columns, height // max(rows, 1)
    return [((i % columns) * w, (i // columns) * h, w, h) for i in range(count)]


def text_region(x, y, w, h, z, colour=255):
    return (f'<Region X="{x}" Y="{y}" Width="{w}" Height="{h}" Z="{z}"><Line View="false"><Color>0</Color>'
            f'<Thickness>0</Thickness></Line><Media Type="Text"><BkColor>{0xFF000000 | colour}</BkColor>'
            f'<Repeat>INFINITE</Repeat><Content StartTime="0" Duration="600"><String>.</String><Character>'
            f'<Font>DejaVu Sans</Font><Size>12</Size><Bold>false</Bold><Italic>false</Italic>'
            f'<Underline>false</Underline><Color>16776960</Color><Space>0</Space></Character><HAlign>LEFT</HAlign>'
            f'<LineSpace>0</LineSpace><Flow><Effect>NONE</Effect><Speed>5</Speed></Flow></Content></Media></Region>')


def write_message(args, media, canvases, schedules, width, height, local_start):
    """A message schedule: a background and a text region (or a picture, or an unreadable canvas)."""
    x, y, w, h = (int(v) for v in args.message.split(","))
    body = [f'<Canvas Idx="9" Name="Notice" Duration="{args.canvas_duration}">',
            f'<Region X="0" Y="0" Width="{width}" Height="{height}" Z="0"><Media Type="Window">'
            f'<BkColor>0</BkColor><Repeat>INFINITE</Repeat></Media></Region>']
    if args.message_kind == "photo":
        png(os.path.join(media, "notice.png"), w, h, COLOURS[4])
        body.append(f'<Region X="{x}" Y="{y}" Width="{w}" Height="{h}" Z="1"><Media Type="Photo">'
                    f'<BkColor>0</BkColor><Repeat>INFINITE</Repeat>'
                    f'{content(media, "notice.png", args.canvas_duration, w, h)}</Media></Region>')
    else:
        body.append(text_region(x, y, w, h, 1))
    body.append("</Canvas>")
    canvas = os.path.join(canvases, "message.cts")
    with open(canvas, "w") as out:
        out.write("<Canvas" if args.message_kind == "broken" else "".join(body))
    schedule = os.path.join(schedules, "message.sce")
    with open(schedule, "w") as out:
        out.write(f'<Period CanvasPath="{canvases}" MediaPath="{media}" Type="MESSAGE">'
                  f'<Schedule Idx="5" Name="Notice" StartDateTime="{local_start}" Duration="{args.duration}" '
                  f'Repeat="NONE"/><CanvasName>message.cts</CanvasName><CanvasType>Canvas</CanvasType></Period>')
    return {"schedule": schedule, "canvas": canvas, "playlist": ""}


def write_playlist(args, media, canvases, width, height):
    """Canvases of one picture each and the playlist of them; the playlist's file name."""
    rows = []
    for i in range(args.playlist):
        name = f"plc{i + 1}.cts"
        picture = f"plc{i + 1}.png"
        png(os.path.join(media, picture), width, height, COLOURS[i % len(COLOURS)])
        path = os.path.join(canvases, name)
        with open(path, "w") as out:
            if args.broken == i + 1:
                out.write("<Canvas Idx=")
            else:
                out.write(f'<Canvas Idx="{20 + i}" Name="Step{i + 1}" Duration="{args.canvas_duration}">'
                          f'<Region X="0" Y="0" Width="{width}" Height="{height}" Z="0"><Media Type="Window">'
                          f'<BkColor>4210752</BkColor><Repeat>INFINITE</Repeat></Media></Region>'
                          f'<Region X="0" Y="0" Width="{width}" Height="{height}" Z="1"><Media Type="Photo">'
                          f'<BkColor>0</BkColor><Repeat>INFINITE</Repeat>'
                          f'{content(media, picture, args.canvas_duration, width, height)}</Media></Region></Canvas>')
        rows.append(f'<Canvas Name="{name}" StartTime="{i * args.entry_duration}" '
                    f'EndTime="{(i + 1) * args.entry_duration}" Duration="{args.entry_duration}">'
                    f'<SyncInformation><SyncPlay/><Master_IP/><Is_Master/><Sync_Count/><Sync_Index/>'
                    f'<Master_Channel/></SyncInformation></Canvas>')
    sync = ""
    if args.plst_sync:
        ip, master, count, index, channel = args.plst_sync.split(",")
        sync = (f' IsMaster="{master}" SyncCount="{count}" SyncIndex="{index}" Master_Channel="{channel}"'
                f' MasterIP="{ip}"')
    with open(os.path.join(canvases, "list.cpls"), "w") as out:
        out.write(f'<Playlist Repeat="{args.repeat}" Type="Normal"{sync}>' + "".join(rows) + "</Playlist>")
    return "list.cpls"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--start-in", type=int, default=-5)
    parser.add_argument("--duration", type=int, default=600)
    parser.add_argument("--canvas-duration", type=int, default=30)
    parser.add_argument("--pictures", type=int, default=4)
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("--picture", default="")
    parser.add_argument("--type", default="NORMAL")
    parser.add_argument("--missing", action="store_true", help="the second picture's file is not there")
    parser.add_argument("--slides", type=int, default=1,
                        help="pictures shown one after another in each picture region")
    parser.add_argument("--effect", type=int, default=0, help="the transition that brings each picture on")
    parser.add_argument("--sync", default="",
                        help="a synchronised schedule: master address, is-master, group size, index, master channel")
    parser.add_argument("--regions-xml", default="",
                        help="a file of further Region elements added to the first canvas after the pictures")
    parser.add_argument("--movie", default="", help="a movie region WxH+X+Y over the pictures")
    parser.add_argument("--clip", default="", help="the clip's size (default: the region's)")
    parser.add_argument("--clip-seconds", type=int, default=2)
    parser.add_argument("--web", default="", help="a web region of that address over the top-left quarter")
    parser.add_argument("--entries", type=int, default=1,
                        help="entries back to back, each with its own canvas and colours")
    parser.add_argument("--pdf", type=int, default=0, help="a region with a PDF of this many pages")
    parser.add_argument("--presentation", type=int, default=0,
                        help="a region with a presentation of this many slides")
    parser.add_argument("--slide-time", type=int, default=0, help="seconds per page or slide (0: no slide show)")
    parser.add_argument("--playlist", type=int, default=0, help="the entry is a playlist of this many canvases")
    parser.add_argument("--entry-duration", type=int, default=3, help="seconds of each playlist canvas")
    parser.add_argument("--repeat", default="ALL", help="the playlist's Repeat text")
    parser.add_argument("--broken", type=int, default=0, help="this playlist canvas (from 1) cannot be read")
    parser.add_argument("--plst-sync", default="",
                        help="a synchronised playlist: master address, is-master, group size, index, master channel")
    parser.add_argument("--message", default="", help="a message schedule with its text region at X,Y,W,H")
    parser.add_argument("--message-kind", default="text", choices=["text", "photo", "broken"])
    parser.add_argument("--flat", action="store_true", help="the pictures lie beside the canvases")
    parser.add_argument("--print", default="schedule", choices=["schedule", "playlist", "canvas"])
    args = parser.parse_args()

    width, height = (int(v) for v in args.size.split("x"))
    canvases = os.path.join(args.root, "Canvas")
    media = canvases if args.flat else os.path.join(args.root, "Media")
    schedules = os.path.join(args.root, "Schedule", "ch01")
    for folder in (media, canvases, schedules):
        os.makedirs(folder, exist_ok=True)

    now = int(time.time())
    local_start = now + time.localtime(now).tm_gmtoff + args.start_in
    if args.message:
        print(write_message(args, media, canvases, schedules, width, height, local_start)[args.print])
        return
    if args.playlist:
        playlist = write_playlist(args, media, canvases, width, height)
        schedule = os.path.join(schedules, "today.sce")
        with open(schedule, "w") as out:
            out.write(f'<Period CanvasPath="{canvases}" MediaPath="{media}" Type="{args.type}"><SyncPlay/>'
                      f'<Schedule Idx="4" Name="Rotation" StartDateTime="{local_start}" Duration="{args.duration}" '
                      f'Repeat="NONE"/><CanvasName>{playlist}</CanvasName><CanvasType>PlayList</CanvasType></Period>')
        paths = {"schedule": schedule, "playlist": os.path.join(canvases, playlist),
                 "canvas": os.path.join(canvases, "plc1.cts")}
        print(paths[args.print])
        return
    entries, names, types = [], [], []
    for entry in range(args.entries):
        suffix = "" if entry == 0 else str(entry + 1)
        body = [f'<Canvas Idx="{7 + entry}" Name="Lobby{suffix}" Duration="{args.canvas_duration}">']
        body.append(f'<Region X="0" Y="0" Width="{width}" Height="{height}" Z="0"><Media Type="Window">'
                    f'<BkColor>4210752</BkColor><Repeat>INFINITE</Repeat></Media></Region>')
        documents = (1 if args.pdf else 0) + (1 if args.presentation else 0)
        places = regions(args.pictures + documents, width, height)
        for i, (x, y, w, h) in enumerate(places[:args.pictures]):
            name = f"pic{suffix}{i + 1}.png" if suffix else f"pic{i + 1}.png"
            pw, ph = (int(v) for v in args.picture.split("x")) if args.picture else (w, h)
            if not (args.missing and i == 1):
                png(os.path.join(media, name), pw, ph, COLOURS[(i + entry) % len(COLOURS)])
            slides = content(media, name, args.canvas_duration // args.slides, pw, ph, 0, args.effect)
            for k in range(1, args.slides):
                # Further slides of the region: pictures of the next colours, one after another.
                extra = f"slide{suffix}{i + 1}_{k + 1}.png"
                png(os.path.join(media, extra), pw, ph, COLOURS[(i + entry + k) % len(COLOURS)])
                step = args.canvas_duration // args.slides
                slides += content(media, extra, step, pw, ph, k * step, args.effect)
            body.append(f'<Region X="{x}" Y="{y}" Width="{w}" Height="{h}" Z="{i + 1}"><Media Type="Photo">'
                        f'<BkColor>0</BkColor><Repeat>INFINITE</Repeat>'
                        f'{slides}</Media></Region>')
        extra = places[args.pictures:]
        # Z numbers every region in turn: the pictures, the movie, the documents, then the web page.
        next_z = args.pictures + (2 if args.movie else 1)
        if args.pdf:
            pdf(os.path.join(media, "pages.pdf"), [PAGE_COLOURS[n % len(PAGE_COLOURS)] for n in range(args.pdf)])
            body.append(document_region("PDF", media, "pages.pdf", args.canvas_duration, args.slide_time,
                                        extra.pop(0), next_z))
            next_z += 1
        if args.presentation:
            presentation(os.path.join(media, "slides.fodp"),
                         [PAGE_COLOURS[n % len(PAGE_COLOURS)] for n in range(args.presentation)])
            body.append(document_region("PPT", media, "slides.fodp", args.canvas_duration, args.slide_time,
                                        extra.pop(0), next_z))
            next_z += 1
        if entry == 0 and args.regions_xml:
            with open(args.regions_xml) as extra:
                body.append(extra.read())
        if args.movie:
            body.append(movie_region(media, args.movie, args.clip, args.clip_seconds, args.canvas_duration,
                                     args.pictures + 1))
        if args.web:
            body.append(f'<Region X="0" Y="0" Width="{width // 2}" Height="{height // 2}" Z="{next_z}">'
                        f'<Media Type="Web"><BkColor>0</BkColor><Repeat>INFINITE</Repeat>'
                        f'<Content StartTime="0" Duration="{args.canvas_duration}" X="0" Y="0" Zoom="0">'
                        f'<URL>{args.web}</URL></Content></Media></Region>')
        body.append("</Canvas>")
        canvas = f"lobby{suffix}.cts"
        with open(os.path.join(canvases, canvas), "w") as out:
            out.write("".join(body))
        start = local_start + entry * args.duration
        entries.append(f'<Schedule Idx="{3 + entry}" Name="Morning{suffix}" StartDateTime="{start}" '
                       f'Duration="{args.duration}" Repeat="NONE"/>')
        names.append(f"<CanvasName>{canvas}</CanvasName>")
        types.append("<CanvasType>Canvas</CanvasType>")

    sync = ""
    if args.sync:
        ip, master, count, index, channel = args.sync.split(",")
        sync = (f"<SyncPlay>1</SyncPlay><Master_IP>{ip}</Master_IP><Is_Master>{master}</Is_Master>"
                f"<Sync_Count>{count}</Sync_Count><Sync_Index>{index}</Sync_Index>"
                f"<Master_Channel>{channel}</Master_Channel>")
    schedule = os.path.join(schedules, "today.sce")
    with open(schedule, "w") as out:
        out.write(f'<Period CanvasPath="{canvases}" MediaPath="{media}" Type="{args.type}">' + sync
                  + "".join(entries) + "".join(names) + "".join(types) + "</Period>")
    print(os.path.join(canvases, "lobby.cts") if args.print == "canvas" else schedule)


if __name__ == "__main__":
    main()
