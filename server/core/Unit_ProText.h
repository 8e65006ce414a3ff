#pragma once

#include <QString>

#include <stdexcept>

// Raised where a text that must be a whole number is not one (a COM name's number, a port, an ID).
class EConvertError : public std::runtime_error
{
public:
    explicit EConvertError(const QString &Text);
};

// Decimal text to integer; raises EConvertError for anything else (empty, blanks, full stop, hex).
int StrToInt(const QString &Text);

// A port number 0 to 65535 in decimal; raises EConvertError for anything else.
int StrToPort(const QString &Text);

// A when Flag is set, else B.
QString PickStr(bool Flag, const QString &A, const QString &B);

// The COM number of a name such as "COM5" or "COM12" followed by the local-port mark: the mark of
// the current language is removed, then the rest after "COM" is read as a decimal number.
// Raises EConvertError when that rest is not a number.
int GetCOMNo(const QString &COMName);
