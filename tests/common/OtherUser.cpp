/*
 * Creates a throw-away local account with useradd when the process runs as root, and records its
 * uid and gid. The destructor removes the account with userdel only when m_ok was set. spawn forks
 * a child that takes on that account's groups, gid and uid before it runs the callback. wait polls
 * such a child against a deadline.
 */
#include "OtherUser.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

OtherUser::OtherUser(const QString &groups)
{
    if (geteuid() != 0)
        return;
    // The name is the prefix plus the low 24 random bits as six zero-padded hex digits; for
    // example 0x0a3f2 gives lpt15_00a3f2.
    m_name = QStringLiteral("lpt15_%1").arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
    // -M makes no home folder, -N makes no same-named group, and the shell refuses logins.
    QStringList args{QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin")};
    if (!groups.isEmpty())
        args << QStringLiteral("-G") << groups;
    args << m_name;
    if (QProcess::execute(QStringLiteral("useradd"), args) != 0)
        return;
    const passwd *pw = ::getpwnam(m_name.toLocal8Bit().constData());
    if (!pw)
        return;
    // m_ok is set only after both useradd and the lookup succeeded.
    m_uid = pw->pw_uid;
    m_gid = pw->pw_gid;
    m_ok = true;
}

OtherUser::~OtherUser()
{
    if (m_ok)
        QProcess::execute(QStringLiteral("userdel"), {m_name});
}

pid_t OtherUser::spawn(const std::function<int()> &fn) const
{
    if (!m_ok)
        return -1;
    // Looked up before the fork: the child only makes system calls.
    std::vector<gid_t> groups(64);
    int count = int(groups.size());
    // A failure, such as more than 64 groups, sets count to 0, so the child then sets an empty
    // supplementary list.
    if (::getgrouplist(m_name.toLocal8Bit().constData(), m_gid, groups.data(), &count) < 0)
        count = 0;
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // setgroups and setgid need root, so they must come before setuid gives it up. Status 120
    // marks a failed switch, and _exit skips the parent's atexit handlers in the child.
    if (::setgroups(size_t(count), groups.data()) != 0 || ::setgid(m_gid) != 0 || ::setuid(m_uid) != 0)
        ::_exit(120);
    ::_exit(fn());
}

int OtherUser::wait(pid_t pid, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child still runs, so the loop checks again every 5 ms.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        // Past the deadline the child is killed and then reaped, so no zombie remains.
        if (t.elapsed() > timeoutMs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        const timespec pause{0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}
