// What Brelo needs to know of the desktop and may ask of it, on the session bus, for the
// one client that registered: the focused window and the windows there are (who they
// belong to, never what they show), minimising given windows and activating the
// client's own window. Every call is checked against the registered sender; nothing that
// arrives is ever run or used as anything but a window id.

const BRELO_PATH = '/app/brelo/Shell';
const BRELO_INTERFACE = 'app.brelo.Shell';
const BRELO_VERSION = 1;
const BRELO_XML = `<node>
  <interface name="${BRELO_INTERFACE}">
    <method name="Register"><arg type="u" direction="out" name="version"/></method>
    <method name="Front"><arg type="a{sv}" direction="out" name="window"/></method>
    <method name="Windows"><arg type="aa{sv}" direction="out" name="windows"/></method>
    <method name="Minimize"><arg type="at" direction="in" name="ids"/></method>
    <method name="ActivateOwn"><arg type="b" direction="out" name="activated"/></method>
    <signal name="FrontChanged"><arg type="a{sv}" name="window"/></signal>
  </interface>
</node>`;

const BRELO_WINDOW_TYPES = [Meta.WindowType.NORMAL, Meta.WindowType.DIALOG, Meta.WindowType.MODAL_DIALOG];

class BreloShell {
    enable() {
        this._client = null;
        this._registering = null;
        this._sent = null;
        this._followed = [];
        this._exported = Gio.DBusExportedObject.wrapJSObject(BRELO_XML, this);
        this._exported.export(Gio.DBus.session, BRELO_PATH);
        const tracker = Shell.WindowTracker.get_default();
        this._connections = [
            [global.display, global.display.connect('notify::focus-window', () => this._focusChanged())],
            // A window's application may become known after it took the focus.
            [tracker, tracker.connect('tracked-windows-changed', () => this._frontChanged())],
        ];
        this._focusChanged();
    }

    disable() {
        for (const [object, id] of this._connections)
            object.disconnect(id);
        this._connections = [];
        this._unfollow();
        this._exported.unexport();
        this._exported = null;
        this._dropClient();
    }

    RegisterAsync(_parameters, invocation) {
        const sender = invocation.get_sender();
        if (this._client?.name === sender) {
            invocation.return_value(new GLib.Variant('(u)', [BRELO_VERSION]));
            return;
        }
        if (this._client || this._registering) {
            invocation.return_dbus_error(`${BRELO_INTERFACE}.Error.Busy`, 'Another client is registered');
            return;
        }
        // The process behind the sender, from the bus itself, tells the client's own windows.
        this._registering = sender;
        const connection = invocation.get_connection();
        connection.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, -1, null, (bus, result) => {
                this._registering = null;
                let pid;
                try {
                    [pid] = bus.call_finish(result).deepUnpack();
                } catch (error) {
                    invocation.return_dbus_error(`${BRELO_INTERFACE}.Error.Failed`, 'The caller left the bus');
                    return;
                }
                if (!this._exported) {
                    invocation.return_dbus_error(`${BRELO_INTERFACE}.Error.Failed`, 'The extension was disabled');
                    return;
                }
                const client = {name: sender, pid, watch: 0};
                this._client = client;
                this._sent = null;
                client.watch = Gio.bus_watch_name_on_connection(bus, sender, Gio.BusNameWatcherFlags.NONE,
                    null, () => {
                        if (this._client === client)
                            this._dropClient();
                    });
                invocation.return_value(new GLib.Variant('(u)', [BRELO_VERSION]));
            });
    }

    FrontAsync(_parameters, invocation) {
        if (!this._fromClient(invocation))
            return;
        const facts = this._facts(global.display.focus_window);
        this._sent = JSON.stringify(facts);
        invocation.return_value(new GLib.Variant('(a{sv})', [this._variants(facts)]));
    }

    WindowsAsync(_parameters, invocation) {
        if (!this._fromClient(invocation))
            return;
        const windows = this._windows().map(window => this._variants(this._facts(window)));
        invocation.return_value(new GLib.Variant('(aa{sv})', [windows]));
    }

    MinimizeAsync([ids], invocation) {
        if (!this._fromClient(invocation))
            return;
        const wanted = new Set(ids.map(Number));
        for (const window of this._windows()) {
            if (wanted.has(window.get_id()) && window.can_minimize())
                window.minimize();
        }
        invocation.return_value(null);
    }

    ActivateOwnAsync(_parameters, invocation) {
        if (!this._fromClient(invocation))
            return;
        const own = this._windows().filter(window => window.get_pid() === this._client.pid &&
            !window.get_transient_for());
        const sorted = global.display.sort_windows_by_stacking(own);
        const top = sorted[sorted.length - 1];
        if (top)
            Main.activateWindow(top);
        invocation.return_value(new GLib.Variant('(b)', [top !== undefined]));
    }

    _fromClient(invocation) {
        if (this._client && this._client.name === invocation.get_sender())
            return true;
        invocation.return_dbus_error(`${BRELO_INTERFACE}.Error.NotRegistered`, 'Register first');
        return false;
    }

    _dropClient() {
        if (this._client?.watch)
            Gio.bus_unwatch_name(this._client.watch);
        this._client = null;
        this._sent = null;
    }

    _windows() {
        return global.get_window_actors().map(actor => actor.get_meta_window())
            .filter(window => window && !window.is_override_redirect() &&
                BRELO_WINDOW_TYPES.includes(window.get_window_type()));
    }

    // Who the window belongs to. The desktop entry comes from the shell's own matching
    // of windows to applications, which knows Flatpak and Snap applications too.
    _facts(window) {
        if (!window)
            return {};
        const app = Shell.WindowTracker.get_default().get_window_app(window);
        return {
            id: window.get_id(),
            pid: window.get_pid(),
            wayland: window.get_client_type() === Meta.WindowClientType.WAYLAND,
            app: app && !app.is_window_backed() ? app.get_id() ?? '' : '',
            wmClass: window.get_wm_class() ?? '',
            wmInstance: window.get_wm_class_instance() ?? '',
            gtkApplicationId: window.get_gtk_application_id() ?? '',
            sandboxedAppId: window.get_sandboxed_app_id() ?? '',
            taskbar: !window.is_skip_taskbar() && window.get_window_type() === Meta.WindowType.NORMAL,
            minimized: window.minimized,
        };
    }

    _variants(facts) {
        const types = {id: 't', pid: 'i', wayland: 'b', taskbar: 'b', minimized: 'b'};
        const result = {};
        for (const [key, value] of Object.entries(facts))
            result[key] = new GLib.Variant(types[key] ?? 's', value);
        return result;
    }

    _focusChanged() {
        this._unfollow();
        const window = global.display.focus_window;
        if (window) {
            for (const property of ['notify::wm-class', 'notify::gtk-application-id'])
                this._followed.push([window, window.connect(property, () => this._frontChanged())]);
        }
        this._frontChanged();
    }

    _unfollow() {
        for (const [window, id] of this._followed)
            window.disconnect(id);
        this._followed = [];
    }

    // Tells the client only when what it knows of the front has changed.
    _frontChanged() {
        if (!this._client)
            return;
        const facts = this._facts(global.display.focus_window);
        const key = JSON.stringify(facts);
        if (key === this._sent)
            return;
        this._sent = key;
        Gio.DBus.session.emit_signal(this._client.name, BRELO_PATH, BRELO_INTERFACE, 'FrontChanged',
            new GLib.Variant('(a{sv})', [this._variants(facts)]));
    }
}
