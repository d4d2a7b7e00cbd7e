#!/usr/bin/env bash
# Runs Twinlink on the bundled example graph: every two researchers of the same department get an
# edge, labelled "department" in addEdgeProperty. Prints korvane's summary line and writes the
# result to examples/output/ as GraphML, node-link JSON, CSV (node and edge tables) and an HTML page
# that draws it.
#
#   bash scripts/run-example.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${1:?usage: bash scripts/run-example.sh BUILD_DIR}
KORVANE="$BUILD_DIR/bin/korvane"
if [ ! -x "$KORVANE" ]; then
  echo "run-example.sh: error: $KORVANE is not built; build first (bash scripts/dev.sh example)" >&2
  exit 1
fi

mkdir -p examples/output
"$KORVANE" run Twinlink examples/collaboration.graphml -p Property=department \
  -o examples/output/collaboration-by-department.graphml
# The page shows the run's own summary line, so it comes from a run of its own.
"$KORVANE" run Twinlink examples/collaboration.graphml -p Property=department -q \
  -o examples/output/collaboration-by-department.html
# The same run, for the other formats, without a second summary.
"$KORVANE" convert examples/output/collaboration-by-department.graphml \
  examples/output/collaboration-by-department.json
"$KORVANE" convert examples/output/collaboration-by-department.graphml \
  examples/output/collaboration-by-department.csv
echo "run-example.sh: wrote examples/output/collaboration-by-department.{graphml,json,csv,edges.csv,html}" >&2
