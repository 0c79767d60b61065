# Sourced by the tools/make-demo-*.sh scripts that remake the demo's data
# from its descriptions.
#   DEMO_DIR       the demo folder they work on (default: the tree's demo/),
#                  e.g. a maker's copy of it
#   ENGINE_TOOLS   a folder holding our built tools: then nothing is built
# demo_tools KIND TOOL...: builds the tools in the KIND tree (release, debug
# or asan) unless ENGINE_TOOLS names them, and sets $tools to their folder.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
demo=$(cd "${DEMO_DIR:-$root/demo}" && pwd)
demo_tools() {
  local kind=$1 tool
  shift
  if [ -n "${ENGINE_TOOLS:-}" ]; then
    tools=$(cd "$ENGINE_TOOLS" && pwd)
  else
    "$root/tools/build.sh" "$kind" "$@"
    tools=$root/build/$kind/tools
  fi
  for tool in "$@"; do
    [ -x "$tools/$tool" ] || { echo "$(basename "$0"): no $tool in $tools" >&2; exit 1; }
  done
}
