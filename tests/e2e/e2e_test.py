#!/usr/bin/python3
"""The whole system, driven only from outside: the real brelo binary on a virtual desktop
of its own, against the local family service, worked with the mouse and the keyboard,
watched through X11 queries, the accessibility bus and the service's command line.

CTest runs it inside scripts/test-env (a session bus with a keyring) and gives, in the
environment: BRELO_E2E_APP (a brelo built against https://127.0.0.1:BRELO_E2E_PORT/api/,
trusting BRELO_E2E_STATE/ca.pem), BRELO_E2E_SERVICE (the family-service binary),
BRELO_E2E_STATE and BRELO_E2E_OUT (logs and, on failure, a screenshot), and
BRELO_E2E_KEYRING (keyring-control, which locks and unlocks the test keyring).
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
from virtual_desktop import (WINDOW_TITLE, Desktop, FamilyService, FamilyWindow, Processes,  # noqa: E402
                             application_environment, start_test_window, wait_for, write_desktop_entry)

CHILD = '小明'
DEVICE_NAME = 'E2E 测试机'
APP_ID = 'org.brelo.E2eWindow'
APP_NAME = '端到端测试窗口'
WM_INSTANCE = 'brelo-e2e-window'
# A sync is due every 10 seconds; what the service has to see arrives within a few.
SYNCED = 40.0


class EndToEnd(unittest.TestCase):

    def setUp(self):
        self.out = pathlib.Path(os.environ['BRELO_E2E_OUT'])
        shutil.rmtree(self.out, ignore_errors=True)
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix='brelo-e2e.'))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.processes = Processes(self.out / 'logs')
        self.addCleanup(self.processes.close)
        self.home = self.scratch / 'home'

        self.desktop = Desktop(self.processes, self.scratch / 'desktop')
        state = pathlib.Path(os.environ['BRELO_E2E_STATE'])
        # Brelo trusts the CA file at this path; the service makes a new one on its first
        # start. The devices, spans and rules of earlier runs go.
        shutil.rmtree(state, ignore_errors=True)
        self.service = FamilyService(os.environ['BRELO_E2E_SERVICE'], state).start(
            self.processes, int(os.environ['BRELO_E2E_PORT']))
        write_desktop_entry(self.home / 'data', APP_ID, APP_NAME, WM_INSTANCE)
        self.brelo = None
        self.brelo_runs = 0

    def capture(self):
        """A failing step leaves a picture of the screen beside the logs."""
        self.desktop.screenshot(self.out / 'failure.png')

    def start_brelo(self):
        self.brelo_runs += 1
        env = application_environment(self.desktop.env, self.home)
        self.brelo = self.processes.start(f'brelo-{self.brelo_runs}', [os.environ['BRELO_E2E_APP']], env=env)
        window = FamilyWindow(self.desktop, self.brelo.pid)
        wait_for('the family window on the accessibility bus', window.published)
        return window

    def quit_brelo(self):
        """SIGTERM, as the session does at logout; Brelo saves and ends in order."""
        self.brelo.send_signal(signal.SIGTERM)
        try:
            status = self.brelo.wait(30)
        except subprocess.TimeoutExpired:
            status = None
        self.assertEqual(status, 0, self.processes.log(f'brelo-{self.brelo_runs}'))
        self.processes.stop(self.brelo)

    @staticmethod
    def keyring(command):
        """Locks or unlocks the test keyring's default collection."""
        subprocess.run([os.environ['BRELO_E2E_KEYRING'], command], check=True, timeout=30)

    def family_window_id(self):
        windows = [w for w in self.desktop.windows_of(self.brelo.pid)
                   if WINDOW_TITLE in self.desktop.x('xprop', '-id', str(w), '_NET_WM_NAME', check=False)]
        return windows[0] if windows else None

    def device(self):
        devices = self.service.devices()
        self.assertEqual(len(devices), 1, devices)
        return devices[0]

    def spans(self, **match):
        return [span for span in self.service.received()
                if all(span.get(key) == value for key, value in match.items())]

    def test_pairs_records_enforces_saves_and_follows_the_parent(self):
        try:
            self.scenario()
        except BaseException:
            self.capture()
            raise

    def step(self, what):
        """Tells in the test's output how far the scenario came, and when."""
        print(f'{time.monotonic() - self.began:6.1f} s  {what}', flush=True)

    def scenario(self):
        self.began = time.monotonic()
        self.step('pairing with a fresh code, typed into the window')
        window = self.start_brelo()
        self.assertEqual(window.text('status-title'), '未连接')
        window.pair(self.service.code(child=CHILD, device_name=DEVICE_NAME))
        title = f'{CHILD}  ·  {DEVICE_NAME}'
        wait_for('the paired page', lambda: window.text('paired-title') == title, timeout=SYNCED)
        self.assertEqual(window.text('status-title'), '正在共享')
        device = self.device()
        self.assertEqual((device['child'], device['name'], device['revoked']), (CHILD, DEVICE_NAME, False))

        self.step('a test window in front: its spans arrive with its id and name')
        _, test_window = start_test_window(self.desktop, APP_NAME, WM_INSTANCE)
        self.desktop.click_window(test_window, 400, 12)
        wait_for('the test window in front', lambda: self.desktop.active_window() == test_window)
        wait_for('spans of the test window at the service',
                 lambda: self.spans(app=APP_ID, name=APP_NAME, state='active'), timeout=SYNCED)

        self.step('a rule for it: the window is iconified, the family window comes forward')
        ruled_at = time.time()
        self.service.rules(apps={APP_ID: APP_NAME})
        wait_for('the test window iconified', lambda: self.desktop.window_state(test_window) == 'Iconic',
                 timeout=SYNCED)
        wait_for('the family window active', lambda: self.desktop.active_window() == self.family_window_id())
        notice = f'家庭限制已开启 · {APP_NAME} 已切到后台，原有内容保留。'
        wait_for('the notice', lambda: window.text('notice') == notice)
        # The time the forbidden window was in front is recorded without naming it.
        wait_for('switch spans at the service',
                 lambda: [s for s in self.spans(state='switch') if s['start'] >= int(ruled_at)], timeout=SYNCED)

        self.step('the screen locked: the spans turn away')
        locked_at = time.time()
        self.desktop.set_locked(True)
        wait_for('away spans at the service',
                 lambda: [s for s in self.spans(state='away') if s['start'] >= int(locked_at)], timeout=SYNCED)
        self.desktop.set_locked(False)
        unlocked_at = time.time()
        wait_for('recording again after the unlock',
                 lambda: [s for s in self.spans() if s['state'] != 'away' and s['start'] >= int(unlocked_at)],
                 timeout=SYNCED)

        # The spans between the last sync and the quit arrive from the restarted Brelo,
        # which has kept its pairing.
        self.step('quitting saves; a restart restores the pairing')

        def unsent_stretch():
            latest = max(span['stop'] for span in self.spans())
            return latest if time.time() - latest >= 3 else None

        wait_for('a few seconds not yet sent', unsent_stretch, timeout=SYNCED)
        quit_at = time.time()
        self.quit_brelo()
        last_synced = max(span['stop'] for span in self.spans())
        restarted_at = time.time()
        # As after an automatic login, the keyring is still locked when Brelo starts.
        self.keyring('lock')
        window = self.start_brelo()
        wait_for('the wait for the keyring', lambda: window.text('status-message') == '正在等待密钥环解锁…',
                 timeout=SYNCED)
        self.keyring('unlock')
        wait_for('the paired page after the restart', lambda: window.text('paired-title') == title, timeout=SYNCED)
        wait_for('the spans saved at the quit at the service',
                 lambda: [s for s in self.spans() if s['stop'] > last_synced and s['start'] < quit_at],
                 timeout=SYNCED)
        self.assertEqual(self.device()['id'], device['id'], 'the restart keeps the device')

        # Qt ends the process with exit() when the X connection breaks; the seconds since the
        # last sync are saved on that way out too.
        self.step('the X server dies: Brelo ends, and the spans up to then arrive after a restart')
        wait_for('spans of the restarted Brelo at the service',
                 lambda: [s for s in self.spans() if s['start'] >= int(restarted_at)], timeout=SYNCED)
        wait_for('a few seconds not yet sent', unsent_stretch, timeout=SYNCED)
        last_synced = max(span['stop'] for span in self.spans())
        killed_at = time.time()
        self.desktop.kill_display()
        try:
            self.brelo.wait(30)
        except subprocess.TimeoutExpired:
            self.fail('Brelo did not end when its X server died')
        self.processes.stop(self.brelo)
        # A process cut short leaves the font cache Qt frees only on the orderly way out, which
        # LeakSanitizer reports; any other report is a fault of the way out.
        ended = self.processes.log(f'brelo-{self.brelo_runs}')
        self.assertNotIn('runtime error', ended)
        self.assertNotIn('ERROR: AddressSanitizer', ended)
        self.desktop.start_display_again()
        window = self.start_brelo()
        wait_for('the paired page on the new display', lambda: window.text('paired-title') == title, timeout=SYNCED)
        # The last tick before the kill came less than a second before it.
        wait_for('the spans up to the kill at the service',
                 lambda: [s for s in self.spans() if s['stop'] > last_synced and s['start'] < killed_at
                          and s['stop'] >= int(killed_at) - 1],
                 timeout=SYNCED)

        self.step('the parent revokes the device: Brelo is unpaired and says so')
        self.service.revoke(device['id'])
        wait_for('the pairing page', lambda: window.showing('pair-code'), timeout=SYNCED)
        self.assertEqual(window.text('status-message'), '家长端已解除配对')
        self.assertEqual(window.text('status-title'), '未连接')
        self.quit_brelo()
        self.step('done')


if __name__ == '__main__':
    # The introspection bindings warn about their own import machinery on every run.
    unittest.main(verbosity=2, warnings='ignore')
