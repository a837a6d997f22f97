"""A desktop of its own on which Brelo is driven from outside, as a person and the parent's
side would: a virtual X display with a light window manager, a stand-in logind on a
private system bus, the accessibility bus, the local family service, a test window with a
desktop entry, and the family window read through AT-SPI and worked with the mouse and
the keyboard (xdotool).

Used by tests/e2e, bench/footprint and scripts/run (without a display). It needs the
session bus of the caller (scripts/test-env gives one with a keyring) and python3 from
Debian with python3-dbusmock and python3-pyatspi. Every process it starts runs in a
process group of its own and is ended when its Processes are closed, whatever happened.
"""
import ctypes
import ctypes.util
import json
import os
import pathlib
import select
import signal
import socket
import subprocess
import time

REPO = pathlib.Path(__file__).resolve().parent.parent
LOGIND_TEMPLATE = REPO / 'tests' / 'platform' / 'linux' / 'logind_sessions.py'
WINDOW_TITLE = 'Brelo · 家庭共享'


class Timeout(AssertionError):
    pass


def wait_for(what, condition, timeout=30.0, interval=0.05):
    """Polls the condition until it gives a true value, which it returns; fails after the
    timeout with what was awaited."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout(f'{what}: not within {timeout:g} s')
        time.sleep(interval)


def run(*args, env=None, check=True, timeout=60.0, binary=False):
    """Runs a command to its end and gives its standard output (as bytes with binary); a
    command that hangs is ended after the timeout, naming what hung."""
    try:
        done = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=not binary,
                              check=False, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Timeout(f'{" ".join(map(str, args))}: not done within {timeout:g} s') from None
    if check and done.returncode != 0:
        error = done.stderr.decode(errors='replace') if binary else done.stderr
        raise RuntimeError(f'{" ".join(map(str, args))} ended with {done.returncode}: {error.strip()}')
    return done.stdout


def read_line(fd, timeout):
    """The first line that arrives on the descriptor, without its newline; '' when none
    came in time or the writer ended first. The writer may send the newline apart from
    the rest (Xvfb does, and dies when the pipe is closed in between)."""
    deadline = time.monotonic() + timeout
    line = b''
    while not line.endswith(b'\n'):
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(fd, 64) if ready else b''
        if not chunk:
            return ''
        line += chunk
    return line.decode().strip()


def free_port(preferred=()):
    """The first of the preferred ports that nothing listens on, else one the system picks."""
    for port in list(preferred) + [0]:
        with socket.socket() as probe:
            # As the service binds: a port whose last connections are still in TIME_WAIT is
            # free, so that scripts/run keeps the port it built in, and builds nothing again.
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                probe.bind(('127.0.0.1', port))
            except OSError:
                continue
            return probe.getsockname()[1]
    raise RuntimeError('no free port')


def display_in_use(number):
    """Whether an X server has display number, by its lock file or its sockets."""
    if os.path.exists(f'/tmp/.X{number}-lock') or os.path.exists(f'/tmp/.X11-unix/X{number}'):
        return True
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        try:
            probe.connect(f'\0/tmp/.X11-unix/X{number}')
        except OSError:
            return False
    return True


def selection_owner(display, selection):
    """The window that owns the X selection on the display, or 0."""
    xlib = ctypes.CDLL(ctypes.util.find_library('X11'))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XGetSelectionOwner.restype = ctypes.c_ulong
    xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        return 0
    try:
        return xlib.XGetSelectionOwner(connection, xlib.XInternAtom(connection, selection.encode(), 0))
    finally:
        xlib.XCloseDisplay(connection)


class Processes:
    """The processes started here, each the leader of a process group of its own, so
    that ending one ends what it started too. Closing ends them all, newest first."""

    def __init__(self, logs):
        self.logs = pathlib.Path(logs)
        self.logs.mkdir(parents=True, exist_ok=True)
        self._running = []

    def start(self, name, args, env=None, stdout=None, **options):
        """Starts a program; its standard error (and output, unless asked for) goes to
        LOGS/name.log."""
        log = open(self.logs / f'{name}.log', 'wb')  # pylint: disable=consider-using-with
        try:
            process = subprocess.Popen(args, env=env, stdin=options.pop('stdin', subprocess.DEVNULL),
                                       stdout=log if stdout is None else stdout, stderr=log,
                                       start_new_session=True, **options)
        finally:
            log.close()
        process.name = name
        self._running.append(process)
        return process

    def log(self, name):
        path = self.logs / f'{name}.log'
        return path.read_text(errors='replace') if path.exists() else ''

    def stop(self, process, timeout=15.0):
        """Ends the process's group with SIGTERM (SIGKILL after the timeout) and gives the
        exit status."""
        if process.poll() is None:
            self._signal(process, signal.SIGTERM)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                self._signal(process, signal.SIGKILL)
                try:
                    process.wait(timeout)
                except subprocess.TimeoutExpired:
                    raise Timeout(f'{process.name} (process {process.pid}): not ended by SIGKILL within '
                                  f'{timeout:g} s') from None
        for stream in (process.stdout, process.stderr):
            if stream is not None:
                stream.close()
        if process in self._running:
            self._running.remove(process)
        return process.returncode

    def close_named(self, name, timeout=30.0):
        """Ends the processes started under this name, if any."""
        for process in [p for p in self._running if p.name == name]:
            process.send_signal(signal.SIGINT)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                pass
            self.stop(process)

    def close(self):
        while self._running:
            self.stop(self._running[-1], timeout=5.0)

    @staticmethod
    def _signal(process, number):
        try:
            os.killpg(process.pid, number)
        except ProcessLookupError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Desktop:
    """An X display (Xvfb) managed by jwm, a private system bus with a stand-in logind
    that has one active session of this user, and accessibility switched on for the
    session bus. env is the environment the desktop's programs run in."""

    SESSION = 'e2e'

    def __init__(self, processes, scratch, size='1280x800', tray=True, accessibility=True, panel=None):
        self.processes = processes
        self.scratch = pathlib.Path(scratch)
        self.scratch.mkdir(parents=True, exist_ok=True)
        self.env = dict(os.environ)
        for name in ('WAYLAND_DISPLAY', 'XDG_SESSION_ID', 'DESKTOP_STARTUP_ID', 'SESSION_MANAGER'):
            self.env.pop(name, None)
        self._size = size
        self._tray = tray
        self._panel = panel
        self._start_display(size)
        self._start_window_manager(tray, panel)
        self._start_system_bus()
        self._start_logind()
        if accessibility:
            self.set_accessibility(True)

    def _start_display(self, size):
        # Clients reach a display through its abstract socket first, so a number counts as
        # taken while any server listens there, even one whose lock file is gone; Xvfb
        # itself looks only at the lock file. It writes the number to the descriptor once
        # it is ready.
        first = 20 + os.getpid() % 200
        for number in range(first, first + 200):
            if display_in_use(number):
                continue
            readable, writable = os.pipe()
            try:
                server = self.processes.start('xvfb', ['Xvfb', f':{number}', '-displayfd', str(writable), '-nolisten',
                                                       'tcp', '-noreset', '-screen', '0', f'{size}x24', '-dpi', '96'],
                                              env=self.env, pass_fds=(writable,))
                os.close(writable)
                writable = None
                answer = read_line(readable, 30)
            finally:
                os.close(readable)
                if writable is not None:
                    os.close(writable)
            if answer == str(number):
                self.server = server
                self.display = f':{number}'
                self.env['DISPLAY'] = self.display
                return
            self.processes.stop(server)  # another server took the number meanwhile
        raise RuntimeError('the virtual display did not start: ' + self.processes.log('xvfb'))

    def _start_window_manager(self, tray, panel):
        home = self.scratch / 'jwm-home'
        home.mkdir(exist_ok=True)
        # A task list and a dock for tray items, no menus, focus by click; the panel in
        # jwm's own colours unless one is asked for.
        bar = '<Tray x="0" y="-1" height="30"><TaskList/><Dock/></Tray>' if tray else ''
        style = f'<TrayStyle><Background>{panel}</Background></TrayStyle>' if panel else ''
        rc = self.scratch / 'jwmrc'
        rc.write_text('<?xml version="1.0"?>\n<JWM><FocusModel>click</FocusModel>'
                      f'<Desktops width="1" height="1"/>{style}{bar}</JWM>\n')
        self.window_manager = self.processes.start('jwm', ['jwm', '-f', str(rc)],
                                                   env=dict(self.env, HOME=str(home)))
        wait_for('the window manager', lambda: 'window id' in self.x('xprop', '-root', '_NET_SUPPORTING_WM_CHECK',
                                                                       check=False))
        if tray:
            # Qt looks for a tray once, at start: the dock must be there before Brelo is.
            wait_for('the tray', lambda: selection_owner(self.display, '_NET_SYSTEM_TRAY_S0'))

    def _start_system_bus(self):
        # A bus of the session type: its policy lets the stand-in own the logind name.
        bus = self.processes.start('system-bus', ['dbus-daemon', '--session', '--nofork', '--nopidfile',
                                                  '--print-address=1'], env=self.env, stdout=subprocess.PIPE)
        address = read_line(bus.stdout.fileno(), 30)
        if not address:
            raise RuntimeError('the system bus did not start: ' + self.processes.log('system-bus'))
        self.env['DBUS_SYSTEM_BUS_ADDRESS'] = address

    def _start_logind(self):
        parameters = json.dumps({'sessions': [[self.SESSION, True]], 'by_pid': self.SESSION})
        self.processes.start('logind', ['/usr/bin/python3', '-m', 'dbusmock', '--system', '--template',
                                        str(LOGIND_TEMPLATE), '-p', parameters], env=self.env)
        run('gdbus', 'wait', '--system', '--timeout', '30', 'org.freedesktop.login1', env=self.env)

    def kill_display(self):
        """The X server dies at once (SIGKILL), as when it crashes; its clients lose their
        connection."""
        os.killpg(self.server.pid, signal.SIGKILL)
        self.processes.stop(self.server)
        self.processes.stop(self.window_manager)

    def start_display_again(self):
        """A new X server (under another number) with its window manager, as a new login
        gives; the buses and logind stay."""
        self._start_display(self._size)
        self._start_window_manager(self._tray, self._panel)
        self.set_accessibility(True)

    def set_locked(self, locked):
        """What a screen locker does: sets the session's LockedHint, which emits
        PropertiesChanged."""
        run('gdbus', 'call', '--system', '--dest', 'org.freedesktop.login1', '--object-path',
            f'/org/freedesktop/login1/session/{self.SESSION}', '--method',
            'org.freedesktop.login1.Session.SetLockedHint', 'true' if locked else 'false', env=self.env)

    def set_accessibility(self, enabled):
        """What a screen reader's settings do: toolkits that start from now on publish
        their windows on the accessibility bus."""
        run('gdbus', 'call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus', '--method',
            'org.freedesktop.DBus.Properties.Set', 'org.a11y.Status', 'IsEnabled',
            '<true>' if enabled else '<false>', env=self.env)

    def x(self, *args, check=True, binary=False):
        return run(*args, env=self.env, check=check, binary=binary)

    # X11 queries and input, as a person (or a pager) would.

    def client_windows(self):
        listing = self.x('xprop', '-root', '_NET_CLIENT_LIST', check=False)
        return [int(word.rstrip(','), 16) for word in listing.split() if word.startswith('0x')]

    def windows_of(self, pid):
        owned = []
        for window in self.client_windows():
            if self.x('xprop', '-id', str(window), '_NET_WM_PID', check=False).strip().endswith(f'= {pid}'):
                owned.append(window)
        return owned

    def windows_of_class(self, instance):
        return [window for window in self.client_windows()
                if f'"{instance}"' in self.x('xprop', '-id', str(window), 'WM_CLASS', check=False)]

    def active_window(self):
        words = self.x('xprop', '-root', '_NET_ACTIVE_WINDOW', check=False).split()
        return int(words[-1], 16) if words and words[-1].startswith('0x') else None

    def window_state(self, window):
        """'Normal', 'Iconic' or 'Withdrawn' from ICCCM WM_STATE."""
        for line in self.x('xprop', '-id', str(window), 'WM_STATE', check=False).splitlines():
            if 'window state:' in line:
                return line.split(':', 1)[1].strip()
        return None

    def click(self, x, y):
        self.x('xdotool', 'mousemove', '--sync', str(int(x)), str(int(y)), 'click', '1')

    def click_window(self, window, x, y):
        """Clicks at a point of the window, which also gives it the focus."""
        self.x('xdotool', 'mousemove', '--sync', '--window', str(window), str(x), str(y), 'click', '1')

    def type(self, text):
        self.x('xdotool', 'type', '--delay', '40', text)

    def screenshot(self, path):
        """The whole screen as a PNG (ImageMagick's import); False where it cannot be had."""
        try:
            self.x('import', '-window', 'root', str(path))
        except (OSError, RuntimeError):
            return False
        return True


