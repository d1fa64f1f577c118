#!/bin/sh
# qvtool crc32 and md5 agree with Python's zlib.crc32 and md5sum on files of
# many shapes, read by name and from standard input; a missing file gives
# exit 1 and one line on standard error.
. "$(dirname "$0")/qvtool_test_setup.sh"

: > "$work/empty"
printf 'a' > "$work/one"
printf 'abc' > "$work/abc"
head -c 1048583 /dev/urandom > "$work/random"
head -c 70000 /dev/zero > "$work/zeros"
cp /bin/sh "$work/binary"
cat /usr/share/common-licenses/GPL-3 > "$work/text" 2>/dev/null || seq 1 20000 > "$work/text"

for f in "$work"/*; do
  want_crc=$(python3 -c 'import sys,zlib; print("%08x" % zlib.crc32(open(sys.argv[1],"rb").read()))' "$f")
  want_md5=$(md5sum < "$f" | cut -d' ' -f1)
  got_crc=$(qv crc32 "$f" | tr -d '\r')
  got_crc_stdin=$(qv crc32 < "$f" | tr -d '\r')
  got_md5=$(qv md5 "$f" | tr -d '\r')
  got_md5_stdin=$(qv md5 < "$f" | tr -d '\r')
  for pair in "$want_crc:$got_crc" "$want_crc:$got_crc_stdin" "$want_md5:$got_md5" "$want_md5:$got_md5_stdin"; do
    if [ "${pair%%:*}" != "${pair#*:}" ]; then
      echo "FAIL $(basename "$f"): expected ${pair%%:*}, got ${pair#*:}"
      fail=1
    fi
  done
done

for sub in crc32 md5; do
  if qv $sub "$work/does-not-exist" > "$work/out" 2> "$work/err"; then
    echo "FAIL $sub on a missing file exited 0"; fail=1
  fi
  lines=$(wc -l < "$work/err")
  if [ "$lines" -ne 1 ]; then echo "FAIL $sub on a missing file printed $lines lines"; fail=1; fi
done

qv --help | grep -q 'crc32' || { echo "FAIL --help does not list crc32"; fail=1; }
[ $fail -eq 0 ] && echo "qvtool checksums agree with zlib and md5sum"
exit $fail
