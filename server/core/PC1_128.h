#pragma once

#include <QByteArray>

#include <cstdint>

// The PC1 stream cipher with a 128-bit key. It works in place and carries its state from call to
// call, so a long stream may be handled in pieces. Each user keeps a state of its own.
struct TPC1State
{
    uint8_t key[16] = {};
    uint16_t S = 0;
    uint16_t X = 0;
};

// Loads a 16-byte key and restarts the stream.
void PC1SetKey(TPC1State &State, const void *Key);
// The key given as bytes: cut or padded with zero bytes to 16.
void PC1SetKey(TPC1State &State, const QByteArray &Key);

void PC1EncryptBuf(TPC1State &State, void *Buffer, int Length);
void PC1DecryptBuf(TPC1State &State, void *Buffer, int Length);

uint16_t PC1Assemble(TPC1State &State);
uint8_t PC1EncryptByte(TPC1State &State, uint8_t c);
uint8_t PC1DecryptByte(TPC1State &State, uint8_t c);
