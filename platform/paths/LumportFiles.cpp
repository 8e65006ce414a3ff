/*
 * Replaces a file's content by writing it to a fresh temporary file beside it and renaming that
 * over the old one; it can also set SIGXFSZ to be ignored. The steps of ReplaceFile run in order,
 * and each one runs only while no earlier step has failed.
 */
#include "LumportFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace LumportFiles {

QString TempFilePrefix(const QString &File)
{
    const QFileInfo info(File);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.');
}

int ReplaceFile(const QString &File, const QByteArray &Content, const ReplaceOptions &Options,
                struct stat *Written)
{
    const QByteArray target = QFile::encodeName(File);
    QByteArray tmp = QFile::encodeName(TempFilePrefix(File)) + "XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC); // created with mode 0600
    if (fd < 0)
        return errno;
    int err = 0;
    // Keeps only the first failure's errno. A failure that left errno at 0 becomes EIO, so it can
    // never read as success.
    auto step = [&err](bool ok) {
        if (!ok && err == 0)
            err = errno ? errno : EIO;
    };
    step(::fchmod(fd, mode_t(Options.Mode)) == 0);
    if (err == 0 && Options.KeepOwner && (Options.Uid != ::geteuid() || Options.Gid != ::getegid()))
        step(::fchown(fd, Options.Uid, Options.Gid) == 0 || errno == EPERM);
    qsizetype done = 0;
    while (err == 0 && done < Content.size()) {
        const ssize_t n = ::write(fd, Content.constData() + done, size_t(Content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes no bytes would loop forever, so it is reported as a full disk.
        if (n == 0)
            errno = ENOSPC;
        step(n > 0);
        if (n > 0)
            done += n;
    }
    if (err == 0)
        step(::fsync(fd) == 0);
    if (err == 0 && Written)
        step(::fstat(fd, Written) == 0);
    // Closed on every path so the descriptor never leaks, but a failed close counts only when
    // nothing failed before it.
    const bool closed = ::close(fd) == 0;
    if (err == 0)
        step(closed);
    if (err == 0)
        step(::rename(tmp.constData(), target.constData()) == 0);
    if (err != 0) {
        ::unlink(tmp.constData());
        return err;
    }
    // Make the rename itself durable.
    const int dfd = ::open(QFile::encodeName(QFileInfo(File).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open or sync the folder is ignored, because the new file is already in place by
    // then.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

void IgnoreFileSizeSignal()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGXFSZ, &sa, nullptr);
}

} // namespace LumportFiles
