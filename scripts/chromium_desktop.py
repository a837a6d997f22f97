"""Debian's Chromium on a virtual desktop of scripts/virtual_desktop.py, as the end-to-end
test and the footprint benchmark drive it: a page served on loopback, Chromium started on
it, brought to the front with the mouse, and authorised from Brelo's other-browsers
pull-down.

Chromium refuses to run as root without --no-sandbox, and the about:blank that Brelo hands
it is started without that flag, so a driver started as root runs itself again in a user
namespace in which it is an ordinary user (enter_environment).
"""
import http.server
import os
import threading
import time

from virtual_desktop import REPO, Timeout, wait_for

BROWSER_NAME = 'Chromium Web Browser'
# A cold Chromium on a small machine takes its time to show its first page.
BROWSER_START = 90.0
MAPPED = 'BRELO_CHROMIUM_MAPPED'


def wait_for_or_none(condition, timeout):
    try:
        return wait_for('', condition, timeout=timeout)
    except Timeout:
        return None


class LoopbackPage:
    """One small HTML page with the given title on 127.0.0.1, served until closed."""

    def __init__(self, title):
        body = f'<!doctype html><title>{title}</title><h1>{title}</h1>'.encode()

        class Page(http.server.BaseHTTPRequestHandler):

            def do_GET(self):  # pylint: disable=invalid-name
                self.send_response(200)
                self.send_header('Content-Type', 'text/html; charset=utf-8')
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):  # pylint: disable=arguments-differ
                pass

        self.title = title
        self._server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Page)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        self.address = f'http://127.0.0.1:{self._server.server_address[1]}/'

    def close(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(10)


class Chromium:
    """Chromium runs on the page, each under a name of its own in processes."""

    def __init__(self, processes, desktop, env, page):
        self.processes = processes
        self.desktop = desktop
        self.env = env
        self.page = page
        self.runs = 0

    @property
    def name(self):
        """The processes' name of the latest start."""
        return f'chromium-{self.runs}'

    def start(self):
        """Starts Chromium on the page: (process, its window showing the page, when it started)."""
        self.runs += 1
        arguments = ['chromium', '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--password-store=basic',
                     '--window-position=1000,20', '--window-size=900,700']
        # Inside the namespace the driver is root outside, where the sandbox cannot start.
        if os.geteuid() == 0 or os.environ.get(MAPPED) == '1':
            arguments.append('--no-sandbox')
        started = time.monotonic()
        process = self.processes.start(self.name, arguments + [self.page.address], env=self.env)

        def window():
            titled = [w for w in self.desktop.windows_of(process.pid) if self.page.title in self.title(w)]
            return titled[0] if titled else None

        return process, wait_for('Chromium showing the page', window, timeout=BROWSER_START), started

    def title(self, window):
        return self.desktop.x('xprop', '-id', str(window), '_NET_WM_NAME', check=False)

    def bring_forward(self, window):
        """Clicks into the page until Chromium is in front: a click that closes a pull-down
        goes no further."""
        def clicked():
            self.desktop.click_window(window, 320, 400)
            return wait_for_or_none(lambda: self.desktop.active_window() == window, 2.0)

        wait_for('Chromium in front', clicked)


def shown_windows(desktop, pid):
    return desktop.x('xdotool', 'search', '--all', '--onlyvisible', '--pid', str(pid), check=False).split()


def authorise_from_other_browsers(desktop, family_window, brelo_pid, timeout):
    """Takes the pull-down's one entry, the running Chromium, and waits until it is authorised.
    The pull-down is a popup that Qt leaves off the accessibility bus: it is seen as a new
    window of Brelo's on the screen, and its entry is taken with the keyboard."""
    shown = len(shown_windows(desktop, brelo_pid))
    family_window.click('other-browsers')
    wait_for('the pull-down open', lambda: len(shown_windows(desktop, brelo_pid)) > shown)
    desktop.x('xdotool', 'key', 'Down', 'Return')
    wait_for('Chromium authorised', lambda: (family_window.text('browser-detail') or '').startswith(
        f'{BROWSER_NAME} 已授权'), timeout=timeout)


def enter_environment(script, arguments, marker):
    """Runs the script again inside scripts/test-env, as an ordinary user when root; marker
    names the variable that tells the new run it is there."""
    command = [str(REPO / 'scripts' / 'test-env'), '/usr/bin/python3', str(script)] + list(arguments)
    env = dict(os.environ, **{marker: '1'})
    if os.geteuid() == 0:
        command = ['unshare', '--user', '--map-user=1000', '--map-group=1000'] + command
        env[MAPPED] = '1'
    os.execvpe(command[0], command, env)
