/*
 * Builds and removes the test network by running the ip command through fork and exec. setUp()
 * first clears namespaces left by dead runs and starts a guardian shell. It then makes the switch
 * and PC namespaces, adds one bridge per network and plugs the PC into both bridges. addDevice()
 * adds one namespace per device, wired to a bridge by a veth pair. Every namespace made is
 * recorded in m_namespaces and every started process in m_processes, so tearDown() can kill the
 * processes and then remove the namespaces newest first.
 */
#include "NetHarness.h"

#include "TestSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs argv to its end without Qt's process machinery (it also runs before QApplication);
// its error output lands in *err.
int runDirect(const QStringList &argv, QByteArray *err)
{
    // O_CLOEXEC closes both original pipe ends at exec and leaves only the copy on fd 2 open, so
    // the read loop below sees end of file once the program exits.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    // The argument bytes are built before fork and kept alive in storage, because cargv only
    // points into them; the child then only calls dup2, open and exec.
    QList<QByteArray> storage;
    for (const QString &a : argv)
        storage.append(a.toLocal8Bit());
    QList<char *> cargv;
    for (QByteArray &a : storage)
        cargv.append(a.data());
    cargv.append(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return -1;
    }
    if (pid == 0) {
        ::dup2(pipeFds[1], 2);
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
        }
        ::execvp(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buf[512];
    ssize_t n;
    // Reads to end of file and retries reads cut short by a signal. Only about the first 4 KiB is
    // kept; the rest is read and dropped, so the child does not block on a full pipe.
    while ((n = ::read(pipeFds[0], buf, sizeof(buf))) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (err && err->size() < 4096)
            err->append(buf, int(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Reaps the child, retrying on EINTR. Returns its exit status, or -1 when it ended by a
    // signal; a failed exec shows up as 127.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QStringList namespaceList()
{
    QStringList names;
    // Each namespace named through the ip command appears as an entry in /run/netns.
    QDir dir(QStringLiteral("/run/netns"));
    for (const QString &n : dir.entryList(QDir::Files | QDir::System | QDir::Hidden))
        names << n;
    return names;
}

// Kills whatever runs in a namespace (this process excepted) and removes the namespace.
void removeNamespace(const QString &ns)
{
    // The shell itself may live in the namespace (this process is in the PC's): it spares itself.
    const QString script = QStringLiteral("for p in $(ip netns pids '%1' 2>/dev/null); do "
                                          "[ \"$p\" = %2 ] || [ \"$p\" = $$ ] || kill -9 \"$p\" 2>/dev/null; done; "
                                          "ip netns del '%1'")
                               .arg(ns)
                               .arg(::getpid());
    // %2 is this process's id and $$ is the shell's own, so neither is killed when it lives in the
    // namespace. Errors are dropped, so removing a namespace that is already gone reports nothing.
    runDirect({QStringLiteral("sh"), QStringLiteral("-c"), script}, nullptr);
}

const QRegularExpression &ownName()
{
    // Matches names such as lpnh4321x0-pc; group 1 captures the owning process id for
    // removeStale().
    static const QRegularExpression re(QStringLiteral("^lpnh(\\d+)x\\d+-"));
    return re;
}

} // namespace

NetHarness &NetHarness::shared()
{
    static NetHarness h;
    return h;
}

NetHarness::NetHarness()
{
    // Example: in process 4321 the first harness gets the prefix lpnh4321x0, and its PC namespace
    // becomes lpnh4321x0-pc.
    static int counter = 0;
    m_prefix = QStringLiteral("lpnh%1x%2").arg(::getpid()).arg(counter++);
}

NetHarness::~NetHarness()
{
    tearDown();
}

bool NetHarness::mustWork()
{
    // Both conditions are needed: without root the harness cannot be built, so even under CI that
    // case is a skip.
    return qgetenv("CI") == "true" && ::geteuid() == 0;
}

QString NetHarness::address(int network, int host)
{
    return QStringLiteral("10.71.%1.%2").arg(network + 1).arg(host);
}

QString NetHarness::simulatorPath()
{
    return TestSandbox::binDir() + QStringLiteral("/lumport_devsim");
}

QStringList NetHarness::inNamespace(const QString &ns, const QString &program, const QStringList &args)
{
    // Example: inNamespace("n", "ping", {"-c1"}) gives ip netns exec n ping -c1.
    return QStringList{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), ns, program} + args;
}

bool NetHarness::cmd(const QStringList &argv)
{
    QByteArray err;
    const int rc = runDirect(argv, &err);
    if (rc == 0)
        return true;
    // The message holds the whole command, its exit code (-1 when it could not run or died by a
    // signal) and the trimmed error output, and reason() returns it.
    m_reason = QStringLiteral("\"%1\" failed (%2): %3")
                   .arg(argv.join(QLatin1Char(' ')))
                   .arg(rc)
                   .arg(QString::fromLocal8Bit(err).trimmed());
    return false;
}

void NetHarness::removeStale()
{
    // Namespaces of runs whose process died together with its guardian.
    for (const QString &ns : namespaceList()) {
        // Only names of this harness's form are considered; other namespaces on the machine are
        // left alone.
        const auto m = ownName().match(ns);
        if (!m.hasMatch())
            continue;
        const pid_t owner = pid_t(m.captured(1).toInt());
        // Signal 0 only probes the process. ESRCH means the owner is gone; any other failure, such
        // as EPERM, means it still lives, and its namespaces are kept.
        if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH)
            removeNamespace(ns);
    }
}

void NetHarness::startGuardian()
{
    // A failure here is silent: setUp() carries on without a guardian and m_guardianFd stays -1.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // Waits for the end of this process (its end of the pipe closes), then kills what runs in
    // the namespaces and removes them.
    const QByteArray script = "read _ignored; for n in $(ls /run/netns 2>/dev/null | grep '^" + m_prefix.toLatin1()
        + "-'); do for p in $(ip netns pids \"$n\" 2>/dev/null); do [ \"$p\" = " + QByteArray::number(::getpid())
        + " ] || [ \"$p\" = $$ ] || kill -9 \"$p\" 2>/dev/null; done; "
          "ip netns del \"$n\" 2>/dev/null; done";
    // The read end becomes the guardian's standard input, and the write end stays open here. When
    // tearDown() closes it or this process dies, the guardian's read returns and its sweep runs.
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    // setsid and the ignored signals, which survive exec, keep a Ctrl-C or a kill of the test's
    // process group from ending the guardian along with the test.
    if (pid == 0) {
        ::setsid();
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGTERM, SIG_IGN);
        ::dup2(fds[0], 0);
        const int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        // A second fork, so the guardian is nobody's child that must be waited for.
        if (::fork() != 0)
            ::_exit(0);
        ::execl("/bin/sh", "sh", "-c", script.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    // Waits only for the first child, which exits right after the second fork; the guardian is
    // then reparented and keeps running.
    int status = 0;
    ::waitpid(pid, &status, 0);
    m_guardianFd = fds[1];
}

bool NetHarness::makeNamespace(const QString &ns)
{
    if (!cmd({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), ns}))
        return false;
    // The namespace is recorded as soon as it exists, so tearDown() also removes one whose later
    // setup steps failed.
    m_namespaces << ns;
    // No reverse-path filter: a foreign device's datagrams have no route back, as on a real LAN.
    return cmd({QStringLiteral("ip"), QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"),
                QStringLiteral("lo"), QStringLiteral("up")})
        && cmd(inNamespace(ns, QStringLiteral("sh"),
                           {QStringLiteral("-c"),
                            QStringLiteral("echo 0 > /proc/sys/net/ipv4/conf/all/rp_filter; "
                                           "echo 0 > /proc/sys/net/ipv4/conf/default/rp_filter")}));
}

bool NetHarness::plug(const QString &ns, const QString &ifname, int network, const QString &ip, int prefix)
{
    const QString sw = m_prefix + QStringLiteral("-sw");
    // m_deviceCount rises with every plug, PC interfaces included, so peer names are unique in the
    // switch namespace. Example: setUp()'s two plugs take p0 and p1, so the first device gets the
    // namespace <prefix>-d2 and the peer p2.
    const QString peer = QStringLiteral("p%1").arg(m_deviceCount++);
    const QString ip_ = QStringLiteral("ip");
    // The veth pair is made inside ns, its peer is moved straight into the switch namespace and
    // attached to the network's bridge, then the address is set and the link brought up. && stops
    // at the first failing step, and cmd() keeps that step's message.
    return cmd({ip_, QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("add"), ifname,
                QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), peer,
                QStringLiteral("netns"), sw})
        && cmd({ip_, QStringLiteral("-n"), sw, QStringLiteral("link"), QStringLiteral("set"), peer,
                QStringLiteral("master"), QStringLiteral("br%1").arg(network), QStringLiteral("up")})
        && cmd({ip_, QStringLiteral("-n"), ns, QStringLiteral("addr"), QStringLiteral("add"),
                QStringLiteral("%1/%2").arg(ip).arg(prefix), QStringLiteral("dev"), ifname})
        && cmd({ip_, QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), ifname,
                QStringLiteral("up")});
}

