#!/usr/bin/env bash
# Builds the project and starts the desktop program: ./run.sh [project.vqx]
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/tools/setup.sh"
kv_install_packages
kv_register_odbc_driver
kv_build
build="${KV_BUILD_DIR:-$root/build}"
if [ ! -x "$build/kelvane" ]; then
  echo "Built the libraries; the desktop program is not part of the build yet."
  exit 0
fi
exec "$build/kelvane" "$@"
