/*
 * Zero-pads text on the left to Width, cuts longer text, and returns empty for non-positive Width.
 */
#include "Unit_ProCore.h"

QString PadLeftZeros(const QString &Text, int Width)
{
    if (Width <= 0)
        return QString();
    if (Text.size() >= Width)
        return Text.left(Width);
    return QString(Width - Text.size(), QLatin1Char('0')) + Text;
}
