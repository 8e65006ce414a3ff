#include "Unit_Single.h"

#include "LumportPaths.h"
#include "Unit_lang_Pro.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray kShow = QByteArrayLiteral("SHOW");
// Names tried after the first when other users hold them.
constexpr int kNameCandidates = 8;
// Live connections kept at most; a new one beyond that ends the oldest.
constexpr size_t kMaxConns = 32;
// After accept fails for lack of descriptors, the listener rests this long before trying again.
constexpr int kBackoffMs = 200;

int g_signalPipe[2] = {-1, -1};
std::atomic<bool> g_startupDone{false};

void onQuitSignal(int sig)
{
    if (!g_startupDone.load()) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (g_signalPipe[1] >= 0) {
        ssize_t r = ::write(g_signalPipe[1], &b, 1);
        (void)r;
    }
    errno = saved;
}

// The address of an abstract-namespace socket is a NUL byte and the name, with no terminator;
// QLocalServer's AbstractNamespaceOption uses the same form.
bool abstractAddress(const QString &Name, sockaddr_un &addr, socklen_t &len)
{
    const QByteArray name = QFile::encodeName(Name);
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (name.isEmpty() || name.size() + 1 > int(sizeof(addr.sun_path)))
        return false;
    memcpy(addr.sun_path + 1, name.constData(), size_t(name.size()));
    len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    return true;
}

uid_t peerUid(int fd, bool &ok)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    ok = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
    return cred.uid;
}

bool fromUs(int fd)
{
    bool ok = false;
    const uid_t uid = peerUid(fd, ok);
    return ok && uid == geteuid();
}

// Binds and listens; -1 with errno set when the name is taken or unusable.
int bindName(const QString &Name)
{
    sockaddr_un addr;
    socklen_t len;
    if (!abstractAddress(Name, addr, len)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(fd, 64) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

enum class Holder { Nobody, Ours, Foreign };

// Connects to Name; when our own instance listens there, sends it "SHOW".
Holder probe(const QString &Name)
{
    sockaddr_un addr;
    socklen_t len;
    if (!abstractAddress(Name, addr, len))
        return Holder::Nobody;
    // Non-blocking: a squatter that never accepts fills its backlog, and a blocking connect
    // would then wait for ever.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Holder::Nobody;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0) {
        const bool full = errno == EAGAIN;
        ::close(fd);
        return full ? Holder::Foreign : Holder::Nobody;
    }
    // On a connected socket these are the listener's credentials.
    if (!fromUs(fd)) {
        ::close(fd);
        return Holder::Foreign;
    }
    const char *p = kShow.constData();
    size_t left = size_t(kShow.size());
    while (left > 0) {
        const ssize_t w = ::send(fd, p, left, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        p += w;
        left -= size_t(w);
    }
    ::close(fd);
    return Holder::Ours;
}

QString candidate(const QString &Name, int i)
{
    return i == 0 ? Name : Name + QStringLiteral("#%1").arg(i + 1);
}

} // namespace

struct TSingleInstance::Conn
{
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    QTimer *idle = nullptr;
    QByteArray got;
};

TSingleInstance::Claim TSingleInstance::ClaimOrNotify(const QString &Name, int &ListenFd)
{
    ListenFd = -1;
    for (int i = 0; i < kNameCandidates; ++i) {
        const QString name = candidate(Name, i);
        // A holder that is not listening (yet, or any more) is given a few moments.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int fd = bindName(name);
            if (fd >= 0) {
                ListenFd = fd;
                return Claim::First;
            }
            if (errno != EADDRINUSE)
                return Claim::Unguarded;
            const Holder h = probe(name);
            if (h == Holder::Ours)
                return Claim::Notified;
            if (h == Holder::Foreign)
                break;
            const timespec pause{0, 20 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }
    return Claim::Unguarded;
}

TSingleInstance::TSingleInstance(QObject *parent)
    : QObject(parent)
{
}

TSingleInstance::~TSingleInstance()
{
    for (Conn *c : m_conns) {
        ::close(c->fd);
        delete c;
    }
    m_conns.clear();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TSingleInstance::NotifyRunning(const QString &Name, int WaitMs)
{
    const timespec pause{0, 20 * 1000 * 1000};
    for (int waited = 0;; waited += 20) {
        // Every name is tried: the instance took the first free one when it started, and one
        // before it may have been freed since.
        bool free = false;
        for (int i = 0; i < kNameCandidates; ++i) {
            const Holder h = probe(candidate(Name, i));
            if (h == Holder::Ours)
                return true;
            free = free || h == Holder::Nobody;
        }
        // Only a free name may still be taken by an instance that is starting.
        if (!free || waited >= WaitMs)
            return false;
        ::nanosleep(&pause, nullptr);
    }
}

bool TSingleInstance::Listen(const QString &Name)
{
    const int fd = bindName(Name);
    if (fd < 0)
        return false;
    Adopt(fd);
    return true;
}

void TSingleInstance::Adopt(int ListenFd)
{
    if (m_fd >= 0 || ListenFd < 0)
        return;
    m_fd = ListenFd;
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TSingleInstance::acceptAll);
    m_backoff = new QTimer(this);
    m_backoff->setSingleShot(true);
    connect(m_backoff, &QTimer::timeout, this, [this] {
        m_notifier->setEnabled(true);
        acceptAll();
    });
}

void TSingleInstance::acceptAll()
{
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection waits in the backlog; trying again at once would only spin.
                m_notifier->setEnabled(false);
                m_backoff->start(kBackoffMs);
            }
            return;
        }
        if (!fromUs(fd)) {
            ::close(fd);
            continue;
        }
        if (m_conns.size() >= kMaxConns)
            closeConn(m_conns.front());
        auto *c = new Conn;
        c->fd = fd;
        c->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(c->notifier, &QSocketNotifier::activated, this, [this, c] { readConn(c); });
        c->idle = new QTimer(this);
        c->idle->setSingleShot(true);
        connect(c->idle, &QTimer::timeout, this, [this, c] { closeConn(c); });
        c->idle->start(IdleMs);
        m_conns.push_back(c);
    }
}

