#!/bin/sh
# Runs a Windows test program (under Wine) against native relay-testservers
# on the loopback address: one over HTTP, one over HTTPS with a server
# certificate from a test issuer made here with the openssl command.
#   $1 relay-testserver (native)  $2... the test command
# The test reads RELAY_TEST_URL, RELAY_TEST_TLS_URL, RELAY_TEST_CA (DER) and
# RELAY_TEST_SERVER_CERT (DER); Wine maps the Unix paths through drive Z:.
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

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=relaywire test issuer" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$dir/ext"
openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -days 2 -extfile "$dir/ext" -out "$dir/server.pem" 2>/dev/null
openssl x509 -in "$dir/ca.pem" -outform DER -out "$dir/ca.der"
openssl x509 -in "$dir/server.pem" -outform DER -out "$dir/server.der"

start_server() {  # output file, arguments...
    out=$1; shift
    "$server" --port 0 "$@" >"$out" &
    pids="$pids $!"
    i=0
    until grep -q '^listening on ' "$out" 2>/dev/null; do
        i=$((i + 1)); [ $i -lt 100 ] || { echo "relay-testserver did not start"; exit 1; }
        sleep 0.1
    done
    sed -n 's/^listening on //p' "$out"
}
RELAY_TEST_URL=$(start_server "$dir/http.out")
RELAY_TEST_TLS_URL=$(start_server "$dir/https.out" --tls --cert "$dir/server.pem" --key "$dir/server.key")
RELAY_TEST_CA=$dir/ca.der
RELAY_TEST_SERVER_CERT=$dir/server.der
export RELAY_TEST_URL RELAY_TEST_TLS_URL RELAY_TEST_CA RELAY_TEST_SERVER_CERT
"$@"
