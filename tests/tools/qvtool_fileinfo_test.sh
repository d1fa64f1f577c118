#!/bin/sh
# qvtool fileinfo agrees with stat(1) on size, modification time, kind and
# the read-only state; a missing path gives exit 1 and the library's text.
. "$(dirname "$0")/qvtool_test_setup.sh"
field() { grep "^$1: " "$work/out" | tr -d '\r' | sed "s/^$1: //"; }
check() {  # label, expected, actual
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected '$2', got '$3'"; fail=1; fi
}

head -c 12345 /dev/urandom > "$work/file"
touch -d '2009-02-13 23:31:30 UTC' "$work/file"
printf 'x' > "$work/readonly"
chmod a-w "$work/readonly"
mkdir "$work/dir"

for f in file readonly dir; do
  if ! qv fileinfo "$work/$f" > "$work/out" 2> "$work/err"; then
    echo "FAIL fileinfo $f exited non-zero: $(cat "$work/err")"; fail=1; continue
  fi
  check "$f line count" 7 "$(wc -l < "$work/out" | tr -d ' ')"
  check "$f exists" yes "$(field exists)"
  want_mtime=$(date -u -d "@$(stat -c %Y "$work/$f")" +%Y-%m-%dT%H:%M:%SZ)
  check "$f modified" "$want_mtime" "$(field modified)"
  attributes=$(field attributes)
  readonly_bit=$(( attributes & 1 ))
  directory_bit=$(( (attributes >> 4) & 1 ))
  if [ "$f" = dir ]; then
    check "$f directory" yes "$(field directory)"
    check "$f directory bit" 1 "$directory_bit"
    check "$f size" 0 "$(field size)"
  else
    check "$f directory" no "$(field directory)"
    check "$f directory bit" 0 "$directory_bit"
    check "$f size" "$(stat -c %s "$work/$f")" "$(field size)"
  fi
  if [ "$f" = readonly ]; then check "$f read-only bit" 1 "$readonly_bit"; fi
  if [ "$f" = file ]; then
    check "$f read-only bit" 0 "$readonly_bit"
    check "$f modified (touch)" 2009-02-13T23:31:30Z "$(field modified)"
  fi
done

if qv fileinfo "$work/does-not-exist" > "$work/out" 2> "$work/err"; then
  echo "FAIL fileinfo on a missing path exited 0"; fail=1
fi
grep -q "File does not exist." "$work/err" || { echo "FAIL missing path: $(cat "$work/err")"; fail=1; }
check "missing path stderr lines" 1 "$(wc -l < "$work/err" | tr -d ' ')"

[ $fail -eq 0 ] && echo "qvtool fileinfo agrees with stat"
exit $fail
