#!/usr/bin/env bash
# The demo game's library part, end to end: the boot script's library demo
# uses the math, dictionary (over the demo's word file), string and symbol,
# file, debug and database functions and prints each result; the lines must be
# exactly these, in this order.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
enter_demo_with_short_splash
run_game_once
expected='Library: normalize 6 0 8
Library: cross 0 0 1
Library: rotate 1 0 0
Library: eulers -90 0 0
Library: facing -1 0 0
Library: plane 1 0 2
Library: in place 1.15 1.15 1.15 length 2
Library: words TERN true false
Library: symbols true false
Library: path Scenes\Yard\ well.scene
Library: files true false yard.prop demo_values.prop
Library: sql false 3'
expect_lines 'Library: .*' "$expected" library
echo "library demo: ok"
