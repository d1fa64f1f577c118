#!/bin/sh
# qvtool's cipher and hash subcommands against standard tools: sha1sum,
# Python's hmac, hashlib and zipfile, openssl enc, Info-ZIP zip and unzip,
# and 7-Zip. Every failure prints one FAIL line; the exit status is 1 then.
. "$(dirname "$0")/qvtool_test_setup.sh"
check() {  # description expected actual
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected '$2', got '$3'"; fail=1; fi
}
same_file() {  # description file1 file2
  cmp -s "$2" "$3" || { echo "FAIL $1: files differ"; fail=1; }
}

: > "$work/empty"
printf 'abc' > "$work/abc"
head -c 100000 /dev/urandom > "$work/random"
seq 1 30000 > "$work/text"

# Hashes.
for f in empty abc random text; do
  check "sha1 $f" "$(sha1sum < "$work/$f" | cut -d' ' -f1)" "$(qv sha1 "$work/$f" | tr -d '\r')"
  for key in 0b0b0b0b 4a656665 "$(printf 'aa%.0s' $(seq 1 80))"; do
    want=$(python3 -c 'import sys,hmac,hashlib; print(hmac.new(bytes.fromhex(sys.argv[1]), open(sys.argv[2],"rb").read(), hashlib.sha1).hexdigest())' "$key" "$work/$f")
    check "hmac-sha1 $f" "$want" "$(qv hmac-sha1 --key "$key" < "$work/$f" | tr -d '\r')"
  done
done

