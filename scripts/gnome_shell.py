"""The GNOME Shell of a test session (tests/platform/linux/gnome/gnome-session) seen and
driven from outside, as an observer independent of the extensions under test: its
windows, the focus, the overview, mutter's idle time, and input as a person gives it,
through virtual devices made inside the shell, which mutter counts as user input.

The session's probe extension keeps the shell in unsafe mode, where org.gnome.Shell.Eval
answers. Every call has a time limit and fails naming what did not answer. Needs python3
from Debian with python3-gi.
"""
import json

from gi.repository import Gio, GLib

# Waiting and processes as on the X11 desktop; tests take them from here too.
from virtual_desktop import Processes, Timeout, wait_for

__all__ = ['GnomeShell', 'ShellError', 'Processes', 'Timeout', 'wait_for', 'focus_control', 'pair_with_keyboard']

SHELL = ('org.gnome.Shell', '/org/gnome/Shell', 'org.gnome.Shell')
PROPERTIES = ('org.gnome.Shell', '/org/gnome/Shell', 'org.freedesktop.DBus.Properties')
IDLE_MONITOR = ('org.gnome.Mutter.IdleMonitor', '/org/gnome/Mutter/IdleMonitor/Core', 'org.gnome.Mutter.IdleMonitor')

# Each window as the shell knows it; override-redirect windows (menus, tooltips) are the
# clients' own and not managed.
_WINDOWS = '''(() => {
    const { Meta, Shell } = imports.gi;
    const tracker = Shell.WindowTracker.get_default();
    return global.get_window_actors().map(actor => actor.meta_window)
        .filter(window => !window.is_override_redirect())
        .map(window => {
            const frame = window.get_frame_rect();
            return {
                title: window.get_title(),
                wm_class: window.get_wm_class(),
                gtk_application_id: window.get_gtk_application_id(),
                app_id: tracker.get_window_app(window)?.get_id() ?? null,
                pid: window.get_pid(),
                focused: window.has_focus(),
                minimized: window.minimized,
                client_type: window.get_client_type() === Meta.WindowClientType.WAYLAND ? 'wayland' : 'x11',
                frame: { x: frame.x, y: frame.y, width: frame.width, height: frame.height },
            };
        });
})()'''

# The virtual devices live as long as the shell; made once. A client that maps while the
# seat has no keyboard gets no keyboard focus until the focus moves, so gnome-session
# makes them before its command starts.
_DEVICES = '''(() => {
    const { Clutter } = imports.gi;
    if (!globalThis.breloTestInput) {
        const seat = Clutter.get_default_backend().get_default_seat();
        globalThis.breloTestInput = {
            keyboard: seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE),
            pointer: seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE),
        };
    }
    return globalThis.breloTestInput;
})()'''


class ShellError(RuntimeError):
    """JavaScript that the shell evaluated and that threw."""


