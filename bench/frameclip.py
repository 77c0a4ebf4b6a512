#!/usr/bin/env python3
"""Writes a 30 fps clip whose every frame is one flat colour that names the frame: red, green
and blue each carry four bits of the frame number (in steps of 16, so that encoding leaves them
readable). H.264 (constrained baseline, no CABAC) in MP4, through gst-launch-1.0.

  frameclip.py OUT.mp4 [--seconds S] [--size WxH]"""
import argparse
import os
import subprocess
import tempfile


def colour(index):
    return ((index % 16) * 16 + 8, (index // 16 % 16) * 16 + 8, (index // 256 % 16) * 16 + 8)


def yuv(rgb):
    r, g, b = rgb
    y = 16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256
    u = 128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256
    v = 128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256
    return [max(0, min(255, int(round(c)))) for c in (y, u, v)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--seconds", type=int, default=300)
    parser.add_argument("--size", default="64x36")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    frames = args.seconds * 30
    with tempfile.TemporaryDirectory() as folder:
        raw = os.path.join(folder, "frames.y4m")
        with open(raw, "wb") as out:
            out.write(f"YUV4MPEG2 W{width} H{height} F30:1 Ip A1:1 C420jpeg\n".encode())
            for index in range(frames):
                y, u, v = yuv(colour(index))
                out.write(b"FRAME\n" + bytes([y]) * (width * height)
                          + bytes([u]) * (width * height // 4) + bytes([v]) * (width * height // 4))
        subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={raw}", "!", "y4mdec", "!", "videoconvert",
                        "!", "openh264enc", "bitrate=400000", "gop-size=30", "!", "h264parse", "!", "mp4mux",
                        "faststart=true", "!", "filesink", f"location={args.out}"], check=True)


if __name__ == "__main__":
    main()
