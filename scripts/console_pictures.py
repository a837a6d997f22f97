"""The README's pictures of the parents' console (scripts/console-pictures does the build).
Usage: console_pictures.py FAMILY-SERVICE-BINARY FOLDER
"""
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
# pylint: disable=wrong-import-position
from console_browser import Browser, ConsoleService, Device, capture, sample_day  # noqa: E402

# Tuesday 2024-05-14, 19:30 in Asia/Shanghai.
NOW = 1_715_686_200
DAY = 86_400


def main(binary, folder):
    folder = pathlib.Path(folder)
    with tempfile.TemporaryDirectory(prefix='console-pictures.') as scratch:
        scratch = pathlib.Path(scratch)
        service = ConsoleService(binary, scratch / 'state', scratch / 'serve.log', now=NOW)
        try:
            password = 'a family at home'
            service.set_password('妈妈', password)
            devices = []
            for child, name in (('小明', '书房电脑'), ('小红', '笔记本')):
                code = service.command('code', '--parent', '妈妈', '--child', child, '--device-name', name).strip()
                devices.append(Device(service, code))
            # A week of school days for the first device; today only for the second.
            for days_ago in range(6, -1, -1):
                devices[0].sync(NOW, sample_day(NOW - 5 * 3600 - days_ago * DAY)[: 11 - days_ago])
            devices[1].sync(NOW, sample_day(NOW - 2 * 3600)[3:])
            service.command('rules', '--parent', '妈妈', '--app', 'org.kde.krita=Krita', '--site', 'video.example')

            browser = Browser(service.base, service.state / 'server.pem', scratch, scratch / 'chromedriver.log')
            try:
                if not browser.sign_in('妈妈', password):
                    raise RuntimeError('the console refused the sign-in')
                browser.open('/devices')
                browser.fill('input[name=child]', '小明')
                browser.fill('input[name=name]', '客厅电脑')
                browser.submit('form[action="/devices/code"] button')
                pages = [('overview', '/'), ('day', '/devices/1/day'), ('week', '/devices/1/week'),
                         ('limits', '/limits'), ('devices', '/devices'), ('code', browser.path),
                         ('settings', '/settings')]
                capture(browser, pages, folder, widths=(1440,), schemes=('light',))
                capture(browser, [('overview', '/'), ('day', '/devices/1/day')], folder, widths=(360,),
                        schemes=('dark',))
                browser.submit('form[action="/signout"] button')
                capture(browser, [('signin', '/signin')], folder, widths=(1440,), schemes=('light',))
            finally:
                browser.close()
        finally:
            service.close()
    for picture in sorted(folder.glob('*.png')):
        print(picture)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
