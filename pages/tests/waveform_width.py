"""The width of the analyzer's waveform in an xwd dump of its window: the longest run of waveform
colours (the green line, the dark green zero line, the marks) on any row, and the window's width.

    python3 waveform_width.py FILE.xwd      prints: WAVEFORM-WIDTH WINDOW-WIDTH
"""
import struct
import sys

# The drawing colours of the channel windows; none of them is used anywhere else on the page.
WAVEFORM = {0x00FF00, 0x008000, 0x0000FF, 0xFF0000, 0xFFFF00, 0x00FFFF, 0xFF00FF}


def main(path):
    data = open(path, 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    header, width, height = fields[0], fields[4], fields[5]
    little = fields[7] == 0
    pixel_bytes = fields[11] // 8
    line = fields[12]
    colours = fields[19]
    pixels = data[header + colours * 12:]
    longest = 0
    for y in range(height):
        row = pixels[y * line:y * line + width * pixel_bytes]
        run = 0
        for x in range(width):
            p = row[x * pixel_bytes:(x + 1) * pixel_bytes]
            value = int.from_bytes(p, 'little' if little else 'big') & 0xFFFFFF
            run = run + 1 if value in WAVEFORM else 0
            longest = max(longest, run)
    print(longest, width)


if __name__ == '__main__':
    main(sys.argv[1])
