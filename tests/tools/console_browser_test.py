"""The parents' console in headless Chromium: a parent signs in, issues a device code, a
device pairs with it and syncs a day's spans, the day's chart is drawn, a rule set on the
limits page reaches the device with its next sync; then every page is captured at 360 px
and 1440 px wide, light and dark, and must fit its width.

Environment: FAMILY_SERVICE_BINARY, CONSOLE_SHOTS (the screenshots' folder), optionally
FAMILY_SERVICE_TEST_POSTGRESQL (the address of a PostgreSQL server's "postgres" database,
postgresql:///postgres?…), on which the test makes a database of its own for the service.
"""
import os
import pathlib
import secrets
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / 'scripts'))
# pylint: disable=wrong-import-position
from console_browser import Browser, ConsoleService, Device, capture, sample_day, wait_for  # noqa: E402

# 2024-05-14 15:00 in Asia/Shanghai, the console's default time zone.
NOW = 1_715_670_000
PARENT = '妈妈'
PASSWORD = 'correct horse battery'
HOSTILE_NAME = '<img src=x onerror="document.title=\'pwned\'">'
POSTGRES_PREFIX = 'postgresql:///postgres?'


def administer(server, sql):
    subprocess.run(['psql', '--no-psqlrc', '--quiet', '--set', 'ON_ERROR_STOP=1', '--command', sql, server],
                   check=True, timeout=60, stdin=subprocess.DEVNULL)


def own_database(case):
    """A database of the test's own on the test server, dropped afterwards; None on SQLite."""
    server = os.environ.get('FAMILY_SERVICE_TEST_POSTGRESQL')
    if not server:
        return None
    assert server.startswith(POSTGRES_PREFIX), 'FAMILY_SERVICE_TEST_POSTGRESQL must start with ' + POSTGRES_PREFIX
    name = f'console_browser_{secrets.token_hex(4)}'
    administer(server, f'CREATE DATABASE {name}')
    case.addCleanup(administer, server, f'DROP DATABASE {name} WITH (FORCE)')
    return f'postgresql:///{name}?' + server[len(POSTGRES_PREFIX):]


class ConsoleInBrowser(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix='console-browser.')  # pylint: disable=consider-using-with
        self.addCleanup(self.scratch.cleanup)
        scratch = pathlib.Path(self.scratch.name)
        self.shots = pathlib.Path(os.environ['CONSOLE_SHOTS'])
        self.shots.mkdir(parents=True, exist_ok=True)
        self.service = ConsoleService(os.environ['FAMILY_SERVICE_BINARY'], scratch / 'state', scratch / 'serve.log',
                                      now=NOW, database=own_database(self))
        self.addCleanup(self.service.close)
        self.service.set_password(PARENT, PASSWORD)
        self.browser = Browser(self.service.base, self.service.state / 'server.pem', scratch,
                               self.shots / 'chromedriver.log')
        self.addCleanup(self.browser.close)

    def test_a_parent_pairs_a_device_sees_its_day_and_limits_it(self):
        browser = self.browser
        browser.open('/')
        self.assertEqual(browser.path, '/signin')
        self.assertFalse(browser.sign_in(PARENT, 'not the password'))
        self.assertIn('名称或密码不正确', browser.text('main'))
        self.assertEqual(len(browser.errors()), 1)  # the refused sign-in's 403, nothing else
        self.assertTrue(browser.sign_in(PARENT, PASSWORD))
        self.assertEqual(browser.path, '/')

        browser.open('/devices')
        browser.fill('input[name=child]', '小明')
        browser.fill('input[name=name]', HOSTILE_NAME)
        browser.submit('form[action="/devices/code"] button')
        code_page = browser.path
        self.assertRegex(code_page, r'^/codes/\d+$')
        code = browser.text('.code')
        self.assertRegex(code, r'^\d{6}$')
        # The countdown is the console's own script at work under the page's policy.
        wait_for('the countdown ticking', lambda: browser.text('.countdown') in ('剩余 9:59', '剩余 9:58'))

        device = Device(self.service, code)
        spans = sample_day(NOW)
        reply = device.sync(NOW, spans)
        self.assertEqual(reply['rules'], {'apps': {}, 'sites': [], 'version': 0})

        browser.open('/')
        self.assertIn(HOSTILE_NAME, browser.text('main'))
        self.assertNotEqual(browser.driver.title, 'pwned')
        device_id = self.service.command('devices').count('\n')
        day = f'/devices/{device_id}/day'
        browser.open(day)
        labels = wait_for('the hourly chart drawn', lambda: browser.driver.execute_script(
            'const c = document.querySelector("canvas[data-chart]"); const chart = c && Chart.getChart(c);'
            'return chart && chart.data.datasets.map(d => d.label);'))
        self.assertEqual(labels[:2], ['Chromium', '计算器'])
        self.assertTrue({'空闲', '离开', '切换'} <= set(labels))
        self.assertIn('zh.wikipedia.org', browser.text('main'))

        browser.open('/limits')
        browser.find('input[name=app][value="org.kde.krita"]').click()
        browser.find('input[name=site][value="video.example"]').click()
        browser.fill('textarea[name=sites]', 'https://games.example/play?level=2')
        browser.submit('form[action="/limits"] button')
        self.assertIn('已保存（第 1 版）', browser.text('main'))

        rules = device.sync(NOW + 10)['rules']
        self.assertEqual(rules, {'apps': {'org.kde.krita': 'Krita'}, 'sites': ['video.example', 'games.example'],
                                 'version': 1})
        self.assertEqual(browser.errors(), [])

        pages = [('overview', '/'), ('day', day), ('week', f'/devices/{device_id}/week'), ('limits', '/limits'),
                 ('devices', '/devices'), ('code', code_page), ('settings', '/settings')]
        too_wide = capture(browser, pages, self.shots)
        browser.submit('form[action="/signout"] button')
        self.assertEqual(browser.path, '/signin')
        too_wide += capture(browser, [('signin', '/signin')], self.shots)
        self.assertEqual(too_wide, [])
        self.assertEqual(browser.errors(), [])


if __name__ == '__main__':
    unittest.main()
