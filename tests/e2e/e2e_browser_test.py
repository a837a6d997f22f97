#!/usr/bin/python3
"""Domain sharing end to end: Debian's Chromium on the virtual desktop showing a page
served on loopback, the real brelo reading its front tab over the accessibility bus, the
family service receiving the domain and sending a site rule. Driven only from outside:
the mouse and the keyboard, X11 queries, AT-SPI and the service's command line.

CTest gives the same environment as to e2e_test.py. The driver starts scripts/test-env
around itself. As root it first enters a user namespace in which it is an ordinary user:
Chromium refuses to start as root without --no-sandbox, and the about:blank that brelo
opens in the browser is started without it.
"""
import http.server
import os
import pathlib
import shutil
import sys
import tempfile
import threading
import time
import unittest

HERE = pathlib.Path(__file__).resolve()
sys.path.insert(0, str(HERE.parents[2] / 'scripts'))
# pylint: disable=wrong-import-position
from virtual_desktop import (Desktop, FamilyService, FamilyWindow, Processes, Timeout,  # noqa: E402
                             application_environment, run, wait_for)

CHILD = '小明'
DEVICE_NAME = 'E2E 浏览器'
CHROMIUM = 'org.chromium.Chromium'
BROWSER_NAME = 'Chromium Web Browser'
SITE = '127.0.0.1'
PAGE_TITLE = 'Brelo e2e page'
SYNCED = 40.0
# A cold Chromium on a small machine takes its time to show its first page.
BROWSER_START = 90.0


def wait_for_or_none(condition, timeout):
    try:
        return wait_for('', condition, timeout=timeout)
    except Timeout:
        return None


class Page(http.server.BaseHTTPRequestHandler):

    def do_GET(self):  # pylint: disable=invalid-name
        body = f'<!doctype html><title>{PAGE_TITLE}</title><h1>{PAGE_TITLE}</h1>'.encode()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):  # pylint: disable=arguments-differ
        pass


