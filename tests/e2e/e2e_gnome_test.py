#!/usr/bin/python3
"""The whole system on GNOME under Wayland, driven only from outside: the real brelo
binary, a native Wayland window of its own, on a headless GNOME Shell with Brelo's
extension installed but switched off, against the local family service; worked with the
keyboard through the shell's virtual devices, watched through the shell (Eval), the
accessibility bus and the service's command line.

CTest runs it inside tests/platform/linux/gnome/gnome-session (as an unprivileged user
where started as root) and gives, in the environment: BRELO_E2E_APP (a brelo built against
https://127.0.0.1:BRELO_E2E_PORT/api/, trusting BRELO_E2E_STATE/ca.pem), BRELO_E2E_SERVICE
(the family-service binary), BRELO_E2E_STATE and BRELO_E2E_OUT (logs).
"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / 'scripts'))
# pylint: disable=wrong-import-position
from gnome_shell import GnomeShell, focus_control, pair_with_keyboard  # noqa: E402
from virtual_desktop import (WINDOW_TITLE, FamilyService, FamilyWindow, Processes, application_environment,  # noqa: E402
                             run, wait_for, write_desktop_entry)

CHILD = '小明'
DEVICE_NAME = 'GNOME 测试机'
CALCULATOR = 'org.gnome.Calculator'
X11_APP_ID = 'org.brelo.E2eXWindow'
X11_APP_NAME = '端到端 X11 窗口'
X11_INSTANCE = 'brelo-e2e-x11'
EXTENSION = 'brelo-43@app.brelo.client'
# A sync is due every 10 seconds; what the service has to see arrives within a few.
SYNCED = 40.0
# No input for this long is idle.
IDLE = 60.0


def empty(folder):
    """Empties the folder, which tests/e2e/e2e-gnome may have made for this user in a
    folder this user cannot write."""
    folder.mkdir(parents=True, exist_ok=True)
    for child in folder.iterdir():
        if child.is_dir() and not child.is_symlink():
            shutil.rmtree(child)
        else:
            child.unlink()


class EndToEndOnGnome(unittest.TestCase):

    def setUp(self):
        self.out = pathlib.Path(os.environ['BRELO_E2E_OUT'])
        empty(self.out)
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix='brelo-e2e-gnome.'))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.processes = Processes(self.out / 'logs')
        self.addCleanup(self.processes.close)
        self.home = self.scratch / 'home'
        self.shell = GnomeShell()
        self.env = dict(os.environ)
        # Toolkits that start from now on publish their windows on the accessibility bus.
        run('gdbus', 'call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus', '--method',
            'org.freedesktop.DBus.Properties.Set', 'org.a11y.Status', 'IsEnabled', '<true>')
        # Brelo trusts the CA file in this folder; the service makes a new one on its first
        # start. The devices, spans and rules of earlier runs go.
        state = pathlib.Path(os.environ['BRELO_E2E_STATE'])
        empty(state)
        self.service = FamilyService(os.environ['BRELO_E2E_SERVICE'], state).start(
            self.processes, int(os.environ['BRELO_E2E_PORT']))
        self.brelo = None

    def step(self, what):
        """Tells in the test's output how far the scenario came, and when."""
        print(f'{time.monotonic() - self.began:6.1f} s  {what}', flush=True)

    def start_brelo(self):
        # The session's own choice of window system and title bar, as on a real GNOME
        # desktop: a graphics driver loaded for Qt's title bar would leak at exit.
        env = application_environment(self.env, self.home, wayland=True)
        self.brelo = self.processes.start('brelo', [os.environ['BRELO_E2E_APP']], env=env)
        window = FamilyWindow(None, self.brelo.pid)
        wait_for('the family window on the accessibility bus', window.published)
        return window

    def windows_of(self, pid):
        return [window for window in self.shell.windows() if window['pid'] == pid]

    def focused_pid(self):
        return (self.shell.focused() or {}).get('pid')

    def extension_state(self):
        info = run('gdbus', 'call', '--session', '--dest', 'org.gnome.Shell', '--object-path', '/org/gnome/Shell',
                   '--method', 'org.gnome.Shell.Extensions.GetExtensionInfo', EXTENSION)
        return "'state': <1.0>" in info and 'enabled'

    def spans(self, **match):
        return [span for span in self.service.received()
                if all(span.get(key) == value for key, value in match.items())]

    def test_pairs_records_idle_and_enforces_on_gnome_wayland(self):
        try:
            self.scenario()
        except BaseException:
            # What the service has, to tell a wrong identity from none.
            seen = sorted({(s['state'], s.get('app'), s.get('name')) for s in self.service.received()}, key=str)
            print(f'spans at the service: {seen}', flush=True)
            raise

    def scenario(self):
        self.began = time.monotonic()
        self.step('Brelo switches its extension on and shows a native Wayland window')
        self.assertFalse(self.extension_state(), 'the session starts with the extension off')
        window = self.start_brelo()
        wait_for('the extension switched on', self.extension_state)
        family = wait_for('the family window', lambda: [w for w in self.windows_of(self.brelo.pid)
                                                         if w['title'] == WINDOW_TITLE])[0]
        self.assertEqual(family['client_type'], 'wayland')
        wait_for('the family window focused', lambda: self.focused_pid() == self.brelo.pid)

        self.step('pairing with a fresh code, typed into the window')
        pair_with_keyboard(self.shell, window, self.service.code(child=CHILD, device_name=DEVICE_NAME))
        title = f'{CHILD}  ·  {DEVICE_NAME}'
        wait_for('the paired page', lambda: window.text('paired-title') == title, timeout=SYNCED)
        self.assertEqual(window.text('status-title'), '正在共享')

        self.step('its own title bar: dragged, it moves the window; its close button hides it')
        self.assertEqual(window.text('window-title'), WINDOW_TITLE)

        def frame():
            return next(w for w in self.windows_of(self.brelo.pid) if w['title'] == WINDOW_TITLE)['frame']
        before = frame()
        # Inside the bar, left of its title.
        grab_x, grab_y = before['x'] + 16, before['y'] + 16
        self.shell.drag(grab_x, grab_y, grab_x + 120, grab_y + 80,
                        lambda: (frame()['x'], frame()['y']) == (before['x'] + 120, before['y'] + 80))
        wait_for('the family window focused', lambda: self.focused_pid() == self.brelo.pid)
        focus_control(window, 'window-close')
        self.shell.press('space')
        wait_for('the family window hidden', lambda: not [w for w in self.windows_of(self.brelo.pid)
                                                           if w['title'] == WINDOW_TITLE])

        self.step('GNOME Calculator, a native Wayland window, in front and used')
        calculator = self.processes.start('calculator', ['gnome-calculator'], env=dict(self.env, GDK_BACKEND='wayland'))
        wait_for('the calculator focused', lambda: self.focused_pid() == calculator.pid)
        self.assertEqual(self.windows_of(calculator.pid)[0]['client_type'], 'wayland')
        used_at = time.time()
        self.shell.type('7')
        wait_for('active spans of the calculator with its id and name',
                 lambda: [s for s in self.spans(app=CALCULATOR, name='Calculator', state='active')
                          if s['stop'] >= int(used_at)], timeout=SYNCED)

        self.step('a minute without input: the calculator is idle')
        quiet_since = time.time()
        wait_for('idle spans of the calculator',
                 lambda: [s for s in self.spans(app=CALCULATOR, state='idle') if s['start'] >= int(quiet_since)],
                 timeout=IDLE + SYNCED)
        self.shell.type('8')
        used_again = time.time()
        wait_for('active again after a key', lambda: [s for s in self.spans(app=CALCULATOR, state='active')
                                                       if s['start'] >= int(used_again)], timeout=SYNCED)

        self.step('a rule for it: it is minimised and the hidden family window comes forward')
        self.service.rules(apps={CALCULATOR: 'Calculator'})
        wait_for('the calculator minimised', lambda: all(w['minimized'] for w in self.windows_of(calculator.pid)),
                 timeout=SYNCED)
        wait_for('the family window focused', lambda: self.focused_pid() == self.brelo.pid)
        notice = '家庭限制已开启 · Calculator 已切到后台，原有内容保留。'
        wait_for('the notice', lambda: window.text('notice') == notice)
        self.service.rules()

        self.step('an X11 window under Xwayland, identified by its desktop entry')
        write_desktop_entry(self.home / 'data', X11_APP_ID, X11_APP_NAME, X11_INSTANCE)
        shared = pathlib.Path(os.environ['XDG_DATA_HOME'])
        write_desktop_entry(shared, X11_APP_ID, X11_APP_NAME, X11_INSTANCE)
        wait_for('the shell knowing the entry', lambda: self.shell.evaluate(
            f"imports.gi.Shell.AppSystem.get_default().lookup_app('{X11_APP_ID}.desktop') !== null"))
        xwindow = self.processes.start(X11_INSTANCE, ['xmessage', '-name', X11_INSTANCE, '-title', X11_APP_NAME,
                                                      'An X11 window in front.'], env=self.env)
        wait_for('the X11 window focused', lambda: self.focused_pid() == xwindow.pid)
        self.assertEqual(self.windows_of(xwindow.pid)[0]['client_type'], 'x11')
        self.shell.press('Shift_L')
        wait_for('spans of the X11 window with its id and name',
                 lambda: self.spans(app=X11_APP_ID, name=X11_APP_NAME, state='active'), timeout=SYNCED)

        # Between two syncs, so that no request is in flight at the quit.
        self.step('quitting')

        def between_syncs():
            latest = max(span['stop'] for span in self.spans())
            return time.time() - latest >= 3

        wait_for('a few seconds since the last sync', between_syncs, timeout=SYNCED)
        self.brelo.send_signal(signal.SIGTERM)
        try:
            status = self.brelo.wait(30)
        except subprocess.TimeoutExpired:
            status = None
        self.assertEqual(status, 0, self.processes.log('brelo'))
        self.step('done')


if __name__ == '__main__':
    # The introspection bindings warn about their own import machinery on every run.
    unittest.main(verbosity=2, warnings='ignore')
