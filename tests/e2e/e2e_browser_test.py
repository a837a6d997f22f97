#!/usr/bin/python3
"""Domain sharing end to end: Debian's Chromium on the virtual desktop showing a page
served on loopback, the real brelo reading its front tab over the accessibility bus, the
family service receiving the domain and sending a site rule. Driven only from outside:
the mouse and the keyboard, X11 queries, AT-SPI and the service's command line.

CTest gives the same environment as to e2e_test.py. The driver starts scripts/test-env
around itself, as an ordinary user when root (scripts/chromium_desktop.py says why).
"""
import os
import pathlib
import shutil
import sys
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve()
sys.path.insert(0, str(HERE.parents[2] / 'scripts'))
# pylint: disable=wrong-import-position
from chromium_desktop import (BROWSER_NAME, Chromium, LoopbackPage,  # noqa: E402
                              authorise_from_other_browsers, enter_environment)
from virtual_desktop import (Desktop, FamilyService, FamilyWindow, Processes,  # noqa: E402
                             application_environment, run, wait_for)

CHILD = '小明'
DEVICE_NAME = 'E2E 浏览器'
CHROMIUM = 'org.chromium.Chromium'
SITE = '127.0.0.1'
PAGE_TITLE = 'Brelo e2e page'
SYNCED = 40.0


class BrowserEndToEnd(unittest.TestCase):

    def setUp(self):
        self.out = pathlib.Path(os.environ['BRELO_E2E_OUT']) / 'browser'
        shutil.rmtree(self.out, ignore_errors=True)
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix='brelo-e2e-browser.'))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.processes = Processes(self.out / 'logs')
        self.addCleanup(self.processes.close)
        self.home = self.scratch / 'home'

        page = LoopbackPage(PAGE_TITLE)
        self.addCleanup(page.close)

        self.desktop = Desktop(self.processes, self.scratch / 'desktop', size='1920x1080')
        state = pathlib.Path(os.environ['BRELO_E2E_STATE'])
        # Brelo trusts the CA file at this path; the service makes a new one on its first start.
        shutil.rmtree(state, ignore_errors=True)
        self.service = FamilyService(os.environ['BRELO_E2E_SERVICE'], state).start(
            self.processes, int(os.environ['BRELO_E2E_PORT']))
        # Brelo and Chromium share one environment, so the about:blank that Brelo opens
        # reaches the running browser through its profile.
        self.env = application_environment(self.desktop.env, self.home)
        self.chromium = Chromium(self.processes, self.desktop, self.env, page)

    def step(self, what):
        print(f'{time.monotonic() - self.began:6.1f} s  {what}', flush=True)

    def spans(self, since=0, **match):
        return [span for span in self.service.received()
                if span['start'] >= since and all(span.get(key) == value for key, value in match.items())]

    def test_shares_the_front_domain_and_enforces_a_site_rule(self):
        try:
            self.scenario()
        except BaseException:
            self.desktop.screenshot(self.out / 'failure.png')
            raise

    def scenario(self):
        self.began = time.monotonic()
        self.step('pairing with domain sharing on')
        brelo = self.processes.start('brelo', [os.environ['BRELO_E2E_APP']], env=self.env)
        window = FamilyWindow(self.desktop, brelo.pid)
        wait_for('the family window on the accessibility bus', window.published)
        if not window.checked('connect-web'):
            window.click('connect-web')
        wait_for('domain sharing ticked', lambda: window.checked('connect-web'))
        window.pair(self.service.code(child=CHILD, device_name=DEVICE_NAME))
        wait_for('the paired page', lambda: window.text('paired-title') == f'{CHILD}  ·  {DEVICE_NAME}',
                 timeout=SYNCED)
        self.assertTrue(window.checked('web'))

        self.step('Chromium authorised from the other browsers')
        _, browser, _ = self.chromium.start()
        authorise_from_other_browsers(self.desktop, window, brelo.pid, SYNCED)

        self.step('Chromium in front: its spans carry the domain')
        self.chromium.bring_forward(browser)
        wait_for('spans of Chromium with the domain', lambda: self.spans(app=CHROMIUM, site=SITE),
                 timeout=SYNCED)

        self.step('a site rule: Chromium goes to about:blank, the family window gives the notice')
        self.service.rules(sites=[SITE])
        wait_for('about:blank opened in Chromium', lambda: 'about:blank' in self.chromium.title(browser),
                 timeout=SYNCED)
        wait_for('the notice', lambda: window.text('notice') == f'家庭限制已开启 · {SITE} 已切到后台，原有内容保留。')
        # Chromium brings its window back for the new tab; Brelo puts it away again.
        wait_for('Chromium hidden behind the family window',
                 lambda: self.desktop.window_state(browser) == 'Iconic' and self.active_pid() == brelo.pid,
                 timeout=SYNCED)

        self.step('a Chromium started while accessibility was off: the read fails with -1743')
        self.service.rules()
        self.processes.close_named(self.chromium.name)
        # Both switches that authorising turned on, the session's and the lasting one.
        self.desktop.set_accessibility(False)
        run('gsettings', 'set', 'org.gnome.desktop.interface', 'toolkit-accessibility', 'false', env=self.env)
        _, browser, _ = self.chromium.start()
        # Brelo's own window goes back on the bus; the browser that started meanwhile does not.
        self.desktop.set_accessibility(True)
        since = int(time.time())
        self.chromium.bring_forward(browser)
        wait_for('the read refused', lambda: window.text('browser-detail')
                 == f'{BROWSER_NAME} 未获自动化权限（-1743）。请点授权；如浏览器在授权前已打开，请重新打开它一次。', timeout=SYNCED)
        wait_for('spans of Chromium without a domain', lambda: self.spans(since, app=CHROMIUM, site=None),
                 timeout=SYNCED)
        self.assertEqual(self.spans(since, app=CHROMIUM, site=SITE), [])

        self.step('done')

    def active_pid(self):
        pid = self.desktop.x('xdotool', 'getactivewindow', 'getwindowpid', check=False).strip()
        return int(pid) if pid.isdigit() else None


if __name__ == '__main__':
    if os.environ.get('BRELO_E2E_BROWSER_ENV') != '1':
        enter_environment(HERE, sys.argv[1:], 'BRELO_E2E_BROWSER_ENV')
    # The introspection bindings warn about their own import machinery on every run.
    unittest.main(verbosity=2, warnings='ignore')
