#!/usr/bin/python3
"""What Brelo costs on KDE Plasma under Wayland: paired, with a still native Wayland
window in front (zenity's, which draws nothing anew while nobody uses it), syncing with
the local family service, on a headless KWin with Brelo's script loaded. Over one window
of SECONDS it measures Brelo's CPU time, its peak resident memory and its threads'
wake-ups, as bench/footprint does on X11, and KWin's CPU time. Then KWin's CPU time over
two more windows as long, with the same window in front: with Brelo's window closed (its
script still loaded), and with Brelo quit (its script unloaded). The differences are what
Brelo and its script cost inside KWin, with Brelo's window on screen and without it.

Brelo is paired first with the accessibility bus on (to find the window's controls), then
quit and started again without it, as on a desktop without a screen reader.

Runs inside tests/platform/linux/kwin/kwin-session; bench/footprint-kwin builds the
application and the key-press helper and calls it.
Usage: footprint_kwin.py APP SERVICE-BINARY STATE PORT OUT SECONDS
"""
import json
import os
import pathlib
import shutil
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / 'scripts'))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
# pylint: disable=wrong-import-position
from footprint import peak_resident_kib, per_thread_figures, process_ticks, threads  # noqa: E402
from gnome_shell import pair_with_keyboard  # noqa: E402
from kwin_workspace import KWinWorkspace  # noqa: E402
from report import print_brelo, print_threads  # noqa: E402
from virtual_desktop import (WINDOW_TITLE, FamilyService, FamilyWindow, Processes, application_environment,  # noqa: E402
                             run, wait_for)

TICKS = os.sysconf('SC_CLK_TCK')
FRONT_TITLE = 'Footprint window'


def bus(*args):
    return run('gdbus', 'call', '--session', *args)


def set_accessibility(enabled):
    bus('--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus', '--method', 'org.freedesktop.DBus.Properties.Set',
        'org.a11y.Status', 'IsEnabled', '<true>' if enabled else '<false>')


def pid_of(name):
    """The process of a connection on the bus; None for one that left meanwhile."""
    answer = run('gdbus', 'call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
                 '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', name,
                 check=False)
    words = answer.strip('()\n, ').split()
    return int(words[-1]) if words and words[-1].isdigit() else None


def script_of(pid):
    """The name Brelo's script has in KWin: Brelo names it after its own connection."""
    names = bus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method',
                'org.freedesktop.DBus.ListNames')
    for name in (word.strip("[]()', \n") for word in names.split(',')):
        if name.startswith(':') and pid_of(name) == pid:
            script = 'brelo-' + name[1:].replace('.', '-')
            if script_loaded(script):
                return script
    return None


def script_loaded(script):
    answer = bus('--dest', 'org.kde.KWin', '--object-path', '/Scripting', '--method',
                 'org.kde.kwin.Scripting.isScriptLoaded', script)
    return 'true' in answer


def cpu_ns(pid):
    """The process's CPU time in nanoseconds, summed over its threads."""
    return sum(on_cpu for _, on_cpu, _ in threads(pid).values())


def kwin_cpu_ms_per_minute(pid, seconds):
    """KWin's CPU time over the next seconds, in ms per minute."""
    before, began = cpu_ns(pid), time.monotonic()
    time.sleep(seconds)  # the window measured
    return (cpu_ns(pid) - before) / 1e6 * 60.0 / (time.monotonic() - began)


def close_window(kwin, pid, title):
    """Closes the window as its close button would."""
    kwin.evaluate(f'''workspace.clientList().filter(w => w.pid === {pid} && w.caption === {json.dumps(title)})
        .map(w => (w.closeWindow(), true))''', f'closing {title!r}')
    wait_for(f'{title!r} closed', lambda: not [w for w in kwin.windows() if w['pid'] == pid and w['title'] == title])