# AES-CBC against openssl enc, both directions, with and without padding.
iv=000102030405060708090a0b0c0d0e0f
for key in 2b7e151628aed2a6abf7158809cf4f3c 8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b \
           603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4; do
  bits=$(( ${#key} * 4 ))
  for f in empty abc random; do
    openssl enc -aes-$bits-cbc -K "$key" -iv "$iv" -in "$work/$f" -out "$work/ossl.enc"
    qv aes-cbc encrypt --key "$key" --iv "$iv" "$work/$f" "$work/qv.enc"
    same_file "aes-cbc encrypt $bits $f" "$work/ossl.enc" "$work/qv.enc"
    qv aes-cbc decrypt --key "$key" --iv "$iv" "$work/ossl.enc" "$work/qv.dec"
    same_file "aes-cbc decrypt $bits $f" "$work/$f" "$work/qv.dec"
  done
  head -c 4096 "$work/random" > "$work/blocks"
  openssl enc -aes-$bits-cbc -nopad -K "$key" -iv 00000000000000000000000000000000 -in "$work/blocks" -out "$work/ossl.enc"
  qv aes-cbc encrypt --no-padding --key "$key" < "$work/blocks" > "$work/qv.enc"
  same_file "aes-cbc --no-padding $bits (zero IV)" "$work/ossl.enc" "$work/qv.enc"
  qv aes-cbc decrypt --no-padding --key "$key" "$work/ossl.enc" > "$work/qv.dec"
  same_file "aes-cbc decrypt --no-padding $bits" "$work/blocks" "$work/qv.dec"
done
qv aes-cbc encrypt --key 0011 "$work/abc" > /dev/null 2>&1 && { echo "FAIL aes-cbc accepted a 2-byte key"; fail=1; }

# The payload key: MD5 of the password, then part of MD5 of the password
# followed by the digit 7.
for bits in 128 192 256; do
  want=$(python3 -c 'import sys,hashlib
pw=sys.argv[1].encode(); n={"128":0,"192":8,"256":16}[sys.argv[2]]
print(hashlib.md5(pw).hexdigest() + hashlib.md5(pw+b"7").hexdigest()[:2*n])' "pass word" $bits)
  check "payload-key $bits" "$want" "$(qv payload-key --bits $bits --password 'pass word' | tr -d '\r')"
done

# The password-based buffer encryption: AES is openssl's AES-CBC (zero IV)
# of the data padded once, with the key MD5(pw) || MD5(base64(pw)).
pbekey=$(python3 -c 'import sys,hashlib,base64
pw=sys.argv[1].encode(); print(hashlib.md5(pw).hexdigest()+hashlib.md5(base64.b64encode(pw)).hexdigest())' "pw")
python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); n=16-len(d)%16; open(sys.argv[2],"wb").write(d+bytes([n])*n)' \
  "$work/text" "$work/text.padded"
openssl enc -aes-256-cbc -K "$pbekey" -iv 00000000000000000000000000000000 -in "$work/text.padded" -out "$work/ossl.pbe"
qv pbe encrypt --alg aes --bits 256 --password pw "$work/text" "$work/qv.pbe"
same_file "pbe aes 256 against openssl" "$work/ossl.pbe" "$work/qv.pbe"
for alg in aes twofish blowfish; do
  for bits in 128 256; do
    qv pbe encrypt --alg $alg --bits $bits --password 'p w' "$work/random" "$work/x.pbe"
    qv pbe decrypt --alg $alg --bits $bits --password 'p w' "$work/x.pbe" "$work/x.dec"
    same_file "pbe $alg $bits round trip" "$work/random" "$work/x.dec"
  done
done

# Entry data of zip archives: the stored bytes of the only entry and its
# CRC, flags and DOS time, read with Python's zipfile.
entry() {  # zip-file out-file -> prints "crc flags dostime"
  python3 -c 'import sys,zipfile,struct
z=zipfile.ZipFile(sys.argv[1]); i=z.infolist()[0]; f=open(sys.argv[1],"rb"); f.seek(i.header_offset)
h=f.read(30); n,e=struct.unpack("<HH",h[26:30]); f.seek(i.header_offset+30+n+e)
open(sys.argv[2],"wb").write(f.read(i.compress_size))
t=struct.unpack("<I",h[10:14])[0]
print("%08x %d %08x" % (i.CRC, i.flag_bits, t))' "$1" "$2"
}

# Traditional encryption: entries from zip -P decrypt; ours unzip reads.
(cd "$work" && zip -q -0 -P 'z pw' tz.zip text)
set -- $(entry "$work/tz.zip" "$work/tz.raw")
crc=$1 flags=$2 dostime=$3
if [ $((flags & 8)) -ne 0 ]; then sel="--dos-time $dostime"; else sel="--crc $crc"; fi
qv zipcrypto decrypt --password 'z pw' $sel "$work/tz.raw" "$work/tz.dec"
same_file "zipcrypto decrypt of zip -P" "$work/text" "$work/tz.dec"
# The format checks a password against one byte of the random header, so
# one wrong password in 256 passes. Python's zipfile names one it turns
# away at that check and one that passes it: ours must agree on both.
set -- $(python3 -c 'import sys,zipfile
z=zipfile.ZipFile(sys.argv[1]); turned, passed = "", ""
for i in range(4096):
    try:
        z.read("text", pwd=b"z-pW%d" % i)
    except RuntimeError:
        turned = turned or "z-pW%d" % i
    except zipfile.BadZipFile:
        passed = passed or "z-pW%d" % i
    if turned and passed:
        break
print(turned, passed)' "$work/tz.zip")
wrong=${1:-} lucky=${2:-}
[ -n "$lucky" ] || { echo "FAIL Python found no wrong password both ways"; fail=1; }
qv zipcrypto decrypt --password "$lucky" $sel "$work/tz.raw" "$work/tz.bad" 2> "$work/err" || \
  { echo "FAIL zipcrypto decrypt turned away $lucky, which passes the header check"; fail=1; }
qv zipcrypto decrypt --password "$wrong" $sel "$work/tz.raw" "$work/tz.bad" 2> "$work/err" && \
  { echo "FAIL zipcrypto decrypt accepted a wrong password ($wrong)"; fail=1; }
crc=$(python3 -c 'import sys,zlib; print("%08x" % zlib.crc32(open(sys.argv[1],"rb").read()))' "$work/text")
qv zipcrypto encrypt --password 'q pw' --crc "$crc" "$work/text" "$work/ours.raw"
python3 -c 'import sys,struct
raw=open(sys.argv[1],"rb").read(); crc=int(sys.argv[2],16); size=int(sys.argv[3]); name=b"text"
local=struct.pack("<IHHHHHIIIHH",0x04034b50,20,1,0,0x6000,0x5A8C,crc,len(raw),size,len(name),0)+name
cd=struct.pack("<IHHHHHHIIIHHHHHII",0x02014b50,20,20,1,0,0x6000,0x5A8C,crc,len(raw),size,len(name),0,0,0,0,0,0)+name
end=struct.pack("<IHHHHIIH",0x06054b50,0,0,1,1,len(cd),len(local)+len(raw),0)
open(sys.argv[4],"wb").write(local+raw+cd+end)' "$work/ours.raw" "$crc" "$(wc -c < "$work/text")" "$work/ours.zip"
unzip -P 'q pw' -p "$work/ours.zip" > "$work/ours.out" 2>/dev/null || { echo "FAIL unzip rejected our entry"; fail=1; }
same_file "unzip reads zipcrypto encrypt" "$work/text" "$work/ours.out"

# WinZip AES: 7-Zip's entries decrypt; a wrong password and damaged data
# give different one-line messages and exit 1.
for strength in 1 2 3; do
  bits=$((64 * strength + 64))
  rm -f "$work/wz.zip"
  (cd "$work" && 7z a -tzip -mem=AES$bits -mx=0 '-p7 pw' wz.zip text > /dev/null)
  entry "$work/wz.zip" "$work/wz.raw" > /dev/null
  qv winzip-aes decrypt --password '7 pw' --strength $strength "$work/wz.raw" "$work/wz.dec"
  same_file "winzip-aes decrypt of 7z AES$bits" "$work/text" "$work/wz.dec"
  qv winzip-aes decrypt --password 'wrong' --strength $strength "$work/wz.raw" > /dev/null 2> "$work/err.pw"
  check "winzip-aes wrong password exit" 1 $?
  python3 -c 'import sys; d=bytearray(open(sys.argv[1],"rb").read()); d[100]^=1; open(sys.argv[1],"wb").write(d)' "$work/wz.raw"
  qv winzip-aes decrypt --password '7 pw' --strength $strength "$work/wz.raw" > /dev/null 2> "$work/err.auth"
  check "winzip-aes damaged exit" 1 $?
  check "winzip-aes message lines" "1 1" "$(wc -l < "$work/err.pw") $(wc -l < "$work/err.auth")"
  cmp -s "$work/err.pw" "$work/err.auth" && { echo "FAIL winzip-aes wrong password and damage read the same"; fail=1; }
  qv winzip-aes encrypt --password 'r t' --strength $strength "$work/random" "$work/rt.raw"
  check "winzip-aes overhead $strength" $((100000 + 4 * strength + 16)) "$(wc -c < "$work/rt.raw" | tr -d ' ')"
  qv winzip-aes decrypt --password 'r t' --strength $strength "$work/rt.raw" "$work/rt.dec"
  same_file "winzip-aes round trip $strength" "$work/random" "$work/rt.dec"
done

for sub in sha1 hmac-sha1 aes-cbc payload-key winzip-aes zipcrypto pbe; do
  qv --help | grep -q "^  $sub " || { echo "FAIL --help does not list $sub"; fail=1; }
done
[ $fail -eq 0 ] && echo "qvtool crypto subcommands agree with openssl, Python, zip, unzip and 7-Zip"
exit $fail
