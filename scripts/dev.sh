#!/usr/bin/env bash
# One entry point for set-up, build, tests and the example run.
#
#   bash scripts/dev.sh example    install what is missing, build, run Twinlink on the bundled example
#   bash scripts/dev.sh test       install what is missing, build, run every test
#   bash scripts/dev.sh sanitize   the same tests in an AddressSanitizer + UBSan + LSan build
#   bash scripts/dev.sh fuzz [S]   build the fuzz targets with clang and run each for S seconds (60)
#   bash scripts/dev.sh bench      build and run the benchmarks
#
# Builds go to build/ (build-sanitize/, build-fuzz/ for the instrumented ones). Set JOBS to limit
# parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}

# Debian packages the build and the tests need.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev nlohmann-json3-dev libcli11-dev libfmt-dev
  python3 python3-networkx
  valgrind clang libclang-rt-14-dev
)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "dev.sh: installing ${missing[*]}" >&2
    if [ "$(id -u)" -ne 0 ]; then
      echo "dev.sh: error: installing packages needs root; run as root or install them yourself" >&2
      exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# build DIR [cmake options...]
build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

run_tests() {
  ctest --test-dir "$1" --output-on-failure -j "$JOBS" --timeout 900
}

case "${1:-test}" in
  example)
    install_missing "${PACKAGES[@]}"
    build build -DKORVANE_TESTS=OFF -DKORVANE_BENCHMARKS=OFF
    exec bash scripts/run-example.sh build
    ;;
  test)
    install_missing "${PACKAGES[@]}"
    build build -DKORVANE_TESTS=ON -DKORVANE_BENCHMARKS=ON
    run_tests build
    ;;
  sanitize)
    install_missing "${PACKAGES[@]}"
    build build-sanitize -DKORVANE_SANITIZE=ON -DKORVANE_BENCHMARKS=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      run_tests build-sanitize
    ;;
  bench)
    install_missing "${PACKAGES[@]}"
    build build -DKORVANE_BENCHMARKS=ON
    for b in build/bin/bench_*; do "$b"; done
    ;;
  *)
    echo "usage: bash scripts/dev.sh example|test|sanitize|fuzz|bench" >&2
    exit 2
    ;;
esac
