#!/usr/bin/env bash
# tools/build.sh configures a tree only when it must: a copy of it in a
# project of the test's own (one generated file, a CMakeLists.txt that counts
# its configures, the package step a no-op) is run through the changes that
# matter. A new tree, a changed ENGINE_TEST_SHARDS, a build kind's option
# that differs from the tree's cache or is new, and a tree whose build.ninja
# is missing are configured; the same command again is not, and builds
# nothing; a changed CMakeLists.txt is configured once, by ninja itself.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
project=$work/project
mkdir -p "$project/tools"
cp "$root/tools/build.sh" "$project/tools/"
printf '#!/usr/bin/env bash\n' >"$project/tools/install-deps.sh"
chmod +x "$project/tools/"*.sh
# A row below adds an option to the release kind's.
grep -q -- '-DCMAKE_BUILD_TYPE=Release)' "$project/tools/build.sh" || { echo "no release options in build.sh"; exit 1; }
cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(probe NONE)
set(ENGINE_TEST_SHARDS 0 CACHE STRING "")
file(APPEND "${CMAKE_BINARY_DIR}/configures" "configured\n")
add_custom_command(OUTPUT made COMMAND ${CMAKE_COMMAND} -E touch made)
add_custom_target(probe ALL DEPENDS made)
EOF
tree=$project/build/release
unset ENGINE_TEST_SHARDS CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
export ENGINE_BUILD_JOBS=1

configures() { [ -f "$tree/configures" ] && grep -c . "$tree/configures" || echo 0; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$tree/CMakeCache.txt"; }

# what to do before the build (a shell command), ENGINE_TEST_SHARDS for it
# ("" unset), configures expected (0 or 1), and the cache's values after it.
rows=(
  ":||1|ENGINE_TEST_SHARDS=0 CMAKE_BUILD_TYPE=Release"
  ":||0|ENGINE_TEST_SHARDS=0"
  ":|3|1|ENGINE_TEST_SHARDS=3"
  ":|3|0|ENGINE_TEST_SHARDS=3"
  ":||1|ENGINE_TEST_SHARDS=0"
  "sed -i 's/^CMAKE_BUILD_TYPE:STRING=.*/CMAKE_BUILD_TYPE:STRING=Debug/' '$tree/CMakeCache.txt'||1|CMAKE_BUILD_TYPE=Release"
  "sed -i 's/-DCMAKE_BUILD_TYPE=Release)/-DCMAKE_BUILD_TYPE=Release -DENGINE_PROBE=ON)/' '$project/tools/build.sh'||1|ENGINE_PROBE=ON"
  ":||0|ENGINE_PROBE=ON"
  "rm '$tree/build.ninja'||1|ENGINE_TEST_SHARDS=0"
  "echo '# changed' >>'$project/CMakeLists.txt'||1|ENGINE_TEST_SHARDS=0"
  ":||0|ENGINE_TEST_SHARDS=0"
)
first=1
for row in "${rows[@]}"; do
  IFS='|' read -r before shards expected values <<<"$row"
  eval "$before"
  was=$(configures)
  if [ -n "$shards" ]; then
    ENGINE_TEST_SHARDS=$shards bash "$project/tools/build.sh" release >"$work/out" 2>&1 || { echo "build.sh failed after: $before"; cat "$work/out"; exit 1; }
  else
    bash "$project/tools/build.sh" release >"$work/out" 2>&1 || { echo "build.sh failed after: $before"; cat "$work/out"; exit 1; }
  fi
  now=$(configures)
  [ $((now - was)) -eq "$expected" ] ||
    { echo "after '$before' (ENGINE_TEST_SHARDS '$shards'): $((now - was)) configures, expected $expected"; cat "$work/out"; exit 1; }
  for value in $values; do
    [ "$(cached "${value%%=*}")" = "${value#*=}" ] || { echo "after '$before': the cache's ${value%%=*} is '$(cached "${value%%=*}")', expected '${value#*=}'"; exit 1; }
  done
  if [ $first -eq 0 ] && ! grep -q "^ninja: no work to do\.$" "$work/out"; then
    echo "after '$before': built again"; cat "$work/out"; exit 1
  fi
  first=0
done
echo "build configure: ok"
