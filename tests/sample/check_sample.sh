#!/bin/sh
# Runs the sample program on a project into a fresh output folder and checks what it made:
# the four output folders, every movie with swfparser, every XML file with xmllint, the
# pages with xmllint's HTML parser, the pictures with identify, and the executable by
# running it so that it extracts its movie again.
# Usage: check_sample.sh QF_SAMPLE PROJECT OUTDIR PROGRAMDIR
set -u
prog=$1 project=$2 out=$3 bindir=$4
fail() { echo "FAIL: $*"; status=1; }
status=0
rm -rf "$out" "$out-home"
mkdir -p "$out-home/run" && chmod 700 "$out-home/run"
log=$("$prog" "$project" "$out" 2>&1); rc=$?
printf '%s\n' "$log"
[ $rc -eq 0 ] || { echo "FAIL: qf_sample exited with $rc"; exit 1; }
printf '%s\n' "$log" | tail -1 | grep -q "^Published: $out/\?$" || fail "last line does not name the output folder"

name=$(basename "$project" .rwp)
album="$out/album/$name"
for f in "$album/$name.html" "$album/$name.swf" "$album/resource/config.xml" "$album/resource/playdata.xml" \
         "$album/resource/player.swf" "$album/resource/datacontrol.swf" "$album/resource/back_sound.mp3" \
         "$out/swf/$name.swf" "$out/html/$name.html" "$out/html/$name.swf" "$out/exe/$name.exe"; do
  [ -s "$f" ] || fail "missing or empty: $f"
done
photos=$(grep -c '<TImageObj>' "$project")
made=$(find "$album/resource/slides" -type f 2>/dev/null | wc -l)
[ "$made" -eq "$photos" ] || fail "$made export images for $photos photos"

# Movies: every SWF an independent parser accepts (the data-control movie carries one
# flag byte after its end, so it is parsed without it).
for f in $(find "$out" -type f -iname '*.swf' | sort); do
  swfparser "$f" >/dev/null 2>&1 || fail "swfparser rejects $f"
done
tmp="$out-home/datacontrol.swf"
head -c $(($(stat -c %s "$album/resource/datacontrol.swf") - 1)) "$album/resource/datacontrol.swf" > "$tmp"
swfparser "$tmp" >/dev/null 2>&1 || fail "swfparser rejects the data-control movie without its flag byte"

for f in $(find "$out" -type f -iname '*.xml' | sort); do
  xmllint --noout "$f" || fail "xmllint rejects $f"
done
for f in $(find "$out" -type f -iname '*.html' | sort); do
  msgs=$(xmllint --html --noout "$f" 2>&1)
  [ -z "$msgs" ] || fail "xmllint --html on $f: $msgs"
done
for f in $(find "$out" -type f \( -iname '*.jpg' -o -iname '*.png' \) | sort); do
  identify "$f" >/dev/null 2>&1 || fail "identify rejects $f"
done
# The album's photos fit the 720 x 540 stage.
for f in "$album"/resource/slides/*; do
  size=$(identify -format '%w %h' "$f" 2>/dev/null) || continue
  set -- $size
  [ "$1" -le 720 ] && [ "$2" -le 540 ] || fail "$f is $1 x $2, larger than the stage"
done

# The executable is the stand-alone player with the movie behind it: run a copy, it
# writes the movie next to itself, byte for byte the single SWF movie.
exe="$out-home/play/$name.exe"
mkdir -p "$(dirname "$exe")" && cp "$out/exe/$name.exe" "$exe" && chmod +x "$exe"
(cd "$(dirname "$exe")" && "$exe" >/dev/null 2>&1) || fail "the executable did not run"
extracted=$(find "$out-home/play" -type f -iname '*.swf' | head -1)
if [ -z "$extracted" ]; then fail "the executable wrote no movie"
else cmp -s "$extracted" "$out/swf/$name.swf" || fail "the executable's movie differs from the SWF output"; fi
# The program folder's own movies outside res/ and Template/ (checked with the publishing tests).
for f in $(find "$bindir/Resource" -type f -iname '*.swf' | sort); do
  swfparser "$f" >/dev/null 2>&1 || fail "swfparser rejects $f"
done
[ $status -eq 0 ] && echo "sample outputs checked"
exit $status
