"""The parents' console in a real browser: headless Chromium driven through Debian's
chromedriver (python3-selenium), the family service it talks to, and a device that pairs
and syncs through the service's API as Brelo does.

Used by the console's browser test, scripts/console-pictures (the README's pictures) and
scripts/run without a display. Chromium trusts only the service's own key, by its hash,
in a profile of its own; everything started here ends when it is closed.
"""
import base64
import json
import os
import pathlib
import shutil
import ssl
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service as DriverService
from selenium.webdriver.common.by import By

# Every driver command (page loads and scripts included) ends within this many seconds.
COMMAND_TIMEOUT = 30.0
CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
# The heights pages are laid out at before they are captured whole.
VIEW_HEIGHTS = {360: 740, 1440: 900}
WIDTHS = (360, 1440)
SCHEMES = ('light', 'dark')


class Timeout(AssertionError):
    pass


def wait_for(what, condition, timeout=COMMAND_TIMEOUT, interval=0.05):
    """Polls until the condition gives a true value, which it returns; fails naming what was awaited."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout(f'{what}: not within {timeout:g} s')
        time.sleep(interval)


def public_key_pin(certificate):
    """The base64 SHA-256 of the certificate's public key, as Chromium's SPKI list takes it."""
    def openssl(*args, data):
        done = subprocess.run(['openssl', *args], input=data, capture_output=True, check=True,
                              timeout=COMMAND_TIMEOUT)
        return done.stdout

    key = openssl('x509', '-pubkey', '-noout', data=pathlib.Path(certificate).read_bytes())
    der = openssl('pkey', '-pubin', '-outform', 'der', data=key)
    digest = openssl('dgst', '-sha256', '-binary', data=der)
    return base64.b64encode(digest).decode()


class ConsoleService:
    """`family-service serve` on a free loopback port of a state folder, with its command line."""

    def __init__(self, binary, state, log, now=None, database=None):
        self.binary = str(binary)
        self.state = pathlib.Path(state)
        self.env = dict(os.environ)
        self.env.pop('FAMILY_SERVICE_NOW', None)
        if now is not None:
            self.env['FAMILY_SERVICE_NOW'] = str(now)
        self.database = ['--database', database] if database else []
        self.state.mkdir(parents=True, exist_ok=True)
        (self.state / 'port').unlink(missing_ok=True)
        with open(log, 'wb') as output:
            self.process = subprocess.Popen(  # pylint: disable=consider-using-with
                [self.binary, 'serve', '--state', str(self.state), '--port', '0', *self.database],
                env=self.env, stdin=subprocess.DEVNULL, stdout=output, stderr=output, start_new_session=True)

        def listening():
            if self.process.poll() is not None:
                raise RuntimeError(f'the family service ended with {self.process.returncode}: '
                                   f'{pathlib.Path(log).read_text(errors="replace").strip()}')
            port = self.state / 'port'
            return port.exists() and port.read_text().strip()

        self.port = int(wait_for('the family service listening', listening))
        self.base = f'https://127.0.0.1:{self.port}'
        self.tls = ssl.create_default_context(cafile=str(self.state / 'ca.pem'))

    def command(self, *args, stdin=''):
        done = subprocess.run([self.binary, args[0], '--state', str(self.state), *self.database, *args[1:]],
                              input=stdin, env=self.env, capture_output=True, text=True, check=False,
                              timeout=COMMAND_TIMEOUT)
        if done.returncode != 0:
            raise RuntimeError(f'family-service {args[0]} ended with {done.returncode}: {done.stderr.strip()}')
        return done.stdout

    def set_password(self, parent, password):
        self.command('parent', '--name', parent, stdin=password + '\n')

    def api(self, endpoint, body, token=None):
        """POSTs JSON to /api/ENDPOINT: (status, parsed reply or None)."""
        request = urllib.request.Request(f'{self.base}/api/{endpoint}', data=json.dumps(body).encode(),
                                         headers={'Content-Type': 'application/json'}, method='POST')
        if token:
            request.add_header('Authorization', f'Bearer {token}')
        try:
            with urllib.request.urlopen(request, context=self.tls, timeout=COMMAND_TIMEOUT) as reply:
                return reply.status, json.loads(reply.read())
        except urllib.error.HTTPError as error:
            return error.code, None

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Device:
    """A paired child's computer as the service sees it: it connects with a code and syncs spans."""

    def __init__(self, service, code):
        status, reply = service.api('connect', {'code': code, 'consent': True})
        if status != 200:
            raise AssertionError(f'connect with code {code}: {status}')
        self.service = service
        self.token = reply['token']

    def sync(self, clock, samples=(), version=0):
        """Sends the spans, each (start, stop, state, app, name, site); gives the reply."""
        body = {'clock': clock, 'paused': False, 'browser': 'ready', 'version': version, 'issue': False,
                'samples': [{'start': start, 'stop': stop, 'state': state, 'app': app, 'name': name, 'site': site}
                            for start, stop, state, app, name, site in samples]}
        status, reply = self.service.api('sync', body, self.token)
        if status != 200:
            raise AssertionError(f'sync: {status}')
        return reply