void TSingleInstance::readConn(Conn *c)
{
    char buf[64];
    for (;;) {
        const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            closeConn(c);
            return;
        }
        c->got.append(buf, n);
        if (c->got.contains(kShow)) {
            closeConn(c);
            emit ShowRequested();
            return;
        }
        // A few bytes are enough; anything else on the socket is not ours to read.
        if (c->got.size() > 64) {
            closeConn(c);
            return;
        }
    }
}

void TSingleInstance::closeConn(Conn *c)
{
    m_conns.remove(c);
    c->notifier->setEnabled(false);
    c->notifier->deleteLater();
    c->idle->stop();
    c->idle->deleteLater();
    ::close(c->fd);
    delete c;
}

TInstanceLocks::Lock TInstanceLocks::LockFile(const QString &File, bool PrivateFolder, QString &Why)
{
    const QString dir = QFileInfo(File).absolutePath();
    if (PrivateFolder && !LumportPaths::EnsurePrivateDir(dir, LumportPaths::IsRoot() ? 0755 : 0700, &Why))
        return Lock::Unusable;
    const QByteArray path = QFile::encodeName(File);
    // Mode 0600: only its owner (and root) can open it, so nobody else can take it to keep us out.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        Why = QStringLiteral("%1: %2").arg(File, QString::fromLocal8Bit(std::strerror(errno)));
        return Lock::Unusable;
    }
    struct stat st{};
    if (PrivateFolder) {
        if (!LumportPaths::IsPrivateFd(fd, File, &Why)) {
            ::close(fd);
            return Lock::Unusable;
        }
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Why = QStringLiteral("%1 is not a regular file").arg(File);
        ::close(fd);
        return Lock::Unusable;
    } else if (st.st_uid == 0 && ::geteuid() == 0) {
        // Made by root in a user's program folder: it goes to the folder's owner, whose own start
        // must be able to take it later.
        struct stat folder{};
        if (::stat(QFile::encodeName(dir).constData(), &folder) == 0 && folder.st_uid != 0) {
            const int r = ::fchown(fd, folder.st_uid, folder.st_gid);
            (void)r;
        }
    }
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Lock::Held; // fd stays open: the lock lasts as long as the process
        if (errno != EINTR)
            break;
    }
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK)
        return Lock::Busy;
    Why = QStringLiteral("%1: %2").arg(File, QString::fromLocal8Bit(std::strerror(err)));
    return Lock::Unusable;
}

TInstanceLocks::Result TInstanceLocks::Take(bool Chinese, QString &Why)
{
    Why.clear();
    QString why;
    const Lock user = LockFile(LumportPaths::InstanceLockFile(), true, why);
    if (user == Lock::Busy) {
        Why = ExtraText("lang_Single_RunsForUser", Chinese);
        return Result::Taken;
    }
    QString warning;
    if (user == Lock::Unusable)
        warning = ExtraText("lang_Single_UserLockUnusable", Chinese).arg(why);
    const QString programLock = LumportPaths::ProgramLockFile();
    const Lock folder = LockFile(programLock, false, why);
    if (folder == Lock::Busy) {
        Why = ExtraText("lang_Single_RunsOnFolder", Chinese).arg(LumportPaths::ProgramDir());
        return Result::Taken;
    }
    // Where nothing can be written, no second instance can rewrite program.ini either.
    const QByteArray dir = QFile::encodeName(LumportPaths::ProgramDir());
    if (folder == Lock::Unusable && ::access(dir.constData(), W_OK) == 0) {
        Why = ExtraText("lang_Single_FolderLockUnusable", Chinese).arg(why);
        return Result::Taken;
    }
    Why = warning;
    return Result::Ours;
}

void TQuitSignals::StartupDone()
{
    g_startupDone.store(true);
}

TQuitSignals::TQuitSignals(QObject *parent)
    : QObject(parent)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char b = 0;
        while (::read(g_signalPipe[0], &b, 1) == 1)
            emit QuitRequested(int(b));
    });
    struct sigaction sa{};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

TQuitSignals::~TQuitSignals()
{
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    for (int &fd : g_signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
