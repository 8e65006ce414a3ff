#include "IVSPortAx.h"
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

// Replaces File with Content, or leaves the old file untouched: a registration cut short by a
// full disk must not replace a working one.
bool writeAtomically(const QString &File, const QByteArray &Content)
{
    const QByteArray target = QFile::encodeName(File);
    QByteArray tmp = target + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0644) == 0;
    qsizetype done = 0;
    while (ok && done < Content.size()) {
        const ssize_t n = ::write(fd, Content.constData() + done, size_t(Content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += n;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.constData(), target.constData()) == 0;
    if (!ok)
        ::unlink(tmp.constData());
    return ok;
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
    return writeAtomically(LumportPaths::RegistrationFile(), QFile::encodeName(self) + '\n') ? 0 : 3;
}

extern "C" __attribute__((visibility("default"))) int DllUnregisterServer(void)
{
    const QString file = LumportPaths::RegistrationFile();
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
        return 0;
    return QFile::remove(file) ? 0 : 1;
}

#include "VSPortPlugin.moc"
