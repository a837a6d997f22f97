/* exported init */
// Test sessions only. org.gnome.Shell.Eval answers only in unsafe mode; with it the
// tests observe the shell independently of the extensions under test.

class Probe {
    enable() {
        this._wasUnsafe = global.context.unsafe_mode;
        global.context.unsafe_mode = true;
    }

    disable() {
        global.context.unsafe_mode = this._wasUnsafe;
    }
}

function init() {
    return new Probe();
}
