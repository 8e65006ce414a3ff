#pragma once

// TEMPORARY: minimal stand-ins for the shared device network helpers, removed once the shared
// helper unit lands on this branch.

#include "Unit_Bytes.h"

#include <QString>

#include <cstdint>

namespace tmpnet {

uint8_t GetCheckSum(const TBytes &Packet);
bool Str2Mac(const QString &Text, uint8_t *Mac);
QString Mac2Str(const uint8_t *Mac);
QString IP2Str(const uint8_t *Ip);
bool Str2IP(const QString &Text, uint8_t *Ip);
void Str2Field(TBytes &Buffer, const QString &Text, int Offset);
bool IsSameNetwork(const QString &A, const QString &B);
QString DelSpace(const QString &Text);

} // namespace tmpnet
