#!/bin/sh
# qvtool xml writes back what Python's XML parser (expat) reads from the same
# document: the same elements, attributes and texts, in the fixed layout
# (CR LF, four spaces per level, self-closing empty elements); files in
# UTF-16 and legacy charsets (made with iconv) give the same document as
# their UTF-8 original; --get prints one child's text; input without an
# element exits 1 with the parser's log on standard error.
. "$(dirname "$0")/qvtool_test_setup.sh"
FIXTURES=$3
check() {  # name expected actual
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2], got [$3]"; fail=1; fi
}

# Python's view of a document: every element with its attributes and its
# text stripped, in document order.
cat > "$work/tree.py" <<'PY'
import sys, xml.etree.ElementTree as ET
def walk(e, depth):
    attrs = " ".join('%s=%r' % kv for kv in e.attrib.items())
    print("%s%s [%s] %r" % ("  " * depth, e.tag, attrs, (e.text or "").strip()))
    for c in e:
        walk(c, depth + 1)
walk(ET.parse(sys.argv[1]).getroot(), 0)
PY
tree() { python3 "$work/tree.py" "$1"; }

python3 - "$work/settings.xml" <<'PY'
import sys
parts = ['<?xml version="1.0" encoding="utf-8"?>\n<SfxConfig>\n']
for i in range(300):
    parts.append('  <Group id="%d" name="g &amp; %d" note=\'say "hi"\'>\n' % (i, i))
    for k in range(5):
        parts.append('    <Setting key="K%d_%d">Value &lt;%d&gt; \u00dcber \u20ac</Setting>\n' % (i, k, k))
    parts.append('    <Empty/>\n    <Deep><A><B><C>x</C></B></A></Deep>\n  </Group>\n')
parts.append('</SfxConfig>\n')
open(sys.argv[1], 'w', encoding='utf-8').write(''.join(parts))
PY

qv xml "$work/settings.xml" > "$work/out.xml"
check "settings.xml round trip" "$(tree "$work/settings.xml")" "$(tree "$work/out.xml")"
qv xml < "$work/settings.xml" > "$work/out-stdin.xml"
cmp -s "$work/out.xml" "$work/out-stdin.xml" || { echo "FAIL standard input differs from file"; fail=1; }
lines=$(grep -c "$(printf '\r')\$" "$work/out.xml")
check "every line ends in CR LF" "$(wc -l < "$work/out.xml" | tr -d ' ')" "$lines"

printf '<a x="1"><b>t</b><c/></a>' > "$work/small.xml"
printf '<?xml version="1.0" encoding="utf-8" ?>\r\n<a x="1">\r\n    <b>t</b>\r\n    <c />\r\n</a>\r\n' > "$work/small-expected"
qv xml "$work/small.xml" > "$work/small-out"
cmp -s "$work/small-expected" "$work/small-out" || { echo "FAIL layout of small.xml"; fail=1; }

# Other encodings: the same document as the UTF-8 original, declared utf-8
# after a UTF-16 load.
python3 - "$work/settings.xml" "$work/settings16.xml" "$work/settings1252.txt" <<'PY'
import sys
text = open(sys.argv[1], encoding='utf-8').read()
open(sys.argv[2], 'w', encoding='utf-16').write(text.replace('encoding="utf-8"', 'encoding="UTF-16"'))
open(sys.argv[3], 'wb').write(text.replace('encoding="utf-8"', 'encoding="windows-1252"').encode('cp1252'))
PY
qv xml "$work/settings16.xml" > "$work/out16.xml"
cmp -s "$work/out.xml" "$work/out16.xml" || { echo "FAIL UTF-16 file differs from its UTF-8 original"; fail=1; }
qv xml "$work/settings1252.txt" | sed 's/encoding="windows-1252"/encoding="utf-8"/' > "$work/out1252.xml"
cmp -s "$work/out.xml" "$work/out1252.xml" || { echo "FAIL windows-1252 file differs from its UTF-8 original"; fail=1; }
for f in utf16le-bom.xml utf16be-bom.xml iso-8859-1.xml; do
  check "--get UnzipDir of $f" 'C:\Temp\Über €' "$(qv xml --get UnzipDir "$FIXTURES/xml/$f" | tr -d '\r')"
done

check "--get of a child" "t" "$(qv xml --get b "$work/small.xml" | tr -d '\r')"
if qv xml --get nope "$work/small.xml" > /dev/null 2>&1; then echo "FAIL --get of a missing child exited 0"; fail=1; fi

