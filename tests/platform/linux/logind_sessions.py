'''A stand-in logind for the desktop tests: python3-dbusmock's logind with sessions of
this user, all there before the first call is answered.

Parameters: "sessions", a list of [id, active]; "by_pid", the id of the session that
GetSessionByPID finds for any process (without it the method does not exist).
'''
import os

from dbusmock.templates import logind
# The template's own methods, which dbusmock takes from this module.
from dbusmock.templates.logind import (AddSeat, AddSession, AddUser,  # noqa: F401 pylint: disable=unused-import
                                       Inhibit, ListInhibitors, ListSessions, ListUsers)

BUS_NAME = logind.BUS_NAME
MAIN_OBJ = logind.MAIN_OBJ
MAIN_IFACE = logind.MAIN_IFACE
SYSTEM_BUS = True


def load(mock, parameters):
    logind.load(mock, parameters)
    for session_id, active in parameters.get('sessions', []):
        mock.AddSession(session_id, 'seat0', os.getuid(), 'user', active)
    by_pid = parameters.get('by_pid', '')
    if by_pid:
        mock.AddMethod(MAIN_IFACE, 'GetSessionByPID', 'u', 'o', f'ret = "/org/freedesktop/login1/session/{by_pid}"')
