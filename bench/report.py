"""The footprint benchmarks' report: each figure beside its goal."""

# The goals of Brelo's footprint while it works.
CPU_MS_PER_MINUTE = 15.0
SHELL_LOOP_TIMES = 30.0
WAKEUPS_PER_SECOND = 1.5
PEAK_RESIDENT_MIB = 45.0
# The same with Chromium in front and domain sharing on.
BROWSER_CPU_MS_PER_MINUTE = 40.0
BROWSER_WAKEUPS_PER_SECOND = 4.0


def figure(label, text, goal, met):
    print(f'  {label:<18}{text}   goal {goal}: {"met" if met else "MISSED"}')


def shell_loop_ratio(loop_ms, brelo_ms):
    return loop_ms / max(brelo_ms, 0.001)


def print_threads(per_thread, elapsed):
    for entry in per_thread:
        print(f'    {entry["thread"]:<16} {entry["cpu_ms"] * 60.0 / elapsed:7.1f} ms/min '
              f'{entry["wakeups"] / elapsed:6.2f} wake-ups/s')


def print_brelo(figures):
    """Brelo's CPU time, wake-ups and peak resident memory from a footprint's figures."""
    cpu, wakeups, peak = (figures['brelo_cpu_ms_per_minute'], figures['brelo_wakeups_per_second'],
                          figures['brelo_peak_resident_mib'])
    figure('CPU time', f'{cpu:8.1f} ms per minute (from clock ticks {figures["brelo_cpu_ms_per_minute_from_ticks"]})',
           f'under {CPU_MS_PER_MINUTE:g}', cpu < CPU_MS_PER_MINUTE)
    figure('wake-ups', f'{wakeups:8.2f} per second', f'at most {WAKEUPS_PER_SECOND:g}', wakeups <= WAKEUPS_PER_SECOND)
    figure('peak resident', f'{peak:8.1f} MiB', f'under {PEAK_RESIDENT_MIB:g}', peak < PEAK_RESIDENT_MIB)
