#!/bin/sh
# qvtool convert against Python's codecs on every one-byte code page with
# data, with round trips back; qvtool base64/hex against coreutils and
# Python; exit statuses for dropped characters, unknown code pages and
# unreadable input.
. "$(dirname "$0")/qvtool_test_setup.sh"
check() {  # description, expected file, actual file
  if ! cmp -s "$2" "$3"; then echo "FAIL $1"; fail=1; fi
}

# Expected UTF-8 of the bytes 1 to 255 of each page, and the bytes that
# carry a character, from Python's codecs with the Windows mappings where
# they differ from the vendor files.
PAGES="37 437 500 708 720 737 775 850 852 855 857 858 860 861 862 863 864 865 866 869 874 875
       1250 1251 1252 1253 1254 1255 1256 1257 1258 20127
       28591 28592 28593 28594 28595 28596 28597 28598 28599 28603 28605"
python3 - "$work" $PAGES <<'PY'
import sys
work = sys.argv[1]
for cp in map(int, sys.argv[2:]):
    codec = {708: "iso8859_6", 20127: "ascii", 28591: "cp1252", 28603: "iso8859_13",
             28605: "iso8859_15"}.get(cp)
    if codec is None:
        codec = ("iso8859_%d" % (cp - 28590)) if 28591 < cp < 28600 else "cp%03d" % cp
    special = {}
    if cp == 874:
        special.update({b: chr(b) for b in range(0x81, 0xA0)
                        if b not in (0x85, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97)})
        special.update({b: chr(0xF8C1 + i)
                        for i, b in enumerate([0xDB, 0xDC, 0xDD, 0xDE, 0xFC, 0xFD, 0xFE, 0xFF])})
    if cp == 857: special.update({0xD5: "\uf8bb", 0xE7: "\uf8bc", 0xF2: "\uf8bd"})
    if cp == 864: special.update({0xA6: "\uf8be", 0xA7: "\uf8bf", 0xFF: "\uf8c0", 0x25: "%"})
    if cp == 875: special.update({b: "" for b in (0xDC, 0xE1, 0xEC, 0xED, 0xFC, 0xFD)})
    if cp in (28592, 28593, 28594, 28595, 28596, 28598, 28599): special[0x80] = "\u20ac"
    if cp == 28597: special[0x80] = ""
    text, mapped = [], bytearray()
    for b in range(1, 256):
        try:
            c = special[b] if b in special else bytes([b]).decode(codec)
        except UnicodeDecodeError:
            c = ""
        if c:
            text.append(c)
            mapped.append(b)
    open("%s/expected.%d" % (work, cp), "wb").write("".join(text).encode("utf-8"))
    open("%s/mapped.%d" % (work, cp), "wb").write(bytes(mapped))
PY
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(1, 256)))' > "$work/allbytes"

for cp in $PAGES; do
  qv convert --from $cp --to utf-8 "$work/allbytes" > "$work/utf8"
  status=$?
  want=0
  cmp -s "$work/allbytes" "$work/mapped.$cp" || want=2
  [ $status -eq $want ] || { echo "FAIL convert from $cp exited $status, expected $want"; fail=1; }
  check "convert from $cp against Python's codec" "$work/expected.$cp" "$work/utf8"
  qv convert --from utf-8 --to $cp < "$work/utf8" > "$work/back" || { echo "FAIL convert to $cp dropped characters (exit status $?)"; fail=1; }
  check "round trip through $cp" "$work/mapped.$cp" "$work/back"
done
# Code page 870 comes from glibc's IBM870 charmap: iconv is its peer.
iconv -f IBM870 -t UTF-8 < "$work/allbytes" > "$work/utf8.expected" 2>/dev/null
qv convert --from 870 --to utf-8 "$work/allbytes" > "$work/utf8"
check "convert from 870 against iconv" "$work/utf8.expected" "$work/utf8"

# Exit statuses and files.
printf 'x\344\270\200y' > "$work/cjk"
qv convert --from utf-8 --to windows-1252 "$work/cjk" "$work/out"; status=$?
[ $status -eq 2 ] || { echo "FAIL dropped character exited $status"; fail=1; }
[ "$(cat "$work/out")" = "xy" ] || { echo "FAIL output with a dropped character"; fail=1; }
for args in "--from 9999 --to 1252" "--from utf-8 --to euc-tw" "--from nonsense --to 1252" \
            "--from 1252 --to utf-8 $work/does-not-exist"; do
  qv convert $args < /dev/null > "$work/out" 2> "$work/err"; status=$?
  lines=$(wc -l < "$work/err")
  if [ $status -ne 1 ] || [ "$lines" -ne 1 ]; then echo "FAIL convert $args: exit $status, $lines lines"; fail=1; fi
done

# Content codings.
head -c 100003 /dev/urandom > "$work/random"
qv base64 encode "$work/random" > "$work/b64"
base64 -w0 "$work/random" > "$work/b64.expected"
check "base64 encode against coreutils" "$work/b64.expected" "$work/b64"
qv base64 decode < "$work/b64.expected" > "$work/decoded"
check "base64 decode" "$work/random" "$work/decoded"
base64 "$work/random" | qv base64 decode - "$work/decoded2"
check "base64 decode with line breaks" "$work/random" "$work/decoded2"
qv hex encode < "$work/random" > "$work/hex"
python3 -c 'import sys; sys.stdout.write(open(sys.argv[1], "rb").read().hex().upper())' "$work/random" > "$work/hex.expected"
check "hex encode against Python" "$work/hex.expected" "$work/hex"
printf 'From me\r\n.dot \r\ncaf\351' | qv qp encode > "$work/qp"
printf 'From me\r\n.dot \r\ncaf=E9' | sed 's/^From/=46rom/; s/^\.dot /=2Edot=20/' > "$work/qp.expected"
check "qp encode" "$work/qp.expected" "$work/qp"
python3 -c 'import quopri, sys; sys.exit(0 if quopri.decodestring(open(sys.argv[1], "rb").read()) == b"From me\r\n.dot \r\ncaf\xe9" else 1)' "$work/qp" \
  || { echo "FAIL qp output does not decode with Python's quopri"; fail=1; }
qv base64 frobnicate < /dev/null 2> "$work/err" && { echo "FAIL unknown operation accepted"; fail=1; }
qv qp decode < /dev/null 2> /dev/null && { echo "FAIL qp decode accepted"; fail=1; }

qv --help | grep -q 'convert' || { echo "FAIL --help does not list convert"; fail=1; }
[ $fail -eq 0 ] && echo "qvtool convert and codings agree with Python, iconv and coreutils"
exit $fail
