#!/bin/sh
# qvtool sha256, hmac-sha256 and pbkdf2 against OpenSSL 3's openssl dgst and
# openssl kdf: files around the block boundaries, read by name and from
# standard input, keys shorter and longer than a block; PBKDF2 with both
# hashes over passwords, salts, iteration counts and lengths around the
# digest sizes. Malformed options give exit 1. Every failure prints one
# FAIL line; the exit status is 1 then.
. "$(dirname "$0")/qvtool_test_setup.sh"
check() {  # description expected actual
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected '$2', got '$3'"; fail=1; fi
}
hex_of() { od -An -v -tx1 | tr -d ' \n'; }
refused() {  # description qvtool-arguments...: must exit 1 with one line on standard error
  what=$1; shift
  qv "$@" > /dev/null 2> "$work/err"
  check "$what: exit" 1 $?
  check "$what: message lines" 1 "$(wc -l < "$work/err" | tr -d ' ')"
}

for n in 0 1 55 56 57 63 64 65 119 120 128 129 100000; do head -c $n /dev/urandom > "$work/r$n"; done
key64=$(head -c 64 /dev/urandom | hex_of)
key65=$(head -c 65 /dev/urandom | hex_of)
key200=$(head -c 200 /dev/urandom | hex_of)

for f in "$work"/r*; do
  n=${f##*/r}
  want=$(openssl dgst -sha256 -r "$f" | cut -d' ' -f1)
  check "sha256 $n" "$want" "$(qv sha256 "$f" | tr -d '\r')"
  check "sha256 $n from standard input" "$want" "$(qv sha256 < "$f" | tr -d '\r')"
done
for key in 0b 4a656665 "$key64" "$key65" "$key200"; do
  for n in 0 55 56 64 65 119 128 100000; do
    f=$work/r$n
    want=$(openssl dgst -sha256 -mac HMAC -macopt "hexkey:$key" -r "$f" | cut -d' ' -f1)
    check "hmac-sha256 $n, key of $((${#key} / 2)) bytes" "$want" "$(qv hmac-sha256 --key "$key" < "$f" | tr -d '\r')"
  done
done
check "hmac-sha256 by name" "$(openssl dgst -sha256 -mac HMAC -macopt hexkey:4a656665 -r "$work/r129" | cut -d' ' -f1)" \
  "$(qv hmac-sha256 --key 4A656665 "$work/r129" | tr -d '\r')"

# password salt-hex iterations length
long=$(printf 'long password %.0s' $(seq 1 10))
while read -r password salt iterations length; do
  [ "$salt" = - ] && salt=
  [ "$password" = long ] && password=$long
  for hash in sha1 sha256; do
    digest=$(echo $hash | tr a-z A-Z)
    want=$(openssl kdf -keylen "$length" -kdfopt "digest:$digest" -kdfopt "pass:$password" -kdfopt "hexsalt:$salt" \
             -kdfopt "iter:$iterations" -binary PBKDF2 | hex_of)
    got=$(qv pbkdf2 --hash $hash --password "$password" --salt "$salt" --iterations "$iterations" --length "$length" | tr -d '\r')
    check "pbkdf2 $hash '$password' salt '$salt' $iterations iterations, $length bytes" "$want" "$got"
  done
done <<CASES
password 73616c74 1 20
password 73616c74 2 32
password 73616c74 4096 33
pw 00ff10 1000 1
pw - 3 64
long a1b2c3d4e5f60718 17 100
x 0102030405060708090a0b0c0d0e0f10 1 65
CASES

refused "sha256 on a missing file" sha256 "$work/does-not-exist"
refused "hmac-sha256 without --key" hmac-sha256 "$work/r1"
refused "hmac-sha256 with a key that is not hexadecimal" hmac-sha256 --key 0g "$work/r1"
refused "pbkdf2 with an unknown hash" pbkdf2 --hash md5 --password pw --salt 00 --iterations 1 --length 16
refused "pbkdf2 with no iterations" pbkdf2 --hash sha256 --password pw --salt 00 --iterations 0 --length 16
refused "pbkdf2 with iterations that are not a number" pbkdf2 --hash sha256 --password pw --salt 00 --iterations 1x --length 16
refused "pbkdf2 with no length" pbkdf2 --hash sha1 --password pw --salt 00 --iterations 1 --length 0
refused "pbkdf2 with a salt that is not hexadecimal" pbkdf2 --hash sha1 --password pw --salt 0 --iterations 1 --length 16
refused "pbkdf2 without a password" pbkdf2 --hash sha1 --salt 00 --iterations 1 --length 16

for sub in sha256 hmac-sha256 pbkdf2; do
  qv --help | grep -q "^  $sub " || { echo "FAIL --help does not list $sub"; fail=1; }
done
[ $fail -eq 0 ] && echo "qvtool sha256, hmac-sha256 and pbkdf2 agree with openssl dgst and openssl kdf"
exit $fail