bool NetHarness::setUp()
{
    // A second call after success does nothing.
    if (m_ready)
        return true;
    m_reason.clear();
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("building network namespaces needs root");
        return false;
    }
    // Running ip -V checks that the command exists before anything is built.
    if (runDirect({QStringLiteral("ip"), QStringLiteral("-V")}, nullptr) != 0) {
        m_reason = QStringLiteral("the ip command (iproute2) is missing");
        return false;
    }
    // Stale namespaces are cleared before this run's guardian starts, and the guardian starts
    // before any namespace of this run exists.
    removeStale();
    startGuardian();
    const QString sw = m_prefix + QStringLiteral("-sw");
    bool ok = makeNamespace(sw) && makeNamespace(pcNamespace());
    for (int n = 0; ok && n < 2; ++n) {
        ok = cmd({QStringLiteral("ip"), QStringLiteral("-n"), sw, QStringLiteral("link"), QStringLiteral("add"),
                  QStringLiteral("br%1").arg(n), QStringLiteral("type"), QStringLiteral("bridge")})
            && cmd({QStringLiteral("ip"), QStringLiteral("-n"), sw, QStringLiteral("link"), QStringLiteral("set"),
                    QStringLiteral("br%1").arg(n), QStringLiteral("up")})
            && plug(pcNamespace(), pcInterface(n), n, pcAddress(n), 24);
    }
    // A partial network is removed by tearDown(), which also closes the guardian pipe; the first
    // failure's reason stays available through reason().
    if (!ok) {
        const QString why = m_reason;
        tearDown();
        m_reason = why;
        return false;
    }
    m_ready = true;
    return true;
}

