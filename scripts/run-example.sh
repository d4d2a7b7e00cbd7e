#!/usr/bin/env bash
# Runs Twinlink on the bundled example graph: every two researchers of the same department get an
# edge, labelled "department" in addEdgeProperty. Prints korvane's summary line and writes the
# result to examples/output/ as GraphML, node-link JSON and CSV (node and edge tables).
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
# The same run, for the other formats, without a second summary.
"$KORVANE" convert examples/output/collaboration-by-department.graphml \
  examples/output/collaboration-by-department.json
"$KORVANE" convert examples/output/collaboration-by-department.graphml \
  examples/output/collaboration-by-department.csv
echo "run-example.sh: wrote examples/output/collaboration-by-department.{graphml,json,csv,edges.csv}" >&2
