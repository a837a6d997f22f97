#!/usr/bin/python3
"""What Brelo costs the machine while it does its work: paired, running with a test window
in front on a virtual desktop, syncing with the local family service. Over one window of
SECONDS it measures Brelo's CPU time, its peak resident memory and how often its threads
wake up, and, in the same window, the CPU time of the shell loop that a naive monitor
would be (xdotool getactivewindow getwindowpid and xprintidle once a second).

Brelo is paired first with the accessibility bus on (to find the window's controls), then
quit and started again without it, as on a desktop without a screen reader; the window
opens once the first sync after that start has come back.

After the window, a bare Qt window with a tray item (bench/bare-window) is started on the
same desktop, and both processes' resident memory is summed by kind of mapping.

Runs inside scripts/test-env; bench/footprint builds the application and calls it.
Usage: footprint.py APP SERVICE-BINARY BARE-WINDOW STATE PORT OUT SECONDS
"""
import json
import os
import pathlib
import shutil
import signal
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / 'scripts'))
# pylint: disable=wrong-import-position
from virtual_desktop import (Desktop, FamilyService, FamilyWindow, Processes,  # noqa: E402
                             application_environment, start_test_window, wait_for, write_desktop_entry)
import report  # noqa: E402
from smaps import breakdown, print_breakdowns  # noqa: E402

TICKS = os.sysconf('SC_CLK_TCK')
SHELL_LOOP = 'while :; do xdotool getactivewindow getwindowpid >/dev/null; xprintidle >/dev/null; sleep 1; done'


def threads(pid):
    """Per thread: its name, nanoseconds on a CPU, and context switches (voluntary and not),
    each switch away from a thread that then runs again being one wake-up."""
    found = {}
    for task in pathlib.Path(f'/proc/{pid}/task').iterdir():
        try:
            name = (task / 'comm').read_text().strip()
            on_cpu = int((task / 'schedstat').read_text().split()[0])
            status = dict(line.split(':', 1) for line in (task / 'status').read_text().splitlines() if ':' in line)
        except (FileNotFoundError, ProcessLookupError):
            continue  # the thread ended while we looked
        switches = int(status['voluntary_ctxt_switches']) + int(status['nonvoluntary_ctxt_switches'])
        found[task.name] = (name, on_cpu, switches)
    return found


def process_ticks(pid):
    """User and system time of the whole process in clock ticks, ended threads included."""
    fields = pathlib.Path(f'/proc/{pid}/stat').read_text().rsplit(')', 1)[1].split()
    return int(fields[11]) + int(fields[12])


def peak_resident_kib(pid):
    for line in pathlib.Path(f'/proc/{pid}/status').read_text().splitlines():
        if line.startswith('VmHWM:'):
            return int(line.split()[1])
    raise RuntimeError('no VmHWM')


def start_shell_loop(processes, env):
    return processes.start('shell-loop', ['bash', '-c', SHELL_LOOP], env=env)


def stop_shell_loop(loop):
    """Ends the loop; its CPU time in seconds, with the programs it ran and waited for."""
    os.killpg(loop.pid, signal.SIGTERM)
    _, _, usage = os.wait4(loop.pid, 0)
    return usage.ru_utime + usage.ru_stime


def per_thread_figures(before, after):
    """What each thread running at the end did between the two readings of threads()."""
    figures = []
    for tid, (name, on_cpu, switches) in sorted(after.items(), key=lambda item: int(item[0])):
        _, cpu_before, switches_before = before.get(tid, (name, 0, 0))
        figures.append({'thread': name, 'cpu_ms': (on_cpu - cpu_before) / 1e6, 'wakeups': switches - switches_before})
    return figures


def bare_window_memory(processes, desktop, binary, env):
    """The peak resident memory of a bare Qt window with a tray, shown and settled, and
    its resident memory then by kind and by path."""
    bare = processes.start('bare-window', [binary], env=env)
    wait_for('the bare window', lambda: desktop.windows_of(bare.pid))
    time.sleep(3)  # its first paints and the tray's embedding
    figures = {'peak_kib': peak_resident_kib(bare.pid)}
    figures['by_kind'], figures['by_path'] = breakdown(bare.pid, binary)
    processes.stop(bare)
    return figures


