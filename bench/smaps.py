"""Where a process's resident memory is: /proc/PID/smaps summed by kind of mapping."""
import pathlib
import re

# First match wins: (kind, pattern on the mapping's path). Anonymous mappings have no path.
KINDS = [
    ('OpenGL and EGL (Mesa, LLVM, libglvnd, DRM)',
     re.compile(r'/(libGL|libEGL|libGLX|libGLdispatch|libglapi|libgbm|libdrm|libLLVM|libwayland-egl|libxshmfence|'
                r'libvulkan|libelf|libsensors|libz3|libedit|libxml2)[^/]*$|_dri\.so$|/dri/')),
    ('Qt plugins', re.compile(r'/qt6/plugins/')),
    ('Qt libraries', re.compile(r'/libQt6[^/]*$')),
    ('ICU', re.compile(r'/libicu[^/]*$')),
    ('TLS and HTTP (OpenSSL, libcurl and theirs)',
     re.compile(r'/(libssl|libcrypto|libcurl|libnghttp2|libssh2|librtmp|libpsl|libidn2|libgnutls|libnettle|'
                r'libhogweed|libldap|liblber|libgssapi|libkrb5|libk5crypto|libkrb5support|libbrotli|libsasl2|'
                r'libzstd|libp11-kit|libtasn1|libunistring|libgmp)[^/]*$')),
    ('fonts and fontconfig cache', re.compile(r'\.(ttf|otf|ttc|pfb|pcf(\.gz)?)$|/fontconfig/.*cache')),
    ('text and images (FreeType, HarfBuzz, fontconfig, PNG, SVG)',
     re.compile(r'/(libfreetype|libharfbuzz|libfontconfig|libpng|libgraphite2|libbz2|libjpeg|libmd4c|libpcre2|'
                r'libdouble-conversion|libb2|libexpat)[^/]*$')),
    ('GLib, GIO, D-Bus, AT-SPI, libsecret',
     re.compile(r'/(libglib|libgio|libgobject|libgmodule|libdbus|libatspi|libsecret|libffi|libmount|libblkid|'
                r'libselinux|libgcrypt|libgpg-error|libsystemd|liblzma|liblz4|libcap|libresolv)[^/]*$')),
    ('X11, xcb, xkb, Wayland client',
     re.compile(r'/(libxcb|libX|libxkb|libwayland|libSM|libICE|libuuid|libbsd|libmd)[^/]*$')),
    ('C and C++ runtime', re.compile(r'/(libc|libm|libstdc\+\+|libgcc_s|ld-linux[^/]*|libdl|libpthread)[.-][^/]*$')),
    ('locale and other files', re.compile(r'^/usr/(lib/locale|share)/')),
]


def kind_of(path, binary):
    if path in ('[vdso]', '[vvar]'):
        return 'other libraries and files'
    if not path or path.startswith('['):
        return 'heap, stacks and other anonymous memory'
    if path == binary:
        return 'the program itself'
    for kind, pattern in KINDS:
        if pattern.search(path):
            return kind
    return 'other libraries and files'


def breakdown(pid, binary):
    """{kind: {'rss_kib', 'pss_kib', 'anonymous_kib'}}, and the resident KiB of each path."""
    kinds, paths = {}, {}
    current = path = None
    header = re.compile(r'^[0-9a-f]+-[0-9a-f]+ ')
    for line in pathlib.Path(f'/proc/{pid}/smaps').read_text().splitlines():
        if header.match(line):
            fields = line.split(None, 5)
            path = fields[5].strip() if len(fields) > 5 else ''
            if path.endswith(' (deleted)'):
                path = path[:-len(' (deleted)')]
            name = kind_of(path, binary)
            current = kinds.setdefault(name, {'rss_kib': 0, 'pss_kib': 0, 'anonymous_kib': 0})
            continue
        key, _, value = line.partition(':')
        if current is not None and key in ('Rss', 'Pss', 'Anonymous'):
            current[key.lower() + '_kib'] += int(value.split()[0])
            if key == 'Rss':
                paths[path or '[anonymous]'] = paths.get(path or '[anonymous]', 0) + int(value.split()[0])
    return kinds, dict(sorted(paths.items(), key=lambda item: -item[1]))


def print_breakdowns(columns, indent='  '):
    """Resident MiB by kind, one column a (title, breakdown) pair, largest first in the first."""
    names = sorted({name for _, kinds in columns for name in kinds},
                   key=lambda name: -columns[0][1].get(name, {}).get('rss_kib', 0))
    print(f'{indent}{"resident now, MiB (of it anonymous)":<60}' + ''.join(f'{title:>20}' for title, _ in columns))

    def cell(entry):
        return f'{entry["rss_kib"] / 1024:.1f} ({entry["anonymous_kib"] / 1024:.1f})' if entry else '-'
    for name in names:
        print(f'{indent}  {name:<58}' + ''.join(f'{cell(kinds.get(name)):>20}' for _, kinds in columns))
    print(f'{indent}  {"all":<58}' + ''.join(
        f'{sum(e["rss_kib"] for e in kinds.values()) / 1024:>20.1f}' for _, kinds in columns))
