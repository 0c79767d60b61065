#!/usr/bin/env bash
# Times CI as the slowest CI machine runs it: a fresh clone of HEAD, pinned to
# two cores, with no build tree of its own.
#   tools/ci-time.sh [cores]     (default: 0,1)
# Commit first: only committed work is cloned. CI must finish within 45
# minutes there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=${1:-0,1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$root" "$work/clone"
start=$SECONDS
status=0
( cd "$work/clone" && CI=true taskset -c "$cores" bash .ci/run ) > "$work/ci.log" 2>&1 || status=$?
elapsed=$((SECONDS - start))
cp "$work/ci.log" "$root/build/ci-time.log" 2>/dev/null || true
tail -n 5 "$work/ci.log"
echo "ci-time: .ci/run on cores $cores took $((elapsed / 60)) min $((elapsed % 60)) s, exit $status (log: build/ci-time.log)"
exit $status
