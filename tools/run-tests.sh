#!/usr/bin/env bash
# Installs what is missing, builds the test tree and runs every test there:
# unit tests, the end-to-end runs of the real executable over demo/ and the
# short fuzz pass.
#   tools/run-tests.sh [asan|release|debug]     (default: asan, as CI)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-asan}
start=$SECONDS
"$root/tools/build.sh" "$kind"
built=$SECONDS
cd "$root/build/$kind"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 || status=$?
echo "run-tests: set-up and build $((built - start)) s, tests $((SECONDS - built)) s, on $(nproc) cores"
exit $status
