#!/usr/bin/env bash
# Checks what an installation gives others, from a build configured for the prefix /usr:
#   1. the SDK: installed into a scratch prefix, examples/plugin/ (GroupSize) is built against it
#      with find_package(Korvane 4.8) and installed beside it; the installed korvane lists both
#      plug-ins and runs GroupSize on the example, whose result is checked; the plug-in exports
#      only its factory; a small host program builds with pkg-config's flags alone;
#   2. the Debian packages: built with CPack, their contents checked (headers only in -dev),
#      installed with apt-get, korvane run from PATH on the example (Twinlink, and GroupSize built
#      against the installed korvane-dev), the Python module (python3-korvane, when the build has
#      it) imported by Debian's python3 and run, then removed again.
#
#   bash scripts/check-package.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${1:?usage: bash scripts/check-package.sh BUILD_DIR}
SCRATCH=$BUILD/package-check
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"
say() { echo "check-package.sh: $*" >&2; }
fail() {
  say "error: $*"
  exit 1
}

# check_group_sizes NODES.csv: every node's groupSize is the number of nodes of its department.
check_group_sizes() {
  python3 - "$1" <<'PY'
import collections, csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8")))
sizes = collections.Counter(r["department"] for r in rows)
wrong = [r["Id"] for r in rows if int(r["groupSize"]) != sizes[r["department"]]]
if not rows or wrong:
    sys.exit(f"groupSize wrong for {len(wrong)} of {len(rows)} nodes, e.g. {wrong[:3]}")
print(f"check-package.sh: {len(rows)} nodes, {len(sizes)} groups, every groupSize right",
      file=sys.stderr)
PY
}

# --- 1. the SDK in a scratch prefix -------------------------------------------------------------
PREFIX=$(realpath "$SCRATCH")/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
cmake -S examples/plugin -B "$SCRATCH/groupsize" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$PREFIX" >/dev/null
cmake --build "$SCRATCH/groupsize"
cmake --install "$SCRATCH/groupsize" --prefix "$PREFIX" >/dev/null
plugins=$("$PREFIX/bin/korvane" plugins | grep -E '^[A-Za-z]' | tr '\n' ' ')
[ "$plugins" = "GroupSize Twinlink " ] || fail "the installed korvane lists \"$plugins\""
"$PREFIX/bin/korvane" run GroupSize examples/collaboration.csv --edges examples/collaboration.edges.csv \
  -p Property=department -o "$SCRATCH/sizes.csv"
check_group_sizes "$SCRATCH/sizes.csv"
plugindir=$(PKG_CONFIG_PATH=$(dirname "$(find "$PREFIX" -name korvane-core.pc)") \
  pkg-config --variable=plugindir korvane-core)
plugindir=$(realpath "$plugindir")
[ -f "$plugindir/libgroupsize-4.8.0.so" ] || fail "pkg-config's plugindir $plugindir lacks GroupSize"
exported=$(nm -D --defined-only "$plugindir/libgroupsize-4.8.0.so" | awk '{print $3}' | tr '\n' ' ')
[ "$exported" = "GroupSizeFactoryInitializer " ] || fail "libgroupsize exports: $exported"
# A host of its own, compiled with nothing but what pkg-config says.
cat >"$SCRATCH/host.cpp" <<'CPP'
#include "host/Graph.h"
#include "host/Version.h"
#include "property/StringProperty.h"
#include <iostream>
int main() {
  kor::Graph graph;
  auto* names = graph.getLocalProperty<kor::StringProperty>("name");
  names->setNodeValue(graph.addNode(), "a");
  std::cout << kor::korvaneVersion << " " << names->getNodeValue(kor::node(0)) << "\n";
}
CPP
PKG_CONFIG_PATH=$(dirname "$(find "$PREFIX" -name korvane-core.pc)")
export PKG_CONFIG_PATH
# shellcheck disable=SC2046 # pkg-config's flags are meant to split
c++ -std=c++17 $(pkg-config --cflags korvane-core) "$SCRATCH/host.cpp" -o "$SCRATCH/host" \
  $(pkg-config --libs korvane-core) -Wl,-rpath,"$(pkg-config --variable=libdir korvane-core)"
[ "$("$SCRATCH/host")" = "4.8.0 a" ] || fail "the pkg-config host printed \"$("$SCRATCH/host")\""
unset PKG_CONFIG_PATH
say "the SDK builds, installs and runs examples/plugin; pkg-config builds a host"

