// Corvel-Lumport started as a user starts it, under attack by another local user and faced with
// hostile files, exhausted descriptors and a kill it cannot answer.

#include "LoopbackPorts.h"
#include "OtherUser.h"
#include "ProgramRun.h"
#include "TestHelpers.h"
#include "TestSandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString programPath() { return TestSandbox::binDir() + QStringLiteral("/Corvel-Lumport"); }

QStringList links(const QString &dir)
{
    return QDir(dir).entryList(QStringList{QStringLiteral("COM*")}, QDir::System | QDir::Files | QDir::Dirs);
}

QString instanceName(const QString &sandbox) { return QStringLiteral("Corvel-Lumport:") + QDir::cleanPath(sandbox); }

sockaddr_un abstractAddress(const QString &name, socklen_t &len)
{
    const QByteArray n = QFile::encodeName(name);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path + 1, n.constData(), size_t(n.size()));
    len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(n.size()));
    return addr;
}

// A connection to the single-instance name, sending nothing; -1 when none could be made.
int connectIdle(const QString &name, bool nonBlocking = false)
{
    socklen_t len;
    const sockaddr_un addr = abstractAddress(name, len);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the peer closed fd within timeoutMs.
bool closedByPeer(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0 || (p.revents & POLLHUP);
}

// The program, started through the shell so that a descriptor limit can be set first.
class Program
{
public:
    Program(const QString &sandbox, const QByteArray &limits = QByteArray())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMPORT_SANDBOX"), sandbox);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_proc.setProcessEnvironment(env);
        m_proc.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QString::fromLocal8Bit(limits) + QStringLiteral(" exec \"$0\""), programPath()});
        m_proc.waitForStarted();
    }
    ~Program()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished();
        }
    }
    QProcess &proc() { return m_proc; }
    qint64 pid() const { return m_proc.processId(); }
    bool running() const { return m_proc.state() == QProcess::Running; }
    QByteArray err()
    {
        m_err += m_proc.readAllStandardError();
        return m_err;
    }
    // Until the start is done a quit signal ends the program as the default action does; the
    // windowless start says when it is done. The bounds are wide: a sanitizer build on two cores
    // beside another test takes several seconds to start and to end.
    bool started(int timeoutMs = 60000)
    {
        return waitFor([&] { return err().contains("runs without windows") || !running(); }, timeoutMs) && running();
    }
    ProgramEnd terminate()
    {
        if (!started())
            return notEnded(running() ? "its start was not done within 60 s" : "it had ended before it was asked to", err());
        m_proc.terminate();
        const ProgramEnd end = waitForEnd(m_proc, err(), 60000);
        m_err += m_proc.readAllStandardError();
        return end;
    }

private:
    QProcess m_proc;
    QByteArray m_err;
};

// A second start of the program: true when it ended at once with code 0 (it found the first).
// Err receives what it wrote to the standard error.
bool secondStartEnds(const QString &sandbox, QByteArray *err = nullptr)
{
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMPORT_SANDBOX"), sandbox);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(programPath(), {});
    const bool ended = second.waitForFinished(10000);
    if (err)
        *err = second.readAllStandardError();
    if (!ended) {
        second.kill();
        second.waitForFinished();
        return false;
    }
    return second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

QStringList tempFiles(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral(".*.??????"), QStringLiteral("*.??????")}, QDir::Files | QDir::Hidden);
}

void writeIni(const QString &sandbox, const QString &ports)
{
    writeFile(sandbox + QStringLiteral("/program.ini"),
              "[System]\nLanguage=0\nAutoRun=0\nRFC2217=0\n" + ports.toUtf8());
}

QString udpPorts(int count)
{
    QString s = QStringLiteral("[VSCount]\nCount=%1\n").arg(count);
    for (int i = 0; i < count; ++i)
        s += QStringLiteral("[%1]\nCOMName=COM%2\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=9\nLocalPort=0\n")
                 .arg(i)
                 .arg(i + 5);
    return s;
}

// The other user's end of a pipe: the child reports one number, the parent reads it.
struct ReportPipe
{
    int fds[2] = {-1, -1};
    ReportPipe() { ::pipe(fds); }
    ~ReportPipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    int read(int timeoutMs)
    {
        pollfd p{fds[0], POLLIN, 0};
        int v = -1;
        if (::poll(&p, 1, timeoutMs) == 1 && ::read(fds[0], &v, sizeof v) == sizeof v)
            return v;
        return -1;
    }
};

