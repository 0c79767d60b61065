#!/usr/bin/env bash
# Configures and builds one build tree.
#   tools/build.sh [release|debug|asan]
# ENGINE_BUILD_JOBS sets how many compile jobs run at once (default: one per core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
case "$kind" in
  release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
  debug)   args=(-DCMAKE_BUILD_TYPE=Debug) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_SANITIZE=ON -DENGINE_BUILD_BENCH=OFF) ;;
  *) echo "build.sh: unknown build kind '$kind' (release, debug or asan)" >&2; exit 2 ;;
esac
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build/$kind" -G Ninja "${args[@]}" >/dev/null
cmake --build "$root/build/$kind" --parallel "${ENGINE_BUILD_JOBS:-$(nproc)}"
