#!/bin/sh
# Gathers the compression benchmarks' corpus from files on this machine:
# about 20 MB each of documentation text, C and C++ headers, and shared
# libraries, concatenated in a fixed order into one file. A machine with
# less of one kind (few uncompressed documents, no headers) gets the rest
# from its other uncompressed files, so that the corpus always holds
# 60,000,000 bytes; fewer fail.
#   bench/prepare_corpus.sh [OUT]   (default build/bench/corpus.bin)
set -eu
cd "$(dirname "$0")/.."
out=${1:-build/bench/corpus.bin}
mkdir -p "$(dirname "$out")"
tmp="$out.tmp"
: >"$tmp"
take() {  # directory, find filter..., takes up to 20,000,000 bytes
  dir=$1; shift
  find "$dir" -type f "$@" -size -8M -print0 2>/dev/null | sort -z | xargs -0 cat 2>/dev/null |
    head -c 20000000 >>"$tmp"
}
take /usr/share/doc ! -name '*.gz' ! -name '*.bz2' ! -name '*.xz'
take /usr/include -name '*.h*'
take /usr/lib/x86_64-linux-gnu -name '*.so*'
want=60000000
have=$(wc -c <"$tmp")
if [ "$have" -lt "$want" ]; then
  find /usr/share /usr/lib /usr/bin -type f ! -name '*.gz' ! -name '*.bz2' ! -name '*.xz' ! -name '*.zst' \
    -size -8M -print0 2>/dev/null | sort -z | xargs -0 cat 2>/dev/null | head -c $((want - have)) >>"$tmp"
fi
have=$(wc -c <"$tmp")
if [ "$have" -lt "$want" ]; then
  echo "$0: only $have bytes of files found for the corpus" >&2
  rm -f "$tmp"
  exit 1
fi
mv "$tmp" "$out"
echo "$out: $(wc -c <"$out") bytes"
