# Shared by the scripts in this folder: source it, do not run it.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# Installs the packages of scripts/packages.txt that are missing (idempotent).
ensure_packages() {
    local wanted missing=()
    wanted=$(grep -v '^\s*#' "$repo/scripts/packages.txt" | awk 'NF {print $1}')
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing Debian packages: ${missing[*]}"
        # Another install may hold dpkg's lock (an unattended upgrade, a second checkout):
        # wait for it rather than fail.
        as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
            --no-install-recommends "${missing[@]}" </dev/null
    fi
}

build_jobs() {
    nproc 2>/dev/null || echo 2
}
