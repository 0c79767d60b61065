#!/usr/bin/env bash
# Installs what is missing, builds the test tree and runs every test there:
# unit tests, the end-to-end runs of the real executable over demo/ and the
# short fuzz pass.
#   tools/run-tests.sh [asan|release|debug]     (default: asan, as CI)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-asan}
start=$SECONDS
# Unit-test cases run in shards, a few processes per executable rather than a
# process per case: starting a sanitized process costs more than most cases.
shards=${ENGINE_TEST_SHARDS:-$(nproc)}
ENGINE_TEST_SHARDS=$shards "$root/tools/build.sh" "$kind"
# A second run of the same command, with nothing changed (and another home
# folder, as another user's run would have), builds nothing. build.sh
# configures a configured tree only when its options change; its build.ninja
# removed, the tree is configured again here, which must find no work either.
home=$(mktemp -d)
rm -f "$root/build/$kind/build.ninja"
again=$(HOME=$home ENGINE_TEST_SHARDS=$shards "$root/tools/build.sh" "$kind" 2>&1) || true
rm -rf "$home"
rebuilt=0
if ! grep -q "^ninja: no work to do\.$" <<<"$again"; then
  rebuilt=1
  echo "run-tests: a second build of the unchanged tree built again:"
  tail -n 5 <<<"$again"
fi
built=$SECONDS
cd "$root/build/$kind"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
log=$root/build/$kind/ctest-run.log
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 2>&1 | tee "$log" || status=$?
# The cases skipped in the run, with their reasons (GoogleTest prints the
# reason after the "Skipped" line). A case skips only when the machine lacks
# what it needs (a tool, a locale, a device, a display), and its reason then
# starts "machine lacks: " (tests/support/MachineLacks.h); any other skip is a
# case that never ran where it should have, and fails the run. Read before a
# second run below replaces ctest's log.
mapfile -t skipped < <(awk '
  /^\[ RUN      \] / { reason = ""; next_reason = 0 }
  next_reason { reason = $0; next_reason = 0 }
  /: Skipped$/ { next_reason = 1 }
  /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ { print $4 ": " reason }
' Testing/Temporary/LastTest.log)
unexpected=()
for line in "${skipped[@]}"; do
  [[ ${line#*: } == "machine lacks: "* ]] || unexpected+=("$line")
done
# The leak checker stops the process's threads at exit from a tracer thread of
# its own, which on rare runs crashes on a busy machine ("Tracer caught signal
# 11", then "LeakSanitizer has encountered a fatal error"): the check never
# ran, so such a run says nothing either way. A test that failed that way and
# no other (no failed case or assertion, no other sanitizer report) runs once
# more, and its second run decides; one whose own checks failed too is not
# run again.
retried=()
kept=()
if [ "$status" -ne 0 ]; then
  mapfile -t crashed < <(awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = $3; tracer = 0; fatal = 0; own = 0 }
    /Tracer caught signal/ { tracer = 1 }
    /LeakSanitizer has encountered a fatal error/ { fatal = 1 }
    /^\[  FAILED  \] / || /: Failure$/ || /ERROR: (Address|LeakSanitizer: detected|Thread|Memory)/ ||
      /runtime error: / || /SUMMARY: UndefinedBehaviorSanitizer/ { own = 1 }
    # A test judged by its output says why instead (the check after the
    # crash never printed its line).
    /^Test Failed\.$/ || /^Test Fail Reason:$/ { if (tracer && fatal) print (own ? "own " : "only ") name }
  ' Testing/Temporary/LastTest.log)
  for line in "${crashed[@]}"; do
    if [ "${line%% *}" = only ]; then retried+=("${line#* }"); else kept+=("${line#* }"); fi
  done
  [ "${#kept[@]}" -eq 0 ] || echo "run-tests: the leak checker crashed at the exit of ${kept[*]}, whose own checks failed as well: not run again"
  if [ "${#retried[@]}" -gt 0 ] && [ "${#retried[@]}" -eq "$(grep -c . Testing/Temporary/LastTestsFailed.log)" ]; then
    echo "run-tests: the leak checker crashed at the exit of ${retried[*]}, the only failure there; running that once more"
    pattern=$(printf '%s\n' "${retried[@]}" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd '|')
    status=0
    ctest --output-on-failure --timeout 600 -R "^($pattern)\$" 2>&1 | tee "$log.again" || status=$?
  else
    [ "${#retried[@]}" -eq 0 ] || echo "run-tests: other tests failed as well: ${retried[*]} not run again"
    retried=()
  fi
fi
# The ten slowest tests, to see what the test time goes to as the tree grows.
echo "run-tests: ten slowest tests:"
# awk takes the first ten itself: head would close the pipe early, and the
# broken pipe fails the script under pipefail.
sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*[^0-9.]\([0-9.]*\) sec$/\2 \1/p' "$log" | sort -rn |
  awk 'NR <= 10 { printf "  %8.1f s  %s\n", $1, $2 }'
echo "run-tests: set-up and build $((built - start)) s, tests $((SECONDS - built)) s, on $(nproc) cores"
if [ "${#retried[@]}" -gt 0 ]; then
  echo "run-tests: run a second time, the leak checker's crash at exit being the only failure of the first: ${retried[*]}"
fi
echo "run-tests: cases skipped: ${#skipped[@]}"
for line in "${skipped[@]}"; do
  echo "  $line"
done
if [ "${#unexpected[@]}" -gt 0 ]; then
  echo "run-tests: FAILED: cases skipped for something other than what the machine lacks:"
  printf '  %s\n' "${unexpected[@]}"
  status=1
fi
if [ "$rebuilt" -ne 0 ]; then
  echo "run-tests: FAILED: a second build of the unchanged tree was not a no-op (see above)"
  status=1
fi
exit $status
