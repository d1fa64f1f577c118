#!/bin/sh
# Cuts the corpus that bench/prepare_corpus.sh gathers into a tree of files
# for the self-extractor benchmarks: sizes log-uniform between 1 KB and
# 64 MB, content taken from the corpus at varied offsets (wrapping round),
# spread over a few directories, until the total reaches QV_SFX_BYTES
# (default 1 GiB; a smaller size makes a quick run). The same size and
# corpus always give the same tree.
#   bench/prepare_sfx_corpus.sh [CORPUS [OUTDIR]]
#   (defaults build/bench/corpus.bin and build/bench/sfx)
# The tree goes to OUTDIR/tree; archives that the benchmarks built from an
# earlier tree (OUTDIR/archives) are removed.
set -eu
cd "$(dirname "$0")/.."
corpus=${1:-build/bench/corpus.bin}
out=${2:-build/bench/sfx}
total=${QV_SFX_BYTES:-1073741824}
[ -f "$corpus" ] || sh bench/prepare_corpus.sh "$corpus"
corpusBytes=$(wc -c <"$corpus")

rm -rf "$out/tree" "$out/archives" "$out/tree.tmp"
mkdir -p "$out/tree.tmp"

# The plan: one line per file, "path offset size". Park and Miller's
# generator keeps every product exact in awk's doubles, so every awk
# gives the same plan.
awk -v total="$total" -v corpus="$corpusBytes" 'BEGIN {
    seed = 20240611
    split("docs docs/manual lib lib/plugins data media", dirs, " ")
    low = log(1000); high = log(64000000)
    made = 0
    for (i = 1; made < total; ++i) {
        seed = (seed * 16807) % 2147483647
        size = int(exp(low + (high - low) * seed / 2147483647))
        if (size > total - made) size = total - made
        seed = (seed * 16807) % 2147483647
        offset = int(corpus * (seed / 2147483647))
        seed = (seed * 16807) % 2147483647
        dir = dirs[1 + int(6 * seed / 2147483647)]
        printf "%s/f%04d.dat %d %d\n", dir, i, offset, size
        made += size
    }
}' >"$out/plan.txt"

# Copies size bytes of the corpus from offset, going back to its start at
# its end, with dd reading whole blocks of a fixed size.
cutFile() {  # path offset size
    path=$1; offset=$2; size=$3
    mkdir -p "$(dirname "$path")"
    {
        while [ "$size" -gt 0 ]; do
            piece=$((corpusBytes - offset))
            [ "$piece" -gt "$size" ] && piece=$size
            dd if="$corpus" bs=1M iflag=skip_bytes,count_bytes skip="$offset" count="$piece" \
                status=none
            size=$((size - piece))
            offset=0
        done
    } >"$path"
}
while read -r path offset size; do
    cutFile "$out/tree.tmp/$path" "$offset" "$size"
done <"$out/plan.txt"
mv "$out/tree.tmp" "$out/tree"
awk -v dir="$out/tree" '{ n += $3 } END { printf "%s: %d files, %d bytes\n", dir, NR, n }' "$out/plan.txt"
