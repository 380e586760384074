#!/usr/bin/env bash
# Builds the desktop program and starts it: ./run.sh [project.vqx]
# Only the program and the fixture server are built (no test or benchmark).
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/tools/setup.sh"
kv_install_packages
kv_register_odbc_driver
echo "Building kelvane and fixture-server..."
kv_build kelvane fixture-server
build="${KV_BUILD_DIR:-$root/build}"
echo "Starting $build/kelvane"
exec "$build/kelvane" "$@"
