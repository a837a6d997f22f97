#!/usr/bin/python3
"""Brelo's tray icon as a person sees it, on a light and on a dark jwm panel: the real
brelo on a virtual display whose panel has a dock (an XEmbed tray; the session bus has no
StatusNotifierItem host, so Qt embeds the icon there), the screen read back with
ImageMagick's import and the icon's pixels measured against the panel's colour. On the
same desktop: the family window hands the window manager Brelo's icon.

CTest runs it inside scripts/test-env (a session bus with a keyring) and gives, in the
environment, BRELO_TEST_APP (the brelo binary) and BRELO_TEST_OUT (logs and screenshots).
"""
import os
import pathlib
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / 'scripts'))
# pylint: disable=wrong-import-position
from virtual_desktop import WINDOW_TITLE, Desktop, Processes, application_environment, wait_for  # noqa: E402

# A light panel (the grey-white of GTK's default theme) and a dark one (the panels of
# Ubuntu, Mint and dark KDE setups).
PANELS = {'light': (0xf6, 0xf5, 0xf4), 'dark': (0x30, 0x30, 0x30)}
# What a graphic needs against what is next to it to be made out.
GRAPHIC_CONTRAST = 3.0
# The share of the icon's square that has to stand out from the panel at that contrast.
# The tray gives the icon a square of its height (28 pixels on this panel), of which the
# drawing covers about a quarter: a tenth is some two fifths of the drawing, enough for
# its outline as a whole, while leaving out the part (the rim on one panel, the fill on
# the other) that is not meant to stand out there. Measured: 0.19 on the light panel and
# 0.41 on the dark one; an icon drawn in the light palette's text colour gets 0.27 and
# 0.00.
READABLE_SHARE = 0.10


def luminance(rgb):
    def channel(value):
        value /= 255.0
        return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4
    red, green, blue = (channel(v) for v in rgb)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(first, second):
    lighter, darker = sorted((luminance(first), luminance(second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def read_ppm(data):
    """The pixels of a binary PPM (P6, 8 bits) as rows of (r, g, b)."""
    match = re.match(rb'P6\s+(\d+)\s+(\d+)\s+255\s', data)
    if match is None:
        raise ValueError('not an 8-bit binary PPM')
    width, height = int(match.group(1)), int(match.group(2))
    body = data[match.end():]
    return [[tuple(body[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]


class TrayPanel(unittest.TestCase):

    def start(self, panel, folder=None):
        """A desktop whose panel has the colour of PANELS[panel], and brelo on it; its logs
        in the folder (else the panel's) of BRELO_TEST_OUT."""
        self.out = pathlib.Path(os.environ['BRELO_TEST_OUT']) / (folder or panel)
        shutil.rmtree(self.out, ignore_errors=True)
        scratch = pathlib.Path(tempfile.mkdtemp(prefix='brelo-tray.'))
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        processes = Processes(self.out / 'logs')
        self.addCleanup(processes.close)
        self.desktop = Desktop(processes, scratch / 'desktop', accessibility=False,
                               panel='#%02x%02x%02x' % PANELS[panel])
        env = application_environment(self.desktop.env, scratch / 'home')
        # A runtime folder of its own: one Brelo per folder, and the last panel's may not
        # have gone yet.
        env['XDG_RUNTIME_DIR'] = str(scratch / 'runtime')
        os.mkdir(env['XDG_RUNTIME_DIR'], 0o700)
        self.brelo = processes.start('brelo', [os.environ['BRELO_TEST_APP']], env=env)
        self.processes = processes

    def brelo_windows(self):
        """Brelo's windows with a class, as (title, id, width, height, x, y), x and y on
        the screen."""
        tree = self.desktop.x('xwininfo', '-root', '-tree', check=False)
        found = []
        for match in re.finditer(r'(0x[0-9a-f]+) "([^"]*)": \("brelo" "brelo"\)\s+(\d+)x(\d+)\S*\s+\+(-?\d+)\+(-?\d+)',
                                 tree):
            window, title = int(match.group(1), 16), match.group(2)
            width, height, x, y = (int(match.group(i)) for i in range(3, 7))
            found.append((title, window, width, height, x, y))
        return found

    def viewable(self, window):
        return 'IsViewable' in self.desktop.x('xwininfo', '-id', str(window), check=False)

    def docked_icon(self):
        """The icon's place on the screen while the dock shows it, (width, height, x, y),
        else None."""
        if self.brelo.poll() is not None:
            raise AssertionError('brelo ended: ' + self.processes.log('brelo'))
        for title, window, width, height, x, y in self.brelo_windows():
            if title != WINDOW_TITLE and width > 1 and self.viewable(window):
                return width, height, x, y
        return None

    def grab(self, place):
        width, height, x, y = place
        data = self.desktop.x('import', '-window', 'root', '-crop', f'{width}x{height}+{x}+{y}', '-depth', '8',
                              'ppm:-', binary=True)
        return read_ppm(data)

    def drawn_icon(self, panel):
        """The icon's pixels once the dock has placed it and it is painted: not the bare
        panel, and the same place and pixels in two looks in a row."""
        last = [None]

        def settled():
            place = self.docked_icon()
            if place is None:
                return None
            pixels = self.grab(place)
            painted = any(pixel != panel for row in pixels for pixel in row)
            same = (place, pixels) == last[0]
            last[0] = (place, pixels)
            return pixels if painted and same else None
        return wait_for('the tray icon docked and painted', settled)

    def test_the_icon_stands_out_from_light_and_dark_panels(self):
        for name, panel in PANELS.items():
            with self.subTest(panel=name):
                # Each panel on a desktop of its own, taken down before the next; the
                # screen is kept to look at, whatever happened.
                try:
                    self.start(name)
                    pixels = self.drawn_icon(panel)
                finally:
                    self.desktop.screenshot(self.out / 'screen.png')
                    self.doCleanups()
                count = sum(1 for row in pixels for pixel in row if contrast(pixel, panel) >= GRAPHIC_CONTRAST)
                share = count / (len(pixels) * len(pixels[0]))
                print(f'{name}: {count} of {len(pixels) * len(pixels[0])} pixels at {GRAPHIC_CONTRAST}:1 ({share:.2f})')
                self.assertGreaterEqual(share, READABLE_SHARE,
                                        f'{count} of the icon\'s pixels stand out at {GRAPHIC_CONTRAST}:1 '
                                        f'on the {name} panel')

    def test_the_window_gives_the_window_manager_its_icon(self):
        self.start('light', 'window-icon')
        window = wait_for('the family window', lambda: next(
            (w for title, w, *_ in self.brelo_windows() if title == WINDOW_TITLE and self.viewable(w)), None))
        # As plain numbers: each image is its width, its height, then its ARGB pixels.
        listing = self.desktop.x('xprop', '-id', str(window), '-notype', '-f', '_NET_WM_ICON', '32c', '_NET_WM_ICON')
        values = [int(v) for v in re.findall(r'\d+', listing.split('=', 1)[1])] if '=' in listing else []
        sizes = []
        while len(values) >= 2:
            width, height = values[0], values[1]
            image = values[2:2 + width * height]
            self.assertEqual(len(image), width * height, listing[:200])
            self.assertTrue(any(argb >> 24 for argb in image), f'the {width}×{height} icon is transparent')
            sizes.append(width)
            values = values[2 + width * height:]
        self.assertTrue(sizes, 'the window has no icon: ' + listing)


if __name__ == '__main__':
    unittest.main(verbosity=2)
