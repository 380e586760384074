#!/usr/bin/env python3
"""Writes the program's glyphs into resources/images/ as 16x16 RGBA PNGs and
resources/images.qrc that lists them. Every glyph is a few simple shapes in
a colour of its own; gui/ImagesDm.cpp binds image indexes to these names.

    tools/make-images.py [output folder of resources]
"""
import os
import struct
import sys
import zlib

S = 16

# A 3x5 font for the digits of the bookmark glyphs.
DIGITS = {
    "0": ["111", "101", "101", "101", "111"], "1": ["010", "110", "010", "010", "111"],
    "2": ["111", "001", "111", "100", "111"], "3": ["111", "001", "111", "001", "111"],
    "4": ["101", "101", "111", "001", "001"], "5": ["111", "100", "111", "001", "111"],
    "6": ["111", "100", "111", "101", "111"], "7": ["111", "001", "010", "010", "010"],
    "8": ["111", "101", "111", "101", "111"], "9": ["111", "101", "111", "001", "111"],
}


class Canvas:
    def __init__(self, w=S, h=S):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c + (255,) if len(c) == 3 else c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def box(self, x0, y0, x1, y1, fillc, edge=(40, 40, 40)):
        self.fill(x0, y0, x1, y1, fillc)
        self.frame(x0, y0, x1, y1, edge)

    def line(self, x0, y0, x1, y1, c, w=1):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            x = round(x0 + (x1 - x0) * i / n)
            y = round(y0 + (y1 - y0) * i / n)
            for dx in range(w):
                for dy in range(w):
                    self.put(x + dx, y + dy, c)

    def disc(self, cx, cy, r, c):
        for y in range(max(0, int(cy - r) - 1), min(self.h, int(cy + r) + 2)):
            for x in range(max(0, int(cx - r) - 1), min(self.w, int(cx + r) + 2)):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def ring(self, cx, cy, r, c):
        for y in range(max(0, int(cy - r) - 1), min(self.h, int(cy + r) + 2)):
            for x in range(max(0, int(cx - r) - 1), min(self.w, int(cx + r) + 2)):
                d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
                if r - 1.0 <= d <= r:
                    self.put(x, y, c)

    def digit(self, ch, x0, y0, c):
        for y, row in enumerate(DIGITS[ch]):
            for x, bit in enumerate(row):
                if bit == "1":
                    self.put(x0 + x, y0 + y, c)

    def png(self):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def table(c, col):
    c.box(1, 2, 14, 13, (255, 255, 255))
    c.fill(2, 3, 13, 5, col)
    for y in (8, 11):
        c.line(2, y, 13, y, (150, 150, 150))
    c.line(6, 6, 6, 12, (150, 150, 150))


def window(c, col):
    c.box(1, 2, 14, 13, (250, 250, 250))
    c.fill(2, 3, 13, 4, col)


def document(c, col):
    c.box(3, 1, 12, 14, (255, 255, 255))
    for y in (4, 6, 8, 10):
        c.line(5, y, 10, y, col)


def gear(c, col):
    c.disc(8, 8, 6.5, col)
    c.disc(8, 8, 2.5, (255, 255, 255))
    for (x, y) in ((7, 0), (7, 14), (0, 7), (14, 7)):
        c.fill(x, y, x + 1, y + 1, col)


def cylinder(c, col):
    c.fill(3, 4, 12, 12, col)
    c.disc(8, 4, 4.6, tuple(min(255, v + 50) for v in col))
    c.ring(8, 4, 4.8, (40, 40, 40))
    c.line(3, 4, 3, 12, (40, 40, 40))
    c.line(12, 4, 12, 12, (40, 40, 40))
    c.line(4, 13, 11, 13, (40, 40, 40))


def folder(c, col):
    c.box(1, 3, 6, 5, col)
    c.box(1, 5, 14, 13, col)


def person(c, col):
    c.disc(8, 5, 3, col)
    c.fill(3, 10, 12, 14, col)
    c.frame(3, 10, 12, 14, (40, 40, 40))


