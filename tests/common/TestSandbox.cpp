/*
 * Points LUMPORT_SANDBOX at a fresh temporary folder for the object's lifetime. It creates the
 * ports folder and, when asked, a registration file that names the plugin path. On destruction it
 * calls DetachPrivatePts on the port folder and restores the earlier variable.
 */
#include "TestSandbox.h"

#include "LumportPaths.h"

#include <QDir>
#include <QFile>

TestSandbox::TestSandbox(bool registerControl)
    : m_oldSandbox(qgetenv("LUMPORT_SANDBOX"))
{
    // The folder and its contents go when m_dir is destroyed, which is after the destructor body.
    m_dir.setAutoRemove(true);
    qputenv("LUMPORT_SANDBOX", m_dir.path().toLocal8Bit());
    // The control refuses folders others may write in, whatever the umask made of them.
    const auto privateDir = [](const QString &dir) {
        QDir().mkpath(dir);
        // Mode 0755.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                       | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                       | QFileDevice::ExeOther);
    };
    privateDir(portDir());
    if (registerControl) {
        privateDir(LumportPaths::RegistrationDir());
        QFile reg(LumportPaths::RegistrationFile());
        if (reg.open(QIODevice::WriteOnly | QIODevice::Truncate))
            reg.write(pluginPath().toLocal8Bit() + '\n');
        reg.close();
        // Mode 0644.
        QFile::setPermissions(LumportPaths::RegistrationFile(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                  | QFileDevice::ReadOther);
    }
}

TestSandbox::~TestSandbox()
{
    // As root the ports' terminal instance is mounted in the port folder.
    LumportPaths::DetachPrivatePts(QFile::encodeName(portDir()).constData());
    // An empty earlier value counts as unset, so an originally empty variable ends up removed.
    if (m_oldSandbox.isEmpty())
        qunsetenv("LUMPORT_SANDBOX");
    else
        qputenv("LUMPORT_SANDBOX", m_oldSandbox);
}

QString TestSandbox::path() const { return m_dir.path(); }
QString TestSandbox::portDir() const { return m_dir.path() + QStringLiteral("/ports"); }
QString TestSandbox::linkPath(const QString &comName) const { return portDir() + QLatin1Char('/') + comName; }
QString TestSandbox::filePath(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

QString TestSandbox::binDir()
{
    const QByteArray env = qgetenv("LUMPORT_BIN_DIR");
    // An unset or empty LUMPORT_BIN_DIR falls back to the LUMPORT_BIN_DIR_DEFAULT literal.
    return env.isEmpty() ? QStringLiteral(LUMPORT_BIN_DIR_DEFAULT) : QString::fromLocal8Bit(env);
}

// Built on binDir, so overriding the variable moves the plugin path as well.
QString TestSandbox::pluginPath() { return binDir() + QStringLiteral("/vsport.so"); }
