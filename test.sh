#!/usr/bin/env bash
# Builds the project and runs every test: ./test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/tools/setup.sh"

# Each step's time, printed at the end (the README quotes them).
step_start=$SECONDS
step_times=()
step_done() {
  step_times+=("$1 $((SECONDS - step_start)) s")
  step_start=$SECONDS
}
print_step_times() {
  local IFS=,
  echo "Step times: ${step_times[*]}"
}
trap print_step_times EXIT

kv_install_packages
kv_register_odbc_driver
step_done install
kv_build
step_done build
build="${KV_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "${KV_JOBS:-$(nproc)}" --timeout 900
step_done tests

# Every fuzz target for its fixed number of inputs; KV_SKIP_FUZZ=1 leaves
# them out.
if [ "${KV_SKIP_FUZZ:-0}" = 1 ]; then
  echo "Fuzz targets not run (KV_SKIP_FUZZ=1)."
  exit 0
fi
status=0
kv_build_fuzz || status=$?
if [ "$status" -eq 2 ]; then
  echo "Fuzz targets not built: clang++ with its libFuzzer runtime is not installed."
  exit 0
fi
[ "$status" -eq 0 ] || exit "$status"
step_done "fuzz build"
ctest --test-dir "$build/fuzz" --output-on-failure -j "${KV_JOBS:-$(nproc)}" --timeout 900
step_done "fuzz runs"