printf '<!-- nothing but <a comment' > "$work/none.xml"
if qv xml "$work/none.xml" > "$work/out" 2> "$work/err"; then echo "FAIL no element exited 0"; fail=1; fi
grep -q "Unclosed comment" "$work/err" || { echo "FAIL log text not on standard error"; fail=1; }
if printf 'plain text' | qv xml > /dev/null 2>&1; then echo "FAIL text without element exited 0"; fail=1; fi
if qv xml "$work/does-not-exist.xml" > /dev/null 2>&1; then echo "FAIL missing file exited 0"; fail=1; fi

# --check says well-formed exactly where expat does, over documents made
# from a few seeds by deterministic random damage (none of them declares a
# document type, which --check refuses and expat reads). Fewer under Wine,
# where each run costs more.
count=400
[ -z "$RUNNER" ] || count=120
mkdir "$work/wf"
python3 - "$work/wf" "$count" <<'PY'
import random, sys, xml.parsers.expat
out, count = sys.argv[1], int(sys.argv[2])
decl = '<?xml version="1.0" encoding="UTF-8"?>\n'
seeds = [
    decl + '<SfxConfig>\n  <ShowMain>1</ShowMain>\n  <Title a="x &amp; y" b=\'q "z"\'>Caf\u00e9 &#233;&#x20AC; &lt;&gt;</Title>\n'
    '  <!-- a note -->\n  <?step data?>\n  <![CDATA[ <raw> & ]]>\n  <Empty/>\n</SfxConfig>\n',
    '<r><a><b/></a><c x="1" y="2">t &quot;&apos;</c><d:e f.g="h"/>tail</r>\n<!-- after -->\n',
    decl + '<?style kind="x"?>\n<!-- before -->\n<root attr = "v" >\n<x>1</x >\n<y z=""/></root>',
]
alphabet = '<>/="\'&;!-?[]ax#: \n'
rng = random.Random(20261214)
def damaged(seed):
    text = seed
    start = len(decl) if text.startswith(decl) else 0
    for _ in range(rng.randint(1, 3)):
        i = rng.randint(start, len(text) - 1)
        kind = rng.randrange(4)
        if kind == 0:
            text = text[:i] + text[i + 1:]
        elif kind == 1:
            text = text[:i] + rng.choice(alphabet) + text[i:]
        elif kind == 2:
            j = rng.randint(i, min(len(text), i + 8))
            text = text[:i] + text[i:j] * 2 + text[j:]
        else:
            j = rng.randint(start, len(text) - 1)
            chars = list(text)
            chars[i], chars[j] = chars[j], chars[i]
            text = ''.join(chars)
    return text
made = 0
with open(out + '/verdicts', 'w') as verdicts:
    while made < count:
        text = rng.choice(seeds) if made < len(seeds) else damaged(rng.choice(seeds))
        if '<!DOCTYPE' in text:
            continue
        data = text.encode('utf-8')
        try:
            xml.parsers.expat.ParserCreate().Parse(data, True)
            verdict = 'well-formed'
        except xml.parsers.expat.ExpatError:
            verdict = 'not'
        open('%s/%04d.xml' % (out, made), 'wb').write(data)
        verdicts.write('%04d %s\n' % (made, verdict))
        made += 1
PY
disagreements=0
while read -r number verdict; do
  if qv xml --check "$work/wf/$number.xml" > /dev/null 2> "$work/wf-err"; then got=well-formed; else got=not; fi
  if [ "$got" != "$verdict" ]; then
    disagreements=$((disagreements + 1))
    echo "FAIL --check says $got where expat says $verdict:"; cat "$work/wf/$number.xml"; echo; cat "$work/wf-err"
  fi
done < "$work/wf/verdicts"
[ "$disagreements" -eq 0 ] || fail=1
grep -c ' not$' "$work/wf/verdicts" | { read -r n; [ "$n" -gt $((count / 4)) ] || { echo "FAIL too few damaged documents ($n)"; exit 1; }; } || fail=1
printf '<a>\n<b>\n</a>\n' > "$work/crossed.xml"
qv xml --check "$work/crossed.xml" > /dev/null 2> "$work/err" && { echo "FAIL crossed tags pass --check"; fail=1; }
grep -q "line 3: a closing tag that does not match its start tag" "$work/err" ||
  { echo "FAIL --check names no line:"; cat "$work/err"; fail=1; }

[ $fail -eq 0 ] && echo "qvtool xml agrees with Python's XML parser and iconv"
exit $fail
