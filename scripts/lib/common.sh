# Shared by scripts/demo and scripts/test: the project's root and the
# Debian packages the build needs, installed when missing.

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

install_missing_packages() {
    local wanted=(cmake g++ make qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools python3 "$@")
    local missing=()
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Run as root, or install them yourself: apt-get install ${missing[*]}" >&2
        return 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_project() {
    local build_dir=$1
    shift
    cmake -S "$project_root" -B "$build_dir" "$@" >/dev/null
    cmake --build "$build_dir" -j "$(nproc)"
}
