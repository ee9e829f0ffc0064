#!/usr/bin/env bash
# Each folder of src/ may include only folders below it in this order, and
# its own. The programs' mains in src/ itself sit on top. The public headers
# in include/tarvo/ (included as <tarvo/...>) sit below all of them and
# include nothing of src/. Prints every include that breaks the order and
# fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"
layers=(platform base streams macro events part song smf decompile driver lsp)

rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}

bad=0
for dir in */; do
  dir=${dir%/}
  [ "$(rank "$dir")" -ge 0 ] || { echo "src/$dir: a folder with no place in the layers"; bad=1; }
done
while IFS=: read -r file line text; do
  from=${file%%/*}
  to=$(sed -E 's/.*#include "([a-z0-9_]+)\/.*/\1/' <<<"$text")
  [ "$from" = "$to" ] && continue
  if [ "$file" = "${file#*/}" ]; then continue; fi   # a main in src/ itself: the top
  if [ "$(rank "$to")" -lt 0 ] || [ "$(rank "$to")" -ge "$(rank "$from")" ]; then
    echo "src/$file:$line: $from includes $to: ${text#*#}"
    bad=1
  fi
done < <(grep -rnE '^\s*#\s*include "[a-z0-9_]+/' --include='*.h' --include='*.cpp' . | sed 's|^\./||')
while IFS= read -r found; do
  echo "$found: a public header includes the library's own"
  bad=1
done < <(grep -rnE '^\s*#\s*include "' ../include || true)
[ "$bad" -eq 0 ] && echo "layers: every include goes down (${layers[*]})"
exit "$bad"
