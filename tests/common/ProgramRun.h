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

// The environment of this test with name set to value.
QProcessEnvironment environmentWith(const QString &name, const QString &value);

// Writes an executable /bin/sh script.
bool writeShellScript(const QString &path, const QByteArray &body);

// A path quoted for /bin/sh.
QByteArray shellQuoted(const QString &path);
