#!/usr/bin/env bash
# From a fresh clone to the demo's picture, or to the whole default test suite, in one
# command each, installing the Debian packages that are missing.
#
#   ./quickstart.sh demo   build the library and the zaniq tool, draw build/default/demo.svg
#   ./quickstart.sh test   build everything the default suite needs and run all of it
#
# As root it installs what is missing (apt-get update first). As another user it prints the
# one apt-get line that installs it and exits 2 before building anything. With everything
# present it needs no root. The CMake presets (cmake --workflow --preset default) are the
# same build for those who already have the packages.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
    sed -n '5,6s/^# //p' "${BASH_SOURCE[0]}"
}

case ${1:-} in
demo) groups=(demo) ;;
test) groups=(demo test python browser) ;;
-h | --help | help)
    usage
    exit 0
    ;;
*)
    echo "quickstart: say what to do: demo or test" >&2
    usage >&2
    exit 2
    ;;
esac
if (($# > 1)); then
    echo "quickstart: unexpected argument: $2" >&2
    exit 2
fi

# The packages of the wanted groups, from debian-packages.txt.
packages=()
for group in "${groups[@]}"; do
    line=$(grep -E "^${group}:" "$here/debian-packages.txt") || {
        echo "quickstart: $here/debian-packages.txt: no group '$group'" >&2
        exit 2
    }
    read -r -a names <<<"${line#*:}"
    packages+=("${names[@]}")
done

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    install=(apt-get install -y --no-install-recommends "${missing[@]}")
    if [[ $(id -u) -ne 0 ]]; then
        echo "quickstart: missing Debian packages: ${missing[*]}" >&2
        echo "quickstart: install them as root (e.g. with sudo), then run this again:" >&2
        echo "apt-get update && ${install[*]}" >&2
        exit 2
    fi
    echo "quickstart: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    "${install[@]}" -q -o Dpkg::Use-Pty=0
fi

cd "$here"
case $1 in
demo)
    cmake --preset default
    cmake --build --preset default --target demo
    echo "quickstart: the picture is $here/build/default/demo.svg (open it in a browser)"
    ;;
test)
    # Fresh, so features whose packages were just installed are found.
    cmake --workflow --preset default --fresh
    ;;
esac
