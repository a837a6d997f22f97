#!/usr/bin/python3
"""Drives a sway session from outside for the tests (tests/platform/linux/wlroots/
sway-session): its windows through its IPC (swaymsg), input through the virtual keyboard
protocol (wtype). Every command has a time limit."""
import json

from virtual_desktop import run

SCRATCHPAD = '__i3_scratch'


class Sway:
    """The session's sway, found through SWAYSOCK."""

    def tree(self):
        return json.loads(run('swaymsg', '-r', '-t', 'get_tree', timeout=10))

    def windows(self):
        """Every window: pid, app_id (an X11 window's class instead), title, focused,
        workspace (SCRATCHPAD when hidden there), shell ('xdg_shell' or 'xwayland'), border
        ('normal' where sway draws the title bar, 'csd' where the window draws its own)."""
        found = []

        def visit(node, workspace):
            if node.get('type') == 'workspace':
                workspace = node.get('name')
            if 'pid' in node:
                properties = node.get('window_properties') or {}
                found.append({'pid': node['pid'], 'app_id': node.get('app_id') or properties.get('class'),
                              'title': node.get('name'), 'focused': node.get('focused', False),
                              'workspace': workspace, 'shell': node.get('shell'),
                              'border': node.get('border')})
            for child in node.get('nodes', []) + node.get('floating_nodes', []):
                visit(child, workspace)

        visit(self.tree(), None)
        return found

    def focused(self):
        return next((window for window in self.windows() if window['focused']), None)

    def type(self, text):
        """Types the text into the focused window."""
        run('wtype', '--', text, timeout=10)

    def press(self, keysym):
        """Presses and releases the key of a keysym name ('Return', 'space', 'Shift_L')."""
        run('wtype', '-k', keysym, timeout=10)

    def move_pointer(self):
        """Moves the seat's pointer a little, which counts as the person's input."""
        run('swaymsg', 'seat', 'seat0', 'cursor', 'move', '1', '1', timeout=10)
