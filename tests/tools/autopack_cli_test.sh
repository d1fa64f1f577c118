#!/bin/sh
# autopack's command line: usage errors exit 2, failures exit 1 with one line
# on standard error and leave no output; -l lists and -t checks what was
# packed, plain and encrypted, and -t notices damage. Natively the program
# built on the extractor also extracts the tree unchanged.
# Arguments: the runner (Wine, or empty), autopack, the extractor stub.
set -u
RUNNER=$1
AUTOPACK=$2
STUB=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

ap() { $RUNNER "$AUTOPACK" "$@"; }
# expect CODE WHAT ARGS...: the exit code, and exactly one line on stderr
# when it is not 0.
expect() {
  want=$1; what=$2; shift 2
  ap "$@" > "$work/stdout" 2> "$work/stderr"
  got=$?
  [ "$got" -eq "$want" ] || { echo "FAIL $what: exit $got, want $want"; cat "$work/stderr"; fail=1; }
  if [ "$want" -eq 1 ] && [ "$(wc -l < "$work/stderr")" -ne 1 ]; then
    echo "FAIL $what: want one line on stderr, got:"; cat "$work/stderr"; fail=1
  fi
}
no_output() {
  [ ! -e "$work/out.exe" ] && [ ! -e "$work/out.exe.tmp" ] || { echo "FAIL $1 left output behind"; fail=1; }
  rm -f "$work/out.exe" "$work/out.exe.tmp"
}

mkdir -p "$work/tree/sub/empty-dir"
printf 'hello\n' > "$work/tree/a.txt"
seq 1 200000 > "$work/tree/sub/numbers.txt"
head -c 300000 /dev/urandom > "$work/tree/sub/random.bin"
: > "$work/tree/zz-empty"

# Usage errors.
expect 2 "no arguments"
expect 2 "unknown option" -o "$work/out.exe" --frobnicate "$work/tree"
expect 2 "no inputs" -o "$work/out.exe"
expect 2 "level out of range" -o "$work/out.exe" -l 12 "$work/tree"
expect 2 "no threads" -o "$work/out.exe" -j 0 "$work/tree"
expect 2 "bad key size" -o "$work/out.exe" --password pw --encryption compatible --key-bits 100 "$work/tree"
expect 2 "key size with authenticated encryption" -o "$work/out.exe" --password pw --key-bits 128 "$work/tree"
expect 2 "unknown encryption" -o "$work/out.exe" --password pw --encryption rot13 "$work/tree"
expect 2 "encryption without password" -o "$work/out.exe" --encryption compatible "$work/tree"
expect 2 "two passwords" -o "$work/out.exe" --password pw --password-file "$work/pw" "$work/tree"
expect 2 "--set without =" -o "$work/out.exe" --set ShowMain "$work/tree"
expect 2 "-l with inputs" -l "$work/out.exe" "$work/tree"
expect 2 "--level out of range" --output "$work/out.exe" --level 12 "$work/tree"
expect 2 "--threads 0" --output "$work/out.exe" --threads 0 "$work/tree"
expect 2 "the level twice" -o "$work/out.exe" -l 5 --level 6 "$work/tree"
expect 2 "--list with --output" --output "$work/out.exe" --list "$work/out.exe"
expect 2 "--test with --level" --test "$work/out.exe" --level 5
no_output "usage errors"

# Failures.
expect 1 "missing input" -o "$work/out.exe" --stub "$STUB" "$work/missing"
no_output "missing input"
expect 1 "missing stub" -o "$work/out.exe" --stub "$work/no-stub" "$work/tree"
no_output "missing stub"
expect 1 "-t of a file without payload" -t "$STUB"

# Refused settings, one row each: WHAT | TEXT THE MESSAGE HOLDS | ARGUMENTS.
printf '<SfxConfig><ShowMain>yes</ShowMain></SfxConfig>' > "$work/word.xml"
printf '<Settings><ShowMain>0</ShowMain></Settings>' > "$work/root.xml"
printf '<SfxConfig><ShowMain>0</ShowMain>' > "$work/broken.xml"
printf '<SfxConfig>\n  <ShowMain>0</Cleanup>\n</SfxConfig>\n' > "$work/crossed.xml"
while IFS='|' read -r what text arguments; do
  what=${what%"${what##*[! ]}"}; text=${text%"${text##*[! ]}"}
  eval "set -- $arguments"
  expect 1 "$what" -o "$work/out.exe" --stub "$STUB" "$@" "$work/tree"
  grep -qF -- "$text" "$work/stderr" || { echo "FAIL $what: no '$text' in:"; cat "$work/stderr"; fail=1; }
  no_output "$what"
