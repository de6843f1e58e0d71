#!/usr/bin/env bash
# Draws which of the product's build targets links which: the programs, the
# libraries and the stand-in adapter libraries, without the tests, the
# benchmarks and the external packages. CMake writes the graph
# (cmake --graphviz) from a scratch configure; Graphviz's dot renders it.
#
#   docs/architecture/graph.sh OUT.png|OUT.svg [REV]
#
# REV: draw the tree as it was at that commit (git archive into the scratch
# folder), e.g. docs/architecture/graph.sh docs/architecture/before.png a395f7e
set -euo pipefail

out=$1
rev=${2:-}
format=${out##*.}
case "$format" in
  png | svg) ;;
  *) echo "OUT must end in .png or .svg: $out" >&2; exit 1 ;;
esac
here=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [ -n "$rev" ]; then
  source="$scratch/source"
  mkdir "$source"
  git -C "$here" archive "$rev" | tar -x -C "$source"
else
  source=$here
fi

# Left out: build settings and external packages, the copies of the simulated
# adapter built without one entry point, and what only tests and benchmarks use.
mkdir -p "$scratch/build"
cat >"$scratch/build/CMakeGraphVizOptions.cmake" <<'OPTIONS'
set(GRAPHVIZ_GRAPH_NAME "thermo")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "project_warnings" "^CLI11" "^PkgConfig" "^GTest" "^gtest" "^gmock" "^benchmark"
    "_nogetbitmode$" "_noread$" "^evidence" "^test_support" "^layer_check")
OPTIONS
cmake -S "$source" -B "$scratch/build" -G Ninja -DTHERMO_TESTS=OFF -DTHERMO_BENCH=OFF \
  --graphviz="$scratch/graph/targets.dot" >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log" >&2; exit 1; }
# Left to right: the programs on the left, the platform on the right.
sed -i 's/^digraph "thermo" {/digraph "thermo" {\n  rankdir = "LR";/' "$scratch/graph/targets.dot"
dot -T"$format" -o "$out" "$scratch/graph/targets.dot"
echo "$out"
