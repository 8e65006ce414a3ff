#pragma once

#include <QString>
#include <QtGlobal>

// The program's version as four dotted decimal numbers ("7.0.1.0"), taken from the version the
// build compiles in. Text is left as the caller gave it when the build carries no version.
void GetVersionText(QString &Text);
// Convenience form for callers that start from an empty text.
QString GetVersionText();

// The text of a fixed file version: the high and low words of the most significant 32 bits, then
// those of the least significant 32 bits, in decimal, joined by ".".
QString VersionTextFromFileVersion(quint32 FileVersionMS, quint32 FileVersionLS);
