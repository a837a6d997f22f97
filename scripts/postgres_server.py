#!/usr/bin/python3
"""A PostgreSQL server of its own for the family service's tests and benchmark, from
Debian's postgresql package: initdb into a folder, pg_ctl start (which waits until the
server accepts connections), reachable only through a socket in that folder, no TCP.
The server refuses to run as root, so as root it runs as uid 1000 (setpriv), with a
passwd entry from nss_wrapper where that uid has none.

  postgres_server.py start FOLDER [--durable]
                                    prints the address of its "postgres" database; tests
                                    leave out fsync, --durable (benchmarks) keeps it
  postgres_server.py stop FOLDER    stops it and removes the folder
"""
import os
import pathlib
import shutil
import subprocess
import sys

BIN = pathlib.Path('/usr/lib/postgresql/15/bin')
USER_ID = 1000
ROLE = 'brelo'
# Every command ends within this many seconds, or the script fails naming it.
TIMEOUT = 60


def run_as_owner(folder, args):
    """Runs the program as the folder's owner (uid 1000 when we are root)."""
    prefix, env = [], dict(os.environ, LC_ALL='C.UTF-8', LANG='C.UTF-8')
    if os.geteuid() == 0:
        prefix = ['setpriv', f'--reuid={USER_ID}', f'--regid={USER_ID}', '--clear-groups']
        env['HOME'] = str(folder)
        if subprocess.run(['getent', 'passwd', str(USER_ID)], capture_output=True, check=False).returncode != 0:
            passwd, group = folder / 'passwd', folder / 'group'
            passwd.write_text(pathlib.Path('/etc/passwd').read_text()
                              + f'brelo-test:x:{USER_ID}:{USER_ID}::{folder}:/bin/sh\n')
            group.write_text(pathlib.Path('/etc/group').read_text() + f'brelo-test:x:{USER_ID}:\n')
            env.update(LD_PRELOAD='libnss_wrapper.so', NSS_WRAPPER_PASSWD=str(passwd), NSS_WRAPPER_GROUP=str(group))
    try:
        done = subprocess.run(prefix + [str(a) for a in args], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, check=False, timeout=TIMEOUT, cwd=folder)
    except subprocess.TimeoutExpired:
        sys.exit(f'postgres_server: {pathlib.Path(args[0]).name} not done within {TIMEOUT} s')
    if done.returncode != 0:
        sys.exit(f'postgres_server: {pathlib.Path(args[0]).name} ended with {done.returncode}: '
                 f'{(done.stderr or done.stdout).strip()}')
    return done.stdout


def address(folder):
    return f'postgresql:///postgres?host={folder / "socket"}&user={ROLE}'


def start(folder, durable=False):
    folder = pathlib.Path(folder).resolve()
    if (folder / 'data' / 'postmaster.pid').exists():
        stop(folder)
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True, mode=0o700)
    (folder / 'socket').mkdir(mode=0o700)
    if os.geteuid() == 0:
        for path in (folder, folder / 'socket'):
            os.chown(path, USER_ID, USER_ID)
    # Only this socket folder reaches the server, so trust there is the folder's own permission.
    run_as_owner(folder, [BIN / 'initdb', '--pgdata', folder / 'data', '--username', ROLE, '--auth', 'trust',
                          '--encoding', 'UTF8', '--locale', 'C.UTF-8', '--no-sync'])
    run_as_owner(folder, [BIN / 'pg_ctl', '--pgdata', folder / 'data', '--log', folder / 'server.log', '--wait',
                          '--timeout', str(TIMEOUT), '--options',
                          f"-c listen_addresses='' -k {folder / 'socket'} -c max_connections=200"
                          + ('' if durable else ' -c fsync=off'),
                          'start'])
    if os.geteuid() == 0:
        # Root's clients reach the socket; the server's files stay the owner's alone.
        os.chmod(folder, 0o711)
    print(address(folder))


def stop(folder):
    folder = pathlib.Path(folder).resolve()
    if (folder / 'data' / 'postmaster.pid').exists():
        run_as_owner(folder, [BIN / 'pg_ctl', '--pgdata', folder / 'data', '--wait', '--timeout', str(TIMEOUT),
                              '--mode', 'fast', 'stop'])
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == 'start':
        start(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == 'start' and sys.argv[3] == '--durable':
        start(sys.argv[2], durable=True)
    elif len(sys.argv) == 3 and sys.argv[1] == 'stop':
        stop(sys.argv[2])
    else:
        sys.exit(__doc__)