def sample_day(noon):
    """A school day's spans around the given time (seconds): applications, a browser on
    several sites, idle, away and the switches between them."""
    spans = []
    at = noon - 4 * 3600
    plan = [
        ('active', 'org.gnome.Calculator', '计算器', None, 1500),
        ('switch', None, None, None, 2),
        ('active', 'chromium', 'Chromium', 'zh.wikipedia.org', 2400),
        ('active', 'chromium', 'Chromium', 'video.example', 1800),
        ('idle', None, None, None, 600),
        ('active', 'org.gnome.TextEditor', '文本编辑器', None, 1200),
        ('away', None, None, None, 1800),
        ('active', 'chromium', 'Chromium', 'www.example.org', 900),
        ('active', 'org.kde.krita', 'Krita', None, 1500),
        ('switch', None, None, None, 2),
        ('active', 'org.gnome.Calculator', '计算器', None, 600),
    ]
    for state, app, name, site, seconds in plan:
        spans.append((at, at + seconds, state, app, name, site))
        at += seconds
    return spans


class Browser:
    """Headless Chromium under chromedriver, in a profile of its own that trusts the service's key."""

    def __init__(self, base, certificate, scratch, log):
        """base: the console's https address; certificate: the service's own (server.pem)."""
        self.base = base
        self.profile = tempfile.mkdtemp(prefix='profile.', dir=scratch)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ('--headless=new', f'--user-data-dir={self.profile}', '--no-first-run',
                         '--no-default-browser-check', '--disable-background-networking', '--disable-sync',
                         '--disable-component-update', '--disable-gpu', '--hide-scrollbars', '--lang=zh-CN',
                         '--force-device-scale-factor=1', '--password-store=basic',
                         '--ignore-certificate-errors-spki-list=' + public_key_pin(certificate)):
            options.add_argument(argument)
        # The sandbox cannot start as root.
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        self.driver = webdriver.Chrome(service=DriverService(CHROMEDRIVER, log_path=str(log)), options=options)
        self.driver.set_page_load_timeout(COMMAND_TIMEOUT)
        self.driver.set_script_timeout(COMMAND_TIMEOUT)
        self.view(1440, 'light')

    def view(self, width, scheme, height=None):
        """Lays pages out at the width (a phone's below 600) in the colour scheme."""
        self.width = width
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': width, 'height': height or VIEW_HEIGHTS.get(width, 900), 'deviceScaleFactor': 1,
            'mobile': width < 600})
        self.driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {
            'features': [{'name': 'prefers-color-scheme', 'value': scheme}]})

    def open(self, path):
        self.driver.get(self.base + path)
        wait_for(f'{path} loaded', lambda: self.driver.execute_script('return document.readyState') == 'complete')

    @property
    def path(self):
        address = self.driver.current_url
        return address[len(self.base):] if address.startswith(self.base) else address

    def find(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def find_all(self, selector):
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def text(self, selector):
        return self.find(selector).text

    def fill(self, selector, text):
        field = self.find(selector)
        field.clear()
        field.send_keys(text)

    def submit(self, selector):
        """Presses the button and waits for the page that answers."""
        before = self.find('html')
        self.find(selector).click()
        wait_for('the answer to the form', lambda: self._replaced(before))
        wait_for('the answer loaded', lambda: self.driver.execute_script('return document.readyState') == 'complete')

    @staticmethod
    def _replaced(element):
        try:
            element.tag_name  # pylint: disable=pointless-statement
        except WebDriverException:
            return True
        return False

    def sign_in(self, parent, password):
        """Whether the console let the parent in."""
        self.open('/signin')
        self.fill('input[name=name]', parent)
        self.fill('input[name=password]', password)
        self.submit('form[action="/signin"] button')
        return not self.path.startswith('/signin')

    def overflow(self):
        """How many CSS pixels the page is wider than the view (0 when it fits)."""
        return self.driver.execute_script(
            'return Math.max(0, document.documentElement.scrollWidth - window.innerWidth)')

    def errors(self):
        """What the page wrote to its console at the error level: a refused script, a failed asset."""
        return [entry['message'] for entry in self.driver.get_log('browser') if entry['level'] == 'SEVERE']

    def screenshot(self, path):
        """The whole page, at the width of the view, as a PNG."""
        height = self.driver.execute_script('return document.documentElement.scrollHeight')
        scheme = 'dark' if self.driver.execute_script(
            'return matchMedia("(prefers-color-scheme: dark)").matches') else 'light'
        self.view(self.width, scheme, max(height, VIEW_HEIGHTS.get(self.width, 900)))
        try:
            shot = self.driver.execute_cdp_cmd('Page.captureScreenshot', {'format': 'png'})
            pathlib.Path(path).write_bytes(base64.b64decode(shot['data']))
        finally:
            self.view(self.width, scheme)

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)


def capture(browser, pages, folder, widths=WIDTHS, schemes=SCHEMES):
    """Every page (name, path) at every width in every scheme, as folder/NAME-WIDTH-SCHEME.png;
    gives the pages wider than the view as (file name, excess pixels)."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    too_wide = []
    for width in widths:
        for scheme in schemes:
            browser.view(width, scheme)
            for name, path in pages:
                browser.open(path)
                shot = f'{name}-{width}-{scheme}.png'
                excess = browser.overflow()
                if excess:
                    too_wide.append((shot, excess))
                browser.screenshot(folder / shot)
    return too_wide
