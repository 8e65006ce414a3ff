#pragma once

#include <QString>
#include <QTemporaryDir>

// A throw-away folder that stands in for every machine-wide place (LUMPORT_SANDBOX), with the
// control plugin registered in it. Create one at the start of a test case, before any port.
class TestSandbox
{
public:
    // registerControl: write the registration that points at the built vsport.so.
    explicit TestSandbox(bool registerControl = true);
    ~TestSandbox();

    QString path() const;
    QString portDir() const;
    QString linkPath(const QString &comName) const;
    QString filePath(const QString &name) const;

    // The folder that holds the built programs and vsport.so.
    static QString binDir();
    static QString pluginPath();

private:
    QTemporaryDir m_dir;
    QByteArray m_oldSandbox;
};