done <<'ROWS'
unknown --set key           |did you mean ShowMain? |--set ShowMian=0
boolean --set as a word     |takes 0 or 1           |--set Cleanup=true
integer --set with a unit   |takes a whole number   |--set MainWidth=400px
DeleteAfterSetup=1          |--set Cleanup=1        |--set DeleteAfterSetup=1
Encryption by --set         |writes Encryption      |--set Encryption=1
missing settings file       |cannot read            |--config "$work/none.xml"
settings file not XML       |not a well-formed      |--config "$work/broken.xml"
settings file, crossed tags |(line 2: a closing tag that does not match its start tag) |--config "$work/crossed.xml"
settings file of other root |root element SfxConfig |--config "$work/root.xml"
settings file with a word   |takes 0 or 1           |--config "$work/word.xml"
ROWS

# Refused inputs, natively (where the names can be made): one row each,
# WHAT | STUB | TEXT THE MESSAGE HOLDS | INPUT. A file that starts "MZ"
# stands in for a Windows stub, which refuses names Windows cannot make and
# names that differ only in case; the Linux stub takes them.
if [ -z "$RUNNER" ]; then
  printf 'MZ standing in for a Windows program' > "$work/windows-stub"
  mkdir -p "$work/bad/slash" "$work/bad/colon" "$work/bad/case"
  : > "$work/bad/slash/a\\b"
  : > "$work/bad/colon/a:b"
  : > "$work/bad/case/Case.txt"
  : > "$work/bad/case/case.txt"
  while IFS='|' read -r what stub text input; do
    what=${what%"${what##*[! ]}"}; stub=${stub%"${stub##*[! ]}"}; text=${text%"${text##*[! ]}"}
    expect 1 "$what" -o "$work/out.exe" --stub "$stub" "$work/bad/$input"
    grep -qF -- "$text" "$work/stderr" || { echo "FAIL $what: no '$text' in:"; cat "$work/stderr"; fail=1; }
    no_output "$what"
  done <<ROWS
a name holding a backslash  |$STUB               |a name holding '\\'   |slash
':' for a Windows stub      |$work/windows-stub  |the character ':'     |colon
names differing in case     |$work/windows-stub  |only in case          |case
ROWS

  # An unreadable file of the user's own (as root, of another user's, packed
  # as that user through setpriv): the system's reason, no output, and the
  # file's mode as it was (reading never makes a file writable).
  mkdir -p "$work/locked" "$work/public"
  : > "$work/locked/secret"
  chmod 000 "$work/locked/secret"
  chmod 755 "$work" "$work/locked"
  chmod 777 "$work/public"
  as_owner=""
  if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$work/locked/secret"
    as_owner="setpriv --reuid=65534 --regid=65534 --clear-groups"
  fi
  $as_owner "$AUTOPACK" -o "$work/public/out.exe" --stub "$STUB" "$work/locked" > "$work/stdout" 2> "$work/stderr"
  got=$?
  if [ "$got" -ne 1 ] || ! grep -qF "secret': Permission denied" "$work/stderr" || [ -e "$work/public/out.exe" ]; then
    echo "FAIL an unreadable file: exit $got, want 1 with the reason and no output:"; cat "$work/stderr"; fail=1
  fi
  [ "$(stat -c %a "$work/locked/secret")" = 0 ] || { echo "FAIL reading changed the mode of an unreadable file"; fail=1; }
  chmod 600 "$work/locked/secret"
  chmod 700 "$work"
fi

# A plain program: listed and tested.
expect 0 "pack" -o "$work/out.exe" --stub "$STUB" -l 9 -j 2 "$work/tree"
expect 1 "a stub that holds a payload" -o "$work/again.exe" --stub "$work/out.exe" "$work/tree"
[ ! -e "$work/again.exe" ] || { echo "FAIL a refused stub left output"; fail=1; }
if [ -z "$RUNNER" ]; then
  [ "$(stat -c %a "$work/out.exe")" = 755 ] || { echo "FAIL output is not mode 755"; fail=1; }
fi
expect 0 "-l" -l "$work/out.exe"
# A Windows program's listing ends with whether it is signed.
tr -d '\r' < "$work/stdout" | grep -v '^signature: ' > "$work/list"
if [ -n "$RUNNER" ]; then
  [ "$(tr -d '\r' < "$work/stdout" | tail -n 1)" = "signature: none" ] ||
    { echo "FAIL -l does not end with 'signature: none':"; cat "$work/stdout"; fail=1; }
else
  grep -q '^signature: ' "$work/stdout" && { echo "FAIL -l of a Linux program speaks of a signature"; fail=1; }
fi
cat > "$work/want" <<LIST
d 0 tree
f 6 tree\\a.txt
d 0 tree\\sub
d 0 tree\\sub\\empty-dir
f $(wc -c < "$work/tree/sub/numbers.txt" | tr -d ' ') tree\\sub\\numbers.txt
f 300000 tree\\sub\\random.bin
f 0 tree\\zz-empty
LIST
awk '{ print $1, $2, $7 }' "$work/list" > "$work/got"
cmp -s "$work/want" "$work/got" || { echo "FAIL -l lists:"; cat "$work/list"; fail=1; }
# The mode column: octal from the Linux stub, which records modes, "-" from
# a Windows one.
grep -Eqv '^[df] +[0-9]+ [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9A-F]{8} ([0-7]{4}|- {3}) ' "$work/list" &&
  { echo "FAIL -l line format:"; cat "$work/list"; fail=1; }