struct KillChild
{
    pid_t pid;
    ~KillChild()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            OtherUser::wait(pid, 5000);
        }
    }
};

// The program's guardian: its child process of that name; -1 when there is none.
pid_t guardianOf(qint64 program)
{
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ..."; a zombie (state Z) no longer guards anything.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (line.contains("(lumport-guard)") && rest.size() > 1 && rest[0] != "Z" && rest[1].toLongLong() == program)
            return pid;
    }
    return -1;
}

// A terminal opened the usual way, as a terminal window or an ssh login opens one.
struct Terminal
{
    int master = -1;
    int slave = -1;
    Terminal()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Terminal()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    // What reached the terminal's screen.
    QByteArray screen(int waitMs)
    {
        QByteArray out;
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, waitMs) > 0) {
            char buf[512];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, n);
            waitMs = 0;
        }
        return out;
    }
};

// The other user listens on the first Count single-instance names of the sandbox and never
// accepts; the squatter's pid once it listens, or -1.
pid_t squat(const OtherUser &user, const QString &sandbox, int count)
{
    std::vector<std::pair<sockaddr_un, socklen_t>> names;
    for (int i = 0; i < count; ++i) {
        const QString name = instanceName(sandbox) + (i == 0 ? QString() : QStringLiteral("#%1").arg(i + 1));
        socklen_t len;
        const sockaddr_un addr = abstractAddress(name, len);
        names.emplace_back(addr, len);
    }
    ReportPipe ready;
    const pid_t pid = user.spawn([&] {
        for (const auto &[addr, len] : names) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), len) != 0 || ::listen(fd, 16) != 0)
                return 1;
        }
        const int ok = 1;
        if (::write(ready.fds[1], &ok, sizeof ok) != sizeof ok)
            return 2;
        for (;;)
            ::pause();
    });
    if (pid > 0 && ready.read(5000) != 1) {
        ::kill(pid, SIGKILL);
        OtherUser::wait(pid, 5000);
        return -1;
    }
    return pid;
}

// Starts the program with one TCP server port and a descriptor limit of 200, and connects
// more clients to it than that: afterwards the program has no descriptor left.
void floodServerPort(TestSandbox &sb, std::unique_ptr<Program> &program,
                     std::vector<std::unique_ptr<QTcpSocket>> &clients)
{
    const quint16 port = FreeTcpPort();
    writeIni(sb.path(), QStringLiteral("[VSCount]\nCount=1\n[0]\nCOMName=COM5\nNetProtocol=TCP Server\nLocalPort=%1\n").arg(port));
    program = std::make_unique<Program>(sb.path(), "ulimit -S -n 40; ulimit -H -n 200;");
    QVERIFY(waitFor([&] { return links(sb.portDir()).size() == 1; }, 60000));
    QFile limits(QStringLiteral("/proc/%1/limits").arg(program->pid()));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    QByteArray line;
    for (const QByteArray &l : limits.readAll().split('\n'))
        if (l.startsWith("Max open files"))
            line = l;
    QCOMPARE(line.simplified(), QByteArrayLiteral("Max open files 200 200 files"));

    // The link comes before the server listens.
    {
        QTcpSocket probe;
        QVERIFY(waitFor([&] {
            if (probe.state() == QAbstractSocket::ConnectedState)
                return true;
            if (probe.state() == QAbstractSocket::UnconnectedState)
                probe.connectToHost(QHostAddress::LocalHost, port);
            return false;
        }, 60000));
    }
    for (int i = 0; i < 250; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    QVERIFY2(waitFor([&] {
        for (auto &c : clients)
            if (c->state() != QAbstractSocket::ConnectedState)
                return false;
        return true;
    }, 60000), program->err().constData());
}

} // namespace

