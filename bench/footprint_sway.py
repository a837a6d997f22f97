#!/usr/bin/python3
"""What Brelo costs on sway: paired, with a still native Wayland window in front (zenity's,
which draws nothing anew while nobody uses it), syncing with the local family service, on
a headless sway. Over one window of SECONDS it measures Brelo's CPU time, its peak resident
memory and its threads' wake-ups, as bench/footprint does on X11, and sway's CPU time; then
sway's CPU time over a second window as long, with the same window in front and Brelo
quit. The difference is what Brelo costs inside the compositor (its window's redraws and
the foreign-toplevel and idle events it follows).

Brelo is paired first with the accessibility bus on (to find the window's controls), then
quit and started again without it, as on a desktop without a screen reader.

Runs inside tests/platform/linux/wlroots/sway-session; bench/footprint-sway builds the
application and calls it.
Usage: footprint_sway.py APP SERVICE-BINARY STATE PORT OUT SECONDS
"""
import json
import os
import pathlib
import re
import shutil
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / 'scripts'))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
# pylint: disable=wrong-import-position
from footprint import peak_resident_kib, per_thread_figures, process_ticks, threads  # noqa: E402
from gnome_shell import pair_with_keyboard  # noqa: E402
from sway import Sway  # noqa: E402
from report import print_brelo, print_threads  # noqa: E402
from virtual_desktop import FamilyService, FamilyWindow, Processes, application_environment, run, wait_for  # noqa: E402

TICKS = os.sysconf('SC_CLK_TCK')


def set_accessibility(enabled):
    run('gdbus', 'call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus', '--method',
        'org.freedesktop.DBus.Properties.Set', 'org.a11y.Status', 'IsEnabled', '<true>' if enabled else '<false>')


def sway_pid():
    """sway names its IPC socket after its process."""
    return int(re.fullmatch(r'sway-ipc\.\d+\.(\d+)\.sock', pathlib.Path(os.environ['SWAYSOCK']).name).group(1))


def cpu_ns(pid):
    """The process's CPU time in nanoseconds, summed over its threads."""
    return sum(on_cpu for _, on_cpu, _ in threads(pid).values())


def main(app, service_binary, state, port, out, seconds):
    out = pathlib.Path(out)
    for folder in (out, pathlib.Path(state)):
        shutil.rmtree(folder, ignore_errors=True)
    home = out / 'home'
    sway = Sway()
    compositor = sway_pid()
    focused_pid = lambda: (sway.focused() or {}).get('pid')  # noqa: E731
    with Processes(out / 'logs') as processes:
        service = FamilyService(service_binary, state).start(processes, port)
        env = application_environment(dict(os.environ), home, wayland=True)

        set_accessibility(True)
        brelo = processes.start('brelo-pairing', [app], env=env)
        window = FamilyWindow(None, brelo.pid)
        wait_for('the family window', window.published)
        wait_for('the family window focused', lambda: focused_pid() == brelo.pid)
        pair_with_keyboard(sway, window, service.code())
        wait_for('the paired page', lambda: window.showing('paired-title'), timeout=40)
        processes.stop(brelo)

        set_accessibility(False)
        started = time.time()
        brelo = processes.start('brelo', [app], env=env)
        wait_for('the family window focused', lambda: focused_pid() == brelo.pid)
        front = processes.start('front', ['zenity', '--info', '--title', 'Footprint window', '--text',
                                          'This window stands in for an application in front.'],
                                env=dict(os.environ, GDK_BACKEND='wayland'))
        wait_for('the front window focused', lambda: focused_pid() == front.pid)
        wait_for('the first sync after the start with the front window',
                 lambda: [s for s in service.received() if s['start'] >= started and s.get('app')], timeout=40)

        before_threads, before_ticks = threads(brelo.pid), process_ticks(brelo.pid)
        sway_before, began = cpu_ns(compositor), time.monotonic()
        time.sleep(seconds)  # the window measured
        after_threads, after_ticks = threads(brelo.pid), process_ticks(brelo.pid)
        elapsed = time.monotonic() - began
        sway_with = (cpu_ns(compositor) - sway_before) / 1e6 * 60.0 / elapsed
        resident = peak_resident_kib(brelo.pid)

        processes.stop(brelo)
        sway_before, began = cpu_ns(compositor), time.monotonic()
        time.sleep(elapsed)  # the window compared with
        sway_without = (cpu_ns(compositor) - sway_before) / 1e6 * 60.0 / (time.monotonic() - began)
        processes.stop(front)

    per_thread = per_thread_figures(before_threads, after_threads)
    per_minute = 60.0 / elapsed
    figures = {
        'seconds': round(elapsed, 1),
        'brelo_cpu_ms_per_minute': round(sum(entry['cpu_ms'] for entry in per_thread) * per_minute, 1),
        'brelo_cpu_ms_per_minute_from_ticks': round((after_ticks - before_ticks) * 1000 / TICKS * per_minute),
        'brelo_peak_resident_mib': round(resident / 1024, 1),
        'brelo_wakeups_per_second': round(sum(entry['wakeups'] for entry in per_thread) / elapsed, 2),
        'sway_cpu_ms_per_minute_with_brelo': round(sway_with, 1),
        'sway_cpu_ms_per_minute_without': round(sway_without, 1),
        'per_thread': per_thread,
    }
    (out / 'footprint-sway.json').write_text(json.dumps(figures, indent=2, ensure_ascii=False) + '\n')

    print(f'Brelo on sway, paired, a still native window in front, {figures["seconds"]} s:')
    print_brelo(figures)
    print_threads(per_thread, elapsed)
    print(f'  sway              {sway_with:8.1f} ms per minute with Brelo ({sway_with - sway_without:+.1f})')
    print(f'                    {sway_without:8.1f} ms per minute without')
    print(f'Figures in {out / "footprint-sway.json"}')


if __name__ == '__main__':
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], float(sys.argv[6]))
