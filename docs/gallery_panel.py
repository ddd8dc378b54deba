#!/usr/bin/env python3
"""Reads the viewer's control panel from a capture of its window (binary PPM on stdin), for
docs/make_gallery.sh: the sliders and the radio buttons, top to bottom, as the light ImGui
style draws them. A slider is a white frame at least half as wide as the panel, its grab the
strongly blue block inside; a radio button is a small round white field, blue in the middle
when selected. Prints one line per control:
    slider <x> <y> <width> <height> <grab fraction, or -1 while a value is being typed>
    radio <x> <y> <width> <height> <1 when selected, else 0>
Positions are the control's centre and size in panel pixels."""
import sys


def read_ppm(data):
    # Header: P6, width, height, maximum value, each after white space; comments are absent.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit("gallery_panel: expected an 8-bit binary PPM")
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def main():
    width, height, pixels = read_ppm(sys.stdin.buffer.read())

    def rgb(x, y):
        i = 3 * (y * width + x)
        return pixels[i], pixels[i + 1], pixels[i + 2]

    def white(x, y):
        r, g, b = rgb(x, y)
        return r >= 250 and g >= 250 and b >= 250

    def blue(x, y):
        r, g, b = rgb(x, y)
        return b - r > 110

    # Connected fields of one kind of pixel, each as its bounding box.
    def fields(kind):
        seen = bytearray(width * height)
        boxes = []
        for y0 in range(height):
            for x0 in range(width):
                if seen[y0 * width + x0] or not kind(x0, y0):
                    continue
                seen[y0 * width + x0] = 1
                stack, box = [(x0, y0)], [x0, y0, x0, y0]
                while stack:
                    x, y = stack.pop()
                    box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
                    for nx, ny in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
                        if 0 <= nx < width and 0 <= ny < height and \
                                not seen[ny * width + nx] and kind(nx, ny):
                            seen[ny * width + nx] = 1
                            stack.append((nx, ny))
                boxes.append(box)
        return boxes

    def round_field(box, smallest):
        w, h = box[2] - box[0] + 1, box[3] - box[1] + 1
        return smallest <= w <= 30 and abs(w - h) <= 1

    controls = []
    sliders = [b for b in fields(white) if b[2] - b[0] + 1 >= width // 2 and b[3] - b[1] >= 7]
    for x0, y0, x1, y1 in sliders:
        columns = [x for x in range(x0, x1 + 1) if sum(blue(x, y) for y in range(y0, y1 + 1)) >= 3]
        fraction = -1.0
        if columns:
            grab = columns[-1] - columns[0] + 1
            low, high = x0 + grab / 2.0, x1 - grab / 2.0
            centre = (columns[0] + columns[-1]) / 2.0
            fraction = min(1.0, max(0.0, (centre - low) / (high - low)))
        controls.append((y0, x0, f"slider {(x0 + x1) // 2} {(y0 + y1) // 2} {x1 - x0 + 1} "
                                 f"{y1 - y0 + 1} {fraction:.4f}"))

    def inside_slider(box):
        return any(s[0] <= box[0] and box[2] <= s[2] and s[1] <= box[1] and box[3] <= s[3]
                   for s in sliders)

    # A selected button's white field is a thin ring around its dot: the dot marks it.
    dots = [b for b in fields(blue) if round_field(b, 4) and not inside_slider(b)]
    rings = [b for b in fields(white) if round_field(b, 8)]
    for box, selected in [(b, 1) for b in dots] + [(b, 0) for b in rings]:
        cx, cy = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
        if not selected and any(abs(cx - (d[0] + d[2]) // 2) <= 3 and
                                abs(cy - (d[1] + d[3]) // 2) <= 3 for d in dots):
            continue
        controls.append((box[1], box[0], f"radio {cx} {cy} {box[2] - box[0] + 1} "
                                         f"{box[3] - box[1] + 1} {selected}"))
    for _, _, line in sorted(controls):
        print(line)


if __name__ == "__main__":
    main()
