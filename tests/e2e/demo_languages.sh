#!/usr/bin/env bash
# The demo's language databases are what the language tool writes from
# demo/languages/languages.txt, byte for byte, the same every time, and every
# database shipped has its description; the voiced lines it lists for the
# voice maker are the descriptions' texts less their director's comments;
# descriptions with a fault write nothing.
set -euo pipefail
source "$(dirname "$0")/tool_output.sh"
langmake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$langmake" "$demo/languages/languages.txt" "$work/one" >/dev/null
"$langmake" "$demo/languages/languages.txt" "$work/two" >/dev/null
expect_committed_output "$work" "" tools/make-demo-languages.sh
shipped=$(cd "$demo/Pack/default" && find . -name '*.langdb' -o -name '*.landb' | wc -l)
[ "$output_count" -eq "$shipped" ] || { echo "demo language databases without a description"; exit 1; }
# What the voice maker speaks: each voiced line once, its text bare.
"$langmake" --voices "$demo/languages/languages.txt" >"$work/voices.txt"
grep -qxF "figure_english_1.vox|english|Hello there, traveller." "$work/voices.txt" ||
  { cat "$work/voices.txt"; echo "the first line's direction is spoken"; exit 1; }
grep -qxF "figure_german_2.vox|german|Das Tor geht bei Tagesanbruch auf." "$work/voices.txt" ||
  { cat "$work/voices.txt"; echo "a note is spoken"; exit 1; }
[ "$(cut -d'|' -f1 "$work/voices.txt" | sort | uniq -d)" = "" ] || { echo "a voice file is named twice"; exit 1; }
while IFS='|' read -r voice language _; do
  [ -s "$demo/Pack/default/Localized/$language/$voice" ] || { echo "no voice $language/$voice shipped"; exit 1; }
done <"$work/voices.txt"
# What it says it wrote counts right.
printf 'langdb one.langdb\nrecord 1\ntext One.\nlandb two.landb id=1 project=1 tag=1\nline 1\ntext One.\nline 2\ntext Two.\n' \
  >"$work/counts.txt"
"$langmake" "$work/counts.txt" "$work/counts" >"$work/said.txt"
grep -qF "one.langdb written (1 record)" "$work/said.txt" && grep -qF "two.landb written (2 lines)" "$work/said.txt" ||
  { cat "$work/said.txt"; exit 1; }
# Each fault, after a good database: the tool fails with the line's message
# and writes nothing.
good='langdb good.langdb\nrecord 1\ntext Fine.\n'
while IFS='|' read -r text message; do
  printf "$good$text\n" >"$work/bad.txt"
  if "$langmake" "$work/bad.txt" "$work/bad" 2>"$work/err.txt"; then
    echo "langmake took: $text"; exit 1
  fi
  grep -qF "$message" "$work/err.txt" || { echo "for: $text"; cat "$work/err.txt"; exit 1; }
  [ ! -e "$work/bad" ] || { echo "langmake wrote files for: $text"; exit 1; }
done <<'CASES'
record 1\ntext Again.|line 4: record 1 is described twice in good.langdb
text Twice.|line 4: a second text of 1
record 2|line 4: record 2 of good.langdb has no text
record 2 voiced voice=a.vox\ntext Said.|line 4: record 2 is voiced, and good.langdb has no language
record 2 voiced\ntext Said.|line 4: record 2 is voiced without a voice file
record 2 voice=a.wav\ntext Said.|not voice=a.wav
line 1\ntext Said.|line 4: a line belongs to a project database (landb)
landb bad.landb id=1 project=1|line 4: landb PATH.landb id=N project=N tag=N
landb bad.landb id=512 project=1 tag=1|not id=512
landb bad.landb id=1 project=1 tag=1\nline 4096\ntext Said.|line 5: line INDEX
langdb ../out.langdb|../out.langdb is not a path inside the output folder
langdb /tmp/out.langdb|/tmp/out.langdb is not a path inside the output folder
langdb good.langdb|line 4: good.langdb is described twice
langdb other.langdb|other.langdb has no record
langdb other.langdb language=englsh|line 4: language=englsh is not one of the engine's languages
landb bad.landb id=1 project=1 tag=1 language=English|line 4: language=English is not one of the engine's languages
words|line 4: not a statement: words
CASES
echo "demo languages: ok"