class tst_Attacks : public QObject
{
    Q_OBJECT

private slots:
    // kill -9 gives the program no chance to remove its links; the guardian does, at once.
    void killedProgramLeavesNoLinks()
    {
        TestSandbox sb;
        writeIni(sb.path(), udpPorts(3));
        Program program(sb.path());
        QVERIFY(waitFor([&] { return links(sb.portDir()).size() == 3; }, 60000));
        program.proc().kill();
        QVERIFY(program.proc().waitForFinished(5000));
        QVERIFY2(waitFor([&] { return links(sb.portDir()).isEmpty(); }, 3000), qPrintable(links(sb.portDir()).join(' ')));
        QCOMPARE(QDir(sb.portDir()).entryList(QDir::Hidden | QDir::System | QDir::Files), QStringList());
    }

    // Whatever dies, and in whatever order, a link left behind never leads into a terminal that
    // somebody opens afterwards. A guardian killed first is replaced at once; with both killed
    // together nobody removes the links, and as root they lead into the program's own terminal
    // instance, where nothing is left.
    void deadGuardianLeavesNoWayIntoTerminals_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("guardian-then-program") << "guardian-first";
        QTest::newRow("program-then-guardian") << "program-first";
        QTest::newRow("both-at-once") << "both";
    }

    void deadGuardianLeavesNoWayIntoTerminals()
    {
        QFETCH(QString, order);
        TestSandbox sb;
        writeIni(sb.path(), udpPorts(3));
        auto program = std::make_unique<Program>(sb.path());
        QVERIFY(waitFor([&] { return links(sb.portDir()).size() == 3; }, 60000));
        const pid_t guardian = guardianOf(program->pid());
        QVERIFY(guardian > 0);
        if (order == QLatin1String("guardian-first")) {
            QVERIFY(::kill(guardian, SIGKILL) == 0);
            pid_t next = -1;
            QVERIFY2(waitFor([&] { return (next = guardianOf(program->pid())) > 0 && next != guardian; }, 3000),
                     "the guardian was not replaced");
            QVERIFY(program->running());
            program->proc().kill();
        } else if (order == QLatin1String("program-first")) {
            program->proc().kill();
            program->proc().waitForFinished(5000);
            ::kill(guardian, SIGKILL);
        } else {
            QVERIFY(::kill(guardian, SIGKILL) == 0);
            program->proc().kill();
        }
        QVERIFY(program->proc().state() == QProcess::NotRunning || program->proc().waitForFinished(5000));
        // Killed right after the program, the guardian may not have removed the links yet.
        if (order == QLatin1String("guardian-first"))
            QVERIFY2(waitFor([&] { return links(sb.portDir()).isEmpty(); }, 3000), qPrintable(links(sb.portDir()).join(' ')));
        const QStringList left = links(sb.portDir());

        // The terminal numbers the ports had are free now: new terminals take them.
        std::vector<std::unique_ptr<Terminal>> terminals;
        for (int i = 0; i < 3; ++i) {
            terminals.push_back(std::make_unique<Terminal>());
            QVERIFY(terminals.back()->slave >= 0);
        }
        int reached = 0;
        for (const QString &name : left) {
            const int fd = ::open(QFile::encodeName(sb.linkPath(name)).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
            if (fd < 0)
                continue;
            ++reached;
            QVERIFY(::write(fd, "login admin password hunter2\n", 29) > 0);
            ::close(fd);
        }
        for (auto &t : terminals)
            QVERIFY2(!t->screen(100).contains("hunter2"), "a stale link led into a new terminal");
        if (::geteuid() == 0)
            QCOMPARE(reached, 0);
        else if (!left.isEmpty())
            qInfo("a user's links stay until the next start when both die together: %d of %d still open a terminal "
                  "(the user's own)", reached, int(left.size()));

        // The next start removes what is left and makes the ports anew.
        program = std::make_unique<Program>(sb.path());
        const auto allOpen = [&] {
            const QStringList now = links(sb.portDir());
            return now.size() == 3 && std::all_of(now.cbegin(), now.cend(), [&](const QString &name) {
                const int fd = ::open(QFile::encodeName(sb.linkPath(name)).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
                return fd >= 0;
            });
        };
        QVERIFY(waitFor(allOpen, 10000));
        program->proc().terminate();
        QVERIFY(program->proc().waitForFinished(15000));
        QVERIFY(waitFor([&] { return links(sb.portDir()).isEmpty() && !QFileInfo::exists(sb.portDir() + QStringLiteral("/.pts")); }, 3000));
    }

    void startSaysWhyNoPortCanBeMade_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("registration-missing") << "missing" << "the control is not registered";
        QTest::newRow("registration-empty") << "empty" << "names no library";
        QTest::newRow("port-folder-of-other-user") << "foreign-folder" << "the port folder is refused";
    }

    void startSaysWhyNoPortCanBeMade()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        OtherUser attacker;
        if (kind == QLatin1String("foreign-folder"))
            REQUIRE_OTHER_USER(attacker);
        TestSandbox sb(kind != QLatin1String("missing"));
        if (kind == QLatin1String("empty"))
            writeFile(sb.filePath(QStringLiteral("registration/vsport.reg")), QByteArray());
        if (kind == QLatin1String("foreign-folder")) {
            // The sandbox is as open as /tmp, and the other user made the port folder first.
            QVERIFY(::chmod(QFile::encodeName(sb.path()).constData(), 01777) == 0);
            QVERIFY(QDir().rmdir(sb.portDir()));
            const QByteArray dir = QFile::encodeName(sb.portDir());
            QCOMPARE(OtherUser::wait(attacker.spawn([&] { return ::mkdir(dir.constData(), 0777) == 0 ? 0 : 1; })), 0);
        }
        writeIni(sb.path(), udpPorts(2));
        Program program(sb.path());
        QVERIFY(waitFor([&] { return program.err().contains(message.toUtf8()); }, 60000));
        // Every port the start makes is made once it says it is done.
        QVERIFY2(program.started(), program.err().constData());
        QCOMPARE(links(sb.portDir()), QStringList());
        QVERIFY_ENDED(program.terminate());
        QCOMPARE(program.err().count(message.toUtf8()), 1);
    }

    // The layout /tmp gives without XDG_RUNTIME_DIR: another user made the port folder, open to
    // all, with a link COM5 into a terminal of theirs. The start names no port there, so that
    // nobody is sent into that terminal, and leaves the link alone.
    void squattedPortFolderIsNamedAsNoPort()
    {
        OtherUser squatter;
        REQUIRE_OTHER_USER(squatter);
        TestSandbox sb;
        QVERIFY(::chmod(QFile::encodeName(sb.path()).constData(), 01777) == 0);
        QVERIFY(QDir().rmdir(sb.portDir()));
        const QByteArray dir = QFile::encodeName(sb.portDir());
        const QByteArray link = dir + "/COM5";
        ReportPipe ready;
        KillChild child{squatter.spawn([&] {
            if (::mkdir(dir.constData(), 0777) != 0 || ::chmod(dir.constData(), 0777) != 0)
                return 1;
            const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
                return 2;
            const char *slave = ::ptsname(master);
            if (!slave || ::symlink(slave, link.constData()) != 0)
                return 3;
            const int ok = 1;
            if (::write(ready.fds[1], &ok, sizeof ok) != sizeof ok)
                return 4;
            for (;;)
                ::pause();
        })};
        QVERIFY(child.pid > 0);
        QCOMPARE(ready.read(5000), 1);
        const QString target = QFileInfo(sb.linkPath(QStringLiteral("COM5"))).symLinkTarget();

        writeIni(sb.path(), udpPorts(1));
        Program program(sb.path());
        QVERIFY(waitFor([&] { return program.err().contains("kill ") || !program.running(); }, 60000));
        const QByteArray said = program.err();
        QVERIFY2(said.contains("the port folder is refused"), said.constData());
        QVERIFY2(said.contains("made no port in " + QFile::encodeName(sb.portDir())), said.constData());
        QVERIFY2(!said.contains("its ports are"), said.constData());
        QCOMPARE(QFileInfo(sb.linkPath(QStringLiteral("COM5"))).symLinkTarget(), target);
        QVERIFY_ENDED(program.terminate());
        QCOMPARE(QFileInfo(sb.linkPath(QStringLiteral("COM5"))).symLinkTarget(), target);
    }

    // Another user listens on the name first: the program still starts, and a second start of
    // its own user still finds it.
    void squattedNameDoesNotStopTheStart()
    {
        OtherUser squatter;
        REQUIRE_OTHER_USER(squatter);
        TestSandbox sb;
        QVERIFY(::chmod(QFile::encodeName(sb.path()).constData(), 0755) == 0);
        KillChild child{squat(squatter, sb.path(), 1)};
        QVERIFY(child.pid > 0);

        writeIni(sb.path(), udpPorts(1));
        Program program(sb.path());
        QVERIFY(waitFor([&] { return links(sb.portDir()).size() == 1; }, 60000));
        QVERIFY(program.running());
        QVERIFY(secondStartEnds(sb.path()));
        QVERIFY(program.running());
        QVERIFY_ENDED(program.terminate());
    }

    // Another user holds every single-instance name: the first start runs, and a second one still
    // ends, saying why, rather than run beside it and rewrite the saved list.
    void everyNameSquattedSecondStartStillEnds()
    {
        OtherUser squatter;
        REQUIRE_OTHER_USER(squatter);
        TestSandbox sb;
        QVERIFY(::chmod(QFile::encodeName(sb.path()).constData(), 0755) == 0);
        KillChild child{squat(squatter, sb.path(), 8)};
        QVERIFY(child.pid > 0);

        writeIni(sb.path(), udpPorts(1));
        const QByteArray ini = readFile(sb.filePath(QStringLiteral("program.ini")));
        Program program(sb.path());
        QVERIFY(waitFor([&] { return links(sb.portDir()).size() == 1; }, 60000));
        QVERIFY(program.err().contains("other users hold the single-instance names"));
        QByteArray err;
        QVERIFY2(secondStartEnds(sb.path(), &err), err.constData());
        QVERIFY2(err.contains("already runs for this user") && err.contains("could not be asked to show itself"),
                 err.constData());
        QVERIFY(program.running());
        QCOMPARE(links(sb.portDir()).size(), 1);
        QCOMPARE(readFile(sb.filePath(QStringLiteral("program.ini"))), ini);
        QVERIFY_ENDED(program.terminate());
    }

    // Whoever holds a lock, the per-user one or the one beside program.ini (an instance of root or
    // of another user on the same program folder), keeps the start from making any port.
    void heldLockEndsTheStart_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("per-user") << "run/instance.lock" << QByteArray("already runs for this user");
        QTest::newRow("program-folder") << ".program.ini.lock" << QByteArray("already runs on this program folder");
    }

    void heldLockEndsTheStart()
    {
        QFETCH(QString, lock);
        QFETCH(QByteArray, message);
        TestSandbox sb;
        QVERIFY(QDir().mkpath(sb.filePath(QStringLiteral("run"))));
        QVERIFY(::chmod(QFile::encodeName(sb.filePath(QStringLiteral("run"))).constData(), 0700) == 0);
        const int fd = ::open(QFile::encodeName(sb.filePath(lock)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        struct CloseFd {
            int fd;
            ~CloseFd() { ::close(fd); }
        } closeLock{fd};
        QVERIFY(::flock(fd, LOCK_EX | LOCK_NB) == 0);
        writeIni(sb.path(), udpPorts(1));
        const QByteArray ini = readFile(sb.filePath(QStringLiteral("program.ini")));
        QByteArray err;
        QVERIFY(secondStartEnds(sb.path(), &err));
        QVERIFY2(err.contains(message), err.constData());
        QCOMPARE(links(sb.portDir()), QStringList());
        QCOMPARE(readFile(sb.filePath(QStringLiteral("program.ini"))), ini);
        // Once the lock is free, the program runs.
        ::flock(fd, LOCK_UN);
        Program program(sb.path());
        QVERIFY(waitFor([&] { return links(sb.portDir()).size() == 1; }, 60000));
        QVERIFY(secondStartEnds(sb.path()));
        QVERIFY_ENDED(program.terminate());
    }

    // Under ulimit -f 0 the missing lang.txt cannot be written: the program starts with its
    // built-in texts and leaves no temporary file behind.
    void fileSizeLimitDoesNotEndTheProgram()
    {
        TestSandbox sb;
        writeIni(sb.path(), udpPorts(1));
        QVERIFY(!QFile::exists(sb.filePath(QStringLiteral("lang.txt"))));
        Program program(sb.path(), "ulimit -f 0;");
        QVERIFY(waitFor([&] { return links(sb.portDir()).size() == 1 || !program.running(); }, 60000));
        QVERIFY2(program.running(), program.err().constData());
        QVERIFY(!QFile::exists(sb.filePath(QStringLiteral("lang.txt"))));
        QCOMPARE(tempFiles(sb.path()), QStringList());
        QVERIFY(secondStartEnds(sb.path()));
        QVERIFY_ENDED(program.terminate());
    }

    // A program.ini that is no settings file of this user is said at start, with the reason, and
    // left alone; one that only cannot be changed is used, and the start says so.
    void foreignSettingsFileSaidAtStart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("ports");
        const QByteArray unread = "cannot be read: ";
        QTest::newRow("fifo") << "fifo" << unread + "it is a named pipe (FIFO)" << 0;
        QTest::newRow("link-to-dev-urandom") << "urandom" << unread + "it is a device" << 0;
        QTest::newRow("folder") << "folder" << unread + "it is a folder" << 0;
        QTest::newRow("100-MB-with-2-ports-first") << "big" << unread + "it is 100 MiB" << 0;
        QTest::newRow("another-users-file") << "foreign" << unread + "it belongs to another user" << 0;
        QTest::newRow("read-only") << "read-only" << QByteArray("cannot be changed (it is read-only): the saved settings and ports are used") << 2;
    }

    void foreignSettingsFileSaidAtStart()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, message);
        QFETCH(int, ports);
        TestSandbox sb;
        const QString path = sb.filePath(QStringLiteral("program.ini"));
        const QByteArray native = QFile::encodeName(path);
        if (kind == QLatin1String("fifo")) {
            QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        } else if (kind == QLatin1String("urandom")) {
            QVERIFY(::symlink("/dev/urandom", native.constData()) == 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            writeIni(sb.path(), udpPorts(2));
            if (kind == QLatin1String("big"))
                QVERIFY(::truncate(native.constData(), 100 * 1024 * 1024) == 0);
            if (kind == QLatin1String("read-only"))
                QVERIFY(::chmod(native.constData(), 0444) == 0);
            if (kind == QLatin1String("foreign")) {
                if (::geteuid() != 0)
                    QSKIP("only root can hand a file to another user");
                QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
            }
        }
        const struct stat before = statOf(path);
        Program program(sb.path());
        QVERIFY2(waitFor([&] { return program.err().contains(message); }, 60000), program.err().constData());
        QVERIFY2(program.started(), program.err().constData());
        QCOMPARE(links(sb.portDir()).size(), ports);
        QVERIFY_ENDED(program.terminate());
        const struct stat after = statOf(path);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_size, before.st_size);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(program.err().count(message), 1);
    }

    // Another user's connections are closed at once, idle ones of our own after a second, and
    // a flood of them leaves the listener working, also with few descriptors to spare.
    void foreignAndIdleConnectionsAreClosed()
    {
        OtherUser attacker;
        REQUIRE_OTHER_USER(attacker);
        TestSandbox sb;
        QVERIFY(::chmod(QFile::encodeName(sb.path()).constData(), 0755) == 0);
        writeIni(sb.path(), udpPorts(1));
        Program program(sb.path(), "ulimit -n 64;");
        QVERIFY(waitFor([&] { return links(sb.portDir()).size() == 1; }, 60000));
        const QString name = instanceName(sb.path());

        const int idle = connectIdle(name);
        QVERIFY(idle >= 0);
        struct CloseFd {
            int fd;
            ~CloseFd() { ::close(fd); }
        } closeIdle{idle};

        socklen_t len;
        const sockaddr_un addr = abstractAddress(name, len);
        ReportPipe report;
        KillChild child{attacker.spawn([&] {
            // 200 connections, more than the program has descriptors. Each must be closed before
            // the idle connection of the program's own user, made earlier, has used up its
            // second: a foreign peer is closed for who it is, not for its silence.
            std::vector<int> fds;
            for (int i = 0; i < 200; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), len) == 0)
                    fds.push_back(fd);
                else if (fd >= 0)
                    ::close(fd);
            }
            std::vector<bool> done(fds.size(), false);
            int closed = 0;
            while (closed < int(fds.size())) {
                std::vector<pollfd> set{{idle, POLLIN, 0}};
                std::vector<size_t> index;
                for (size_t i = 0; i < fds.size(); ++i)
                    if (!done[i]) {
                        set.push_back({fds[i], POLLIN, 0});
                        index.push_back(i);
                    }
                if (::poll(set.data(), nfds_t(set.size()), 30000) <= 0)
                    break;
                for (size_t k = 1; k < set.size(); ++k) {
                    char c;
                    if ((set[k].revents & POLLHUP) || ((set[k].revents & POLLIN) && ::recv(set[k].fd, &c, 1, MSG_DONTWAIT) == 0)) {
                        done[index[k - 1]] = true;
                        ++closed;
                    }
                }
                if (set[0].revents)
                    break;
            }
            const int result = fds.empty() ? -2 : (closed == int(fds.size()) ? 1 : 0);
            return ::write(report.fds[1], &result, sizeof result) == sizeof result ? 0 : 3;
        })};
        QCOMPARE(report.read(60000), 1);
        QVERIFY(closedByPeer(idle, 3000));
        QVERIFY(secondStartEnds(sb.path()));
        QVERIFY(program.running());
        QVERIFY_ENDED(program.terminate());
    }

    // With every descriptor taken by TCP clients the program neither spins nor loses its
    // single-instance listener; the soft limit was raised to the hard one at start.
    void descriptorExhaustion()
    {
        TestSandbox sb;
        std::unique_ptr<Program> started;
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        floodServerPort(sb, started, clients);
        if (QTest::currentTestFailed())
            return;
        Program &program = *started;
        auto cpuMs = [&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(program.pid()));
            if (!stat.open(QIODevice::ReadOnly))
                return -1.0;
            const QList<QByteArray> f = stat.readAll().split(')').last().trimmed().split(' ');
            return (f.value(11).toDouble() + f.value(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
        };
        // Once the accepted connections are handled, failed accepts must not spin a core.
        QTest::qWait(500);
        const double before = cpuMs();
        QTest::qWait(2000);
        const double used = cpuMs() - before;
        QVERIFY2(used < 800, qPrintable(QString::number(used)));
        // A second start while no descriptor is left, and one after the clients have gone.
        QByteArray err;
        QVERIFY2(secondStartEnds(sb.path(), &err), (err + program.err()).constData());
        clients.clear();
        QTest::qWait(300);
        QVERIFY2(secondStartEnds(sb.path(), &err), (err + program.err()).constData());
        QVERIFY2(program.running(), program.err().constData());
        QVERIFY_ENDED(program.terminate());
    }

    // Told to end while a flood holds every descriptor, the program still closes its ports (on
    // threads of their own) and ends normally, its link gone.
    void endsWhileEveryDescriptorIsTaken()
    {
        TestSandbox sb;
        std::unique_ptr<Program> program;
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        floodServerPort(sb, program, clients);
        if (QTest::currentTestFailed())
            return;
        QVERIFY_ENDED(program->terminate());
        QCOMPARE(links(sb.portDir()), QStringList());
    }

    // Files that never end or never open must not hold the start up, and SIGTERM always ends it.
    void hostileFilesDoNotHoldTheStart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("lang-link-to-dev-zero") << "lang-zero";
        QTest::newRow("lang-fifo") << "lang-fifo";
        QTest::newRow("ini-fifo") << "ini-fifo";
    }

    void hostileFilesDoNotHoldTheStart()
    {
        QFETCH(QString, kind);
        TestSandbox sb;
        const QByteArray lang = QFile::encodeName(sb.filePath(QStringLiteral("lang.txt")));
        const QByteArray ini = QFile::encodeName(sb.filePath(QStringLiteral("program.ini")));
        if (kind == QLatin1String("ini-fifo"))
            QVERIFY(::mkfifo(ini.constData(), 0600) == 0);
        else
            writeIni(sb.path(), udpPorts(1));
        if (kind == QLatin1String("lang-zero"))
            QVERIFY(::symlink("/dev/zero", lang.constData()) == 0);
        if (kind == QLatin1String("lang-fifo"))
            QVERIFY(::mkfifo(lang.constData(), 0600) == 0);
        Program program(sb.path());
        if (kind != QLatin1String("ini-fifo"))
            QVERIFY(waitFor([&] { return links(sb.portDir()).size() == 1; }, 60000));
        QVERIFY_ENDED(program.terminate());
    }
};

QTEST_GUILESS_MAIN(tst_Attacks)
#include "tst_attacks.moc"
