#!/usr/bin/env bash
# Builds the project and runs every test: ./test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/tools/setup.sh"
kv_install_packages
kv_register_odbc_driver
kv_build
build="${KV_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "${KV_JOBS:-$(nproc)}" --timeout 900
