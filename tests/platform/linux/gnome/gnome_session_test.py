#!/usr/bin/python3
"""The GNOME session harness against the real shell: what the tests on GNOME rely on.
Runs inside tests/platform/linux/gnome/gnome-session.
"""
import os
import pathlib
import subprocess
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[4] / 'scripts'))
# pylint: disable=wrong-import-position
from gnome_shell import GnomeShell, Processes, wait_for  # noqa: E402

CALCULATOR = 'org.gnome.Calculator.desktop'


class GnomeSession(unittest.TestCase):

    def setUp(self):
        self.shell = GnomeShell()
        self.processes = Processes(pathlib.Path(os.environ['TMPDIR']) / 'logs' / self.id().rsplit('.', 1)[-1])
        self.addCleanup(self.processes.close)
        self.wayland = dict(os.environ, GDK_BACKEND='wayland')

    def window(self, what, match):
        return wait_for(what, lambda: next((w for w in self.shell.windows() if match(w)), None))

    def test_windows_of_both_kinds_are_tracked_focused_and_clicked(self):
        calculator = self.processes.start('calculator', ['gnome-calculator'], env=self.wayland)
        window = self.window('the calculator focused', lambda w: w['app_id'] == CALCULATOR and w['focused'])
        self.assertEqual((window['client_type'], window['pid']), ('wayland', calculator.pid))

        # Placed away from the calculator's middle, which is clicked below.
        message = self.processes.start('xmessage', ['xmessage', '-geometry', '+900+500', '-title', 'Brelo X11',
                                                    'on Xwayland'])
        window = self.window('the X11 window', lambda w: w['title'] == 'Brelo X11')
        self.assertEqual((window['client_type'], window['pid']), ('x11', message.pid))

        # The overview keeps the focus from windows; activating one leaves it.
        self.shell.set_overview(True)
        self.shell.activate('Brelo X11')

        frame = next(w for w in self.shell.windows() if w['app_id'] == CALCULATOR)['frame']
        self.shell.click(frame['x'] + frame['width'] / 2, frame['y'] + frame['height'] / 2)
        wait_for('the clicked calculator focused', lambda: (self.shell.focused() or {}).get('app_id') == CALCULATOR)

    def test_typed_keys_reach_a_wayland_client_and_count_as_input(self):
        entry = self.processes.start('zenity', ['zenity', '--entry', '--title', 'Brelo entry', '--text', 'Code'],
                                     env=self.wayland, stdout=subprocess.PIPE)
        self.window('the entry focused', lambda w: w['title'] == 'Brelo entry' and w['focused'])
        wait_for('idle time growing past 1 s', lambda: self.shell.idle_ms() >= 1000)

        sent = time.monotonic()
        self.shell.type('12 34 Ab')
        self.shell.press('Return')
        # Until mutter has handled the input the old idle time goes on growing past it.
        wait_for('the idle time restarted by the input',
                 lambda: self.shell.idle_ms() <= (time.monotonic() - sent) * 1000)

        wait_for('the entry to answer', lambda: entry.poll() is not None)
        self.assertEqual((entry.returncode, entry.stdout.read()), (0, b'12 34 Ab\n'))


if __name__ == '__main__':
    unittest.main(verbosity=2)
