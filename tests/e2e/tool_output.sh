# Sourced by the checks of the demo's generated files.
# expect_committed_output WORK SUBFOLDER REMAKE: two runs of a tool wrote the
# same files into WORK/one and WORK/two, and each is the committed file of its
# name under $demo/Pack/default/SUBFOLDER; sets output_count to their number.
expect_committed_output() {
  local work=$1 folder=$2 remake=$3 file name
  diff -r "$work/one" "$work/two" || { echo "two runs of the tool differ"; exit 1; }
  output_count=0
  while IFS= read -r -d '' file; do
    name=${file#"$work/one/"}
    cmp "$file" "$demo/Pack/default/$folder$name" || {
      echo "demo/Pack/default/$folder$name is not the tool's output: run $remake"; exit 1; }
    output_count=$((output_count + 1))
  done < <(find "$work/one" -type f -print0)
}
