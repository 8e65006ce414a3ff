// Values the pieces of the automatic search window share.
#pragma once

#include <QString>

namespace AutoWindow {

inline const QString Broadcast = QStringLiteral("255.255.255.255");
constexpr quint16 Q58Port = 1901;

} // namespace AutoWindow