class GnomeShell:
    """The shell on the session bus of this process's environment."""

    def __init__(self, timeout=10.0):
        self.timeout = timeout
        self._bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def _call(self, what, target, method, arguments, reply):
        name, path, interface = target
        try:
            return self._bus.call_sync(name, path, interface, method, arguments, GLib.VariantType(reply),
                                       Gio.DBusCallFlags.NO_AUTO_START, int(self.timeout * 1000), None).unpack()
        except GLib.Error as error:
            if error.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT):
                raise Timeout(f'{what}: no answer within {self.timeout:g} s') from None
            raise RuntimeError(f'{what}: {error.message}') from None

    def evaluate(self, js, what=None):
        """What the JavaScript gives, through JSON; raises ShellError with the error's text
        when it throws. what names the evaluation in errors (else the script's start)."""
        what = what or repr(js if len(js) <= 80 else js[:77] + '...')
        ok, result = self._call(f'org.gnome.Shell.Eval of {what}', SHELL, 'Eval', GLib.Variant('(s)', (js,)), '(bs)')
        if not ok:
            raise ShellError(f'{what}: {result}' if result else f'{what}: Eval refused, the shell is not in unsafe mode')
        return json.loads(result) if result else None

    def windows(self):
        """Every managed window: title, wm_class, gtk_application_id, app_id (the window
        tracker's, a desktop entry id such as 'org.gnome.Calculator.desktop' when the shell
        knows the application), pid, focused, minimized, client_type ('wayland' or 'x11')
        and frame (x, y, width, height)."""
        return self.evaluate(_WINDOWS, 'listing the windows')

    def focused(self):
        """The window with the focus, or None."""
        return next((window for window in self.windows() if window['focused']), None)

    def activate(self, title):
        """Activates the window with this title as a pager would and waits until it has
        the focus and the overview is left."""
        found = self.evaluate(f'''(() => {{
            const window = global.get_window_actors().map(actor => actor.meta_window)
                .find(window => window.get_title() === {json.dumps(title)});
            if (!window)
                return false;
            imports.ui.main.activateWindow(window, global.display.get_current_time_roundtrip());
            return true;
        }})()''', f'activating {title!r}')
        if not found:
            raise LookupError(f'no window titled {title!r}')
        wait_for(f'window {title!r} focused, out of the overview',
                 lambda: not self.overview() and (self.focused() or {}).get('title') == title, self.timeout)

    def overview(self):
        """Whether the overview shows."""
        (visible,) = self._call('the OverviewActive property', PROPERTIES, 'Get',
                                GLib.Variant('(ss)', ('org.gnome.Shell', 'OverviewActive')), '(v)')
        return visible

    def set_overview(self, visible):
        """Shows or leaves the overview and waits until the shell says it did."""
        self._call('setting OverviewActive', PROPERTIES, 'Set',
                   GLib.Variant('(ssv)', ('org.gnome.Shell', 'OverviewActive', GLib.Variant('b', visible))), '()')
        wait_for(f'the overview {"shown" if visible else "left"}', lambda: self.overview() == visible, self.timeout)

    def idle_ms(self):
        """Milliseconds since the last user input, from mutter's idle monitor."""
        (idle,) = self._call('org.gnome.Mutter.IdleMonitor.GetIdletime', IDLE_MONITOR, 'GetIdletime', None, '(t)')
        return idle

    def make_input_devices(self):
        """Makes the virtual keyboard and pointer that input goes through, if not yet made."""
        self.evaluate(f'{_DEVICES} && true', 'making the virtual input devices')

    def press(self, keysym):
        """Presses and releases the key of a keysym name ('Return', 'a', 'space', 'F5')."""
        self.evaluate(f'''(() => {{
            const {{ Clutter, GLib }} = imports.gi;
            const keyval = Clutter[{json.dumps('KEY_' + keysym)}];
            if (keyval === undefined)
                throw new Error('no keysym named ' + {json.dumps(keysym)});
            const keyboard = {_DEVICES}.keyboard;
            keyboard.notify_keyval(GLib.get_monotonic_time(), keyval, Clutter.KeyState.PRESSED);
            keyboard.notify_keyval(GLib.get_monotonic_time(), keyval, Clutter.KeyState.RELEASED);
        }})()''', f'pressing {keysym}')

    def type(self, text):
        """Types printable ASCII text key by key (with Shift where a character needs it)."""
        if not all(' ' <= character <= '~' for character in text):
            raise ValueError(f'only printable ASCII can be typed: {text!r}')
        self.evaluate(f'''(() => {{
            const {{ Clutter, GLib }} = imports.gi;
            const keyboard = {_DEVICES}.keyboard;
            for (const character of {json.dumps(text)}) {{
                const keyval = Clutter.unicode_to_keysym(character.codePointAt(0));
                keyboard.notify_keyval(GLib.get_monotonic_time(), keyval, Clutter.KeyState.PRESSED);
                keyboard.notify_keyval(GLib.get_monotonic_time(), keyval, Clutter.KeyState.RELEASED);
            }}
        }})()''', f'typing {text!r}')

    def click(self, x, y):
        """Moves the pointer to a point of the stage (the screen) and clicks the primary
        button there."""
        self.evaluate(f'''(() => {{
            const {{ Clutter, GLib }} = imports.gi;
            const pointer = {_DEVICES}.pointer;
            pointer.notify_absolute_motion(GLib.get_monotonic_time(), {float(x)}, {float(y)});
            pointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
            pointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED);
        }})()''', f'clicking at {x}, {y}')

    def pointer(self, x, y, button=None):
        """Moves the pointer to a point of the stage and, with button 'press' or
        'release', presses or releases the primary button there."""
        action = {None: '', 'press': 'PRESSED', 'release': 'RELEASED'}[button]
        notify = (f'pointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY, '
                  f'Clutter.ButtonState.{action});') if action else ''
        self.evaluate(f'''(() => {{
            const {{ Clutter, GLib }} = imports.gi;
            const pointer = {_DEVICES}.pointer;
            pointer.notify_absolute_motion(GLib.get_monotonic_time(), {float(x)}, {float(y)});
            {notify}
        }})()''', f'the pointer at {x}, {y}' + (f', {button}' if button else ''))

    def drag(self, x, y, to_x, to_y, moved, timeout=10.0):
        """Presses the primary button at (x, y) and moves the pointer to (to_x, to_y)
        until moved() holds (the shell starts a move some time after the press, when the
        client asks), then releases it there."""
        self.pointer(x, y, 'press')
        try:
            def step():
                # A motion each time, also when the pointer is there already.
                self.pointer(to_x - 1, to_y)
                self.pointer(to_x, to_y)
                return moved()
            wait_for('the drag taking effect', step, timeout)
        finally:
            self.pointer(to_x, to_y, 'release')


def focus_control(window, identifier):
    """Moves the keyboard focus to a control of Brelo's family window (a FamilyWindow of
    scripts/virtual_desktop.py), as Tab would: on Wayland the accessibility bus gives
    positions within the window only, so the keyboard is the sure way in."""
    control = wait_for(f'control {identifier} on screen', lambda: window.showing(identifier) and window.find(identifier))
    window.pyatspi.Atspi.Component.grab_focus(control)
    wait_for(f'{identifier} focused', lambda: window.focused(identifier))


def pair_with_keyboard(shell, window, code):
    """Types the code into the family window, ticks the consent and presses connect, as a
    person would with the keyboard; the window must have the focus."""
    focus_control(window, 'pair-code')
    shell.type(code)
    wait_for('the code in the field', lambda: window.text('pair-code') == code)
    focus_control(window, 'pair-consent')
    shell.press('space')
    wait_for('the consent ticked', lambda: window.checked('pair-consent'))
    wait_for('connect enabled', lambda: window.enabled('pair-submit'))
    focus_control(window, 'pair-submit')
    shell.press('space')


if __name__ == '__main__':
    # How gnome-session makes the devices before its command starts.
    GnomeShell().make_input_devices()
