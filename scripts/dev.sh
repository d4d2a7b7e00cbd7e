#!/usr/bin/env bash
# One entry point for set-up, build, tests and the example run.
#
#   bash scripts/dev.sh example    install what is missing, build, run Twinlink on the bundled example
#   bash scripts/dev.sh test       install what is missing, build, run every test
#   bash scripts/dev.sh sanitize   the same tests in an AddressSanitizer + UBSan + LSan build
#   bash scripts/dev.sh fuzz [S]   build the fuzz targets with clang and run each for S seconds (60)
#   bash scripts/dev.sh valgrind   the command-line end-to-end tests and the format corpus replays
#                                  under valgrind memcheck (no errors, no definite leaks), in build/
#   bash scripts/dev.sh package    build for /usr, check the installed SDK with examples/plugin/,
#                                  build the .deb packages, install, run and remove them
#   bash scripts/dev.sh bench      build and run the benchmarks of the container and the run
#   bash scripts/dev.sh compare [OPTIONS]   install the other tools too and run bench/compare.py
#
# Builds go to build/ (build-sanitize/, build-fuzz/ for the instrumented ones, build-package/
# for the packages). Set JOBS to limit
# parallelism (fuzz runs JOBS targets at a time).
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
# The Python the module is built for and tested with: Debian's, where the packages below install
# numpy, pandas, networkx and pytest (another python3 first on PATH would lack them).
PYTHON=${PYTHON:-/usr/bin/python3}

# Debian packages the build and the tests need.
PACKAGES=(
  build-essential binutils cmake ninja-build pkg-config dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev nlohmann-json3-dev libcli11-dev libfmt-dev
  python3 python3-networkx
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas python3-igraph python3-pytest
  python3-dask python3-distributed
  valgrind clang libclang-rt-14-dev
  chromium fonts-dejavu-core
  tmux libmimalloc-dev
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
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython3_EXECUTABLE="$PYTHON" \
    -DKORVANE_ALLOCATOR=mimalloc "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

run_tests() {
  ctest --test-dir "$1" --output-on-failure -j "$JOBS" --timeout 900
}

FUZZ_TARGETS=(container string_binary graphml csv json gml gexf roundtrip html)

# fuzz_one NAME SECONDS: runs build-fuzz/bin/fuzz_NAME from fuzz/corpus/NAME (new inputs go to
# build-fuzz/corpus/NAME, a failing input to build-fuzz/artifacts/) and prints its figures.
fuzz_one() {
  local name=$1 seconds=$2
  local work=build-fuzz/corpus/$name log=build-fuzz/logs/$name.log
  local dict=()
  [ -f "fuzz/dict/$name.dict" ] && dict=("-dict=fuzz/dict/$name.dict")
  mkdir -p "$work" build-fuzz/artifacts build-fuzz/logs
  if build-fuzz/bin/fuzz_"$name" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/artifacts/"$name"- "${dict[@]}" "$work" fuzz/corpus/"$name" \
    >"$log" 2>&1; then
    local runs rate
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "dev.sh: fuzz_$name: ${runs:-?} executions in ${seconds} s, ${rate:-?} per second"
  else
    echo "dev.sh: fuzz_$name FAILED; its report:" >&2
    grep -v '^#[0-9]' "$log" | tail -n 60 >&2
    echo "dev.sh: the input is in build-fuzz/artifacts/; once fixed, add it to fuzz/corpus/$name" >&2
    return 1
  fi
}

VALGRIND=(valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite
  --show-leak-kinds=definite --keep-debuginfo=yes)

case "${1:-test}" in
  example)
    install_missing "${PACKAGES[@]}"
    build build -DKORVANE_TESTS=OFF -DKORVANE_BENCHMARKS=OFF
    exec bash scripts/run-example.sh build
    ;;
  test)
    install_missing "${PACKAGES[@]}"
    build build -DKORVANE_TESTS=ON -DKORVANE_BENCHMARKS=ON -DKORVANE_SANITIZE=OFF -DKORVANE_FUZZ=OFF
    run_tests build
    ;;
  sanitize)
    install_missing "${PACKAGES[@]}"
    build build-sanitize -DKORVANE_SANITIZE=ON -DKORVANE_BENCHMARKS=OFF -DKORVANE_TESTS=ON
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      run_tests build-sanitize
    ;;
  fuzz)
    seconds=${2:-60}
    install_missing "${PACKAGES[@]}"
    # libFuzzer comes with clang only; ASan and UBSan watch every run.
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DKORVANE_FUZZ=ON -DKORVANE_SANITIZE=ON -DKORVANE_TESTS=OFF -DKORVANE_BENCHMARKS=OFF \
      -DKORVANE_PYTHON=OFF >/dev/null
    cmake --build build-fuzz -j "$JOBS" --target "${FUZZ_TARGETS[@]/#/fuzz_}"
    failed=0
    running=0
    for name in "${FUZZ_TARGETS[@]}"; do
      if [ "$running" -ge "$JOBS" ]; then
        wait -n || failed=1
        running=$((running - 1))
      fi
      fuzz_one "$name" "$seconds" &
      running=$((running + 1))
    done
    while [ "$running" -gt 0 ]; do
      wait -n || failed=1
      running=$((running - 1))
    done
    exit "$failed"
    ;;
  valgrind)
    install_missing "${PACKAGES[@]}"
    # The test build: no sanitizer may run under valgrind, and korvane keeps glibc's allocator,
    # the one memcheck replaces.
    build build -DKORVANE_TESTS=ON -DKORVANE_BENCHMARKS=ON -DKORVANE_SANITIZE=OFF -DKORVANE_FUZZ=OFF \
      -DKORVANE_ALLOCATOR=system
    KORVANE_TEST_WRAPPER="${VALGRIND[*]}" \
      ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 3600 -R '^cli_e2e_'
    # The container target replaces operator new to count strings, which valgrind's allocator
    # would undo; the sanitizer build replays it.
    for name in "${FUZZ_TARGETS[@]}"; do
      [ "$name" = container ] && continue
      "${VALGRIND[@]}" build/bin/replay_"$name" fuzz/corpus/"$name"
    done
    ;;
  package)
    install_missing "${PACKAGES[@]}"
    build build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DKORVANE_TESTS=OFF \
      -DKORVANE_BENCHMARKS=OFF -DKORVANE_SANITIZE=OFF -DKORVANE_FUZZ=OFF
    bash scripts/check-package.sh build-package
    ;;
  bench)
    install_missing "${PACKAGES[@]}"
    build build -DKORVANE_BENCHMARKS=ON
    build/bin/bench_container
    build/bin/bench_run
    ;;
  compare)
    shift
    install_missing "${PACKAGES[@]}"
    # node may come from elsewhere than Debian (with its own npm): only a machine without it
    # gets Debian's.
    command -v npm >/dev/null || install_missing nodejs npm
    build build -DKORVANE_BENCHMARKS=ON
    "$PYTHON" bench/compare.py "$@"
    ;;
  *)
    echo "usage: bash scripts/dev.sh example|test|sanitize|fuzz [SECONDS]|valgrind|package|bench|compare [OPTIONS]" >&2
    exit 2
    ;;
esac
