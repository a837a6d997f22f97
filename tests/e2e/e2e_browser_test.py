#!/usr/bin/python3
"""Domain sharing end to end: Debian's Chromium, and Debian's Firefox ESR, on the virtual
desktop showing a page served on loopback, the real brelo reading its front tab over the
accessibility bus, the family service receiving the domain and sending a site rule. Driven
only from outside: the mouse and the keyboard, X11 queries, AT-SPI and the service's
command line.

CTest gives the same environment as to e2e_test.py. The driver starts scripts/test-env
around itself, as an ordinary user when root (scripts/chromium_desktop.py says why).
"""
import configparser
import json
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
from chromium_desktop import (BROWSER_NAME, BROWSER_START, Chromium, LoopbackPage,  # noqa: E402
                              authorise_from_other_browsers, enter_environment, wait_for_or_none)
from virtual_desktop import (Desktop, FamilyService, FamilyWindow, Processes,  # noqa: E402
                             application_environment, run, wait_for)

CHILD = '小明'
DEVICE_NAME = 'E2E 浏览器'
CHROMIUM = 'org.chromium.Chromium'
FIREFOX = 'org.mozilla.firefox'
SITE = '127.0.0.1'
PAGE_TITLE = 'Brelo e2e page'
SYNCED = 40.0
# No welcome page, privacy notice or default-browser question in front of the page.
FIREFOX_PREFS = {
    'browser.shell.checkDefaultBrowser': False,
    'browser.aboutwelcome.enabled': False,
    'browser.startup.homepage_override.mstone': 'ignore',
    'datareporting.policy.dataSubmissionEnabled': False,
    'datareporting.policy.firstRunURL': '',
    'toolkit.telemetry.reportingpolicy.firstRun': False,
}


class Firefox:
    """Debian's Firefox ESR as a user runs it: no --profile, so that it is the default
    profile of this HOME, the one that the about:blank Brelo opens through firefox-esr's
    desktop entry reaches."""

    name = 'firefox'

    def __init__(self, processes, desktop, env, page):
        self.processes = processes
        self.desktop = desktop
        self.env = env
        self.page = page

    def make_default_profile(self, scratch):
        """Lets Firefox make its default profile once, headless, and gives that profile the
        prefs: its folder's name is Firefox's own choice."""
        run('firefox-esr', '--headless', '--screenshot', str(scratch / 'first-run.png'), 'about:blank',
            env=self.env, timeout=BROWSER_START)
        config = pathlib.Path(self.env['XDG_CONFIG_HOME']) / 'mozilla' / 'firefox'
        legacy = pathlib.Path(self.env['HOME']) / '.mozilla' / 'firefox'
        folder = next((f for f in (config, legacy) if (f / 'installs.ini').exists()), None)
        if folder is None:
            raise AssertionError(f'Firefox made no profile in {config} or {legacy}')
        installs = configparser.ConfigParser(interpolation=None)
        installs.read(folder / 'installs.ini')
        profile = folder / installs[installs.sections()[0]]['Default']
        (profile / 'user.js').write_text(''.join(f'user_pref({json.dumps(key)}, {json.dumps(value)});\n'
                                                 for key, value in FIREFOX_PREFS.items()))

    def start(self):
        """Starts Firefox on the page: (process, its window showing the page)."""
        process = self.processes.start(self.name, ['firefox-esr', self.page.address], env=self.env)

        def window():
            titled = [w for w in self.desktop.windows_of(process.pid) if self.page.title in self.title(w)]
            return titled[0] if titled else None

        return process, wait_for('Firefox showing the page', window, timeout=BROWSER_START)

    def title(self, window):
        return self.desktop.x('xprop', '-id', str(window), '_NET_WM_NAME', check=False)

    def bring_forward(self, window):
        def clicked():
            self.desktop.click_window(window, 320, 400)
            return wait_for_or_none(lambda: self.desktop.active_window() == window, 2.0)

        wait_for('Firefox in front', clicked)


class BrowserEndToEnd(unittest.TestCase):

    def setUp(self):
        self.out = pathlib.Path(os.environ['BRELO_E2E_OUT'])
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
        # Brelo and the browser share one environment, so the about:blank that Brelo opens
        # reaches the running browser through its profile.
        self.env = dict(application_environment(self.desktop.env, self.home), HOME=str(self.home))
        self.chromium = Chromium(self.processes, self.desktop, self.env, page)
        self.firefox = Firefox(self.processes, self.desktop, self.env, page)

    def step(self, what):
        print(f'{time.monotonic() - self.began:6.1f} s  {what}', flush=True)

    def spans(self, since=0, **match):
        return [span for span in self.service.received()
                if span['start'] >= since and all(span.get(key) == value for key, value in match.items())]

    def run_scenario(self, scenario):
        try:
            scenario()
        except BaseException:
            self.desktop.screenshot(self.out / 'failure.png')
            raise

    def test_shares_the_front_domain_and_enforces_a_site_rule(self):
        self.run_scenario(self.chromium_scenario)

    def test_firefox_shares_the_front_domain_and_is_sent_to_about_blank(self):
        self.run_scenario(self.firefox_scenario)

    def pair(self):
        """Brelo paired with domain sharing on: (its process, its family window)."""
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
        return brelo, window

    def chromium_scenario(self):
        brelo, window = self.pair()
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

    def firefox_scenario(self):
        brelo, window = self.pair()
        self.step('Firefox authorised')
        self.firefox.make_default_profile(self.scratch)
        firefox, browser = self.firefox.start()
        windows = self.desktop.windows_of(firefox.pid)
        # Firefox, a default browser, comes up in front of the family window, and the first
        # read of its tab authorises it.
        wait_for('Firefox authorised', lambda: window.text('permission-org.mozilla.firefox') == 'Firefox 已授权',
                 timeout=SYNCED)

        self.step('Firefox in front: its spans carry the domain')
        self.firefox.bring_forward(browser)
        wait_for('spans of Firefox with the domain', lambda: self.spans(app=FIREFOX, site=SITE), timeout=SYNCED)

        self.step('a site rule: Firefox goes to about:blank and stays behind the family window')
        self.service.rules(sites=[SITE])
        # The address goes to the running Firefox, which opens it as its active tab.
        wait_for('about:blank the active tab of Firefox',
                 lambda: self.firefox.title(browser) and PAGE_TITLE not in self.firefox.title(browser),
                 timeout=SYNCED)
        wait_for('the notice', lambda: window.text('notice') == f'家庭限制已开启 · {SITE} 已切到后台，原有内容保留。')
        wait_for('Firefox hidden behind the family window',
                 lambda: self.desktop.window_state(browser) == 'Iconic' and self.active_pid() == brelo.pid,
                 timeout=SYNCED)
        self.assertEqual(self.desktop.windows_of(firefox.pid), windows, 'about:blank opened another Firefox window')
        self.step('done')

    def active_pid(self):
        pid = self.desktop.x('xdotool', 'getactivewindow', 'getwindowpid', check=False).strip()
        return int(pid) if pid.isdigit() else None


if __name__ == '__main__':
    if os.environ.get('BRELO_E2E_BROWSER_ENV') != '1':
        enter_environment(HERE, sys.argv[1:], 'BRELO_E2E_BROWSER_ENV')
    # The introspection bindings warn about their own import machinery on every run.
    unittest.main(verbosity=2, warnings='ignore')