def application_environment(base, home, wayland=False):
    """Brelo's environment: X11 (or, with wayland, the session's own choice, which on a
    Wayland session is a native window), a fixed locale, its data, configuration and cache
    folders in home, no proxy between it and the local service, and sanitizer options it
    starts under."""
    home = pathlib.Path(home)
    env = dict(base, LANG='C.UTF-8', LC_ALL='C.UTF-8',
               XDG_DATA_HOME=str(home / 'data'), XDG_CONFIG_HOME=str(home / 'config'),
               XDG_CACHE_HOME=str(home / 'cache'), NO_PROXY='127.0.0.1', no_proxy='127.0.0.1')
    if wayland:
        env.pop('QT_QPA_PLATFORM', None)
    else:
        env['QT_QPA_PLATFORM'] = 'xcb'
    for name in ('https_proxy', 'HTTPS_PROXY', 'all_proxy', 'ALL_PROXY'):
        env.pop(name, None)
    # libxkbcommon-x11 gives strndup atom names that end at the length it passes, not at a
    # NUL; AddressSanitizer's strict string checks take that for an overflow at start.
    options = [o for o in env.get('ASAN_OPTIONS', '').split(':') if o and not o.startswith('strict_string_checks')]
    options.append('strict_string_checks=0')
    if wayland:
        # What Qt's Wayland plugin leaves at the end is not Brelo's.
        env['LSAN_OPTIONS'] = f'suppressions={REPO / "tests" / "support" / "lsan-qt-wayland.supp"}'
    env['ASAN_OPTIONS'] = ':'.join(options)
    for folder in ('data', 'config', 'cache'):
        (home / folder).mkdir(parents=True, exist_ok=True)
    return env