def main(app, service_binary, bare_window, state, port, out, seconds):
    out = pathlib.Path(out)
    shutil.rmtree(out, ignore_errors=True)
    shutil.rmtree(state, ignore_errors=True)
    home = out / 'home'
    with Processes(out / 'logs') as processes:
        desktop = Desktop(processes, out / 'desktop')
        service = FamilyService(service_binary, state).start(processes, port)
        write_desktop_entry(home / 'data', 'org.brelo.FootprintWindow', 'Footprint window', 'brelo-footprint-window')
        env = application_environment(desktop.env, home)

        brelo = processes.start('brelo-pairing', [app], env=env)
        window = FamilyWindow(desktop, brelo.pid)
        wait_for('the family window', window.published)
        window.pair(service.code())
        wait_for('the paired page', lambda: window.showing('paired-title'), timeout=40)
        processes.stop(brelo)

        desktop.set_accessibility(False)
        started = time.time()
        brelo = processes.start('brelo', [app], env=env)
        _, test_window = start_test_window(desktop, 'Footprint window', 'brelo-footprint-window')
        desktop.click_window(test_window, 400, 12)
        wait_for('the first sync after the start', lambda: [s for s in service.received() if s['start'] >= started],
                 timeout=40)

        before_threads, before_ticks = threads(brelo.pid), process_ticks(brelo.pid)
        loop = start_shell_loop(processes, desktop.env)
        if os.environ.get('FOOTPRINT_PROFILE'):
            # Where the time goes, at the cost of the figures: perf report -i OUT/perf.data
            processes.start('perf', ['perf', 'record', '-F', '2000', '--call-graph', 'dwarf', '-o',
                                     str(out / 'perf.data'), '-p', str(brelo.pid)])
        began = time.monotonic()
        time.sleep(seconds)  # the window measured
        after_threads, after_ticks = threads(brelo.pid), process_ticks(brelo.pid)
        processes.close_named('perf')
        elapsed = time.monotonic() - began
        loop_cpu = stop_shell_loop(loop)
        resident = peak_resident_kib(brelo.pid)
        memory, resident_by_path = breakdown(brelo.pid, app)
        ended_threads = set(before_threads) - set(after_threads)
        bare = bare_window_memory(processes, desktop, bare_window, env)
        processes.stop(brelo)

    per_thread = per_thread_figures(before_threads, after_threads)
    brelo_cpu_ms = sum(entry['cpu_ms'] for entry in per_thread)
    per_minute = 60.0 / elapsed
    figures = {
        'seconds': round(elapsed, 1),
        'brelo_cpu_ms_per_minute': round(brelo_cpu_ms * per_minute, 1),
        'brelo_cpu_ms_per_minute_from_ticks': round((after_ticks - before_ticks) * 1000 / TICKS * per_minute),
        'shell_loop_cpu_ms_per_minute': round(loop_cpu * 1000 * per_minute, 1),
        'brelo_peak_resident_mib': round(resident / 1024, 1),
        'bare_window_peak_resident_mib': round(bare['peak_kib'] / 1024, 1),
        'brelo_wakeups_per_second': round(sum(entry['wakeups'] for entry in per_thread) / elapsed, 2),
        'threads_ended_in_window': len(ended_threads),
        'memory_by_kind': memory,
        'resident_kib_by_path': resident_by_path,
        'bare_window_memory_by_kind': bare['by_kind'],
        'bare_window_resident_kib_by_path': bare['by_path'],
        'per_thread': per_thread,
    }
    (out / 'footprint.json').write_text(json.dumps(figures, indent=2, ensure_ascii=False) + '\n')

    ratio = report.shell_loop_ratio(figures['shell_loop_cpu_ms_per_minute'], figures['brelo_cpu_ms_per_minute'])
    print(f'Brelo, paired, a test window in front, {figures["seconds"]} s:')
    report.figure('CPU time', f'{figures["brelo_cpu_ms_per_minute"]:8.1f} ms per minute '
                  f'(from clock ticks {figures["brelo_cpu_ms_per_minute_from_ticks"]})',
                  f'under {report.CPU_MS_PER_MINUTE:g}', figures['brelo_cpu_ms_per_minute'] < report.CPU_MS_PER_MINUTE)
    report.figure('shell loop',
                  f'{figures["shell_loop_cpu_ms_per_minute"]:8.1f} ms per minute ({ratio:.1f} times Brelo)',
                  f'more than {report.SHELL_LOOP_TIMES:g} times Brelo', ratio > report.SHELL_LOOP_TIMES)
    report.figure('wake-ups', f'{figures["brelo_wakeups_per_second"]:8.2f} per second',
                  f'at most {report.WAKEUPS_PER_SECOND:g}',
                  figures['brelo_wakeups_per_second'] <= report.WAKEUPS_PER_SECOND)
    report.figure('peak resident', f'{figures["brelo_peak_resident_mib"]:8.1f} MiB '
                  f'(the bare Qt window with a tray {figures["bare_window_peak_resident_mib"]:.1f})',
                  f'under {report.PEAK_RESIDENT_MIB:g}', figures['brelo_peak_resident_mib'] < report.PEAK_RESIDENT_MIB)
    report.print_threads(per_thread, elapsed)
    if ended_threads:
        print(f'  ({len(ended_threads)} threads ended in the window; the tick figure counts their time)')
    print_breakdowns([('Brelo', memory), ('bare window', bare['by_kind'])])
    print(f'Figures in {out / "footprint.json"}')


if __name__ == '__main__':
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6], float(sys.argv[7]))
