#!/usr/bin/python3
"""What Brelo costs while it shares the domain of Chromium's front tab, and what the
accessibility that this needs costs Chromium itself.

Brelo, paired with domain sharing on, reads Debian's Chromium showing an idle page served
on loopback, on a virtual desktop of its own; once the service has received spans of
Chromium with the domain, one window of SECONDS measures Brelo's CPU time (per thread
too), its wake-ups and its peak resident memory, and Chromium's CPU time (the browser and
every process it started) and memory (PSS), and the CPU time of the shell loop of
bench/footprint run beside them. Then domain sharing is switched off in
Brelo's window, Chromium quits, accessibility goes off for the session and in the
settings, and Chromium starts again on the same page: a second window of the same length
measures Chromium without accessibility and without a reader, and Brelo with domain
sharing off beside it. The accessibility bus's own processes are measured in both windows.

bench/footprint-browser builds the application and calls this. The driver starts
scripts/test-env around itself, as an ordinary user when root (scripts/chromium_desktop.py
says why).
Usage: footprint_browser.py APP SERVICE-BINARY STATE PORT OUT SECONDS
"""
import json
import os
import pathlib
import shutil
import sys
import time

HERE = pathlib.Path(__file__).resolve()
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parents[1] / 'scripts'))
# pylint: disable=wrong-import-position
import report as goals  # noqa: E402
from footprint import peak_resident_kib, process_ticks, start_shell_loop, stop_shell_loop, threads  # noqa: E402
from chromium_desktop import Chromium, LoopbackPage, authorise_from_other_browsers, enter_environment  # noqa: E402
from virtual_desktop import (Desktop, FamilyService, FamilyWindow, Processes,  # noqa: E402
                             application_environment, run, wait_for)

