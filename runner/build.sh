#!/usr/bin/env bash
# build.sh OUT: builds the runner into OUT with $CXX (c++ by default), in
# seconds: each source a translation unit of its own, all compiled at once,
# the budget's readers beside them for its reading of free memory.
# experiments/try builds it before it touches anything, CMake at configure
# time, runner/room_mib.sh for the scripts.
set -uo pipefail
sources=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# try's statuses, from the runner's one table of them.
status() { sed -n "s/^  $1 = \([0-9]*\),$/\1/p" "$sources/runner/status.hpp"; }
usage_wrong=$(status usage_wrong) tool_missing=$(status tool_missing) not_built=$(status not_built)
(($# == 1)) || { echo "usage: runner/build.sh OUT" >&2; exit "$usage_wrong"; }
cxx=${CXX:-}
if [[ -z $cxx ]]; then
  for cxx in c++ g++ clang++ ""; do
    [[ -n $cxx ]] && command -v "$cxx" >/dev/null && break
  done
fi
command -v "$cxx" >/dev/null ||
  { echo "runner/build.sh: needs a C++ compiler (Debian package g++)" >&2; exit "$tool_missing"; }
out=$(realpath -m -- "$1")
# The objects beside OUT, in the build's own directory: a build killed
# before its trap runs leaves them there, not in /tmp.
objects=$(mktemp -d "$(dirname "$out")/.runner-build-XXXXXX" 2>/dev/null) ||
  { echo "runner/build.sh: no directory for the objects beside $out" >&2; exit "$not_built"; }
trap 'rm -rf -- "$objects"' EXIT
# Every configure and every try builds the runner: through ccache, where it
# is installed, each source it has compiled before is taken from its cache,
# keyed on the source's content and flags. Compiled from the top of the tree
# with paths below it, so that a copy of the tree hits the same entries.
launcher=()
command -v ccache >/dev/null && launcher=(env CCACHE_BASEDIR="$sources" ccache)
compile() {
  "${launcher[@]}" "$cxx" "$@" 2>/dev/null ||
    "$cxx" "$@"  # without the cache, where it cannot be used (no home to keep it in)
}
cd "$sources" || exit "$not_built"
# At most one compile for each processor, for a machine of few.
jobs=$(nproc 2>/dev/null || echo 2) i=0
for source in runner/*.cpp budget/*.cpp; do
  while (($(jobs -pr | wc -l) >= jobs)); do wait -n; done
  { compile -std=c++20 -O1 -pthread -I runner -I budget -c "$source" -o "$objects/$i.o" \
      2>"$objects/$i.log" || touch "$objects/$i.failed"; } &
  i=$((i + 1))
done
wait
if compgen -G "$objects/*.failed" >/dev/null; then
  echo "runner/build.sh: the runner did not build: $(cat "$objects"/*.log | grep -m 1 error)" >&2
  exit "$not_built"
fi
"$cxx" -pthread "$objects"/*.o -o "$out" 2>"$objects/link.log" ||
  { echo "runner/build.sh: the runner did not link: $(grep -m 1 -i error "$objects/link.log")" >&2; exit "$not_built"; }