def write_desktop_entry(data_home, entry_id, name, wm_instance):
    """A desktop entry that names the windows whose WM_CLASS instance is wm_instance."""
    folder = pathlib.Path(data_home) / 'applications'
    folder.mkdir(parents=True, exist_ok=True)
    (folder / f'{entry_id}.desktop').write_text(
        '[Desktop Entry]\nType=Application\n'
        f'Name={name}\nExec=xmessage -name {wm_instance} Brelo\nStartupWMClass={wm_instance}\n')


def start_test_window(desktop, name, wm_instance, geometry='440x180+60+60'):
    """A plain X11 window of a small program (xmessage) whose WM_CLASS instance is
    wm_instance; gives (process, window id) once the window manager manages it."""
    process = desktop.processes.start(wm_instance, [
        'xmessage', '-name', wm_instance, '-geometry', geometry, '-title', name,
        'This window stands in for an application in front.'], env=desktop.env)
    window = wait_for('the test window', lambda: desktop.windows_of_class(wm_instance))[0]
    return process, window


class FamilyService:
    """The local family service's command line on a state folder; start() serves it."""

    def __init__(self, binary, state, env=None):
        self.binary = str(binary)
        self.state = pathlib.Path(state)
        self.env = env
        self.process = None

    def start(self, processes, port):
        """Serves on the port and waits until it listens."""
        self.state.mkdir(parents=True, exist_ok=True)
        self.process = processes.start('family-service', [self.binary, 'serve', '--state', str(self.state),
                                                          '--port', str(port)], env=self.env)

        def listening():
            if self.process.poll() is not None:
                raise RuntimeError(f'the family service ended: {processes.log("family-service").strip()}')
            port_file = self.state / 'port'
            return port_file.exists() and port_file.read_text().strip() == str(port)

        wait_for('the family service', listening)
        return self

    def command(self, *args):
        return run(self.binary, args[0], '--state', str(self.state), *args[1:], env=self.env)

    def code(self, child='小明', device_name='Brelo 测试机'):
        return self.command('code', '--child', child, '--device-name', device_name).strip()

    def devices(self):
        return [json.loads(line) for line in self.command('devices').splitlines() if line.strip()]

    def received(self, device=None):
        extra = ('--device', str(device)) if device is not None else ()
        return [json.loads(line) for line in self.command('received', *extra).splitlines() if line.strip()]

    def rules(self, apps=None, sites=()):
        args = []
        for identifier, name in (apps or {}).items():
            args += ['--app', f'{identifier}={name}']
        for site in sites:
            args += ['--site', site]
        return self.command('rules', *args)

    def revoke(self, device):
        self.command('revoke', '--device', str(device))


