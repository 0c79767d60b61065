#!/usr/bin/env bash
# Configures one build tree where it must and builds it.
#   tools/build.sh [release|debug|asan|fuzz] [target...]
# release: optimised, for playing and the benchmarks (gcc).
# debug:   unoptimised with debug information (gcc).
# asan:    the test tree: clang, unoptimised, address and undefined-behaviour
#          sanitizers, the fuzz targets (a short run of each is a test), no
#          benchmarks. The test command builds this one. The engine's
#          libraries are shared and debug information is line tables only
#          (the sanitizers' reports keep file and line): some eighty
#          executables each linking the whole engine statically made the
#          tree 7 GB, more than CI's disk.
#          Headers are precompiled (docs/ci.md).
# Every tree compiles the engine's and the unit tests' files eight to a unit,
# the same units in each (docs/building.md).
# fuzz:    as asan but optimised, for longer fuzzing runs of the targets, each
#          also a short ctest run (label fuzz); no benchmarks.
# ENGINE_BUILD_JOBS sets how many compile jobs run at once (default: one per core).
# ENGINE_TEST_SHARDS=N registers each unit-test executable as N tests, each a
# share of its cases in one process (default 0: a test per case).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
shift || true
case "$kind" in
  release) cc=gcc;   cxx=g++;     args=(-DCMAKE_BUILD_TYPE=Release) ;;
  debug)   cc=gcc;   cxx=g++;     args=(-DCMAKE_BUILD_TYPE=Debug) ;;
  asan)    cc=clang; cxx=clang++; args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DENGINE_SHARED_LIBS=ON -DENGINE_SANITIZE=ON -DENGINE_BUILD_FUZZ=ON -DENGINE_BUILD_BENCH=OFF -DENGINE_PRECOMPILE_HEADERS=ON) ;;
  fuzz)    cc=clang; cxx=clang++; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SHARED_LIBS=ON -DENGINE_SANITIZE=ON -DENGINE_BUILD_FUZZ=ON -DENGINE_BUILD_BENCH=OFF) ;;
  *) echo "build.sh: unknown build kind '$kind' (release, debug, asan or fuzz)" >&2; exit 2 ;;
esac
"$root/tools/install-deps.sh"
tree=$root/build/$kind
# A tree configured with another compiler cannot be switched in place. The
# cache names the compiler by its path (or, in trees configured before, by
# the name given here).
if [ -f "$tree/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?$cxx$" "$tree/CMakeCache.txt"; then
  rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
fi
# The compilers are named to a new tree only: named again to a configured
# tree, whose cache holds their paths, CMake takes the bare names for a
# change of compiler and starts its cache anew, and the next run finds the
# names where the paths were: every second run rebuilt Lua (whose objects lie
# in the tree's own CMakeFiles) and relinked the game.
compilers=()
[ -f "$tree/CMakeCache.txt" ] || compilers=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx")
options=(-DENGINE_TEST_SHARDS="${ENGINE_TEST_SHARDS:-0}" -DENGINE_UNITY_TESTS=ON -DENGINE_UNITY_LIBRARIES=ON "${args[@]}")
# A configured tree is configured again only when an option given here differs
# from its cache: a configure takes longer than the whole check of a built
# tree, and ninja runs CMake again by itself when a CMakeLists.txt or another
# of the configuration's inputs changes.
configured() {
  [ -f "$tree/build.ninja" ] && [ -f "$tree/CMakeCache.txt" ] || return 1
  # Each NAME=VALUE given against the cache's NAME:TYPE=VALUE.
  local wanted
  printf -v wanted '%s\n' CMAKE_GENERATOR=Ninja "${options[@]#-D}"
  WANTED=$wanted awk '
    BEGIN {
      n = split(ENVIRON["WANTED"], given, "\n")
      for (i = 1; i < n; i++) {
        eq = index(given[i], "=")
        want[substr(given[i], 1, eq - 1)] = substr(given[i], eq + 1)
      }
    }
    {
      colon = index($0, ":"); eq = index($0, "=")
      if (colon > 1 && colon < eq) {
        name = substr($0, 1, colon - 1)
        if (name in want && want[name] == substr($0, eq + 1)) delete want[name]
      }
    }
    END { for (name in want) exit 1 }' "$tree/CMakeCache.txt"
}
if ! configured; then
  cmake -S "$root" -B "$tree" -G Ninja "${compilers[@]}" "${options[@]}" >/dev/null
fi
# ninja itself, not through "cmake --build": on a built tree CMake's start
# cost several times ninja's whole check.
cd "$tree"
exec ninja -j "${ENGINE_BUILD_JOBS:-$(nproc)}" "$@"
