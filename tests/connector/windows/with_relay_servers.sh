#!/bin/sh
# Runs a Windows test program (under Wine) against native relay-testservers
# on the loopback address: one over HTTP and three over HTTPS — a server
# certificate from a test issuer made here with the openssl command, the
# same server requiring a client certificate from that issuer, and a
# stranger's self-signed certificate.
#   $1 relay-testserver (native)  $2... the test command
# The test reads RELAY_TEST_URL, RELAY_TEST_TLS_URL, RELAY_TEST_MTLS_URL,
# RELAY_TEST_STRANGER_URL, RELAY_TEST_CA (DER), RELAY_TEST_SERVER_CERT (DER)
# and RELAY_TEST_CLIENT_PFX (PKCS #12, empty password); Wine maps the Unix
# paths through drive Z:.
set -eu
server=$1; shift
dir=$(mktemp -d)
pids=
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$dir"
}
trap cleanup EXIT
trap "exit 1" INT TERM

wait_for() {  # file, pattern, what
    i=0
    until grep -q "$2" "$1" 2>/dev/null; do
        i=$((i + 1)); [ $i -lt 100 ] || { echo "$3 did not start"; exit 1; }
        sleep 0.1
    done
}

# WinHTTP checks revocation when it validates certificates: the issuer
# publishes its list on a loopback address named in the server certificate.
mkdir "$dir/crl"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$dir/crl" >"$dir/crl.out" 2>&1 &
pids="$pids $!"
wait_for "$dir/crl.out" ' port [0-9]' "the revocation list server"
crl_url="http://127.0.0.1:$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$dir/crl.out")/issuer.crl"

issue() {  # name, subject, extensions: a certificate from the test issuer for name.key (made if missing)
    [ -f "$dir/$1.key" ] || openssl genrsa -out "$dir/$1.key" 2048 2>/dev/null
    openssl req -new -key "$dir/$1.key" -subj "$2" -out "$dir/$1.csr" 2>/dev/null
    printf "$3\ncrlDistributionPoints=URI:%s\n" "$crl_url" >"$dir/$1.ext"
    openssl x509 -req -in "$dir/$1.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
        -days 2 -extfile "$dir/$1.ext" -out "$dir/$1.pem" 2>/dev/null
}
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=relaywire test issuer" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
issue server "/CN=localhost" 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth'
# Wine cannot sign with an imported PKCS #12 RSA key ("GnuTLS error: Public
# key signing has failed") when a private component's signed big-endian form
# is shorter than its field: d below 2^(bits-9), or a prime, exponent or
# coefficient below 2^(bits/2-9). About one key in twenty is like that, so
# the client's key is drawn again until none is (openssl prints each
# component in that form).
wine_can_sign_with() {  # key file
    openssl rsa -in "$1" -noout -text | awk '
        /^[a-zA-Z]/ { name = $1 }
        /^ / { gsub(/[ :]/, ""); hex[name] = hex[name] $0 }
        END {
            m = hex["modulus:"]; sub(/^00/, "", m); n = length(m)
            split("privateExponent: prime1: prime2: exponent1: exponent2: coefficient:", parts, " ")
            for (i in parts)
                if (length(hex[parts[i]]) < (parts[i] == "privateExponent:" ? n : n / 2)) exit 1
        }'
}
until openssl genrsa -out "$dir/client.key" 2048 2>/dev/null && wine_can_sign_with "$dir/client.key"; do :; done
issue client "/CN=relaywire test host" 'extendedKeyUsage=clientAuth'
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$dir/stranger.key" -out "$dir/stranger.pem" 2>/dev/null

printf '[ca]\ndefault_ca = issuer\n[issuer]\ndatabase = %s/index.txt\ncrlnumber = %s/crlnumber\n' \
    "$dir" "$dir" >"$dir/ca.cnf"
printf 'default_md = sha256\ndefault_crl_days = 2\n' >>"$dir/ca.cnf"
: >"$dir/index.txt"
echo 01 >"$dir/crlnumber"
openssl ca -config "$dir/ca.cnf" -gencrl -keyfile "$dir/ca.key" -cert "$dir/ca.pem" -out "$dir/crl.pem" 2>/dev/null
openssl crl -in "$dir/crl.pem" -outform DER -out "$dir/crl/issuer.crl"
openssl x509 -in "$dir/ca.pem" -outform DER -out "$dir/ca.der"
openssl x509 -in "$dir/server.pem" -outform DER -out "$dir/server.der"
openssl pkcs12 -export -passout pass: -inkey "$dir/client.key" -in "$dir/client.pem" -out "$dir/client.pfx"

# Wine's WinHTTP hands over a chunk of a streamed body only once the next
# chunk has begun to arrive, so every event waits for the one after it:
# frequent keep-alives bound that wait.
start_server() {  # name, arguments...: the server's link in $dir/name.url
    name=$1; shift
    "$server" --port 0 --keep-alive-interval 0.2 "$@" >"$dir/$name.out" &
    pids="$pids $!"
    wait_for "$dir/$name.out" '^listening on ' "relay-testserver ($name)"
    sed -n 's/^listening on //p' "$dir/$name.out" >"$dir/$name.url"
}
start_server http
start_server https --tls --cert "$dir/server.pem" --key "$dir/server.key"
start_server mtls --tls --cert "$dir/server.pem" --key "$dir/server.key" --client-ca "$dir/ca.pem"
start_server stranger --tls --cert "$dir/stranger.pem" --key "$dir/stranger.key"

RELAY_TEST_URL=$(cat "$dir/http.url")
RELAY_TEST_TLS_URL=$(cat "$dir/https.url")
RELAY_TEST_MTLS_URL=$(cat "$dir/mtls.url")
RELAY_TEST_STRANGER_URL=$(cat "$dir/stranger.url")
RELAY_TEST_CA=$dir/ca.der
RELAY_TEST_SERVER_CERT=$dir/server.der
RELAY_TEST_CLIENT_PFX=$dir/client.pfx
export RELAY_TEST_URL RELAY_TEST_TLS_URL RELAY_TEST_MTLS_URL RELAY_TEST_STRANGER_URL
export RELAY_TEST_CA RELAY_TEST_SERVER_CERT RELAY_TEST_CLIENT_PFX
"$@"
