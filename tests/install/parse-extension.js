// Parses a GNOME Shell extension the way the shell would load it, without running it:
// "module" as GNOME Shell 45 and later import it, "script" as 43 and 44 evaluate it.
// Prints "parsed", or the error. Usage: gjs -m parse-extension.js module|script FILE
import GLib from 'gi://GLib';

const [kind, path] = ARGV;
if (kind === 'script') {
    const [, bytes] = GLib.file_get_contents(path);
    try {
        // A function's body is parsed in full and run only when called.
        new Function(new TextDecoder().decode(bytes)); // eslint-disable-line no-new-func
        print('parsed');
    } catch (error) {
        print(`${error.name}: ${error.message}`);
    }
} else {
    // Outside the shell its own modules cannot be found, which is the first thing a module
    // that parsed runs into.
    import(`file://${path}`).then(() => print('parsed'), error => {
        const shellModule = error.name === 'ImportError' && error.message.includes('resource:///org/gnome/shell/');
        print(shellModule ? 'parsed' : `${error.name}: ${error.message}`);
    });
}
