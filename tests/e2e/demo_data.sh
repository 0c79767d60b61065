#!/usr/bin/env bash
# The demo's property files are the data tool's output from their
# description, byte for byte, and the tool writes the same bytes every time.
# A description with a fault is refused with its line and reason, and
# writes nothing.
set -euo pipefail
source "$(dirname "$0")/tool_output.sh"
datamake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$datamake" "$demo/properties.txt" "$work/one" >/dev/null
"$datamake" "$demo/properties.txt" "$work/two" >/dev/null
expect_committed_output "$work" "" tools/make-demo-data.sh
[ "$output_count" -ge 4 ] || { echo "the tool wrote only $output_count files"; exit 1; }

check_refused() {
  local text=$1 expected=$2
  printf '%s\n' "$text" >"$work/bad.txt"
  rm -rf "$work/out"
  if "$datamake" "$work/bad.txt" "$work/out" >"$work/bad.log" 2>&1; then
    echo "accepted: $text"; exit 1
  fi
  grep -qF -- "$expected" "$work/bad.log" || { echo "for: $text"; echo "expected: $expected"; cat "$work/bad.log"; exit 1; }
  [ ! -e "$work/out" ] || { echo "wrote files for: $text"; exit 1; }
}
check_refused '"Coins" int 3' 'bad.txt:1: a key before the first file line'
check_refused $'file "a.prop"\n"Coins" int three' 'bad.txt:2: "three" is not a 32-bit whole number'
check_refused $'file "a.prop"\n"Coins" int 99999999999' 'is not a 32-bit whole number'
check_refused $'file "a.prop"\n"Speed" float 1.5x' '"1.5x" is not a number'
check_refused $'file "a.prop"\n"Awake" bool yes' 'bool is true or false'
check_refused $'file "a.prop"\n"Spawn" Vector3 1 2' 'Vector3 takes 3 value(s), not 2'
check_refused $'file "a.prop"\n"Name" String Ada' 'a String is quoted'
check_refused $'file "a.prop"\n"Name" String "Ada' 'a quoted text is not closed'
check_refused $'file "a.prop"\n"Odd" Matrix 1' 'unknown type "Matrix"'
check_refused $'file "a.prop"\nparent module.prop' 'a parent line is: parent "name"'
check_refused $'file "a.prop"\n"Coins" int 1\n"Coins" int 2' 'bad.txt:3: the key "Coins" is given twice'
check_refused 'file "../outside.prop"' 'a file path stays inside the output folder'
check_refused 'file "/etc/x.prop"' 'a file path is relative'
check_refused $'file "a.prop"\nfile "a.prop"' 'the file "a.prop" is given twice'
check_refused $'file "a.prop"\nrule "r"' 'bad.txt:2: a rule line outside a rule set'
check_refused $'rules "a.rules"\ncondition "Game Logic" "Door" int 1' 'a condition line before the first rule line'
check_refused $'rules "a.rules"\nrule "r" twice' 'a rule line is: rule "name" [once]'
check_refused $'rules "a.rules"\nrule "r"\nrule "r"' 'the rule "r" is given twice'
check_refused $'rules "a.rules"\nrule "r"\naction "Game Logic" "Door" int 1 twice' 'int takes 1 value(s), not 2'
check_refused $'rules "a.rules"\n"Door" int 1' 'a key line inside a rule set'
check_refused $'update "a.prop"\n"Coins" int 1\n"Coins" int 2' 'bad.txt:3: the key "Coins" is given twice'
# An update keeps the keys the file holds and replaces those it is given; a
# file that is no property set is refused and left as it was.
printf '%s\n' 'update "values.prop"' '"Coins" int 5' >"$work/update.txt"
mkdir -p "$work/updated"
cp "$work/one/demo_values.prop" "$work/updated/values.prop"
"$datamake" "$work/update.txt" "$work/updated" >/dev/null
printf '%s\n' 'file "values.prop"' '"Hero Name" String "Ada"' '"Coins" int 5' '"Speed" float 1.5' '"Awake" bool false' \
  '"Spawn" Vector3 1 2 3' '"Inventory" DCArray<String> "lamp" "key" "map"' >"$work/whole.txt"
"$datamake" "$work/whole.txt" "$work/whole" >/dev/null
cmp -s "$work/updated/values.prop" "$work/whole/values.prop" || { echo "the update did not keep the other keys"; exit 1; }
echo "not a property set" >"$work/updated/values.prop"
if "$datamake" "$work/update.txt" "$work/updated" >"$work/bad.log" 2>&1; then
  echo "an update took a file that is no property set"; exit 1
fi
grep -q "is not a property set that can be read whole" "$work/bad.log" || { cat "$work/bad.log"; exit 1; }
[ "$(cat "$work/updated/values.prop")" = "not a property set" ] || { echo "a refused update changed the file"; exit 1; }
echo "demo data: ok"
