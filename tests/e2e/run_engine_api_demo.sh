#!/usr/bin/env bash
# The demo game's engine API part, end to end: registry values round-trip
# through the registry store of a temporary home, script text runs, the
# online and platform modules answer as a desktop without online services,
# a resource loads by name, and the shutdown callback runs once at the end.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
enter_demo_with_short_splash
run_game_once
expected="Engine API: registry Volume number 0.5
Engine API: registry Subtitles boolean true
Engine API: registry Level number 12
Engine API: registry Version number 1.2
Engine API: registry Missing number 0
Engine API: type names table number string
Engine API: do string 42
Engine API: printed through Print
Engine API: frame counted true
Engine API: install language nil
Engine API: connection Connected, signed in true
Engine API: global data stored true
Engine API: global data 3
Engine API: loaded demo_values.prop as Handle<PropertySet>
Engine API: known true
Engine API: loading call EngineApiLoading()
Engine API: shutdown callback"
expect_lines 'Engine API: .*' "$expected" "engine API"
grep -q 'EngineApiDemo\\Volume = "0.5"' "$XDG_CONFIG_HOME/Quillory Games/registry.txt" ||
  { echo "the registry store holds no volume"; exit 1; }
echo "engine API demo: ok"