# --- 2. the Debian packages ---------------------------------------------------------------------
(cd "$BUILD" && cpack -G DEB >/dev/null)
RUNTIME_DEB=$BUILD/korvane_4.8.0_amd64.deb
DEV_DEB=$BUILD/korvane-dev_4.8.0_amd64.deb
if [ ! -f "$RUNTIME_DEB" ] || [ ! -f "$DEV_DEB" ]; then
  fail "cpack made $(ls "$BUILD"/*.deb)"
fi
runtime_files=$(dpkg -c "$RUNTIME_DEB")
dev_files=$(dpkg -c "$DEV_DEB")
! grep -qE '/include/|\.h$|/cmake/' <<<"$runtime_files" || fail "headers in $RUNTIME_DEB"
for f in usr/bin/korvane 'libkorvane-core-4\.8\.so$' 'korvane-4\.8/plugins/libtwinlink-4\.8\.0\.so$'; do
  grep -qE "$f" <<<"$runtime_files" || fail "$RUNTIME_DEB lacks $f"
done
for f in include/korvane-4.8/host/Graph.h include/korvane-4.8/property/StringProperty.h \
  KorvaneConfig.cmake korvane-core.pc; do
  grep -qF "$f" <<<"$dev_files" || fail "$DEV_DEB lacks $f"
done
grep -q 'Depends: .*libc6' <<<"$(dpkg -I "$RUNTIME_DEB")" || fail "no shlibs dependencies in $RUNTIME_DEB"
PYTHON_DEB=$BUILD/python3-korvane_4.8.0_amd64.deb
PACKAGES_TO_INSTALL=("./$RUNTIME_DEB" "./$DEV_DEB")
if grep -q '^KORVANE_PYTHON:BOOL=ON' "$BUILD/CMakeCache.txt"; then
  [ -f "$PYTHON_DEB" ] || fail "cpack made no $PYTHON_DEB"
  python_files=$(dpkg -c "$PYTHON_DEB")
  for f in 'usr/lib/python3/dist-packages/korvane/__init__\.py$' \
    'usr/lib/python3/dist-packages/korvane/_korvane\..*\.so$'; do
    grep -qE "$f" <<<"$python_files" || fail "$PYTHON_DEB lacks $f"
  done
  ! grep -qE 'korvane-core|plugins/' <<<"$python_files" || fail "$PYTHON_DEB holds the runtime's files"
  PACKAGES_TO_INSTALL+=("./$PYTHON_DEB")
fi

APT=(apt-get -y -qq -o DPkg::Lock::Timeout=600)
export DEBIAN_FRONTEND=noninteractive
remove_packages() { "${APT[@]}" remove python3-korvane korvane korvane-dev >/dev/null 2>&1 || true; }
trap remove_packages EXIT
"${APT[@]}" install "${PACKAGES_TO_INSTALL[@]}" >/dev/null
[ "$(command -v korvane)" = /usr/bin/korvane ] || fail "korvane on PATH is $(command -v korvane)"
summary=$(korvane run Twinlink examples/collaboration.graphml -p Property=department 2>&1)
case $summary in
  *"320 nodes, 7552 edges added, 8 groups, largest 68"*) ;;
  *) fail "the installed korvane said: $summary" ;;
esac
cmake -S examples/plugin -B "$SCRATCH/groupsize-deb" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$SCRATCH/groupsize-deb"
korvane --plugin-dir "$SCRATCH/groupsize-deb" run GroupSize examples/collaboration.csv \
  --edges examples/collaboration.edges.csv -p Property=department -o "$SCRATCH/sizes-deb.csv"
check_group_sizes "$SCRATCH/sizes-deb.csv"
if [ ${#PACKAGES_TO_INSTALL[@]} -gt 2 ]; then
  # From a folder outside the tree, with no PYTHONPATH: the installed module and plug-in only.
  (cd "$SCRATCH" && env -u PYTHONPATH -u KORVANE_PLUGIN_PATH /usr/bin/python3 - <<'PY') ||
import korvane
assert korvane.__file__.startswith("/usr/lib/python3/dist-packages/"), korvane.__file__
g = korvane.Graph()
for i in range(4):
    g.set_node_value("city", g.add_node(f"p{i}"), "xy"[i % 2])
korvane.run("Twinlink", g, Property="city")
assert g.edge_ends().tolist() == [[0, 2], [1, 3]], g.edge_ends().tolist()
print("check-package.sh: the installed Python module runs Twinlink", flush=True)
PY
    fail "the installed Python module does not run"
fi
remove_packages
trap - EXIT
[ ! -e /usr/bin/korvane ] || fail "/usr/bin/korvane is still there after the removal"
say "the packages install, run the example from PATH and uninstall: ${PACKAGES_TO_INSTALL[*]#./$BUILD/}"
