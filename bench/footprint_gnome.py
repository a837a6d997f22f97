#!/usr/bin/python3
"""What Brelo costs on GNOME under Wayland: paired, with a still native Wayland window in
front (zenity's, which draws nothing anew while nobody uses it, unlike a blinking text
cursor), syncing with the local family service, on a headless GNOME
Shell with Brelo's extension. Over one window of SECONDS it measures Brelo's CPU time, its
peak resident memory and its threads' wake-ups, as bench/footprint does on X11, and the
shell's CPU time. Then the shell's CPU time over two more windows as long, with the same
window in front: with Brelo's window closed, and with Brelo quit and its extension
switched off. The differences are what Brelo and its extension cost inside the shell, with
Brelo's window on screen (the shell draws its status line anew after each sync) and
without it.

Brelo is paired first with the accessibility bus on (to find the window's controls), then
quit and started again without it, as on a desktop without a screen reader.

Runs inside tests/platform/linux/gnome/gnome-session; bench/footprint-gnome builds the
application and calls it.
Usage: footprint_gnome.py APP SERVICE-BINARY STATE PORT OUT SECONDS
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
from gnome_shell import GnomeShell, pair_with_keyboard  # noqa: E402
from report import print_brelo, print_threads  # noqa: E402
from virtual_desktop import (WINDOW_TITLE, FamilyService, FamilyWindow, Processes, application_environment,  # noqa: E402
                             run, wait_for)

EXTENSION = 'brelo-43@app.brelo.client'
TICKS = os.sysconf('SC_CLK_TCK')


def set_accessibility(enabled):
    run('gdbus', 'call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus', '--method',
        'org.freedesktop.DBus.Properties.Set', 'org.a11y.Status', 'IsEnabled', '<true>' if enabled else '<false>')


def extension_enabled():
    info = run('gdbus', 'call', '--session', '--dest', 'org.gnome.Shell', '--object-path', '/org/gnome/Shell',
               '--method', 'org.gnome.Shell.Extensions.GetExtensionInfo', EXTENSION)
    return "'state': <1.0>" in info


def shell_pid():
    answer = run('gdbus', 'call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
                 '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID',
                 'org.gnome.Shell')
    return int(answer.strip('()\n, ').split()[-1])


def cpu_ns(pid):
    """The process's CPU time in nanoseconds, summed over its threads."""
    return sum(on_cpu for _, on_cpu, _ in threads(pid).values())


def shell_cpu_ms_per_minute(pid, seconds):
    """The shell's CPU time over the next seconds, in ms per minute."""
    before, began = cpu_ns(pid), time.monotonic()
    time.sleep(seconds)  # the window measured
    return (cpu_ns(pid) - before) / 1e6 * 60.0 / (time.monotonic() - began)


def close_window(shell, pid, title):
    """Closes the window as its close button would."""
    shell.evaluate(f'''(() => {{
        const window = global.get_window_actors().map(actor => actor.meta_window)
            .find(window => window.get_pid() === {pid} && window.get_title() === {json.dumps(title)});
        window.delete(global.get_current_time());
        return true;
    }})()''', f'closing {title!r}')
    wait_for(f'{title!r} closed', lambda: not [w for w in shell.windows() if w['pid'] == pid and w['title'] == title])