class FamilyWindow:
    """Brelo's family window as automation sees it: each control found by its identifier,
    which the window sets as the control's accessible description, on the accessibility
    bus; clicked with the mouse at the place the bus gives."""

    def __init__(self, desktop, pid):
        # Only the programs that read the window need the accessibility bindings.
        import pyatspi  # pylint: disable=import-outside-toplevel
        from gi.repository import GLib  # pylint: disable=import-outside-toplevel
        self.pyatspi = pyatspi
        self.bus_error = GLib.Error
        self.desktop = desktop
        self.pid = pid

    def _application(self):
        root = self.pyatspi.Registry.getDesktop(0)
        for index in range(root.childCount):
            application = root.getChildAtIndex(index)
            try:
                if application is not None and application.get_process_id() == self.pid:
                    # Texts change under us: read them fresh every time.
                    application.clear_cache()
                    return application
            except self.bus_error:
                continue  # an application that left the bus meanwhile
        return None

    def find(self, identifier):
        """The control with this identifier, or None."""
        application = self._application()
        if application is None:
            return None
        try:
            return self.pyatspi.findDescendant(application, lambda node: node.description == identifier)
        except self.bus_error:
            return None  # the window went away while we looked

    def published(self):
        return self.find('status-message') is not None

    def showing(self, identifier):
        control = self.find(identifier)
        return control is not None and control.getState().contains(self.pyatspi.STATE_SHOWING)

    def text(self, identifier):
        """A label's or a button's text, or a text field's content; None for a control
        that is not on screen."""
        control = self.find(identifier)
        if control is None or not control.getState().contains(self.pyatspi.STATE_SHOWING):
            return None
        if control.getRole() == self.pyatspi.ROLE_TEXT:
            return self.pyatspi.Atspi.Text.get_text(control, 0, -1)
        return control.name

    def checked(self, identifier):
        control = self.find(identifier)
        return control is not None and control.getState().contains(self.pyatspi.STATE_CHECKED)

    def enabled(self, identifier):
        control = self.find(identifier)
        return control is not None and control.getState().contains(self.pyatspi.STATE_ENABLED)

    def click(self, identifier):
        control = wait_for(f'control {identifier} on screen',
                           lambda: self.showing(identifier) and self.find(identifier))
        box = self.pyatspi.Atspi.Component.get_extents(control, self.pyatspi.DESKTOP_COORDS)
        self.desktop.click(box.x + box.width / 2, box.y + box.height / 2)

    def click_until(self, identifier, what, condition, attempt=3.0, timeout=30.0):
        """Clicks the control until the condition holds, as a person clicks again when a
        click did not take (a window still settling on the screen); each click gets the
        attempt's time to take effect."""
        deadline = time.monotonic() + timeout
        while True:
            self.click(identifier)
            try:
                return wait_for(what, condition, timeout=min(attempt, max(0.1, deadline - time.monotonic())))
            except Timeout:
                if time.monotonic() >= deadline:
                    raise

    def focused(self, identifier):
        control = self.find(identifier)
        return control is not None and control.getState().contains(self.pyatspi.STATE_FOCUSED)

    def pair(self, code):
        """Types the code, ticks the consent and presses connect, as a person would."""
        self.click_until('pair-code', 'the code field to take the focus', lambda: self.focused('pair-code'))
        self.desktop.type(code)
        wait_for('the code in the field', lambda: self.text('pair-code') == code)
        if not self.checked('pair-consent'):
            # A second click would take the tick away again: wait longer before it.
            self.click_until('pair-consent', 'the consent ticked', lambda: self.checked('pair-consent'), attempt=10.0)
        wait_for('connect enabled', lambda: self.enabled('pair-submit'))
        self.click('pair-submit')
