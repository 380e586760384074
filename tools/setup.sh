#!/usr/bin/env bash
# Shared set-up of test.sh and run.sh: installs the Debian packages the
# build and the tests need when any is missing, then configures and builds.
# Quiet when everything is already in place.
set -euo pipefail

KV_PACKAGES=(
  g++ cmake ninja-build ccache pkg-config lld
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libqscintilla2-qt6-dev qtkeychain-qt6-dev
  unixodbc unixodbc-dev tdsodbc freetds-bin
  libpcre2-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm
  xvfb xauth
  fonts-dejavu-core
  python3
  poppler-utils
)

kv_install_packages() {
  local missing=()
  local p
  for p in "${KV_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

kv_register_odbc_driver() {
  # tdsodbc normally registers itself; make sure the driver is known under
  # the name the data-access layer asks for.
  if ! odbcinst -q -d -n FreeTDS >/dev/null 2>&1; then
    local lib
    lib=$(find /usr/lib -name libtdsodbc.so 2>/dev/null | head -1)
    if [ -n "$lib" ]; then
      local sudo=""
      if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
      printf '[FreeTDS]\nDescription=FreeTDS ODBC driver\nDriver=%s\n' "$lib" | $sudo odbcinst -i -d -r >/dev/null
    fi
  fi
}

# True when the build folder $1 is configured with build type Check and its
# flags (a folder of an older checkout may have another type, or the type
# without flags).
kv_build_is_check() {
  grep -qx "CMAKE_BUILD_TYPE:STRING=Check" "$1/CMakeCache.txt" 2>/dev/null &&
    grep -q "^CMAKE_CXX_FLAGS_CHECK:STRING=-O" "$1/CMakeCache.txt"
}

kv_build() {
  local root build
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build="${KV_BUILD_DIR:-$root/build}"
  if [ ! -f "$build/build.ninja" ] || ! kv_build_is_check "$build"; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Check \
      -UCMAKE_CXX_FLAGS_CHECK -UCMAKE_C_FLAGS_CHECK >/dev/null
  fi
  local log="$build/last-build.log"
  local jobs="${KV_JOBS:-$(nproc)}"
  # kv_build [target...]: only those targets and what they link.
  local targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  if ! cmake --build "$build" -j "$jobs" "${targets[@]}" >"$log" 2>&1; then
    # Qt's code generator can miss a source that newly includes its .moc
    # file after a checkout brings it in; rerun it everywhere once.
    find "$build" -path '*_autogen/timestamp' -delete 2>/dev/null || true
    cmake --build "$build" -j "$jobs" "${targets[@]}" >"$log" 2>&1 && return 0
    grep -v -E '^\[[0-9]+/[0-9]+\] ' "$log" | tail -n 200
    echo "Build failed (full log: $log)" >&2
    return 1
  fi
}

# The fuzz targets of tests/fuzz: their own configuration with clang++ and
# the sanitizers, in $KV_BUILD_DIR/fuzz. Answers 2 (and builds nothing)
# when clang++ or its libFuzzer runtime is missing.
kv_build_fuzz() {
  local root build
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build="${KV_BUILD_DIR:-$root/build}/fuzz"
  command -v clang++ >/dev/null 2>&1 || return 2
  local runtime
  runtime=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
  if [ ! -f "$runtime" ]; then
    runtime=$(clang++ -print-resource-dir 2>/dev/null)/lib/linux/libclang_rt.fuzzer-x86_64.a
    [ -f "$runtime" ] || return 2
  fi
  if [ ! -f "$build/build.ninja" ] || ! kv_build_is_check "$build"; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Check \
      -UCMAKE_CXX_FLAGS_CHECK -UCMAKE_C_FLAGS_CHECK -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKV_FUZZ=ON >/dev/null
  fi
  local log="$build/last-build.log"
  if ! cmake --build "$build" -j "${KV_JOBS:-$(nproc)}" >"$log" 2>&1; then
    find "$build" -path '*_autogen/timestamp' -delete 2>/dev/null || true
    cmake --build "$build" -j "${KV_JOBS:-$(nproc)}" >"$log" 2>&1 && return 0
    grep -v -E '^\[[0-9]+/[0-9]+\] ' "$log" | tail -n 200
    echo "Fuzz build failed (full log: $log)" >&2
    return 1
  fi
}
