#!/usr/bin/python3
"""scripts/run on a machine without a display, as a new user starts it: once in the
foreground, and once in the background of an interactive shell on a terminal, where a
program that reads the terminal, or changes its settings, is stopped. Each run pairs
Brelo on its virtual desktop, keeps the test window in front for a few seconds
(RUN_SECONDS) and must end with status 0, having printed what the service received.
"""
import os
import pathlib
import pty
import select
import signal
import subprocess
import sys
import time
import unittest

REPO = pathlib.Path(__file__).resolve().parents[2]
RUN = REPO / 'scripts' / 'run'
# The first run builds build/run; after that a run takes well under a minute.
BUILD_LIMIT = 1500.0
LIMIT = 300.0
RECEIVED = 'What the family service received from device'


def environment():
    env = dict(os.environ, RUN_SECONDS='5')
    for name in ('DISPLAY', 'WAYLAND_DISPLAY', 'XDG_SESSION_TYPE'):
        env.pop(name, None)
    return env


class RunWithoutDisplay(unittest.TestCase):

    # Named for their order: the first run builds.
    def test_1_in_the_foreground(self):
        try:
            done = subprocess.run([str(RUN)], env=environment(), stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True, timeout=BUILD_LIMIT, check=False)
        except subprocess.TimeoutExpired:
            self.fail(f'scripts/run in the foreground: not done within {BUILD_LIMIT:g} s')
        self.assertEqual(done.returncode, 0, done.stdout[-3000:] + done.stderr[-3000:])
        self.assertIn(RECEIVED, done.stdout)

    def test_2_in_the_background_of_an_interactive_shell(self):
        log = REPO / 'build' / 'run' / 'background.log'
        log.parent.mkdir(parents=True, exist_ok=True)
        log.unlink(missing_ok=True)
        pid, terminal = pty.fork()
        if pid == 0:
            os.chdir(REPO)
            os.execvpe('bash', ['bash', '--norc', '--noprofile', '-i'], environment())
        job = None
        try:
            # The job leads a process group of its own; its status (a stopped job's is
            # 128 + the signal) comes back as one line.
            command = f'{RUN} >{log} 2>&1 & echo "run-job=$!"; wait $!; echo "run-status=$?"; exit\n'
            os.write(terminal, command.encode())
            seen = bytearray()
            job = self.read_until(terminal, b'run-job=', 30, seen)
            answer = self.read_until(terminal, b'run-status=', LIMIT, seen) if job else None
        finally:
            if job:
                try:
                    os.killpg(int(job), signal.SIGKILL)
                except ProcessLookupError:
                    pass
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            os.close(terminal)
        output = log.read_text(errors='replace') if log.exists() else ''
        self.assertIsNotNone(answer, f'scripts/run in the background: not done within {LIMIT:g} s\n' + output[-3000:])
        self.assertEqual(answer, '0', output[-3000:])
        self.assertIn(RECEIVED, output)

    @staticmethod
    def read_until(terminal, marker, timeout, seen):
        """What follows the marker on its line, once the shell has printed it; None when it
        did not come in time. seen (a bytearray) keeps what was read between calls."""
        deadline = time.monotonic() + timeout
        while True:
            lines = bytes(seen).split(b'\n')
            for number, line in enumerate(lines[:-1]):
                # The terminal echoes the command line too, after the prompt; the answer
                # is the line that starts with the marker.
                line = line.strip(b'\r')
                if line.startswith(marker):
                    seen[:] = b'\n'.join(lines[number + 1:])
                    return line[len(marker):].decode().strip()
            if time.monotonic() >= deadline:
                return None
            ready, _, _ = select.select([terminal], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                continue
            try:
                chunk = os.read(terminal, 4096)
            except OSError:
                return None
            if not chunk:
                return None
            seen.extend(chunk)

if __name__ == '__main__':
    unittest.main(verbosity=2)
