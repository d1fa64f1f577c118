#!/bin/sh
# Memory and time of the native self-extractor over many entries: N
# directories, each holding one empty file, extracted with -cleanup (every
# entry an undo record, every directory a pending time). Peak resident set
# and wall time for N and N/4, so that growth shows: linear time keeps the
# ratio near 4. Goal: at most 64 MiB peak at N = 200,000.
#   bench/sfx_many_entries.sh AUTOPACK AUTOUNPACK WORKDIR [N]
set -eu
autopack=$1
autounpack=$2
work=$3
n=${4:-200000}
mkdir -p "$work"

measure() {  # count
  count=$1
  tree=$work/tree-$count
  exe=$work/many-$count
  if [ ! -f "$exe" ]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    (cd "$tree" && seq -f 'd%06g' 1 "$count" | xargs mkdir && seq -f 'd%06g/f' 1 "$count" | xargs touch)
    "$autopack" -o "$exe" --stub "$autounpack" --set ShowMain=0 --set ShowProgress=0 \
      --set 'UnzipDir=unused' "$tree"
    rm -rf "$tree"
  fi
  out=$work/out-$count
  rm -rf "$out"
  /usr/bin/time -f '%M %e' -o "$work/time-$count" "$exe" -unzipDir "$out" -cleanup </dev/null
  read -r kib seconds <"$work/time-$count"
  echo "$count directories and $count empty files with -cleanup: peak resident $kib KiB, $seconds s"
  [ ! -e "$out" ] || [ -z "$(ls -A "$out")" ] || { echo "FAIL: cleanup left entries"; exit 1; }
  rm -rf "$out"
}

measure $((n / 4))
small=$seconds
measure "$n"
verdict=""
[ "$kib" -le 65536 ] || verdict="  MISSED"
echo "== many entries: peak $kib KiB at $n (goal at most 65536)$verdict;" \
  "time ratio $n to $((n / 4)): $(awk -v a="$seconds" -v b="$small" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }') (linear: 4)"
[ -z "$verdict" ]