def bolt(c, col):
    c.line(10, 1, 5, 8, col, 2)
    c.line(5, 8, 11, 8, col, 2)
    c.line(11, 8, 6, 14, col, 2)


def key(c, col):
    c.disc(5, 8, 3.5, col)
    c.disc(5, 8, 1.2, (0, 0, 0, 0))
    c.line(8, 8, 14, 8, col, 2)
    c.line(12, 9, 12, 11, col)
    c.line(14, 9, 14, 11, col)


def diamond(c, col):
    for y in range(S):
        for x in range(S):
            if abs(x + 0.5 - 8) + abs(y + 0.5 - 8) <= 6.5:
                c.put(x, y, col)


def arrow(c, col, left):
    for i in range(6):
        x = 3 + i if left else 12 - i
        c.line(x, 8 - i, x, 8 + i, col)
    c.fill(7, 6, 12, 10, col) if left else c.fill(3, 6, 8, 10, col)


def varrow(c, col, up, bar=False):
    for i in range(6):
        y = 2 + i if up else 13 - i
        c.line(8 - i, y, 7 + i, y, col)
    c.fill(6, 7, 9, 12, col) if up else c.fill(6, 3, 9, 8, col)
    if bar:
        c.fill(2, 0, 13, 1, (40, 40, 40)) if up else c.fill(2, 14, 13, 15, (40, 40, 40))


def play(c, col, x0=8, y0=8):
    for i in range(5):
        c.line(x0 + i, y0 + i, x0 + i, y0 + 8 - i, col)


SHAPES = [table, window, document, gear, cylinder, folder, person, bolt, key, diamond]
COLOURS = [(70, 120, 200), (60, 160, 90), (200, 120, 40), (150, 80, 180), (190, 60, 60),
           (40, 150, 160), (120, 120, 40), (90, 90, 90)]

glyphs = {}


def glyph(name, draw, w=S, h=S):
    c = Canvas(w, h)
    draw(c)
    glyphs[name] = c.png()