def main(app, service_binary, state, port, out, seconds):
    out = pathlib.Path(out)
    for folder in (out, pathlib.Path(state)):
        shutil.rmtree(folder, ignore_errors=True)
    home = out / 'home'
    shell = GnomeShell()
    gnome_shell = shell_pid()
    with Processes(out / 'logs') as processes:
        service = FamilyService(service_binary, state).start(processes, port)
        env = application_environment(dict(os.environ), home, wayland=True)

        set_accessibility(True)
        brelo = processes.start('brelo-pairing', [app], env=env)
        window = FamilyWindow(None, brelo.pid)
        wait_for('the family window', window.published)
        wait_for('the family window focused', lambda: (shell.focused() or {}).get('pid') == brelo.pid)
        pair_with_keyboard(shell, window, service.code())
        wait_for('the paired page', lambda: window.showing('paired-title'), timeout=40)
        processes.stop(brelo)

        set_accessibility(False)
        started = time.time()
        brelo = processes.start('brelo', [app], env=env)
        front = processes.start('front', ['zenity', '--info', '--title', 'Footprint window', '--text',
                                          'This window stands in for an application in front.'],
                                env=dict(os.environ, GDK_BACKEND='wayland'))
        wait_for('the front window focused', lambda: (shell.focused() or {}).get('pid') == front.pid)
        wait_for('the first sync after the start with the front window',
                 lambda: [s for s in service.received() if s['start'] >= started and s.get('app')], timeout=40)

        before_threads, before_ticks = threads(brelo.pid), process_ticks(brelo.pid)
        shell_before, began = cpu_ns(gnome_shell), time.monotonic()
        time.sleep(seconds)  # the window measured
        after_threads, after_ticks = threads(brelo.pid), process_ticks(brelo.pid)
        elapsed = time.monotonic() - began
        shell_with = (cpu_ns(gnome_shell) - shell_before) / 1e6 * 60.0 / elapsed
        resident = peak_resident_kib(brelo.pid)

        close_window(shell, brelo.pid, WINDOW_TITLE)
        shell_closed = shell_cpu_ms_per_minute(gnome_shell, elapsed)
        processes.stop(brelo)
        run('gdbus', 'call', '--session', '--dest', 'org.gnome.Shell', '--object-path', '/org/gnome/Shell',
            '--method', 'org.gnome.Shell.Extensions.DisableExtension', EXTENSION)
        wait_for('the extension off', lambda: not extension_enabled())
        shell_without = shell_cpu_ms_per_minute(gnome_shell, elapsed)
        processes.stop(front)

    per_thread = per_thread_figures(before_threads, after_threads)
    per_minute = 60.0 / elapsed
    figures = {
        'seconds': round(elapsed, 1),
        'brelo_cpu_ms_per_minute': round(sum(entry['cpu_ms'] for entry in per_thread) * per_minute, 1),
        'brelo_cpu_ms_per_minute_from_ticks': round((after_ticks - before_ticks) * 1000 / TICKS * per_minute),
        'brelo_peak_resident_mib': round(resident / 1024, 1),
        'brelo_wakeups_per_second': round(sum(entry['wakeups'] for entry in per_thread) / elapsed, 2),
        'gnome_shell_cpu_ms_per_minute_with_brelo': round(shell_with, 1),
        'gnome_shell_cpu_ms_per_minute_with_brelo_window_closed': round(shell_closed, 1),
        'gnome_shell_cpu_ms_per_minute_without': round(shell_without, 1),
        'per_thread': per_thread,
    }
    (out / 'footprint-gnome.json').write_text(json.dumps(figures, indent=2, ensure_ascii=False) + '\n')

    print(f'Brelo on GNOME under Wayland, paired, a still native window in front, {figures["seconds"]} s:')
    print_brelo(figures)
    print_threads(per_thread, elapsed)
    without = figures['gnome_shell_cpu_ms_per_minute_without']
    shown = figures['gnome_shell_cpu_ms_per_minute_with_brelo']
    closed = figures['gnome_shell_cpu_ms_per_minute_with_brelo_window_closed']
    print(f'  gnome-shell       {shown:8.1f} ms per minute with Brelo, its window and its extension '
          f'({shown - without:+.1f})')
    print(f'                    {closed:8.1f} ms per minute with Brelo and its extension, the window closed '
          f'({closed - without:+.1f}; goal for the extension under 5)')
    print(f'                    {without:8.1f} ms per minute without either')
    print(f'Figures in {out / "footprint-gnome.json"}')


if __name__ == '__main__':
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], float(sys.argv[6]))
