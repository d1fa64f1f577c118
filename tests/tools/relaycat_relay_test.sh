#!/bin/sh
# Two relaycat processes exchange a file through relay-testserver, as in the
# README's second demo; an unusable link ends relaycat with status 1 and the
# library's message.
#   $1 relay-testserver  $2 relaycat  [$3 the receiving relaycat's command,
#   e.g. relaycat.exe under Wine; default $2]
set -eu
server=$1
relaycat=$2
receiver=${3:-$2}
dir=$(mktemp -d)
cleanup() {
    [ -z "${server_pid:-}" ] || kill "$server_pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

# Frequent keep-alives: under Wine an event reaches the receiver only once
# the stream's next chunk has begun to arrive.
"$server" --port 0 --keep-alive-interval 0.2 >"$dir/server.out" &
server_pid=$!
i=0
until grep -q '^listening on ' "$dir/server.out" 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "server did not start"; exit 1; }
    sleep 0.1
done
link="$(sed -n 's/^listening on //p' "$dir/server.out")?session=demo"

head -c 200000 /dev/urandom >"$dir/sent"
# $receiver may be a command with arguments: split on purpose.
$receiver -t 3 "$link" </dev/null >"$dir/received" &
receiver=$!
# The receiver has joined when its event stream is open.
i=0
until grep -q '^event streams: 1$' "$dir/server.out"; do
    i=$((i + 1)); [ $i -lt 600 ] || { echo "the receiver did not join"; exit 1; }
    sleep 0.1
done
"$relaycat" -t 1 "$link" <"$dir/sent"
wait "$receiver"
cmp "$dir/sent" "$dir/received"

status=0
"$relaycat" "http://localhost:1/signalr" </dev/null 2>"$dir/error" || status=$?
[ "$status" -eq 1 ] || { echo "expected status 1, got $status"; exit 1; }
grep -q '^relaycat: The session link is not formatted correctly$' "$dir/error"
echo "relaycat relay: ok"
