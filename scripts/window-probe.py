#!/usr/bin/env python3
"""Reads back a program's window through the X server (xwd) and compares pixels with colours.

    window-probe.py --pid PID --size WxH [--wait S] [--tolerance T] NAME=X,Y,RRGGBB ...

The window is a viewable window of the display in DISPLAY whose _NET_WM_PID is PID and whose size is
W x H. Until every probe's pixel (window coordinates) is within T of its colour in each channel, the
window is read again, for at most S seconds. Exit code 0 when all match; 1 with each
probe's last colour when they do not in time; 2 on bad arguments.
"""

import argparse
import re
import struct
import subprocess
import sys
import time

# Every X tool call gets this long; a display that does not answer fails the probe, never hangs it.
TOOL_SECONDS = 10


def run(words):
    try:
        return subprocess.run(words, capture_output=True, timeout=TOOL_SECONDS, check=False)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(words, 124, b"", f"{words[0]} took over {TOOL_SECONDS} s".encode())
    except OSError as error:
        return subprocess.CompletedProcess(words, 127, b"", f"{words[0]}: {error}".encode())


def find_window(pid, width, height):
    """The window id, or None, with a sentence on what was seen."""
    # The whole tree: under a window manager the program's window sits inside the manager's frame.
    listing = run(["xwininfo", "-root", "-tree"])
    if listing.returncode != 0:
        return None, "xwininfo cannot read the display: " + listing.stderr.decode(errors="replace").strip()
    sized = re.findall(rf"^\s+(0x[0-9a-f]+) .*?\s{width}x{height}[+-]", listing.stdout.decode(errors="replace"), re.M)
    for window in sized:
        owner = re.search(r"=\s*(\d+)", run(["xprop", "-id", window, "_NET_WM_PID"]).stdout.decode(errors="replace"))
        if not owner or int(owner.group(1)) != pid:
            continue
        if "IsViewable" in run(["xwininfo", "-id", window]).stdout.decode(errors="replace"):
            return window, ""
    return None, f"no shown {width}x{height} window of process {pid} ({len(sized)} window(s) of that size)"


def mask_shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift, mask


class Picture:
    """An XWD (version 7) Z-format picture of a true-colour window."""

    def __init__(self, data):
        # The header: 25 big-endian 32-bit fields, then the window's name up to header_size.
        if len(data) < 100:
            raise ValueError(f"an XWD picture of {len(data)} bytes has no header")
        fields = struct.unpack(">25I", data[:100])
        (header_size, version, pixmap_format, _depth, self.width, self.height, _xoffset, byte_order,
         _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual_class, red_mask, green_mask,
         blue_mask, _bits_per_rgb, _entries, ncolours) = fields[:20]
        if version != 7 or pixmap_format != 2:
            raise ValueError(f"XWD version {version}, format {pixmap_format}: only version 7 Z-format is read")
        if bits_per_pixel not in (16, 24, 32) or not (red_mask and green_mask and blue_mask):
            raise ValueError(f"{bits_per_pixel} bits a pixel without colour masks: not a true-colour picture")
        self.pixel_bytes = bits_per_pixel // 8
        self.line = bytes_per_line
        self.order = "little" if byte_order == 0 else "big"
        self.masks = [mask_shift(m) for m in (red_mask, green_mask, blue_mask)]
        # The colour map entries (12 bytes each) lie between the header and the pixels.
        self.start = header_size + 12 * ncolours
        if self.start + self.line * self.height > len(data) or self.line < self.width * self.pixel_bytes:
            raise ValueError(f"a {self.width}x{self.height} XWD picture cut short at {len(data)} bytes")
        self.data = data

    def at(self, x, y):
        offset = self.start + y * self.line + x * self.pixel_bytes
        pixel = int.from_bytes(self.data[offset:offset + self.pixel_bytes], self.order)
        channels = []
        for shift, mask in self.masks:
            value = (pixel >> shift) & mask
            channels.append(value * 255 // mask)
        return tuple(channels)


def probe_argument(text):
    match = re.fullmatch(r"([\w-]+)=(\d+),(\d+),([0-9a-fA-F]{6})", text)
    if not match:
        raise argparse.ArgumentTypeError(f"'{text}' is not NAME=X,Y,RRGGBB")
    colour = int(match.group(4), 16)
    return match.group(1), int(match.group(2)), int(match.group(3)), (colour >> 16, (colour >> 8) & 255, colour & 255)


def hex_colour(rgb):
    return "%02x%02x%02x" % rgb


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--size", required=True, help="WxH")
    parser.add_argument("--wait", type=float, default=30.0)
    parser.add_argument("--tolerance", type=int, default=8)
    parser.add_argument("probes", nargs="+", type=probe_argument)
    args = parser.parse_args()
    size = re.fullmatch(r"(\d+)x(\d+)", args.size)
    if not size:
        parser.error(f"--size '{args.size}' is not WxH")
    width, height = int(size.group(1)), int(size.group(2))
    for name, x, y, _ in args.probes:
        if x >= width or y >= height:
            parser.error(f"probe {name} at {x},{y} lies outside the {width}x{height} window")

    deadline = time.monotonic() + args.wait
    problem = ""
    while True:
        window, problem = find_window(args.pid, width, height)
        if window:
            shot = run(["xwd", "-silent", "-id", window])
            try:
                if shot.returncode != 0:
                    raise ValueError("xwd failed: " + shot.stderr.decode(errors="replace").strip())
                picture = Picture(shot.stdout)
                if (picture.width, picture.height) != (width, height):
                    raise ValueError(f"xwd read {picture.width}x{picture.height}, not {width}x{height}")
                misses = []
                for name, x, y, want in args.probes:
                    got = picture.at(x, y)
                    if any(abs(a - b) > args.tolerance for a, b in zip(got, want)):
                        misses.append(f"{name} at {x},{y}: {hex_colour(got)}, expected {hex_colour(want)}")
                if not misses:
                    print(f"window-probe: {len(args.probes)} probes match in window {window}")
                    return 0
                problem = "; ".join(misses)
            except ValueError as error:
                problem = str(error)
        if time.monotonic() >= deadline:
            print(f"window-probe: after {args.wait:g} s: {problem}", file=sys.stderr)
            return 1
        time.sleep(0.25)


if __name__ == "__main__":
    sys.exit(main())
