#pragma once

#include <QByteArray>
#include <QString>

// The dynamic byte array in which packets, records and port data are built and passed.
using TBytes = QByteArray;

// Writes Text into a field of exactly Length bytes: cut, or padded with zero bytes. Characters
// are taken in the program's 8-bit encoding (UTF-8), so ASCII maps one to one.
void Str2Buf(QByteArray &Buffer, const QString &Text, int Length);
// The first Length bytes as a text of exactly Length characters, byte i being character i (zero
// bytes stay as characters of code 0). Bytes beyond the buffer's end read as 0.
QString Buf2Str(const QByteArray &Buffer, int Length);
// Every byte as two upper-case hexadecimal digits and a blank: "0A FF ".
QString Bytes2Hex(const QByteArray &Bytes);
