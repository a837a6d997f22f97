// What Brelo needs to know of the desktop and may ask of it, for the one Brelo that
// loaded this script: the windows there are and which one is active (who they belong to,
// never what they show), sent to it on the session bus whenever that changes. Brelo
// answers each poll with what it asks: windows to minimise, by id, or its own window to
// activate, by its process. Nothing that arrives is ever run or used as anything but a
// window id or a process id. Written for KWin 5.27 (clients) and 6 (windows) alike.

const BRELO_SERVICE = '@BRELO_SERVICE@';
const BRELO_PATH = '/app/brelo/KWin';
const BRELO_INTERFACE = 'app.brelo.KWin';

const plasma6 = typeof workspace.windowList === 'function';
const windowSignals = plasma6
    ? {activated: workspace.windowActivated, added: workspace.windowAdded, removed: workspace.windowRemoved}
    : {activated: workspace.clientActivated, added: workspace.clientAdded, removed: workspace.clientRemoved};

function allWindows() {
    const list = plasma6 ? workspace.windowList() : workspace.clientList();
    return list.filter(window => !window.deleted && (window.normalWindow || window.dialog));
}

function activeWindow() {
    return plasma6 ? workspace.activeWindow : workspace.activeClient;
}

function facts(window) {
    return {
        id: String(window.internalId),
        pid: window.pid,
        resourceClass: window.resourceClass || '',
        resourceName: window.resourceName || '',
        desktopFileName: window.desktopFileName || '',
        taskbar: window.normalWindow && !window.skipTaskbar,
        minimized: window.minimized,
    };
}

let lastSent = null;

// Tells Brelo only when what it knows has changed.
function report() {
    const active = activeWindow();
    const text = JSON.stringify({
        active: active && !active.deleted ? String(active.internalId) : '',
        windows: allWindows().map(facts),
    });
    if (text === lastSent)
        return;
    lastSent = text;
    callDBus(BRELO_SERVICE, BRELO_PATH, BRELO_INTERFACE, 'Windows', text);
}

function follow(window) {
    for (const name of ['minimizedChanged', 'desktopFileNameChanged', 'skipTaskbarChanged']) {
        if (window[name])
            window[name].connect(report);
    }
}

function minimize(ids) {
    const wanted = new Set(ids.filter(id => typeof id === 'string'));
    for (const window of allWindows()) {
        if (wanted.has(String(window.internalId)) && window.minimizable)
            window.minimized = true;
    }
}

function activateOwn(pid) {
    const own = allWindows().filter(window => window.pid === pid && !window.transient);
    const top = own.find(window => !window.minimized) || own[0];
    if (!top)
        return;
    if (plasma6)
        workspace.activeWindow = top;
    else
        workspace.activeClient = top;
}

function obey(text) {
    let request;
    try {
        request = JSON.parse(text);
    } catch (error) {
        return;
    }
    if (Array.isArray(request.minimize))
        minimize(request.minimize);
    if (typeof request.activate === 'number')
        activateOwn(request.activate);
    report();
}

// Brelo holds each poll until it has something to ask (or a while has passed). A poll
// that fails (Brelo has gone) is not repeated.
function poll() {
    callDBus(BRELO_SERVICE, BRELO_PATH, BRELO_INTERFACE, 'Next', function (text) {
        if (typeof text !== 'string')
            return;
        obey(text);
        poll();
    });
}

windowSignals.activated.connect(report);
windowSignals.added.connect(window => {
    follow(window);
    report();
});
windowSignals.removed.connect(report);
allWindows().forEach(follow);
report();
poll();