void NetHarness::tearDown()
{
    // Processes are killed first, each waited for up to 5 s, then deleted.
    for (QProcess *p : std::as_const(m_processes)) {
        p->kill();
        p->waitForFinished(5000);
        delete p;
    }
    m_processes.clear();
    // Namespaces are removed newest first: devices, then the PC namespace, then the switch
    // namespace they were plugged into.
    for (int i = int(m_namespaces.size()) - 1; i >= 0; --i) {
        removeNamespace(m_namespaces.at(i));
    }
    m_namespaces.clear();
    m_ready = false;
    // Closing the write end wakes the guardian, which then sweeps any namespaces with this prefix
    // that are still left.
    if (m_guardianFd >= 0) {
        ::close(m_guardianFd);
        m_guardianFd = -1;
    }
}

bool NetHarness::enterPc()
{
    if (!m_ready)
        return false;
    // Each thread has an entry under /proc/self/task. With more than one entry, setns would move
    // only the calling thread and leave the others in the old namespace.
    if (QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() != 1) {
        m_reason = QStringLiteral("the test process already has threads; enter the namespace first");
        m_ready = false;
        return false;
    }
    const QByteArray path = QFile::encodeName(QStringLiteral("/run/netns/") + pcNamespace());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // On failure m_ready is cleared, so NETHARNESS_REQUIRE skips or fails each test instead of
    // running it on the machine's own network.
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        m_reason = QStringLiteral("cannot enter %1: %2").arg(pcNamespace(), QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        m_ready = false;
        return false;
    }
    ::close(fd);
    m_inPc = true;
    return true;
}

NetHarness::Device NetHarness::addDevice(int network, int host)
{
    return addDevice(network, address(network, host), 24);
}

NetHarness::Device NetHarness::addDevice(int network, const QString &ip, int prefix)
{
    Device d;
    if (!m_ready)
        return d;
    // On failure d stays invalid (empty ns), but a namespace made before a failing plug() stays
    // recorded until tearDown().
    const QString ns = m_prefix + QStringLiteral("-d%1").arg(m_deviceCount);
    if (!makeNamespace(ns) || !plug(ns, d.ifname, network, ip, prefix))
        return d;
    d.ns = ns;
    d.ip = ip;
    d.prefix = prefix;
    d.network = network;
    return d;
}

NetHarness::Device NetHarness::addForeignDevice(int host)
{
    return addDevice(0, QStringLiteral("192.168.77.%1").arg(host), 24);
}

bool NetHarness::removeDevice(const Device &device)
{
    // Only namespaces this harness made are removed. Success means the namespace's entry in
    // /run/netns is gone.
    if (!m_namespaces.contains(device.ns))
        return false;
    m_namespaces.removeAll(device.ns);
    removeNamespace(device.ns);
    return !QFile::exists(QStringLiteral("/run/netns/") + device.ns);
}

ProgramResult NetHarness::run(const QString &ns, const QString &program, const QStringList &args, int timeoutMs)
{
    const QStringList argv = inNamespace(ns, program, args);
    // argv.first() is always ip; the command runs with this process's environment.
    return runProgram(argv.first(), argv.mid(1), QProcessEnvironment::systemEnvironment(), timeoutMs);
}

QProcess *NetHarness::start(const QString &ns, const QString &program, const QStringList &args,
                            QProcess::ProcessChannelMode channels)
{
    const QStringList argv = inNamespace(ns, program, args);
    // The process has no Qt parent; stop() or tearDown() deletes it.
    auto *p = new QProcess;
    p->setProcessChannelMode(channels);
    p->start(argv.first(), argv.mid(1));
    m_processes << p;
    return p;
}

void NetHarness::stop(QProcess *process)
{
    // A process the harness does not hold is left untouched, so a second stop() of the same
    // pointer does nothing.
    if (!m_processes.removeOne(process))
        return;
    process->kill();
    process->waitForFinished(5000);
    delete process;
}

void NetHarnessPrepare()
{
    // If setUp() fails, the process stays in its own namespace and ready() is false, so tests skip
    // or fail through NETHARNESS_REQUIRE.
    NetHarness &h = NetHarness::shared();
    if (h.setUp())
        h.enterPc();
}
