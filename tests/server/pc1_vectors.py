#!/usr/bin/env python3
"""Reference vectors for the PC1 (128-bit key) stream cipher.

An independent model of the cipher, kept apart from the C++ code on purpose: it prints the table
that tst_pc1.cpp checks against. Run it by hand (python3 pc1_vectors.py) after a change to the
cipher; ctest does not run it.
"""

MASK = 0xFFFF


class PC1:
    def __init__(self, key: bytes):
        assert len(key) == 16
        self.key = bytearray(key)
        self.s = 0
        self.x = 0

    def assemble(self) -> int:
        regs = {"r": 0, "prev": 0}
        for i in range(8):
            word = ((self.key[2 * i] << 8) | self.key[2 * i + 1]) ^ regs["prev"]
            ax, bx, cx, dx = word, 0x4E35, 0x015A, (self.x + i) & MASK
            ax, self.s = self.s, ax
            ax, dx = dx, ax
            if ax:
                ax = (ax * bx) & MASK
            ax, cx = cx, ax
            if ax:
                ax = (ax * self.s) & MASK
                cx = (ax + cx) & MASK
            ax, self.s = self.s, ax
            ax = (ax * bx) & MASK
            dx = (cx + dx) & MASK
            ax = (ax + 1) & MASK
            self.x = dx
            regs["prev"] = ax
            regs["r"] ^= ax ^ dx
        return regs["r"]

    def _k(self) -> int:
        r = self.assemble()
        return ((r >> 8) ^ r) & 0xFF

    def encrypt(self, data: bytes) -> bytes:
        out = bytearray()
        for c in data:
            k = self._k()
            self.key = bytearray(b ^ c for b in self.key)
            out.append(c ^ k)
        return bytes(out)

    def decrypt(self, data: bytes) -> bytes:
        out = bytearray()
        for c in data:
            p = c ^ self._k()
            self.key = bytearray(b ^ p for b in self.key)
            out.append(p)
        return bytes(out)


CASES = [
    ("default-key-short", b"bavo jqebavo jqe", b"Hello"),
    ("zero-key-zero-text", bytes(16), bytes(8)),
    ("ff-key-counting", bytes([0xFF] * 16), bytes(range(16))),
    ("counting-key-text", bytes(range(1, 17)), b"The quick brown fox jumps"),
    ("default-key-cloud-layout", b"bavo jqebavo jqe",
     b"42" + b"ABCDEFGHIJ0123456789" + b"00000123" + b"0" * 20),
]


def main():
    for name, key, plain in CASES:
        cipher = PC1(key).encrypt(plain)
        assert PC1(key).decrypt(cipher) == plain
        print('    QTest::newRow("%s") << QByteArray::fromHex("%s")\n'
              '        << QByteArray::fromHex("%s")\n'
              '        << QByteArray::fromHex("%s");' % (name, key.hex(), plain.hex(), cipher.hex()))


if __name__ == "__main__":
    main()
