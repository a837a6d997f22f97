"""The KWin of a test session (tests/platform/linux/kwin/kwin-session) seen and driven
from outside, as an observer independent of Brelo's own script: its windows and the
focus, read by a short script of the observer's own that KWin runs and whose printed
answer lands in KWin's log (BRELO_KWIN_LOG), and key presses as a person gives them,
through KWin's fake input protocol (the brelo-kwin-fake-input helper, named by
BRELO_KWIN_FAKE_INPUT).

Every call has a time limit and fails naming what did not answer. Needs python3 from
Debian with python3-gi.
"""
import itertools
import json
import os
import pathlib

from gi.repository import Gio, GLib

from virtual_desktop import Timeout, run, wait_for

__all__ = ['KWinWorkspace', 'KEY_CODES']

SCRIPTING = ('/Scripting', 'org.kde.kwin.Scripting')

# Each normal window or dialog as KWin knows it. An X11 window has an X window id; a
# native Wayland one has none.
_WINDOWS = '''workspace.clientList().filter(w => w.normalWindow || w.dialog).map(w => ({
    title: w.caption,
    resource_class: w.resourceClass.toString(),
    desktop_file_name: w.desktopFileName,
    pid: w.pid,
    focused: w === workspace.activeClient,
    minimized: w.minimized,
    client_type: w.windowId ? 'x11' : 'wayland',
}))'''

# Linux input event codes of the keys the tests press (linux/input-event-codes.h); the
# fake input protocol takes these, not keysyms.
KEY_CODES = {
    **{digit: code for code, digit in enumerate('1234567890', start=2)},
    'Return': 28,
    'Shift_L': 42,
    'space': 57,
}


class KWinWorkspace:
    """KWin on the session bus of this process's environment."""

    def __init__(self, timeout=10.0):
        self.timeout = timeout
        self._bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self._log = pathlib.Path(os.environ['BRELO_KWIN_LOG'])
        self._folder = pathlib.Path(os.environ['XDG_RUNTIME_DIR'])
        self._fake_input = os.environ['BRELO_KWIN_FAKE_INPUT']
        self._count = itertools.count(1)

    def _call(self, what, path, interface, method, arguments, reply):
        try:
            return self._bus.call_sync('org.kde.KWin', path, interface, method, arguments, GLib.VariantType(reply),
                                       Gio.DBusCallFlags.NO_AUTO_START, int(self.timeout * 1000), None).unpack()
        except GLib.Error as error:
            if error.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT):
                raise Timeout(f'{what}: no answer within {self.timeout:g} s') from None
            raise RuntimeError(f'{what}: {error.message}') from None

    def evaluate(self, expression, what):
        """What KWin makes of the JavaScript expression, through JSON; what names it in
        errors."""
        marker = f'brelo-observer-{os.getpid()}-{next(self._count)}'
        script = self._folder / f'{marker}.js'
        script.write_text(f"print('{marker} ' + JSON.stringify([{expression}]));\n")
        try:
            (number,) = self._call(f'loading the script for {what}', *SCRIPTING, 'loadScript',
                                   GLib.Variant('(ss)', (str(script), marker)), '(i)')
            if number < 0:
                raise RuntimeError(f'{what}: KWin refused the script')
            self._call(f'running the script for {what}', f'/{number}', 'org.kde.kwin.Script', 'run', None, '()')

            def printed():
                with self._log.open(encoding='utf-8', errors='replace') as log:
                    for line in log:
                        at = line.find(marker + ' ')
                        if at >= 0:
                            return [json.loads(line[at + len(marker) + 1:])]
                return None

            try:
                (answer,) = wait_for(f'KWin evaluating {what}', printed, self.timeout)
            except Timeout as timeout:
                # What KWin said last tells a script error from a KWin that hangs.
                said = self._log.read_text(encoding='utf-8', errors='replace').splitlines()[-15:]
                raise Timeout('\n'.join([str(timeout), "KWin's log ends:", *said])) from None
            return answer[0]
        finally:
            self._call(f'unloading the script for {what}', *SCRIPTING, 'unloadScript', GLib.Variant('(s)', (marker,)),
                       '(b)')
            script.unlink(missing_ok=True)

    def windows(self):
        """Every normal window and dialog: title, resource_class, desktop_file_name, pid,
        focused, minimized and client_type ('wayland' or 'x11')."""
        return self.evaluate(_WINDOWS, 'the windows')

    def focused(self):
        """The window with the focus, or None."""
        return next((window for window in self.windows() if window['focused']), None)

    def activate(self, title):
        """Activates the window with this title as a click on it would and waits until
        it has the focus."""
        found = self.evaluate(f'''workspace.clientList().filter(w => w.caption === {json.dumps(title)})
            .map(w => (workspace.activeClient = w, true))''', f'activating {title!r}')
        if not found:
            raise LookupError(f'no window titled {title!r}')
        wait_for(f'window {title!r} focused', lambda: (self.focused() or {}).get('title') == title, self.timeout)

    def press(self, key):
        """Presses and releases a key named as in KEY_CODES ('space', 'Return', '7')."""
        self._keys([key])

    def type(self, text):
        """Types the text key by key; only what KEY_CODES names (digits, space)."""
        self._keys(['space' if character == ' ' else character for character in text])

    def _keys(self, keys):
        unknown = [key for key in keys if key not in KEY_CODES]
        if unknown:
            raise ValueError(f'no key code for {unknown!r}')
        run(self._fake_input, *(str(KEY_CODES[key]) for key in keys), timeout=self.timeout)
