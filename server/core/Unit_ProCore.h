#pragma once

#include <QString>

// Small text helpers shared by the port list and the bridge.

// Text preceded by as many "0" as Width exceeds its length; a longer text is cut to Width.
QString PadLeftZeros(const QString &Text, int Width);
