#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/asan -G Ninja -DVOK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build/asan
ctest --test-dir build/asan --output-on-failure -j "$(nproc)"