TICKS = os.sysconf('SC_CLK_TCK')
CHROMIUM = 'org.chromium.Chromium'
SITE = '127.0.0.1'
PAGE_TITLE = 'Brelo footprint page'
SYNCED = 40.0
# How often the processes are looked at within a window, so that one that ends there
# keeps the time it had.
SAMPLE_EVERY = 5.0
# Chromium settles at least this long after its start before a window begins.
SETTLE = 30.0


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name (which may hold spaces and
    parentheses), counted from the state as field 3; None once the process is gone."""
    try:
        return pathlib.Path(f'/proc/{pid}/stat').read_text().rsplit(')', 1)[1].split()
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def process_table():
    """Every process: pid -> (parent, session, start time in clock ticks since boot, user
    and system clock ticks of the whole process)."""
    table = {}
    for entry in pathlib.Path('/proc').iterdir():
        if entry.name.isdigit():
            fields = stat_fields(entry.name)
            if fields:
                table[int(entry.name)] = (int(fields[1]), int(fields[3]), int(fields[19]),
                                          int(fields[11]) + int(fields[12]))
    return table


def command_line(pid):
    try:
        return pathlib.Path(f'/proc/{pid}/cmdline').read_bytes().replace(b'\0', b' ').decode(errors='replace')
    except (FileNotFoundError, ProcessLookupError):
        return ''


def descendants(table, roots):
    found = set(roots)
    grew = True
    while grew:
        grew = False
        for pid, (parent, *_) in table.items():
            if parent in found and pid not in found:
                found.add(pid)
                grew = True
    return found


def chromium_processes(table, browser_pid, profile):
    """The browser and what it started: its session and process tree, and the crash
    handlers, which leave both (they start a session of their own and are handed to init)
    and are known by the profile they keep their reports in. Processes of the same profile
    from an earlier start do not count."""
    if browser_pid not in table:
        return set()
    started = table[browser_pid][2]
    found = {pid for pid, (_, session, _, _) in table.items() if session == browser_pid}
    found |= {pid for pid in table if table[pid][2] >= started and str(profile) in command_line(pid)}
    return descendants(table, found | {browser_pid})


def accessibility_bus_processes(table, runtime):
    """The session's accessibility bus: its launcher and what that started (the bus's
    dbus-daemon and the registry), found by the bus's socket in the session's runtime folder."""
    socket = f'{runtime}/at-spi/bus'
    daemons = [pid for pid in table if socket in command_line(pid)]
    return descendants(table, {table[pid][0] for pid in daemons}) if daemons else set()


def memory_mib(pids):
    """Proportional memory of the processes, in all and by kind. Pages of files (the
    browser's binary above all) are shared with every other Chromium on the machine, so
    their share moves with those; anonymous and shared memory stay within the browser and
    the X server of this desktop."""
    kib = {'Pss': 0, 'Pss_Anon': 0, 'Pss_File': 0, 'Pss_Shmem': 0}
    for pid in pids:
        try:
            for line in pathlib.Path(f'/proc/{pid}/smaps_rollup').read_text().splitlines():
                name, _, value = line.partition(':')
                if name in kib:
                    kib[name] += int(value.split()[0])
        except (FileNotFoundError, ProcessLookupError):
            continue
    return {'pss_mib': round(kib['Pss'] / 1024, 1), 'pss_anon_mib': round(kib['Pss_Anon'] / 1024, 1),
            'pss_file_mib': round(kib['Pss_File'] / 1024, 1), 'pss_shmem_mib': round(kib['Pss_Shmem'] / 1024, 1)}


def other_chromium_processes(table, ours):
    """Chromium processes on the machine besides this browser's, which share its files."""
    return len([pid for pid in table if pid not in ours and command_line(pid).startswith('/usr/lib/chromium/')])


class Group:
    """CPU time of a changing set of processes over a window, each process keyed by pid
    and start time; one that appears after the first look counts from zero, one that
    ends keeps what it had at the last look. kind names a process for the split."""

    def __init__(self, find, kind=lambda pid: ''):
        self.find = find
        self.kind = kind
        self.looked = False
        self.seen = {}

    def look(self, table):
        members = self.find(table)
        for pid in members:
            _, _, started, ticks = table[pid]
            key = (pid, started)
            if key not in self.seen:
                self.seen[key] = [ticks if not self.looked else 0, ticks, self.kind(pid)]
            self.seen[key][1] = ticks
        self.looked = True
        return members

    def cpu_ms(self):
        return sum(last - first for first, last, _ in self.seen.values()) * 1000 / TICKS

    def cpu_ms_by_kind(self):
        split = {}
        for first, last, kind in self.seen.values():
            split[kind] = split.get(kind, 0) + (last - first) * 1000 / TICKS
        return split


def chromium_kind(pid):
    """The browser, or the --type (and utility sub-type) a child was started with."""
    words = command_line(pid).split()
    if words and words[0].endswith('chrome_crashpad_handler'):
        return 'crash handler'
    options = dict(word[2:].split('=', 1) for word in words if word.startswith('--') and '=' in word)
    kind = options.get('type', 'browser')
    if 'utility-sub-type' in options:
        kind += ' ' + options['utility-sub-type'].split('.')[0]
    if '--top-chrome-webui' in words:
        kind += ' (browser interface)'
    return kind


def brelo_figures(before, after, ticks_before, ticks_after, elapsed):
    per_minute = 60.0 / elapsed
    per_thread = []
    for tid, (name, on_cpu, switches) in sorted(after.items(), key=lambda item: int(item[0])):
        _, cpu_before, switches_before = before.get(tid, (name, 0, 0))
        per_thread.append({'thread': name, 'cpu_ms_per_minute': round((on_cpu - cpu_before) / 1e6 * per_minute, 1),
                           'wakeups_per_second': round((switches - switches_before) / elapsed, 2)})
    return {
        'cpu_ms_per_minute': round(sum(entry['cpu_ms_per_minute'] for entry in per_thread), 1),
        'cpu_ms_per_minute_from_ticks': round((ticks_after - ticks_before) * 1000 / TICKS * per_minute),
        'wakeups_per_second': round(sum(entry['wakeups_per_second'] for entry in per_thread), 2),
        'threads_ended_in_window': len(set(before) - set(after)),
        'per_thread': per_thread,
    }


def measure(seconds, brelo_pid, browser_pid, profile, runtime):
    """One window: Brelo's threads, Chromium's and the accessibility bus's processes."""
    chromium = Group(lambda table: chromium_processes(table, browser_pid, profile), chromium_kind)
    bus = Group(lambda table: accessibility_bus_processes(table, runtime))
    before_threads, before_ticks = threads(brelo_pid), process_ticks(brelo_pid)
    began = time.monotonic()
    table = process_table()
    members = chromium.look(table)
    bus.look(table)
    while True:
        left = began + seconds - time.monotonic()
        if left <= 0:
            break
        time.sleep(min(SAMPLE_EVERY, left))
        table = process_table()
        members = chromium.look(table)
        bus.look(table)
    after_threads, after_ticks = threads(brelo_pid), process_ticks(brelo_pid)
    elapsed = time.monotonic() - began
    per_minute = 60.0 / elapsed
    return {
        'seconds': round(elapsed, 1),
        'brelo': brelo_figures(before_threads, after_threads, before_ticks, after_ticks, elapsed),
        'chromium': dict({'cpu_ms_per_minute': round(chromium.cpu_ms() * per_minute), 'processes': len(members),
                          'other_chromium_processes_on_the_machine': other_chromium_processes(table, members),
                          'cpu_ms_per_minute_by_process': {kind: round(ms * per_minute) for kind, ms in
                                                           sorted(chromium.cpu_ms_by_kind().items())}},
                         **memory_mib(members)),
        'accessibility_bus_cpu_ms_per_minute': round(bus.cpu_ms() * per_minute),
    }


def overlap(spans, start, stop):
    return sum(max(0, min(span['stop'], stop) - max(span['start'], start)) for span in spans)


class Run:
    """The desktop, the service and Chromium as one measurement drives them."""

    def __init__(self, processes, desktop, service, env, page, home):
        self.processes = processes
        self.desktop = desktop
        self.service = service
        self.env = env
        self.chromium = Chromium(processes, desktop, env, page)
        self.profile = home / 'config' / 'chromium'

    def start_chromium(self):
        """Chromium showing the page: (process, its window, when it started)."""
        return self.chromium.start()


    def spans(self, since=0, **match):
        return [span for span in self.service.received()
                if span['stop'] > since and all(span.get(key) == value for key, value in match.items())]

    def on_the_bus(self, pid):
        """Whether the process has an application on the accessibility bus; asks the
        registry only, not the application."""
        import pyatspi  # pylint: disable=import-outside-toplevel
        root = pyatspi.Registry.getDesktop(0)
        for index in range(root.childCount):
            try:
                application = root.getChildAtIndex(index)
                if application is not None and application.get_process_id() == pid:
                    return True
            except Exception:  # pylint: disable=broad-except
                continue  # an application that left the bus meanwhile
        return False


def main(app, service_binary, state, port, out, seconds):
    out = pathlib.Path(out)
    shutil.rmtree(out, ignore_errors=True)
    shutil.rmtree(state, ignore_errors=True)
    home = out / 'home'
    page = LoopbackPage(PAGE_TITLE)
    runtime = os.environ['XDG_RUNTIME_DIR']
    began = time.monotonic()

    def step(what):
        print(f'{time.monotonic() - began:6.1f} s  {what}', flush=True)

    with Processes(out / 'logs') as processes:
        desktop = Desktop(processes, out / 'desktop', size='1920x1080')
        service = FamilyService(service_binary, state).start(processes, port)
        # Brelo and Chromium share one environment, as on a desktop.
        env = application_environment(desktop.env, home)
        session = Run(processes, desktop, service, env, page, home)

        step('Chromium started once, so that both measured starts find its profile made')
        chromium, _, _ = session.start_chromium()
        processes.close_named(chromium.name)

        step('pairing with domain sharing on')
        brelo = processes.start('brelo', [app], env=env)
        window = FamilyWindow(desktop, brelo.pid)
        wait_for('the family window on the accessibility bus', window.published)
        if not window.checked('connect-web'):
            window.click('connect-web')
        wait_for('domain sharing ticked', lambda: window.checked('connect-web'))
        window.pair(service.code(device_name='Brelo 浏览器测量'))
        wait_for('the paired page', lambda: window.showing('paired-title'), timeout=SYNCED)

        step('Chromium authorised from the other browsers')
        chromium, browser, chromium_started = session.start_chromium()
        authorise_from_other_browsers(desktop, window, brelo.pid, SYNCED)

        step('Chromium in front until its spans with the domain arrive')
        session.chromium.bring_forward(browser)
        since = int(time.time())
        wait_for('spans of Chromium with the domain', lambda: session.spans(since, app=CHROMIUM, site=SITE),
                 timeout=SYNCED)
        time.sleep(max(0.0, chromium_started + SETTLE - time.monotonic()))  # the settling time of both starts

        step(f'measuring {seconds:g} s: Brelo reading Chromium, accessibility on')
        age_on = time.monotonic() - chromium_started
        if os.environ.get('FOOTPRINT_PROFILE'):
            # Where Brelo's time goes, at the cost of the figures: perf report -i OUT/perf.data
            processes.start('perf', ['perf', 'record', '-F', '2000', '--call-graph', 'dwarf', '-o',
                                     str(out / 'perf.data'), '-p', str(brelo.pid)])
        window_start = time.time()
        loop = start_shell_loop(processes, desktop.env)
        on = measure(seconds, brelo.pid, chromium.pid, session.profile, runtime)
        on['shell_loop_cpu_ms_per_minute'] = round(stop_shell_loop(loop) * 1000 * 60.0 / on['seconds'], 1)
        window_stop = time.time()
        processes.close_named('perf')
        on['chromium_in_front_at_end'] = desktop.active_window() == browser
        desktop.screenshot(out / 'accessibility-on.png')
        on['chromium_age_at_start_s'] = round(age_on, 1)
        resident = peak_resident_kib(brelo.pid)
        # The window's spans reach the service with the next sync.
        wait_for('the spans of the window', lambda: [s for s in service.received() if s['stop'] >= window_stop - 1],
                 timeout=SYNCED)
        on['seconds_recorded_with_domain'] = round(overlap(session.spans(app=CHROMIUM, site=SITE), window_start,
                                                           window_stop), 1)
        on['seconds_recorded'] = round(overlap(session.spans(), window_start, window_stop), 1)

        step('domain sharing off, Chromium started again with accessibility off')
        window.click_until('web', 'domain sharing off', lambda: not window.checked('web'))
        processes.close_named(chromium.name)
        # Both switches that authorising turned on, the session's and the lasting one.
        desktop.set_accessibility(False)
        run('gsettings', 'set', 'org.gnome.desktop.interface', 'toolkit-accessibility', 'false', env=env)
        chromium, browser, chromium_started = session.start_chromium()
        session.chromium.bring_forward(browser)
        time.sleep(max(0.0, chromium_started + age_on - time.monotonic()))  # as old as in the first window

        step(f'measuring {seconds:g} s: Chromium with accessibility off, Brelo not reading')
        age_off = time.monotonic() - chromium_started
        off = measure(seconds, brelo.pid, chromium.pid, session.profile, runtime)
        off['chromium_in_front_at_end'] = desktop.active_window() == browser
        desktop.screenshot(out / 'accessibility-off.png')
        off['chromium_age_at_start_s'] = round(age_off, 1)
        off['chromium_on_the_accessibility_bus'] = session.on_the_bus(chromium.pid)
        step('done')
    page.close()

    on['brelo']['peak_resident_mib'] = round(resident / 1024, 1)
    figures = {
        'seconds': on['seconds'],
        'accessibility_on_brelo_reading': on,
        'accessibility_off_domain_sharing_off': off,
        'chromium_extra_cpu_ms_per_minute': on['chromium']['cpu_ms_per_minute'] - off['chromium']['cpu_ms_per_minute'],
        'chromium_extra_pss_mib': round(on['chromium']['pss_mib'] - off['chromium']['pss_mib'], 1),
        'chromium_extra_pss_anon_and_shmem_mib': round(
            on['chromium']['pss_anon_mib'] + on['chromium']['pss_shmem_mib']
            - off['chromium']['pss_anon_mib'] - off['chromium']['pss_shmem_mib'], 1),
    }
    (out / 'footprint-browser.json').write_text(json.dumps(figures, indent=2, ensure_ascii=False) + '\n')
    report(figures, out)


def report(figures, out):
    on, off = figures['accessibility_on_brelo_reading'], figures['accessibility_off_domain_sharing_off']
    brelo = on['brelo']
    print(f'Brelo reading Chromium\'s front tab, {on["seconds"]} s '
          f'({on["seconds_recorded_with_domain"]} s recorded with the domain):')
    ratio = goals.shell_loop_ratio(on['shell_loop_cpu_ms_per_minute'], brelo['cpu_ms_per_minute'])
    goals.figure('CPU time', f'{brelo["cpu_ms_per_minute"]:8.1f} ms per minute '
                 f'(from clock ticks {brelo["cpu_ms_per_minute_from_ticks"]})',
                 f'under {goals.BROWSER_CPU_MS_PER_MINUTE:g}',
                 brelo['cpu_ms_per_minute'] < goals.BROWSER_CPU_MS_PER_MINUTE)
    print(f'  shell loop        {on["shell_loop_cpu_ms_per_minute"]:8.1f} ms per minute ({ratio:.1f} times Brelo)')
    goals.figure('wake-ups', f'{brelo["wakeups_per_second"]:8.2f} per second',
                 f'under {goals.BROWSER_WAKEUPS_PER_SECOND:g}',
                 brelo['wakeups_per_second'] < goals.BROWSER_WAKEUPS_PER_SECOND)
    print(f'  peak resident     {brelo["peak_resident_mib"]:8.1f} MiB')
    for entry in brelo['per_thread']:
        print(f'    {entry["thread"]:<16} {entry["cpu_ms_per_minute"]:7.1f} ms/min '
              f'{entry["wakeups_per_second"]:6.2f} wake-ups/s')
    if brelo['threads_ended_in_window']:
        print(f'  ({brelo["threads_ended_in_window"]} threads ended in the window; the tick figure counts their time)')
    print(f'  beside it, domain sharing off: {off["brelo"]["cpu_ms_per_minute"]:.1f} ms per minute, '
          f'{off["brelo"]["wakeups_per_second"]:.2f} wake-ups a second')
    print('Chromium, the same idle page in front, accessibility on (read) / off (not read):')
    print(f'  CPU time          {on["chromium"]["cpu_ms_per_minute"]:6d} / {off["chromium"]["cpu_ms_per_minute"]:6d} '
          f'ms per minute ({figures["chromium_extra_cpu_ms_per_minute"]:+d})')
    split_on = on['chromium']['cpu_ms_per_minute_by_process']
    split_off = off['chromium']['cpu_ms_per_minute_by_process']
    for kind in sorted(set(split_on) | set(split_off), key=lambda k: -split_on.get(k, 0) - split_off.get(k, 0)):
        if split_on.get(kind) or split_off.get(kind):
            print(f'    {kind:<30} {split_on.get(kind, 0):6d} / {split_off.get(kind, 0):6d}')
    print(f'  memory (PSS)      {on["chromium"]["pss_mib"]:6.1f} / {off["chromium"]["pss_mib"]:6.1f} MiB '
          f'({figures["chromium_extra_pss_mib"]:+.1f}), {on["chromium"]["processes"]} / '
          f'{off["chromium"]["processes"]} processes')
    print(f'    anonymous+shmem {on["chromium"]["pss_anon_mib"] + on["chromium"]["pss_shmem_mib"]:6.1f} / '
          f'{off["chromium"]["pss_anon_mib"] + off["chromium"]["pss_shmem_mib"]:6.1f} MiB '
          f'({figures["chromium_extra_pss_anon_and_shmem_mib"]:+.1f}); files shared with '
          f'{on["chromium"]["other_chromium_processes_on_the_machine"]} / '
          f'{off["chromium"]["other_chromium_processes_on_the_machine"]} other Chromium processes')
    print(f'  accessibility bus {on["accessibility_bus_cpu_ms_per_minute"]:6d} / '
          f'{off["accessibility_bus_cpu_ms_per_minute"]:6d} ms per minute')
    if not (on['chromium_in_front_at_end'] and off['chromium_in_front_at_end']):
        print('  (Chromium was not in front at the end of a window)')
    if off['chromium_on_the_accessibility_bus']:
        print('  (Chromium joined the accessibility bus in the window without accessibility)')
    print(f'Figures in {out / "footprint-browser.json"}')


if __name__ == '__main__':
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    if os.environ.get('BRELO_FOOTPRINT_ENV') != '1':
        enter_environment(HERE, sys.argv[1:], 'BRELO_FOOTPRINT_ENV')
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], float(sys.argv[6]))