class BrowserEndToEnd(unittest.TestCase):

    def setUp(self):
        self.out = pathlib.Path(os.environ['BRELO_E2E_OUT']) / 'browser'
        shutil.rmtree(self.out, ignore_errors=True)
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix='brelo-e2e-browser.'))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.processes = Processes(self.out / 'logs')
        self.addCleanup(self.processes.close)
        self.home = self.scratch / 'home'

        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Page)
        self.addCleanup(server.server_close)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        self.addCleanup(thread.join, 10)
        self.addCleanup(server.shutdown)
        self.page = f'http://{SITE}:{server.server_address[1]}/'

        self.desktop = Desktop(self.processes, self.scratch / 'desktop', size='1920x1080')
        state = pathlib.Path(os.environ['BRELO_E2E_STATE'])
        # Brelo trusts the CA file at this path; the service makes a new one on its first start.
        shutil.rmtree(state, ignore_errors=True)
        self.service = FamilyService(os.environ['BRELO_E2E_SERVICE'], state).start(
            self.processes, int(os.environ['BRELO_E2E_PORT']))
        # Brelo and Chromium share one environment, so the about:blank that Brelo opens
        # reaches the running browser through its profile.
        self.env = application_environment(self.desktop.env, self.home)
        self.chromium_runs = 0

    def step(self, what):
        print(f'{time.monotonic() - self.began:6.1f} s  {what}', flush=True)

    def start_chromium(self):
        self.chromium_runs += 1
        arguments = ['chromium', '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--password-store=basic',
                     '--window-position=1000,20', '--window-size=900,700']
        # Inside the namespace the driver is root outside, where the sandbox cannot start.
        if os.geteuid() == 0 or os.environ.get('BRELO_E2E_MAPPED') == '1':
            arguments.append('--no-sandbox')
        process = self.processes.start(f'chromium-{self.chromium_runs}', arguments + [self.page], env=self.env)

        def window():
            windows = self.desktop.windows_of(process.pid)
            titled = [w for w in windows if PAGE_TITLE in self.title(w)]
            return titled[0] if titled else None

        return process, wait_for('Chromium showing the page', window, timeout=BROWSER_START)

    def title(self, window):
        return self.desktop.x('xprop', '-id', str(window), '_NET_WM_NAME', check=False)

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
        _, browser = self.start_chromium()
        shown = len(self.shown_windows(brelo.pid))
        window.click('other-browsers')
        # The pull-down is a popup, which Qt leaves off the accessibility bus: it is
        # seen as a new window of Brelo's on the screen, its one entry taken with the keyboard.
        wait_for('the pull-down open', lambda: len(self.shown_windows(brelo.pid)) > shown)
        self.desktop.x('xdotool', 'key', 'Down', 'Return')
        wait_for('Chromium authorised', lambda: window.text('browser-detail') is not None
                 and window.text('browser-detail').startswith(f'{BROWSER_NAME} 已授权'), timeout=SYNCED)

        self.step('Chromium in front: its spans carry the domain')
        self.bring_forward(browser)
        wait_for('spans of Chromium with the domain', lambda: self.spans(app=CHROMIUM, site=SITE),
                 timeout=SYNCED)

        self.step('a site rule: Chromium goes to about:blank, the family window gives the notice')
        self.service.rules(sites=[SITE])
        wait_for('about:blank opened in Chromium', lambda: 'about:blank' in self.title(browser), timeout=SYNCED)
        wait_for('the notice', lambda: window.text('notice') == f'家庭限制已开启 · {SITE} 已切到后台，原有内容保留。')
        # Chromium brings its window back for the new tab; Brelo puts it away again.
        wait_for('Chromium hidden behind the family window',
                 lambda: self.desktop.window_state(browser) == 'Iconic' and self.active_pid() == brelo.pid,
                 timeout=SYNCED)

        self.step('a Chromium started while accessibility was off: the read fails with -1743')
        self.service.rules()
        self.processes.close_named(f'chromium-{self.chromium_runs}')
        # Both switches that authorising turned on, the session's and the lasting one.
        self.desktop.set_accessibility(False)
        run('gsettings', 'set', 'org.gnome.desktop.interface', 'toolkit-accessibility', 'false', env=self.env)
        _, browser = self.start_chromium()
        # Brelo's own window goes back on the bus; the browser that started meanwhile does not.
        self.desktop.set_accessibility(True)
        since = int(time.time())
        self.bring_forward(browser)
        wait_for('the read refused', lambda: window.text('browser-detail')
                 == f'{BROWSER_NAME} 未获自动化权限（-1743）。请点授权，或检查系统设置。', timeout=SYNCED)
        wait_for('spans of Chromium without a domain', lambda: self.spans(since, app=CHROMIUM, site=None),
                 timeout=SYNCED)
        self.assertEqual(self.spans(since, app=CHROMIUM, site=SITE), [])

        self.step('done')

    def active_pid(self):
        pid = self.desktop.x('xdotool', 'getactivewindow', 'getwindowpid', check=False).strip()
        return int(pid) if pid.isdigit() else None

    def bring_forward(self, browser):
        """Clicks into the page until Chromium is in front: a click that closes a pull-down
        goes no further."""
        def clicked():
            self.desktop.click_window(browser, 320, 400)
            return wait_for_or_none(lambda: self.desktop.active_window() == browser, 2.0)

        wait_for('Chromium in front', clicked)

    def shown_windows(self, pid):
        return self.desktop.x('xdotool', 'search', '--all', '--onlyvisible', '--pid', str(pid), check=False).split()


def enter_environment():
    """Runs the driver again inside scripts/test-env, as an ordinary user when root."""
    command = [str(HERE.parents[2] / 'scripts' / 'test-env'), '/usr/bin/python3', str(HERE)] + sys.argv[1:]
    env = dict(os.environ, BRELO_E2E_BROWSER_ENV='1')
    if os.geteuid() == 0:
        command = ['unshare', '--user', '--map-user=1000', '--map-group=1000'] + command
        env['BRELO_E2E_MAPPED'] = '1'
    os.execvpe(command[0], command, env)


if __name__ == '__main__':
    if os.environ.get('BRELO_E2E_BROWSER_ENV') != '1':
        enter_environment()
    # The introspection bindings warn about their own import machinery on every run.
    unittest.main(verbosity=2, warnings='ignore')
