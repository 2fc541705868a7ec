#!/usr/bin/env python3
"""Writes pictures/DEMO.PCX: a 320 x 200, 256-colour PCX drawn by this script.

A colour wheel of 216 hues and levels over a grey ramp, with a white frame, so that every
kind of run (long, short, single bytes of 192 and above) occurs in the file.
"""
import math
import sys


def encode_row(row):
    out = bytearray()
    index = 0
    while index < len(row):
        value = row[index]
        count = 1
        while index + count < len(row) and row[index + count] == value and count < 63:
            count += 1
        if count == 1 and value < 192:
            out.append(value)
        else:
            out += bytes((192 + count, value))
        index += count
    return out


def main(path):
    width, height = 320, 200
    palette = []
    for red in range(6):
        for green in range(6):
            for blue in range(6):
                palette.append((red * 51, green * 51, blue * 51))
    for level in range(40):
        grey = level * 255 // 39
        palette.append((grey, grey, grey))
    header = bytearray(128)
    header[0:4] = bytes((10, 5, 1, 8))
    header[8:10] = (width - 1).to_bytes(2, "little")
    header[10:12] = (height - 1).to_bytes(2, "little")
    header[12:14] = width.to_bytes(2, "little")
    header[14:16] = height.to_bytes(2, "little")
    header[65] = 1
    header[66:68] = width.to_bytes(2, "little")
    data = bytearray(header)
    for y in range(height):
        row = []
        for x in range(width):
            if x < 4 or y < 4 or x >= width - 4 or y >= height - 4:
                row.append(215)  # white frame
                continue
            dx, dy = x - 160, y - 100
            radius = math.hypot(dx, dy * 1.2)
            if radius < 90:
                angle = (math.atan2(dy, dx) + math.pi) / (2 * math.pi)
                sector = int(angle * 6) % 6
                level = min(5, int(radius / 18))
                red, green, blue = [
                    (5, 0, 0), (5, 5, 0), (0, 5, 0), (0, 5, 5), (0, 0, 5), (5, 0, 5)][sector]
                row.append((red * level // 5) * 36 + (green * level // 5) * 6 + blue * level // 5)
            else:
                row.append(216 + (x * 40 // width))
        data += encode_row(row)
    data.append(12)
    for red, green, blue in palette + [(0, 0, 0)] * (256 - len(palette)):
        data += bytes((red, green, blue))
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "pictures/DEMO.PCX")
