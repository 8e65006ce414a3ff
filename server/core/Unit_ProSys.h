#pragma once

#include <QString>
#include <QStringList>

// The two places where the program meets the machine's own lists: the PC's physical serial ports
// and the start-with-the-desktop entry.

// The PC's own serial port names in upper case ("COM1"), read once at start by ReadLocalCOMList.
extern QStringList LocalCOMList;

// The physical serial ports found under SysClassTtyDir(), as (device value name, COM name) pairs in
// the order a serial-port list gives them: ttyS<n> is COM<n+1>; ttyUSB*, ttyACM*, ttyAMA* follow in
// name order on the next free numbers.
struct TSerialCommValue
{
    QString Name;  // "\Device\Serial<k>"
    QString Data;  // "COM3"
};
QList<TSerialCommValue> ReadSerialCommValues();

// Fills LocalCOMList from the serial-port list; pending events are handled after each value.
void ReadLocalCOMList();

// Writes and removes the autostart entry ZEZiruZerovu.desktop. SetAutoRun raises
// std::runtime_error naming the file when it cannot be written.
QString AutoRunFilePath();
// The value of the entry's Exec key that starts Program: quoted and escaped as the Desktop Entry
// standard asks when the path holds blanks or other reserved characters.
QString DesktopExecValue(const QString &Program);
void SetAutoRun();
void DelAutoRun();
