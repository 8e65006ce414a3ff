/*
 * Encrypts or decrypts one byte at a time. For each byte, PC1Assemble gives a 16-bit word, its two
 * halves are XORed into one keystream byte, and that byte is XORed with the data. Each plaintext
 * byte is then XORed into all 16 key bytes, so the key, S and X all change as the stream goes on.
 * Call PC1SetKey first.
 */
#include "PC1_128.h"

#include <algorithm>
#include <cstring>
#include <utility>

void PC1SetKey(TPC1State &State, const void *Key)
{
    std::memcpy(State.key, Key, sizeof State.key);
    State.S = 0;
    State.X = 0;
}

void PC1SetKey(TPC1State &State, const QByteArray &Key)
{
    uint8_t k[16] = {};
    // At most 16 bytes are copied; the rest of k stays zero, so a 5-byte key fills bytes 0 to 4.
    std::memcpy(k, Key.constData(), std::min<size_t>(sizeof k, size_t(Key.size())));
    PC1SetKey(State, k);
}

uint16_t PC1Assemble(TPC1State &State)
{
    // The register names follow the published description, which exchanges them in a fixed
    // dance; every product is taken modulo 65536.
    uint16_t r = 0;
    uint16_t previous = 0;
    uint16_t s = State.S;
    uint16_t x = State.X;
    for (int i = 0; i < 8; ++i) {
        // Key word i is read high byte first and XORed with the previous round's output.
        const uint16_t word = uint16_t((State.key[2 * i] << 8) | State.key[2 * i + 1]) ^ previous;
        uint16_t d = uint16_t(x + i);
        uint16_t a = word;
        uint16_t c = 0x015A;
        const uint16_t b = 0x4E35;
        std::swap(a, s);
        std::swap(a, d);
        if (a != 0)
            a = uint16_t(uint32_t(a) * b);
        std::swap(a, c);
        if (a != 0) {
            a = uint16_t(uint32_t(a) * s);
            c = uint16_t(a + c);
        }
        std::swap(a, s);
        a = uint16_t(uint32_t(a) * b);
        d = uint16_t(c + d);
        a = uint16_t(a + 1);
        x = d;
        previous = a;
        r = uint16_t(r ^ a ^ d);
    }
    State.S = s;
    State.X = x;
    return r;
}

namespace {

inline uint8_t keystreamByte(TPC1State &State)
{
    const uint16_t r = PC1Assemble(State);
    // For example, r = 0x1234 gives 0x12 ^ 0x34 = 0x26.
    return uint8_t((r >> 8) ^ (r & 0xFF));
}

inline void mixIntoKey(TPC1State &State, uint8_t plain)
{
    for (uint8_t &k : State.key)
        k ^= plain;
}

} // namespace

uint8_t PC1EncryptByte(TPC1State &State, uint8_t c)
{
    const uint8_t k = keystreamByte(State);
    mixIntoKey(State, c);
    return uint8_t(c ^ k);
}

uint8_t PC1DecryptByte(TPC1State &State, uint8_t c)
{
    // Decryption mixes the recovered plaintext, as encryption mixes its input, so both states stay
    // in step.
    const uint8_t p = uint8_t(c ^ keystreamByte(State));
    mixIntoKey(State, p);
    return p;
}

void PC1EncryptBuf(TPC1State &State, void *Buffer, int Length)
{
    auto *p = static_cast<uint8_t *>(Buffer);
    for (int i = 0; i < Length; ++i)
        p[i] = PC1EncryptByte(State, p[i]);
}

void PC1DecryptBuf(TPC1State &State, void *Buffer, int Length)
{
    auto *p = static_cast<uint8_t *>(Buffer);
    for (int i = 0; i < Length; ++i)
        p[i] = PC1DecryptByte(State, p[i]);
}
