"""A reader of self-extractor payloads written from the format alone
(docs/payload-format.md, docs/payload-encryption.md's MD5 key and AES-CBC),
with zlib and OpenSSL (through Python's cryptography package) as its coders;
it shares nothing with the programs under test. It knows no authenticated
encryption: given such a package it fails at the password verifier, as every
reader of the original format does."""
import hashlib
import zlib

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

MARKER = bytes.fromhex("07D26CBF2159ABAA")
ENTRY_MARKER = 0x6D27E59B


class WrongPassword(Exception):
    pass


class Damaged(Exception):
    pass


def payload_key(password, bits):
    key = hashlib.md5(password).digest()
    if bits != 128:
        key += hashlib.md5(password + b"7").digest()[:8 if bits == 192 else 16]
    return key


def decrypt_piece(key, piece):
    """AES-CBC from a zero IV over the whole blocks; the last byte says how
    many bytes to drop."""
    whole = len(piece) // 16 * 16
    if whole == 0:
        return b""
    d = Cipher(algorithms.AES(key), modes.CBC(bytes(16))).decryptor()
    plain = d.update(piece[:whole]) + d.finalize()
    return plain[:max(0, len(plain) - plain[-1])]


class Cursor:
    def __init__(self, data, pos):
        self.data, self.pos = data, pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise Damaged("cut short at %d" % self.pos)
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def int(self, n):
        return int.from_bytes(self.take(n), "little")


def read(program, password=None):
    """The arguments and the entries of a program's payload: a dict of
    arguments and a list of (type, name, time, attributes, content or None);
    WrongPassword when the verifier does not decrypt to "pxqv"."""
    c = Cursor(program, program.index(MARKER) + 8)
    c.int(4)
    encrypted, key_code = c.int(1), c.int(1)
    bits = 128 if key_code == 0 else 192 if key_code == 1 else 256
    args = {}
    for _ in range(200):
        n = c.int(2)
        if n == 0:
            break
        name = c.take(n).decode("utf-8", "replace")
        args[name] = c.take(c.int(2))
    key = None
    if encrypted:
        key = payload_key(password or b"", bits)
        if decrypt_piece(key, c.take(c.int(1))) != b"pxqv":
            raise WrongPassword()
    entries = []
    while True:
        if c.int(4) != ENTRY_MARKER:
            raise Damaged("no entry marker at %d" % (c.pos - 4))
        kind = c.int(1)
        if kind == 0:
            return args, entries
        name = c.take(c.int(2))
        if key:
            name = decrypt_piece(key, name)
        time, attributes = c.int(8), c.int(4)
        content = None
        if kind == 2:
            parts = []
            while True:
                word = c.int(4)
                if word == 0:
                    break
                data = c.take(word & 0x7FFFFFFF)
                if key and data:
                    data = decrypt_piece(key, data)
                parts.append(data if word & 0x80000000 else zlib.decompress(data, -15))
            content = b"".join(parts)
        entries.append((kind, name.decode("utf-8"), time, attributes, content))
