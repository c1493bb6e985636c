#!/bin/sh
# Checks every .swf below the given folders (or the given files) with swfparser, and that
# a plain movie's declared length matches its file size. A published "datacontrol.swf"
# carries one flag byte after the movie, which the check allows for.
set -u
list=$(mktemp)
trap 'rm -f "$list"' EXIT
find "$@" -type f -iname '*.swf' | sort > "$list"
status=0
count=0
while IFS= read -r f; do
  count=$((count + 1))
  out=$(swfparser "$f" 2>&1)
  if [ $? -ne 0 ] || ! printf '%s' "$out" | grep -q '^Tags count: [1-9]'; then
    echo "swfparser rejects $f:"; printf '%s\n' "$out" | tail -3; status=1; continue
  fi
  sig=$(head -c 3 "$f")
  if [ "$sig" = "FWS" ]; then
    declared=$(printf '%s' "$out" | sed -n 's/.*FileLength=\([0-9]*\).*/\1/p')
    actual=$(stat -c %s "$f")
    [ "$(basename "$f")" = "datacontrol.swf" ] && actual=$((actual - 1))
    if [ "$declared" != "$actual" ]; then
      echo "$f declares $declared bytes but has $actual"; status=1
    fi
  fi
done < "$list"
[ $count -gt 0 ] || { echo "no movies found in $*"; exit 1; }
exit $status
