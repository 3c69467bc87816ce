#!/usr/bin/env python3
"""Draws the program's logo as SVG files and PNG rasters (run by hand when the logo changes)."""
import math, struct, sys, zlib
from pathlib import Path

OUT = Path(sys.argv[1] if len(sys.argv) > 1 else "web/public/icons")
BG, DARK, LIGHT = (0xFB, 0xFA, 0xF5), (0x1D, 0x1D, 0x1F), (0xB7, 0xAE, 0x9C)
# The mark: a "V" whose left stroke is dark and right stroke is light, in 512 units.
LEFT = ((128, 136), (256, 392))
RIGHT = ((384, 136), (256, 392))
STROKE = 46

MARK_SVG = (f'<path d="M{LEFT[0][0]} {LEFT[0][1]} L{LEFT[1][0]} {LEFT[1][1]}" stroke="#1D1D1F" '
            f'stroke-width="{STROKE*2}" stroke-linecap="round" fill="none"/>'
            f'<path d="M{RIGHT[0][0]} {RIGHT[0][1]} L{RIGHT[1][0]} {RIGHT[1][1]}" stroke="#B7AE9C" '
            f'stroke-width="{STROKE*2}" stroke-linecap="round" fill="none"/>')


def svg(radius=116, bg="#FBFAF5", extra=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512"{extra}>'
            f'<rect width="512" height="512" rx="{radius}" fill="{bg}"/>{MARK_SVG}</svg>\n')


def seg_dist(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def inside_round_rect(x, y, r):
    cx = min(max(x, r), 512 - r)
    cy = min(max(y, r), 512 - r)
    return math.hypot(x - cx, y - cy) <= r


def raster(size, radius):
    rows = []
    for j in range(size):
        row = bytearray([0])
        for i in range(size):
            acc = [0, 0, 0, 0]
            for sj in range(3):
                for si in range(3):
                    x = (i + (si + 0.5) / 3) * 512 / size
                    y = (j + (sj + 0.5) / 3) * 512 / size
                    if not inside_round_rect(x, y, radius):
                        continue
                    col = BG
                    if seg_dist(x, y, *RIGHT) <= STROKE:
                        col = LIGHT
                    if seg_dist(x, y, *LEFT) <= STROKE:
                        col = DARK
                    acc[0] += col[0]; acc[1] += col[1]; acc[2] += col[2]; acc[3] += 255
            a = acc[3] // 9
            if a:
                row += bytes([acc[0] * 255 // acc[3], acc[1] * 255 // acc[3], acc[2] * 255 // acc[3], a])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


OUT.mkdir(parents=True, exist_ok=True)
(OUT / "icon.svg").write_text(svg())
(OUT / "icon-maskable.svg").write_text(svg(radius=0))
(OUT / "mark.svg").write_text(f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512">{MARK_SVG}</svg>\n')
for name, fill in (("velk-lockup.svg", "#1D1D1F"), ("velk-lockup-dark.svg", "#F4F1EA")):
    (OUT / name).write_text(
        '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1400 512">'
        f'<g>{MARK_SVG}</g><text x="600" y="330" font-family="system-ui, sans-serif" font-size="220" '
        f'font-weight="600" fill="{fill}">Velk</text></svg>\n')
for name, size, radius in (("favicon-32.png", 32, 116), ("apple-touch-icon.png", 180, 0),
                           ("icon-192.png", 192, 116), ("icon-512.png", 512, 116),
                           ("icon-maskable-512.png", 512, 0)):
    (OUT / name).write_bytes(png(raster(size, radius), size))
print("icons written to", OUT)
