#!/usr/bin/env python3
"""The test vectors of docs/payload-encryption.md's authenticated encryption,
recomputed from their inputs with Python's hashlib and hmac and the
cryptography package's AES (OpenSSL): an outside implementation of the text
must arrive at every value the document prints.

Argument: the document's path."""
import hashlib
import hmac
import re
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def vectors(text):
    """The fenced block after "## Test vectors": the key lines, then one
    group per piece, each opened by a line naming it."""
    block = text.split("## Test vectors", 1)[1].split("```", 2)[1]
    head, *pieces = re.split(r"\n\n", block.strip("\n"))
    return fields(head), [(group.splitlines()[0], fields(group)) for group in pieces]


def fields(group):
    found = {}
    for line in group.splitlines():
        m = re.match(r"(\w+)\s{2,}(.*)$", line)
        if m:
            found[m.group(1)] = m.group(2)
    return found


def quoted(value):
    return re.match(r'"(.*?)"', value).group(1).encode()


def expand(prk, label):
    return hmac.new(prk, label + b"\x01", hashlib.sha256).digest()


def main(path):
    with open(path, encoding="utf-8") as f:
        head, pieces = vectors(f.read())
    failures = []

    def check(what, want, got):
        if want != got.hex():
            failures.append("%s: document %s, computed %s" % (what, want, got.hex()))

    master = hashlib.pbkdf2_hmac("sha256", quoted(head["password"]), bytes.fromhex(head["salt"]),
                                 int(head["iterations"]), 32)
    check("master", head["master"], master)
    cipher_key = expand(master, b"payload cipher key")
    tag_key = expand(master, b"payload tag key")
    check("K_enc", head["K_enc"], cipher_key)
    check("K_tag", head["K_tag"], tag_key)
    check("check", head["check"], expand(master, b"payload password check")[:16])

    if len(pieces) < 2:
        failures.append("the document gives %d piece vectors" % len(pieces))
    for title, piece in pieces:
        m = re.match(r"(chunk|entry name): entry (\d+)(?:, chunk (\d+))?", title)
        kind = 2 if m.group(1) == "chunk" else 1
        nonce = bytes([kind]) + int(m.group(3) or 0).to_bytes(3, "little") + int(m.group(2)).to_bytes(4, "little")
        check(title + ": nonce", piece["nonce"], nonce)
        plain = quoted(piece["plaintext"])
        blocks = (len(plain) + 15) // 16
        counters = b"".join(i.to_bytes(8, "little") + nonce for i in range(1, blocks + 1))
        e = Cipher(algorithms.AES(cipher_key), modes.ECB()).encryptor()
        stream = e.update(counters) + e.finalize()
        ciphertext = bytes(p ^ k for p, k in zip(plain, stream))
        check(title + ": ciphertext", piece["ciphertext"], ciphertext)
        tag = hmac.new(tag_key, nonce + bytes.fromhex(piece["associated"]) + ciphertext, hashlib.sha256)
        check(title + ": tag", piece["tag"], tag.digest()[:16])

    for line in failures:
        print("FAIL " + line)
    if not failures:
        print("the document's vectors agree with hashlib, hmac and OpenSSL's AES (%d pieces)" % len(pieces))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
