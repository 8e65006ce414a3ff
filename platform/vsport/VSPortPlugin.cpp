#include "IVSPortAx.h"
#include "LumportFiles.h"
#include "LumportPaths.h"
#include "PtyPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <cerrno>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <limits.h>
#include <stdlib.h>

// The plugin's root object: makes one port object per control instance.
class VSPortFactory : public QObject, public IVSPortAxFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IVSPortAxFactory_iid)
    Q_INTERFACES(IVSPortAxFactory)
public:
    IVSPortAx *CreateInstance() override { return new TPtyPort; }
};

namespace {

// The library's own file, as the loader mapped it.
QString ownLibraryPath()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&ownLibraryPath), &info) == 0 || !info.dli_fname)
        return QString();
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved))
        return QString();
    return QFile::decodeName(resolved);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int DllRegisterServer(void)
{
    const QString self = ownLibraryPath();
    if (self.isEmpty())
        return 1;
    // The folder must be ours alone, or another user could swap the registration afterwards.
    if (!LumportPaths::EnsurePrivateDir(LumportPaths::RegistrationDir(), 0755))
        return 2;
    // Replaced in one step: a registration cut short by a full disk must not replace a working one.
    LumportFiles::ReplaceOptions options;
    options.Mode = 0644;
    return LumportFiles::ReplaceFile(LumportPaths::RegistrationFile(), QFile::encodeName(self) + '\n', options) == 0 ? 0 : 3;
}

extern "C" __attribute__((visibility("default"))) int DllUnregisterServer(void)
{
    const QString file = LumportPaths::RegistrationFile();
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
        return 0;
    return QFile::remove(file) ? 0 : 1;
}

#include "VSPortPlugin.moc"
