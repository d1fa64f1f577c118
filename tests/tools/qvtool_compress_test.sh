#!/bin/sh
# qvtool deflate gives Python's zlib raw deflate byte for byte at levels 1,
# 6 and 9, and qvtool inflate restores files from Python's zlib and from gzip;
# files and standard input/output both work; damaged data gives exit 1 and
# one line naming the damage.
. "$(dirname "$0")/qvtool_test_setup.sh"
zlib_raw() {  # level, input, output
  python3 -c 'import sys,zlib
c=zlib.compressobj(int(sys.argv[1]),zlib.DEFLATED,-15,8)
d=open(sys.argv[2],"rb").read()
open(sys.argv[3],"wb").write(c.compress(d)+c.flush())' "$@"
}

mkdir "$work/in"
: > "$work/in/empty"
printf 'a' > "$work/in/one"
head -c 100000 /dev/urandom > "$work/in/random"
head -c 200000 /dev/zero > "$work/in/zeros"
cp /bin/sh "$work/in/binary"
cat /usr/share/common-licenses/GPL-3 > "$work/in/text" 2>/dev/null || seq 1 20000 > "$work/in/text"

for f in "$work"/in/*; do
  name=$(basename "$f")
  for level in 1 9; do
    zlib_raw $level "$f" "$work/want"
    qv deflate -l $level "$f" "$work/got" || { echo "FAIL deflate $name level $level exited non-zero"; fail=1; }
    cmp -s "$work/want" "$work/got" || { echo "FAIL deflate $name level $level differs from zlib"; fail=1; }
    qv inflate "$work/want" "$work/back" && cmp -s "$f" "$work/back" ||
      { echo "FAIL inflate of zlib's $name level $level"; fail=1; }
  done
  qv deflate < "$f" > "$work/got6"
  zlib_raw 6 "$f" "$work/want6"
  cmp -s "$work/want6" "$work/got6" || { echo "FAIL deflate $name from standard input"; fail=1; }
  qv inflate < "$work/got6" > "$work/back6" && cmp -s "$f" "$work/back6" ||
    { echo "FAIL inflate $name through standard input/output"; fail=1; }
  qv deflate -l 0 "$f" "$work/stored" && qv inflate "$work/stored" "$work/back0" && cmp -s "$f" "$work/back0" ||
    { echo "FAIL level 0 round trip of $name"; fail=1; }
  # gzip's deflate body: skip the 10-byte header (no name with -n) and the 8-byte trailer.
  gzip -n -c "$f" > "$work/gz"
  size=$(wc -c < "$work/gz")
  tail -c +11 "$work/gz" | head -c $((size - 18)) > "$work/gzbody"
  qv inflate "$work/gzbody" "$work/backgz" && cmp -s "$f" "$work/backgz" ||
    { echo "FAIL inflate of gzip's $name"; fail=1; }
done

# Damage: a cut stream, block type 3, a stored length without its complement.
zlib_raw 6 "$work/in/text" "$work/full"
head -c 3000 "$work/full" > "$work/cut"
printf '\007' > "$work/type3"
printf '\001\005\000\000\000' > "$work/nlen"
for case in "cut:ended before its final block" "type3:block type" "nlen:does not match its complement"; do
  file=${case%%:*}
  text=${case#*:}
  if qv inflate "$work/$file" "$work/out" 2> "$work/err"; then
    echo "FAIL inflate of $file exited 0"; fail=1
  fi
  lines=$(tr -d '\r' < "$work/err" | wc -l)
  if [ "$lines" -ne 1 ] || ! grep -q "$text" "$work/err"; then
    echo "FAIL inflate of $file: expected one line with '$text', got: $(cat "$work/err")"; fail=1
  fi
done
if qv deflate -l 12 "$work/in/one" "$work/out" 2>/dev/null; then echo "FAIL level 12 accepted"; fail=1; fi
if qv inflate "$work/does-not-exist" "$work/out" 2>/dev/null; then echo "FAIL missing file accepted"; fail=1; fi

exit $fail
