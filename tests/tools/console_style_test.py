"""The console's stylesheet: every text colour it sets, in the light and the dark scheme,
has a contrast of at least 4.5:1 (WCAG 2) against each background it is drawn on."""
import pathlib
import re
import unittest

STYLESHEET = pathlib.Path(__file__).resolve().parents[2] / 'tools' / 'family-service' / 'assets' / 'console.css'

# Each text colour with the backgrounds it appears on: pages and inputs sit on the
# background, the header, cards and totals on the surface, button labels on the accent.
PAIRS = {
    'text': ('background', 'surface'),
    'muted': ('background', 'surface'),
    'accent': ('background', 'surface'),
    'on-accent': ('accent',),
    'warn': ('background', 'surface'),
    'good': ('background', 'surface'),
    'danger': ('background', 'surface'),
}


def luminance(colour):
    channels = [int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5)]
    linear = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


def contrast(first, second):
    lighter, darker = sorted((luminance(first), luminance(second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def schemes(css):
    """The custom properties of the light :root and of the dark one, which overrides it."""
    blocks = re.findall(r':root\s*\{([^}]*)\}', css)
    light, dark = ({name: value for name, value in re.findall(r'--([\w-]+):\s*(#[0-9a-fA-F]{6})\s*;', block)}
                   for block in blocks)
    return {'light': light, 'dark': {**light, **dark}}


class Contrast(unittest.TestCase):
    def test_the_ratio_of_pure_colours(self):
        self.assertAlmostEqual(contrast('#000000', '#ffffff'), 21.0)
        self.assertAlmostEqual(contrast('#767676', '#ffffff'), 4.54, places=2)

    def test_every_text_colour_reads_on_its_backgrounds(self):
        css = STYLESHEET.read_text()
        found = schemes(css)
        self.assertEqual(set(found['light']), set(found['dark']), 'the dark scheme sets other colours')
        for scheme, colours in found.items():
            for text, backgrounds in PAIRS.items():
                for background in backgrounds:
                    with self.subTest(scheme=scheme, text=text, background=background):
                        self.assertGreaterEqual(contrast(colours[text], colours[background]), 4.5)

    def test_no_text_colour_goes_unmeasured(self):
        used = set(re.findall(r'(?<![-\w])color:\s*var\(--([\w-]+)\)', STYLESHEET.read_text()))
        self.assertLessEqual(used, set(PAIRS))
        self.assertNotRegex(STYLESHEET.read_text(), r'(?<![-\w])color:\s*#', 'a text colour outside the schemes')


if __name__ == '__main__':
    unittest.main()