expect 0 "-t" -t "$work/out.exe"
[ "$(tr -d '\r' < "$work/stdout")" = OK ] || { echo "FAIL -t does not print OK"; fail=1; }
# The long forms do the same.
expect 0 "--list" --list "$work/out.exe"
tr -d '\r' < "$work/stdout" | grep -v '^signature: ' | awk '{ print $1, $2, $7 }' > "$work/got"
cmp -s "$work/want" "$work/got" || { echo "FAIL --list lists otherwise"; fail=1; }
expect 0 "--test" --test "$work/out.exe"
[ "$(tr -d '\r' < "$work/stdout")" = OK ] || { echo "FAIL --test does not print OK"; fail=1; }
expect 0 "--help" --help
head -n 1 "$work/stdout" | grep -q -- '--output' || { echo "FAIL --help does not lead with --output"; fail=1; }

# Damage inside a stored chunk of random.bin (random data is stored as it
# is): the deflate stream cannot notice it, the content checksum must.
cp "$work/out.exe" "$work/damaged.exe"
python3 -c 'import sys
p, src = sys.argv[1], sys.argv[2]
d = bytearray(open(p, "rb").read()); probe = open(src, "rb").read()[150000:150032]
i = d.find(probe); assert i > 0
d[i + 7] ^= 0x55; open(p, "wb").write(d)' "$work/damaged.exe" "$work/tree/sub/random.bin"
expect 1 "-t of a damaged program" -t "$work/damaged.exe"

# Encrypted, with the password on the command line and in a file.
printf 'pass word\n' > "$work/pw"
expect 0 "pack encrypted" -o "$work/enc.exe" --stub "$STUB" --password-file "$work/pw" --encryption compatible \
  --key-bits 192 "$work/tree"
expect 0 "-t encrypted" -t "$work/enc.exe" --password "pass word"
expect 0 "-l encrypted, password file" -l "$work/enc.exe" --password-file "$work/pw"
tr -d '\r' < "$work/stdout" | grep -v '^signature: ' | awk '{ print $1, $2, $7 }' > "$work/got"
cmp -s "$work/want" "$work/got" || { echo "FAIL -l of the encrypted program differs"; fail=1; }
expect 1 "-t without password" -t "$work/enc.exe"
expect 1 "-t with a wrong password" -t "$work/enc.exe" --password "wrong"

# A name with terminal controls (here ESC [2J, which clears the screen) is
# listed with them shown, never sent to the terminal.
if [ -z "$RUNNER" ]; then
  mkdir -p "$work/ctl"
  : > "$work/ctl/$(printf 'a\033[2Jb')"
  expect 0 "pack a control-character name" -o "$work/ctl.exe" --stub "$STUB" "$work/ctl"
  expect 0 "-l of a control-character name" -l "$work/ctl.exe"
  if grep -q "$(printf '\033')" "$work/stdout" || ! grep -qF 'a\x1b[2Jb' "$work/stdout"; then
    echo "FAIL -l shows a control character raw:"; cat -v "$work/stdout"; fail=1
  fi
fi

# Natively the program itself extracts the tree.
if [ -z "$RUNNER" ]; then
  expect 0 "pack for extraction" -o "$work/setup" --stub "$STUB" --set ShowMain=0 --set ShowProgress=0 \
    --set "UnzipDir=$work/x" --password "pass word" "$work/tree"
  "$work/setup" -pwd "pass word" > "$work/run.log" 2>&1 || { echo "FAIL extraction:"; cat "$work/run.log"; fail=1; }
  diff -r "$work/tree" "$work/x/tree" > /dev/null || { echo "FAIL the extracted tree differs"; fail=1; }

  # Names Windows cannot make come back unchanged from a Linux program.
  mkdir -p "$work/odd/a:b"
  for name in 'what?' 'star*' 'in<out>' 'pipe|' 'quote"' 'con' 'dot.' 'a:b/c:d'; do
    printf '%s\n' "$name" > "$work/odd/$name"
  done
  expect 0 "pack names Windows cannot make" -o "$work/odd-setup" --stub "$STUB" --set ShowMain=0 \
    --set ShowProgress=0 --set "UnzipDir=$work/y" "$work/odd"
  "$work/odd-setup" > "$work/run.log" 2>&1 || { echo "FAIL extraction of odd names:"; cat "$work/run.log"; fail=1; }
  diff -r "$work/odd" "$work/y/odd" > /dev/null || { echo "FAIL odd names differ:"; ls -R "$work/y"; fail=1; }
fi

exit $fail