# Object glyphs: shape by number, colour by number, so neighbours differ.
for n in range(len(SHAPES) * len(COLOURS)):
    glyph("object-%02d" % n, lambda c, n=n: SHAPES[n % len(SHAPES)](c, COLOURS[(n // len(SHAPES) + n) % len(COLOURS)]))

# Overlays of the create, edit and delete images of an object.
glyph("overlay-create", lambda c: (c.fill(9, 11, 15, 13, (0, 150, 0)), c.fill(11, 9, 13, 15, (0, 150, 0))))
glyph("overlay-edit", lambda c: c.line(9, 15, 14, 10, (220, 150, 0), 2))
glyph("overlay-delete", lambda c: (c.line(9, 9, 14, 14, (210, 0, 0), 2), c.line(9, 14, 14, 9, (210, 0, 0), 2)))

# Difference actions: create, drop, alter, none.
glyph("diff-create", lambda c: (c.fill(2, 6, 13, 9, (0, 160, 0)), c.fill(6, 2, 9, 13, (0, 160, 0))))
glyph("diff-drop", lambda c: (c.line(2, 2, 12, 12, (210, 0, 0), 3), c.line(2, 12, 12, 2, (210, 0, 0), 3)))
glyph("diff-alter", lambda c: (c.line(2, 13, 11, 4, (40, 90, 210), 3), c.fill(11, 1, 14, 4, (40, 90, 210))))
glyph("diff-none", lambda c: c.ring(8, 8, 5.5, (120, 120, 120)))

for d in "0123456789":
    glyph("bookmark-" + d, lambda c, d=d: (c.box(3, 1, 12, 13, (60, 110, 210)), c.fill(5, 14, 10, 14, (60, 110, 210)),
                                           c.digit(d, 6, 5, (255, 255, 255))))

# Menu glyphs of the main window's commands.
MENU = {
    "window-prev": lambda c: arrow(c, (70, 120, 200), True),
    "window-next": lambda c: arrow(c, (70, 120, 200), False),
    "window-cascade": lambda c: (window(c, (70, 120, 200)), c.box(5, 6, 14, 14, (250, 250, 250)), c.fill(6, 7, 13, 8, (200, 120, 40))),
    "window-tile-vert": lambda c: (c.box(1, 2, 7, 13, (250, 250, 250)), c.box(8, 2, 14, 13, (250, 250, 250)), c.fill(2, 3, 6, 4, (70, 120, 200)), c.fill(9, 3, 13, 4, (70, 120, 200))),
    "window-tile-hor": lambda c: (c.box(1, 1, 14, 7, (250, 250, 250)), c.box(1, 8, 14, 14, (250, 250, 250)), c.fill(2, 2, 13, 3, (70, 120, 200)), c.fill(2, 9, 13, 10, (70, 120, 200))),
    "window-close-all": lambda c: (window(c, (70, 120, 200)), c.line(5, 7, 10, 12, (210, 0, 0), 2), c.line(5, 12, 10, 7, (210, 0, 0), 2)),
    "window-default-size": lambda c: (window(c, (60, 160, 90)), c.frame(5, 7, 10, 11, (60, 160, 90))),
    "options-environment": lambda c: gear(c, (90, 90, 90)),
    "options-editor": lambda c: (document(c, (70, 120, 200)), c.line(9, 14, 14, 9, (220, 150, 0), 2)),
    "options-key-templates": lambda c: key(c, (200, 120, 40)),
    "options-visual": lambda c: (c.disc(6, 6, 4, (210, 60, 60)), c.disc(10, 6, 4, (60, 160, 90)), c.disc(8, 10, 4, (70, 120, 200))),
    "options-project": lambda c: (folder(c, (230, 200, 90)), c.disc(11, 11, 3.5, (90, 90, 90))),
    "help-home": lambda c: (c.line(1, 8, 8, 1, (190, 60, 60), 2), c.line(8, 1, 14, 8, (190, 60, 60), 2), c.box(3, 8, 12, 14, (230, 200, 150))),
    "help-reference": lambda c: (c.box(2, 1, 13, 14, (150, 80, 180)), c.fill(4, 3, 11, 5, (255, 255, 255))),
    "help-about": lambda c: (c.disc(8, 8, 7, (70, 120, 200)), c.fill(7, 3, 8, 4, (255, 255, 255)), c.fill(7, 6, 8, 12, (255, 255, 255))),
    "file-new": lambda c: (document(c, (200, 200, 200)), c.disc(12, 3, 2.5, (240, 200, 0))),
    "file-open": lambda c: folder(c, (230, 200, 90)),
    "file-save": lambda c: (c.box(1, 1, 14, 14, (70, 90, 160)), c.fill(4, 2, 11, 6, (255, 255, 255)), c.fill(4, 10, 11, 14, (200, 200, 200))),
    "file-save-as": lambda c: (c.box(1, 1, 12, 12, (70, 90, 160)), c.fill(4, 2, 9, 5, (255, 255, 255)), c.line(9, 15, 15, 9, (220, 150, 0), 2)),
    "edit-cut": lambda c: (c.ring(4, 12, 3, (40, 40, 40)), c.ring(12, 12, 3, (40, 40, 40)), c.line(5, 9, 11, 1, (120, 120, 120)), c.line(11, 9, 5, 1, (120, 120, 120))),
    "edit-copy": lambda c: (c.box(1, 1, 9, 10, (255, 255, 255)), c.box(6, 5, 14, 14, (255, 255, 255)), c.line(8, 8, 12, 8, (70, 120, 200)), c.line(8, 11, 12, 11, (70, 120, 200))),
    "edit-paste": lambda c: (c.box(2, 2, 11, 14, (200, 150, 80)), c.fill(5, 1, 8, 3, (90, 90, 90)), c.box(7, 6, 14, 14, (255, 255, 255))),
    "edit-find": lambda c: (c.ring(6, 6, 5, (40, 40, 40)), c.disc(6, 6, 3.5, (180, 220, 250)), c.line(9, 9, 14, 14, (40, 40, 40), 2)),
    "edit-replace": lambda c: (c.ring(5, 5, 4.5, (40, 40, 40)), c.line(8, 8, 11, 11, (40, 40, 40), 2), c.fill(10, 12, 15, 15, (200, 120, 40))),
    "edit-find-next": lambda c: (c.ring(6, 6, 5, (40, 40, 40)), c.line(9, 9, 12, 12, (40, 40, 40), 2), arrow(c, (60, 160, 90), False) if False else c.fill(11, 11, 15, 15, (60, 160, 90))),
    # The commands of the project view's script lists.
    "script-execute": lambda c: (document(c, (70, 120, 200)), play(c, (0, 150, 0), 8, 6)),
    "script-execute-all": lambda c: (c.box(1, 1, 9, 11, (255, 255, 255)), document(c, (70, 120, 200)), play(c, (0, 150, 0), 8, 6)),
    "script-open-all": lambda c: (c.box(1, 1, 9, 11, (255, 255, 255)), document(c, (70, 120, 200)), c.line(9, 14, 14, 9, (220, 150, 0), 2)),
    "script-open-selected": lambda c: (document(c, (70, 120, 200)), c.fill(5, 6, 10, 6, (240, 200, 0)), c.line(9, 14, 14, 9, (220, 150, 0), 2)),
    "script-move-up": lambda c: varrow(c, (60, 160, 90), True),
    "script-move-down": lambda c: varrow(c, (60, 160, 90), False),
    "script-move-first": lambda c: varrow(c, (60, 160, 90), True, True),
    "script-move-last": lambda c: varrow(c, (60, 160, 90), False, True),
    "script-find-in-tree": lambda c: (c.line(2, 2, 2, 13, (90, 90, 90)), c.line(2, 5, 5, 5, (90, 90, 90)), c.line(2, 11, 5, 11, (90, 90, 90)), c.ring(10, 8, 4, (40, 40, 40)), c.line(12, 11, 15, 14, (40, 40, 40), 2)),
    "script-related-only": lambda c: (c.fill(1, 2, 14, 4, (150, 80, 180)), [c.line(3 + i, 5 + i, 12 - i, 5 + i, (150, 80, 180)) for i in range(4)], c.fill(7, 9, 8, 14, (150, 80, 180))),
}


def circling(c, col):
    """An open circle with an arrow head at its end: a new comparison."""
    c.ring(8, 8, 6, col)
    c.ring(8, 8, 5, col)
    c.fill(9, 1, 15, 6, (0, 0, 0, 0))
    for i in range(4):
        c.line(9 + i, 1 + i, 9 + i, 7 - i, col)


def eye(c, col):
    for x in range(1, 15):
        d = int(round(5 * (1 - ((x + 0.5 - 8) / 7.0) ** 2) ** 0.5))
        c.line(x, 8 - d, x, 8 + d, (255, 255, 255))
        c.put(x, 8 - d, (40, 40, 40))
        c.put(x, 8 + d, (40, 40, 40))
    c.disc(8, 8, 3, col)
    c.disc(8, 8, 1.2, (20, 20, 20))


def node_box(c, x0, y0, sign):
    c.box(x0, y0, x0 + 8, y0 + 8, (255, 255, 255), (90, 90, 90))
    c.line(x0 + 2, y0 + 4, x0 + 6, y0 + 4, (40, 40, 40))
    if sign == "+":
        c.line(x0 + 4, y0 + 2, x0 + 4, y0 + 6, (40, 40, 40))


# Menu glyphs of the project view's commands.
MENU.update({
    "project-full-recompare": lambda c: (circling(c, (60, 160, 90)), c.disc(8, 8, 2, (60, 160, 90))),
    "project-recompare": lambda c: circling(c, (70, 120, 200)),
    "project-view": lambda c: eye(c, (70, 120, 200)),
    "project-reports": lambda c: (document(c, (200, 200, 200)), c.fill(5, 9, 6, 12, (70, 120, 200)),
                                  c.fill(8, 6, 9, 12, (190, 60, 60)), c.fill(11, 10, 11, 12, (60, 160, 90))),
    "layout-save": lambda c: (window(c, (40, 150, 160)), c.line(7, 2, 7, 13, (40, 40, 40)),
                              c.box(9, 9, 15, 15, (70, 90, 160)), c.fill(11, 10, 13, 11, (255, 255, 255))),
    "layout-remove": lambda c: (window(c, (40, 150, 160)), c.line(7, 2, 7, 13, (40, 40, 40)),
                                c.line(9, 9, 14, 14, (210, 0, 0), 2), c.line(9, 14, 14, 9, (210, 0, 0), 2)),
    "properties-hide-identical": lambda c: (table(c, (150, 80, 180)), c.fill(8, 9, 13, 9, (255, 255, 255)),
                                            c.line(3, 13, 13, 3, (210, 0, 0), 2)),
    "tree-expand": lambda c: (node_box(c, 3, 3, "+"), c.line(7, 12, 14, 12, (150, 150, 150))),
    "tree-collapse": lambda c: (node_box(c, 3, 3, "-"), c.line(7, 12, 14, 12, (150, 150, 150))),
    "tree-full-expand": lambda c: (node_box(c, 0, 0, "+"), node_box(c, 6, 7, "+")),
    "tree-full-collapse": lambda c: (node_box(c, 0, 0, "-"), node_box(c, 6, 7, "-")),
    "report-quick": lambda c: (c.box(4, 1, 11, 6, (255, 255, 255)), c.box(1, 6, 14, 12, (150, 150, 150)),
                               c.box(4, 10, 11, 15, (255, 255, 255)), c.put(12, 8, (60, 160, 90))),
    "script-edit": lambda c: (document(c, (150, 80, 180)), c.line(9, 14, 14, 9, (70, 120, 200), 2)),
})


def report_page(c, lines=True):
    """A printed page with the rows of a report."""
    c.box(1, 1, 10, 14, (255, 255, 255))
    if lines:
        for y in (3, 5, 7, 9):
            c.line(3, y, 8, y, (150, 150, 150))


# Menu glyphs of the Reports pane's commands and of the built-in reports.
MENU.update({
    "report-view": lambda c: (report_page(c), c.ring(11, 10, 4, (40, 40, 40)), c.disc(11, 10, 3, (180, 220, 250)),
                              c.line(13, 13, 15, 15, (40, 40, 40), 2)),
    "report-create": lambda c: (report_page(c), c.fill(9, 11, 15, 13, (0, 150, 0)), c.fill(11, 9, 13, 15, (0, 150, 0))),
    "report-edit": lambda c: (report_page(c), c.line(9, 15, 14, 10, (220, 150, 0), 2)),
    "report-delete": lambda c: (report_page(c), c.line(9, 9, 14, 14, (210, 0, 0), 2), c.line(9, 14, 14, 9, (210, 0, 0), 2)),
    "report-refresh": lambda c: (report_page(c), c.ring(11, 11, 4.5, (60, 160, 90)), c.ring(11, 11, 3.5, (60, 160, 90)),
                                 c.fill(12, 6, 15, 9, (0, 0, 0, 0)), c.fill(12, 5, 15, 6, (60, 160, 90)),
                                 c.fill(14, 5, 15, 8, (60, 160, 90))),
    "report-summary": lambda c: (report_page(c, False), c.fill(3, 3, 8, 3, (70, 120, 200)),
                                 [c.line(3, y, 8, y, (150, 150, 150)) for y in (5, 7, 9)],
                                 c.fill(3, 11, 8, 12, (40, 40, 40))),
    "report-summary-chart": lambda c: (report_page(c, False), c.line(3, 12, 8, 12, (40, 40, 40)),
                                       c.fill(3, 8, 4, 11, (190, 60, 60)), c.fill(5, 4, 6, 11, (70, 120, 200)),
                                       c.fill(7, 6, 8, 11, (60, 160, 90)), c.disc(12, 11, 3.5, (200, 120, 40))),
    "report-detailed": lambda c: (report_page(c, False), c.fill(3, 3, 8, 3, (150, 80, 180)),
                                  c.line(4, 5, 8, 5, (150, 150, 150)), c.line(4, 7, 8, 7, (150, 150, 150)),
                                  c.fill(3, 9, 8, 9, (150, 80, 180)), c.line(4, 11, 8, 11, (150, 150, 150)),
                                  c.line(12, 2, 12, 13, (90, 90, 90)), c.line(12, 5, 14, 5, (90, 90, 90)),
                                  c.line(12, 11, 14, 11, (90, 90, 90))),
})

for name, draw in MENU.items():
    glyph(name, draw)

# The marks of the script editor's message list (ilGutter): a message of a
# run, a yellow triangle with an exclamation mark.
def gutter_message(c):
    for y in range(2, 15):
        half = (y - 2) * 6.5 / 12
        c.line(round(7.5 - half), y, round(7.5 + half), y, (240, 190, 30))
    c.line(2, 14, 13, 14, (150, 100, 0))
    c.line(7, 2, 2, 14, (150, 100, 0))
    c.line(8, 2, 13, 14, (150, 100, 0))
    c.fill(7, 5, 8, 10, (40, 40, 40))
    c.fill(7, 12, 8, 13, (40, 40, 40))


glyph("gutter-message", gutter_message)

# The about box's picture ABOUT_LOGO: two databases on a blue band, the
# arrows of a comparison between them.
def about_logo(c):
    w, h = c.w, c.h
    for y in range(h):
        shade = 150 - y
        c.fill(0, y, w - 1, y, (20, 60 + shade // 3, 110 + shade // 2))
    c.frame(0, 0, w - 1, h - 1, (10, 30, 70))

    def database(x0, body, top):
        c.fill(x0, 26, x0 + 60, 70, body)
        for x in range(x0, x0 + 61):
            dx = (x - x0 - 30) / 30.0
            dy = int(round(8 * (1 - dx * dx) ** 0.5))
            c.fill(x, 70, x, 70 + dy, body)
            c.fill(x, 26 - dy, x, 26 + dy, top)
        for band in (40, 55):
            for x in range(x0, x0 + 61):
                dx = (x - x0 - 30) / 30.0
                c.put(x, band + int(round(8 * (1 - dx * dx) ** 0.5)), (255, 255, 255))

    database(40, (60, 160, 90), (120, 210, 150))
    database(w - 100, (200, 120, 40), (240, 180, 110))
    for i in range(3):
        c.line(120, 40 + i, w - 130, 40 + i, (255, 255, 255))
        c.line(130, 60 + i, w - 120, 60 + i, (255, 255, 255))
    for i in range(8):
        c.line(w - 130 - i, 41 - i, w - 130 - i, 41 + i, (255, 255, 255))
        c.line(130 + i, 61 - i, 130 + i, 61 + i, (255, 255, 255))


glyph("ABOUT_LOGO", about_logo, 400, 96)


def picture_png(w, h, px):
    raw = b"".join(b"\0" + b"".join(bytes(px[y * w + x]) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def wizard_picture():
    """The side picture of the compare wizard: two databases on a blue
    ground with arrows between them, fading into a flat colour at the
    bottom (the wizard's side panel continues that colour)."""
    w, h = 164, 314
    top, bottom = (24, 54, 120), (196, 214, 240)
    px = []
    for y in range(h):
        t = min(1.0, y / (h * 0.8))
        base = tuple(round(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
        px.extend([base] * w)

    def put(x, y, c):
        if 0 <= x < w and 0 <= y < h:
            px[y * w + x] = c

    def cylinder(cx, cy, rx, ry, height, body, rim):
        for y in range(cy - ry, cy + height + ry + 1):
            for x in range(cx - rx, cx + rx + 1):
                dx = (x - cx) / rx
                inside_top = dx * dx + ((y - cy) / ry) ** 2 <= 1.0
                inside_bottom = dx * dx + ((y - cy - height) / ry) ** 2 <= 1.0
                inside_body = abs(dx) <= 1.0 and cy <= y <= cy + height
                if inside_top:
                    put(x, y, rim)
                elif inside_body or inside_bottom:
                    shade = 1.0 - 0.35 * abs(dx)
                    put(x, y, tuple(round(v * shade) for v in body))

    def arrow(x0, x1, y, c, right):
        for x in range(min(x0, x1), max(x0, x1) + 1):
            for dy in (-1, 0, 1):
                put(x, y + dy, c)
        for i in range(7):
            x = x1 - 6 + i if right else x0 + 6 - i
            for dy in range(-(6 - i) - 1, 6 - i + 2):
                put(x, y + dy, c)

    cylinder(44, 90, 26, 9, 48, (90, 170, 230), (170, 220, 250))
    cylinder(120, 170, 26, 9, 48, (110, 200, 130), (190, 240, 200))
    arrow(60, 110, 150, (250, 210, 80), True)
    arrow(54, 104, 236, (250, 250, 250), False)
    return picture_png(w, h, px)


glyphs["wizard-pic"] = wizard_picture()


def picture_rgba_png(w, h, px):
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in px[y * w:(y + 1) * w]) for y in range(h))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def splash_logo():
    """The splash picture: two database cylinders joined by arrows on a green
    field that darkens towards the bottom."""
    w, h = 360, 160
    px = []
    for y in range(h):
        for x in range(w):
            k = y / h
            px.append((int(37 + 40 * (1 - k)), int(151 + 60 * (1 - k)), int(40 * (1 - k)), 255))

    def put(x, y, c):
        if 0 <= x < w and 0 <= y < h:
            px[y * w + x] = c

    def cylinder(cx, top, rw, rh, height, body, rim):
        for y in range(top, top + height + rh + 1):
            for x in range(cx - rw, cx + rw + 1):
                dx = (x - cx) / rw
                inside_body = top <= y <= top + height and abs(dx) <= 1
                bottom = ((x - cx) / rw) ** 2 + ((y - top - height) / rh) ** 2 <= 1
                if inside_body or bottom:
                    shade = int(40 * (1 - abs(dx)))
                    put(x, y, (min(255, body[0] + shade), min(255, body[1] + shade), min(255, body[2] + shade), 255))
        for y in range(top - rh, top + rh + 1):
            for x in range(cx - rw, cx + rw + 1):
                if ((x - cx) / rw) ** 2 + ((y - top) / rh) ** 2 <= 1:
                    put(x, y, rim)

    cylinder(80, 40, 45, 14, 70, (60, 110, 200), (150, 190, 245, 255))
    cylinder(280, 40, 45, 14, 70, (200, 120, 40), (245, 200, 150, 255))
    for row, right in ((62, True), (98, False)):
        for x in range(140, 221):
            for t in range(-2, 3):
                put(x, row + t, (255, 255, 255, 255))
        tip = 224 if right else 136
        for d in range(0, 11):
            for t in range(-d, d + 1):
                put(tip - d if right else tip + d, row + t, (255, 255, 255, 255))
    return picture_rgba_png(w, h, px)


glyphs["LOGO_BMP"] = splash_logo()

if len(sys.argv) > 2 or (len(sys.argv) == 2 and sys.argv[1].startswith("-")):
    sys.exit("usage: make-images.py [output directory, default resources/]")
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
os.makedirs(os.path.join(out, "images"), exist_ok=True)
for name, data in glyphs.items():
    with open(os.path.join(out, "images", name + ".png"), "wb") as f:
        f.write(data)
with open(os.path.join(out, "images.qrc"), "w") as f:
    f.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n  <!-- The program\'s glyphs, written by tools/make-images.py. -->\n'
            '  <qresource prefix="/images">\n')
    for name in sorted(glyphs):
        f.write('    <file alias="%s.png">images/%s.png</file>\n' % (name, name))
    f.write("  </qresource>\n</RCC>\n")
