#!/usr/bin/env bash
# Rebuilds renderer.min.js, the renderer korvane inlines into its HTML pages, from the npm packages
# pinned in package-lock.json: sigma.js (WebGL drawing), graphology (the graph it draws) and the
# ForceAtlas2 layout, bundled by esbuild into one script that defines window.KorvaneRenderer.
# Copies each bundled package's licence to licenses/ and records the versions in VERSIONS.
#
#   bash third_party/sigma/refresh.sh           # the pinned versions (npm ci)
#   bash third_party/sigma/refresh.sh --latest  # newest sigma 3, graphology and layout first
#
# Needs node and npm; nothing of it is needed to build korvane, which embeds the committed file.
set -euo pipefail
cd "$(dirname "$0")"

if [ "${1:-}" = "--latest" ]; then
  npm install --no-audit --no-fund --save-exact sigma@3 graphology@latest \
    graphology-layout-forceatlas2@latest
else
  npm ci --no-audit --no-fund
fi

npx --no-install esbuild entry.js --bundle --minify --format=iife --global-name=KorvaneRenderer \
  --target=es2019 --legal-comments=none --outfile=renderer.min.js.new
mv renderer.min.js.new renderer.min.js

# Every package whose code is in the bundle (esbuild and the type declarations are not).
BUNDLED=(sigma graphology graphology-layout-forceatlas2 graphology-utils events)
rm -rf licenses
mkdir -p licenses
{
  echo "# The packages bundled into renderer.min.js (MIT licensed), as refresh.sh last built it."
  for p in "${BUNDLED[@]}"; do
    version=$(node -p "require('./node_modules/$p/package.json').version")
    license=$(node -p "require('./node_modules/$p/package.json').license")
    echo "$p $version $license"
    cp "$(ls node_modules/"$p"/LICENSE* | head -n 1)" "licenses/$p.txt"
  done
} >VERSIONS
# The page carries the bundle, so it carries the notices too: each package's copyright line and the
# MIT permission notice they share.
{
  echo "/*! korvane's renderer bundle, built by third_party/sigma/refresh.sh:"
  for p in "${BUNDLED[@]}"; do
    echo " * $(grep -m 1 "^$p " VERSIONS): $(grep -m 1 -i '^ *copyright' "licenses/$p.txt" | sed 's/^ *//')"
  done
  echo " *"
  sed -n '/^Permission is hereby granted/,/^IN THE SOFTWARE\./p' licenses/sigma.txt | sed 's/^/ * /; s/ *$//'
  echo " */"
  cat renderer.min.js
} >renderer.min.js.new
mv renderer.min.js.new renderer.min.js
echo "refresh.sh: wrote renderer.min.js ($(wc -c <renderer.min.js) bytes); versions in VERSIONS" >&2
