#!/usr/bin/env bash
# The README's first command: builds vok, walker_driver and lister_driver in
# build/release and runs vok on the samples: the recycle folder
# samples/recycle, then the NTFS volume samples/volume.img.xz (unpacked to
# build/release/volume.img).
#
# On a Debian machine that lacks cmake, ninja, g++ or xz it installs them
# first when run as root; otherwise it prints the one apt-get line to run and
# stops with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for pair in cmake:cmake ninja:ninja-build g++:g++ xz:xz-utils; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || need+=("${pair#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
        echo "missing build tools; run as root, then this script again:" >&2
        echo "  apt-get update && apt-get install -y --no-install-recommends ${need[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${need[@]}"
fi

cmake -S . -B build/release -G Ninja -DVOK_TESTS=OFF
cmake --build build/release --target vok walker_driver lister_driver
xz -dc samples/volume.img.xz > build/release/volume.img

set -x
build/release/src/app/vok -enumdir samples/recycle -num_subdirs 1
build/release/src/app/vok -image build/release/volume.img
