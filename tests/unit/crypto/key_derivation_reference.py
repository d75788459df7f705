#!/usr/bin/python3
"""Independent model of the archive key derivation; prints the known answers
used by key_derivation_test.cpp.

SHA-1 itself is Python's hashlib. The only thing modelled here is the
in-place side effect of the update with hands-off off: a whole 64-byte
stretch of the caller's buffer that the update transforms directly (after
the context's partial block has been filled) is replaced by the message
words W[64..79] of that stretch, each stored least significant byte first.
W depends only on the 64 bytes themselves, so hashlib can hash the bytes as
they were and the buffer is changed afterwards.

Usage: key_derivation_reference.py  (prints C++ table rows)
"""
import hashlib
import struct

ROUNDS = 0x40000


def rol1(x):
    return ((x << 1) | (x >> 31)) & 0xFFFFFFFF


def schedule_tail(block):
    """W[64..79] of a 64-byte block, from the textbook recurrence."""
    w = list(struct.unpack(">16I", block))
    for t in range(16, 80):
        w.append(rol1(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16]))
    return struct.pack("<16I", *w[64:80])


class Hasher:
    def __init__(self):
        self.h = hashlib.sha1()
        self.total = 0

    def update(self, buf, hands_off):
        """buf is a bytearray; returns nothing, may change buf."""
        data = bytes(buf)
        j = self.total % 64
        self.h.update(data)
        self.total += len(data)
        if hands_off or j + len(data) < 64:
            return
        i = 64 - j
        while i + 63 < len(data):
            buf[i:i + 64] = schedule_tail(data[i:i + 64])
            i += 64

    def words(self, h=None):
        return struct.unpack(">5I", (h or self.h).digest())


def derive(password, salt, hands_off):
    units = password.encode("utf-16-le")[:2 * 126]
    raw = bytearray(units + (salt or b""))
    hasher = Hasher()
    iv = bytearray(16)
    for i in range(ROUNDS):
        hasher.update(raw, hands_off)
        hasher.update(bytearray([i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF]), hands_off)
        if i % 0x4000 == 0:
            iv[i // 0x4000] = hasher.words(hasher.h.copy())[4] & 0xFF
    d = hasher.words()
    key = b"".join(struct.pack("<I", d[k]) for k in range(4))
    return key, bytes(iv)


def self_check():
    # The W tail of a block, computed with the circular 16-word form, must
    # agree with the textbook recurrence above.
    block = bytes(range(64))
    w = list(struct.unpack(">16I", block))
    for t in range(16, 80):
        w[t % 16] = rol1(w[(t + 13) % 16] ^ w[(t + 8) % 16] ^ w[(t + 2) % 16] ^ w[t % 16])
    assert struct.pack("<16I", *w) == schedule_tail(block)


CASES = [
    # name, password, salt (hex or None), hands_off
    ("Short", "test", None, False),
    ("ShortSalted", "test", "0001020304050607", False),
    ("ShortSaltedHandsOff", "test", "0001020304050607", True),
    ("Unicode", "p\u00e4ss\u20ac\u6f22", "f0e1d2c3b4a59687", False),
    ("Forty", "abcdefghij" * 4, None, False),
    ("FortyHandsOff", "abcdefghij" * 4, None, True),
    ("Long126", "".join(chr(0x21 + (k % 94)) for k in range(126)), "8899aabbccddeeff", False),
    ("Long126HandsOff", "".join(chr(0x21 + (k % 94)) for k in range(126)), "8899aabbccddeeff", True),
]


def cpp_bytes(b):
    return "{" + ", ".join("0x%02x" % x for x in b) + "}"


if __name__ == "__main__":
    self_check()
    for name, pw, salt, ho in CASES:
        s = bytes.fromhex(salt) if salt else None
        key, iv = derive(pw, s, ho)
        print('    // %s: %d password units, %s, hands-off %s' % (
            name, len(pw), "salt " + salt if salt else "no salt", "on" if ho else "off"))
        print('    {"%s", %s,\n     %s},' % (name, cpp_bytes(key), cpp_bytes(iv)))
