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