def main(app, service_binary, state, port, out, seconds):
    out = pathlib.Path(out)
    for folder in (out, pathlib.Path(state)):
        shutil.rmtree(folder, ignore_errors=True)
    home = out / 'home'
    kwin = KWinWorkspace()
    kwin_pid = pid_of('org.kde.KWin')
    with Processes(out / 'logs') as processes:
        service = FamilyService(service_binary, state).start(processes, port)
        env = application_environment(dict(os.environ), home, wayland=True)

        set_accessibility(True)
        brelo = processes.start('brelo-pairing', [app], env=env)
        window = FamilyWindow(None, brelo.pid)
        wait_for('the family window', window.published)
        wait_for('the family window focused', lambda: (kwin.focused() or {}).get('pid') == brelo.pid)
        pair_with_keyboard(kwin, window, service.code())
        wait_for('the paired page', lambda: window.showing('paired-title'), timeout=40)
        processes.stop(brelo)

        set_accessibility(False)
        started = time.time()
        brelo = processes.start('brelo', [app], env=env)
        front = processes.start('front', ['zenity', '--info', '--title', FRONT_TITLE, '--text',
                                          'This window stands in for an application in front.'],
                                env=dict(os.environ, GDK_BACKEND='wayland'))
        # KWin keeps the focus from a window that maps while another has just mapped:
        # clicked, as a person would.
        wait_for('the front window', lambda: [w for w in kwin.windows() if w['pid'] == front.pid])
        kwin.activate(FRONT_TITLE)
        wait_for('the first sync after the start with the front window',
                 lambda: [s for s in service.received() if s['start'] >= started and s.get('app')], timeout=40)
        script = wait_for("Brelo's script loaded in KWin", lambda: script_of(brelo.pid))

        before_threads, before_ticks = threads(brelo.pid), process_ticks(brelo.pid)
        kwin_before, began = cpu_ns(kwin_pid), time.monotonic()
        time.sleep(seconds)  # the window measured
        after_threads, after_ticks = threads(brelo.pid), process_ticks(brelo.pid)
        elapsed = time.monotonic() - began
        kwin_with = (cpu_ns(kwin_pid) - kwin_before) / 1e6 * 60.0 / elapsed
        resident = peak_resident_kib(brelo.pid)

        close_window(kwin, brelo.pid, WINDOW_TITLE)
        kwin_closed = kwin_cpu_ms_per_minute(kwin_pid, elapsed)
        processes.stop(brelo)
        wait_for("Brelo's script unloaded", lambda: not script_loaded(script))
        kwin_without = kwin_cpu_ms_per_minute(kwin_pid, elapsed)
        processes.stop(front)

    per_thread = per_thread_figures(before_threads, after_threads)
    per_minute = 60.0 / elapsed
    figures = {
        'seconds': round(elapsed, 1),
        'brelo_cpu_ms_per_minute': round(sum(entry['cpu_ms'] for entry in per_thread) * per_minute, 1),
        'brelo_cpu_ms_per_minute_from_ticks': round((after_ticks - before_ticks) * 1000 / TICKS * per_minute),
        'brelo_peak_resident_mib': round(resident / 1024, 1),
        'brelo_wakeups_per_second': round(sum(entry['wakeups'] for entry in per_thread) / elapsed, 2),
        'kwin_cpu_ms_per_minute_with_brelo': round(kwin_with, 1),
        'kwin_cpu_ms_per_minute_with_brelo_window_closed': round(kwin_closed, 1),
        'kwin_cpu_ms_per_minute_without': round(kwin_without, 1),
        'per_thread': per_thread,
    }
    (out / 'footprint-kwin.json').write_text(json.dumps(figures, indent=2, ensure_ascii=False) + '\n')

    print(f'Brelo on KDE Plasma under Wayland, paired, a still native window in front, {figures["seconds"]} s:')
    print_brelo(figures)
    print_threads(per_thread, elapsed)
    without = figures['kwin_cpu_ms_per_minute_without']
    shown = figures['kwin_cpu_ms_per_minute_with_brelo']
    closed = figures['kwin_cpu_ms_per_minute_with_brelo_window_closed']
    print(f'  kwin_wayland      {shown:8.1f} ms per minute with Brelo, its window and its script ({shown - without:+.1f})')
    print(f'                    {closed:8.1f} ms per minute with Brelo and its script, the window closed '
          f'({closed - without:+.1f})')
    print(f'                    {without:8.1f} ms per minute without either')
    print(f'Figures in {out / "footprint-kwin.json"}')


if __name__ == '__main__':
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], float(sys.argv[6]))
