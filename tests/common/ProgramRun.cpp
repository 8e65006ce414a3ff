/*
 * Starts programs and judges how they ended. runProgram runs one to completion and keeps its
 * output. waitForEnd and notEnded turn an ending into a pass flag plus a message that carries the
 * last lines of standard error. The remaining helpers build an environment, write a shell script
 * and quote a path for /bin/sh.
 */
#include "ProgramRun.h"

#include <QFile>

ProgramResult runProgram(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment, int timeoutMs)
{
    ProgramResult result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A program that never starts leaves the defaults: finished false, CrashExit, exit code -1 and
    // empty output.
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    // On a time-out the process is killed and reaped, so finished stays false while the status
    // fields describe the kill.
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitStatus = process.exitStatus();
    result.exitCode = process.exitCode();
    // Both channels stay buffered in QProcess until here, because nothing reads them during the
    // wait.
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

namespace {

QByteArray stderrTail(const QByteArray &err)
{
    const QList<QByteArray> lines = err.trimmed().split('\n');
    return lines.mid(qMax(0, int(lines.size()) - 12)).join('\n');
}

} // namespace

ProgramEnd notEnded(const QByteArray &why, const QByteArray &err)
{
    return {false, why + "; its standard error ended with:\n" + stderrTail(err)};
}

ProgramEnd waitForEnd(QProcess &process, QByteArray err, int timeoutMs)
{
    const bool finished = process.waitForFinished(timeoutMs);
    err += process.readAllStandardError();
    if (!finished)
        return notEnded("still running " + QByteArray::number(timeoutMs / 1000) + " s after it was asked to end", err);
    // The crash is checked first, so a signal end is never reported as a nonzero status.
    if (process.exitStatus() == QProcess::CrashExit)
        return notEnded("ended by signal " + QByteArray::number(process.exitCode()), err);
    if (process.exitCode() != 0)
        return notEnded("ended with status " + QByteArray::number(process.exitCode()), err);
    return {true, QByteArray()};
}

QProcessEnvironment environmentWith(const QString &name, const QString &value)
{
    // Starts from this process's own environment, so PATH and the other variables carry over to
    // the program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(name, value);
    return env;
}

bool writeShellScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Only the shebang is added; body supplies every command.
    file.write("#!/bin/sh\n" + body);
    file.close();
    // Mode 0755.
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                               | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

QByteArray shellQuoted(const QString &path)
{
    QByteArray quoted = path.toLocal8Bit();
    // Each quote closes the quoting, adds an escaped quote and reopens it; it's becomes 'it'\''s'.
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}
