#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs one of the real programs as a user would start it and keeps what it wrote.
struct ProgramResult
{
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ProgramResult runProgram(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment, int timeoutMs = 20000);

// How a program that was asked to end did end: ok when it ended by itself with status 0;
// otherwise, for the check's message, what was seen (how it ended, or that it did not, and the
// last lines it wrote to its standard error).
struct ProgramEnd
{
    bool ok = false;
    QByteArray seen;
};

// Waits up to timeoutMs for a running program to end after it was asked to; err is what it wrote
// to its standard error so far (the rest is read here).
ProgramEnd waitForEnd(QProcess &process, QByteArray err, int timeoutMs);
// A ProgramEnd refused before the program was asked to end, with what it had written.
ProgramEnd notEnded(const QByteArray &why, const QByteArray &err);

// Checks that a program ended cleanly, and says what was seen when it did not.
#define QVERIFY_ENDED(end)                                                                      \
    do {                                                                                        \
        const ProgramEnd end_ = (end);                                                          \
        QVERIFY2(end_.ok, end_.seen.constData());                                               \
    } while (false)

// The environment of this test with name set to value.
QProcessEnvironment environmentWith(const QString &name, const QString &value);

// Writes an executable /bin/sh script.
bool writeShellScript(const QString &path, const QByteArray &body);

// A path quoted for /bin/sh.
QByteArray shellQuoted(const QString &path);
