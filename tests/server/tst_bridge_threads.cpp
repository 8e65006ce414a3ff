#include "TestSandbox.h"
#include "TVSPortAx.h"
#include "Unit_BridgeRelay.h"
#include "Unit_IOThreads.h"
#include "VSCOM2Net.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

int ptyAppSetLine(int fd, int baud, int dataBits, char parity, int stopBits);

namespace {

// One line per event of a bridge; the data goes aside.
struct Log
{
    QStringList lines;
    QByteArray comData;
    QByteArray netData;
    void add(const QString &kind, int row, int value = 0, const QByteArray &data = QByteArray())
    {
        lines << QStringLiteral("%1 %2 %3 %4").arg(kind).arg(row).arg(value).arg(data.size());
        if (kind == QLatin1String("COM"))
            comData += data;
        else if (kind == QLatin1String("NET"))
            netData += data;
    }
};

template <class Source>
void record(Source *s, QObject *context, Log *log, Qt::ConnectionType type, QMutex *lock = nullptr)
{
    auto add = [log, lock](const QString &k, int r, int v, const QByteArray &d) {
        if (lock)
            lock->lock();
        log->add(k, r, v, d);
        if (lock)
            lock->unlock();
    };
    QObject::connect(s, &Source::OnCOMOpenClose, context,
                     [add](int r, bool o) { add(QStringLiteral("Open"), r, o, {}); }, type);
    QObject::connect(s, &Source::OnCOMParam, context,
                     [add](int r, int baud, const QString &) { add(QStringLiteral("Param"), r, baud, {}); }, type);
    QObject::connect(s, &Source::OnCOMReceive, context,
                     [add](int r, int, const QByteArray &d) { add(QStringLiteral("COM"), r, 0, d); }, type);
    QObject::connect(s, &Source::OnNetReceive, context,
                     [add](int r, int, const QByteArray &d) { add(QStringLiteral("NET"), r, 0, d); }, type);
    QObject::connect(s, &Source::OnSysSendData, context,
                     [add](int r, const QByteArray &p) { add(QStringLiteral("Sys"), r, 0, p); }, type);
    QObject::connect(s, &Source::OnClntConnect, context,
                     [add](int r) { add(QStringLiteral("Connect"), r, 0, {}); }, type);
    QObject::connect(s, &Source::OnClntConnecting, context,
                     [add](int r) { add(QStringLiteral("Connecting"), r, 0, {}); }, type);
    QObject::connect(s, &Source::OnClntDisconnect, context,
                     [add](int r) { add(QStringLiteral("Disconnect"), r, 0, {}); }, type);
}

// The same lines for what a relay hands on.
struct LogSink : IBridgeEventSink
{
    explicit LogSink(Log *l) : log(l) {}
    void COMOpenClose(int r, bool o) override { log->add(QStringLiteral("Open"), r, o); }
    void COMReceive(int r, int, const QByteArray &d) override { log->add(QStringLiteral("COM"), r, 0, d); }
    void COMParam(int r, int baud, const QString &) override { log->add(QStringLiteral("Param"), r, baud); }
    void ClntConnect(int r) override { log->add(QStringLiteral("Connect"), r); }
    void ClntConnecting(int r) override { log->add(QStringLiteral("Connecting"), r); }
    void ClntDisconnect(int r) override { log->add(QStringLiteral("Disconnect"), r); }
    void SvrClientConnect(int, int) override {}
    void SvrClientDisconnect(int, int) override {}
    void OnUDPSend(int) override {}
    void OnUDPNoTarget(int) override {}
    void NetReceive(int r, int, const QByteArray &d) override { log->add(QStringLiteral("NET"), r, 0, d); }
    void OnSysSendData(int r, const QByteArray &p) override { log->add(QStringLiteral("Sys"), r, 0, p); }
    void ShowNetState(int, const QString &) override {}
    void ServerRetried(int, bool) override {}
    void DataNotShown(int r, bool fromNet, qint64 bytes) override
    {
        log->add(fromNet ? QStringLiteral("GapNET") : QStringLiteral("GapCOM"), r, int(bytes));
    }
    Log *log;
};

QByteArray roundRecord(int round)
{
    return QByteArray("<") + QByteArray::number(round) + QByteArray(40 + round % 60, char('a' + round % 26)) + '>';
}

// The bridge as a TCP client of a peer listening on loopback; the peer's end of the connection,
// null when it never came.
std::unique_ptr<QTcpSocket> connectToPeer(TVSCOM2NetUnit *b, QTcpServer &peer)
{
    if (!peer.listen(QHostAddress::LocalHost, 0))
        return nullptr;
    const quint16 port = peer.serverPort();
    RunOn(b, [b, port] { b->StartTCPClient(QStringLiteral("127.0.0.1"), port, 0); });
    if (!peer.waitForNewConnection(10000))
        return nullptr;
    return std::unique_ptr<QTcpSocket>(peer.nextPendingConnection());
}

} // namespace

// Bridges placed on the I/O threads, their events brought to this thread by relays: what this
// thread sees of a port is what happened on it, in the same order.
class tst_BridgeThreads : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_sandbox = std::make_unique<TestSandbox>(); }
    void cleanup() { m_sandbox.reset(); }

    void bridgesAreSpreadOverTheThreads();
    void withoutDescriptorsANewPortSharesAThread();
    void eventsArriveInTheOrderTheyHappened();
    void rowOfDeliveryIsTheCurrentOne();
    void fallingBehindLeavesAMarkedGap();
    void unwatchedReceivesMergeWithinTheirDirection();
    void callToAStoppedThreadEndsTheProgram();

private:
    static TVSCOM2NetUnit *newBridge()
    {
        return TIOThreads::Instance().Create(
            [] { return new TVSCOM2NetUnit(nullptr, true, true, true, false, 0, 10240, QString(), QString()); });
    }
    std::unique_ptr<TestSandbox> m_sandbox;
};

void tst_BridgeThreads::bridgesAreSpreadOverTheThreads()
{
    // The pool starts afresh for each count: nothing is placed on it between the tests.
    const QByteArray given = qgetenv("LUMPORT_IO_THREADS");
    auto placed = [](int count) {
        std::vector<TVSCOM2NetUnit *> bridges;
        for (int i = 0; i < count; ++i)
            bridges.push_back(newBridge());
        return bridges;
    };
    auto bridgesPerThread = [](const std::vector<TVSCOM2NetUnit *> &bridges) {
        QHash<QThread *, int> perThread;
        for (TVSCOM2NetUnit *b : bridges)
            ++perThread[b->thread()];
        QList<int> counts = perThread.values();
        std::sort(counts.begin(), counts.end());
        return counts;
    };

    // Each port a thread of its own, more ports than cores too.
    TIOThreads::Instance().Shutdown();
    qunsetenv("LUMPORT_IO_THREADS");
    const int ports = std::min(QThread::idealThreadCount() + 2, 64);
    std::vector<TVSCOM2NetUnit *> bridges = placed(ports);
    QCOMPARE(TIOThreads::Instance().ThreadCount(), ports);
    QCOMPARE(bridgesPerThread(bridges), QList<int>(ports, 1));
    for (TVSCOM2NetUnit *b : bridges) {
        QVERIFY(b->thread() != QThread::currentThread());
        // The control, the packet buffer's timer and the bridge itself live on one thread.
        QCOMPARE(b->VSPort->thread(), b->thread());
        QCOMPARE(b->Buffer->Timer->thread(), b->thread());
        // Calls from here run over there and return their result.
        QThread *ran = RunOn(b, [] { return QThread::currentThread(); });
        QCOMPARE(ran, b->thread());
    }
    // Freed threads take the next bridges first.
    TIOThreads::Instance().Destroy(bridges.back());
    bridges.back() = newBridge();
    QCOMPARE(TIOThreads::Instance().ThreadCount(), ports);
    QCOMPARE(bridgesPerThread(bridges), QList<int>(ports, 1));
    for (TVSCOM2NetUnit *b : bridges)
        TIOThreads::Instance().Destroy(b);

    // Past the limit, ports share the least busy threads.
    TIOThreads::Instance().Shutdown();
    qputenv("LUMPORT_IO_THREADS", "3");
    bridges = placed(7);
    QCOMPARE(TIOThreads::Instance().ThreadCount(), 3);
    QCOMPARE(bridgesPerThread(bridges), (QList<int>{2, 2, 3}));
    for (TVSCOM2NetUnit *b : bridges)
        TIOThreads::Instance().Destroy(b);

    TIOThreads::Instance().Shutdown();
    if (given.isNull())
        qunsetenv("LUMPORT_IO_THREADS");
    else
        qputenv("LUMPORT_IO_THREADS", given);
}

void tst_BridgeThreads::withoutDescriptorsANewPortSharesAThread()
{
    // A flood of connections can take every descriptor; a port made then gets no thread of its
    // own (its loop needs one for its wake-ups) and shares one instead of ending the program.
    TIOThreads::Instance().Shutdown();
    TVSCOM2NetUnit *first = newBridge();
    QCOMPARE(TIOThreads::Instance().ThreadCount(), 1);

    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> taken;
    {
        rlimit low = saved;
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 4096);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        for (;;) {
            const int fd = ::dup(0);
            if (fd < 0)
                break;
            taken.push_back(fd);
        }
    }
    QCOMPARE(errno, EMFILE);
    TVSCOM2NetUnit *second = newBridge();
    const int threads = TIOThreads::Instance().ThreadCount();
    const bool shared = second->thread() == first->thread();
    QThread *ran = RunOn(second, [] { return QThread::currentThread(); });
    for (int fd : taken)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    QCOMPARE(threads, 1);
    QVERIFY(shared);
    QCOMPARE(ran, first->thread());

    // With descriptors again, the next port has a thread of its own.
    TVSCOM2NetUnit *third = newBridge();
    QCOMPARE(TIOThreads::Instance().ThreadCount(), 2);
    QVERIFY(third->thread() != first->thread());
    for (TVSCOM2NetUnit *b : {first, second, third})
        TIOThreads::Instance().Destroy(b);
    TIOThreads::Instance().Shutdown();
}

void tst_BridgeThreads::eventsArriveInTheOrderTheyHappened()
{
    // An application opens, sets its line, writes a record and closes the port, round after
    // round with no pause, while the peer streams bytes to the port the whole time.
    TVSCOM2NetUnit *b = newBridge();
    b->RowIndex = 0;
    Log truth, seen;
    LogSink sink(&seen);
    auto relay = std::make_unique<TBridgeRelay>(b, sink);
    relay->SetWithData(true);
    QMutex truthLock;
    // On the bridge's thread, as the bridge raises them; and here, as the relay hands them on.
    record(b, b, &truth, Qt::DirectConnection, &truthLock);

    QVERIFY(RunOn(b, [b] { return b->CreatePort(QStringLiteral("COM7")); }));
    const QByteArray link = QFile::encodeName(m_sandbox->linkPath(QStringLiteral("COM7")));
    QTcpServer peer;
    std::unique_ptr<QTcpSocket> conn = connectToPeer(b, peer);
    QVERIFY(conn);
    QByteArray atPeer;
    connect(conn.get(), &QTcpSocket::readyRead, this, [&] { atPeer += conn->readAll(); });

    constexpr int Rounds = 1000;
    constexpr int PacedRounds = 200;
    auto opensSeen = [&] {
        QMutexLocker locker(&truthLock);
        return int(truth.lines.filter(QStringLiteral("Open 0 1")).size());
    };
    auto closedSeen = [&] {
        QMutexLocker locker(&truthLock);
        const QStringList opens = truth.lines.filter(QStringLiteral("Open"));
        return !opens.isEmpty() && opens.last() == QLatin1String("Open 0 0 0");
    };
    std::atomic<bool> done {false};
    QStringList failures;
    QMutex failLock;
    auto fail = [&](int r, const QString &what) {
        QMutexLocker locker(&failLock);
        failures << QStringLiteral("round %1: %2").arg(r).arg(what);
    };
    std::thread app([&] {
        for (int r = 1; r <= Rounds; ++r) {
            const int opensBefore = opensSeen();
            // Blocking writes, as an application waits for room in the port's buffer.
            const int fd = ::open(link.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (fd < 0 || ptyAppSetLine(fd, 1200 * (1 + r % 8), 8, 'N', 1) != 0) {
                fail(r, QStringLiteral("could not open and set the line: %1")
                            .arg(QString::fromLocal8Bit(strerror(errno))));
                if (fd >= 0)
                    ::close(fd);
                break;
            }
            // The first rounds wait until the bridge has seen the open, so that each is a
            // session of its own; the rest go at full speed and may merge.
            if (r <= PacedRounds) {
                QElapsedTimer waited;
                waited.start();
                while (opensSeen() <= opensBefore && !waited.hasExpired(2000))
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            const QByteArray rec = roundRecord(r);
            const ssize_t put = ::write(fd, rec.constData(), size_t(rec.size()));
            if (put != rec.size())
                fail(r, QStringLiteral("wrote %1 of %2 (%3)").arg(put).arg(rec.size())
                            .arg(QString::fromLocal8Bit(strerror(errno))));
            // Read whatever the peer's stream brought, as an application would.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            char sink[4096];
            while (::read(fd, sink, sizeof sink) > 0) {
            }
            ::close(fd);
            if (r <= PacedRounds) {
                QElapsedTimer waited;
                waited.start();
                while (!closedSeen() && !waited.hasExpired(2000))
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        done = true;
    });
    QByteArray streamed;
    QTimer pump;
    connect(&pump, &QTimer::timeout, this, [&] {
        const QByteArray chunk(512, char('0' + streamed.size() % 10));
        streamed += chunk;
        conn->write(chunk);
    });
    pump.start(1);
    QByteArray expected;
    for (int r = 1; r <= Rounds; ++r)
        expected += roundRecord(r);
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 60000);
    pump.stop();
    app.join();
    QVERIFY2(finished, "the application's rounds did not end within 60 s");
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    // Everything sent and received has been reported, here as there.
    auto settled = [&] {
        QMutexLocker locker(&truthLock);
        const QStringList opens = truth.lines.filter(QStringLiteral("Open"));
        return atPeer.size() >= expected.size() && truth.netData.size() >= streamed.size()
               && truth.lines.size() == seen.lines.size() && !opens.isEmpty()
               && opens.last() == QLatin1String("Open 0 0 0");
    };
    if (!QTest::qWaitFor(settled, 20000)) {
        QMutexLocker locker(&truthLock);
        QFAIL(qPrintable(QStringLiteral("not all reported: peer %1 of %2 bytes, net %3 of %4, "
                                        "lines %5 there and %6 here, last \"%7\"")
                             .arg(atPeer.size()).arg(expected.size()).arg(truth.netData.size())
                             .arg(streamed.size()).arg(truth.lines.size()).arg(seen.lines.size())
                             .arg(truth.lines.value(truth.lines.size() - 1))));
    }
    {
        QMutexLocker locker(&truthLock);
        QCOMPARE(seen.lines, truth.lines);
        QCOMPARE(seen.comData, truth.comData);
        QCOMPARE(seen.netData, truth.netData);
    }
    // The records went out whole and in their order (the peer also got the line-setting packets).
    QCOMPARE(seen.comData, expected);
    QCOMPARE(seen.netData, streamed);
    // Opens and closes alternate; line settings only come while the port is open.
    bool open = false;
    int sessions = 0;
    for (const QString &l : std::as_const(seen.lines)) {
        if (l.startsWith(QLatin1String("Open"))) {
            const bool o = l.startsWith(QLatin1String("Open 0 1"));
            QVERIFY2(o != open, qPrintable(l));
            open = o;
            sessions += o;
        } else if (l.startsWith(QLatin1String("Param"))) {
            QVERIFY2(open, qPrintable(l));
        }
    }
    QVERIFY2(sessions >= PacedRounds, qPrintable(QString::number(sessions)));
    qInfo("%d rounds seen as %d sessions", Rounds, sessions);

    RunOn(b, [b] { b->DeletePort(); });
    TIOThreads::Instance().Destroy(b);
    relay.reset();
}

void tst_BridgeThreads::rowOfDeliveryIsTheCurrentOne()
{
    // A row that moves while events are still on their way: they land on the row as it is now.
    TVSCOM2NetUnit *b = newBridge();
    b->RowIndex = 4;
    Log seen;
    LogSink sink(&seen);
    auto relay = std::make_unique<TBridgeRelay>(b, sink);
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
    const quint16 port = peer.serverPort();
    RunOn(b, [b, port] { b->StartTCPClient(QStringLiteral("127.0.0.1"), port, 0); });
    // Waits without turning this thread's loop.
    QElapsedTimer clock;
    clock.start();
    while (!RunOn(b, [b] { return bool(b->ClientConnected()); }) && !clock.hasExpired(10000))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QVERIFY(RunOn(b, [b] { return bool(b->ClientConnected()); }));
    // Nothing was handed on yet: this thread did not turn its loop.
    QVERIFY(seen.lines.isEmpty());
    b->RowIndex = 2;
    relay->DeliverPending();
    QVERIFY(seen.lines.contains(QStringLiteral("Connect 2 0 0")));
    for (const QString &l : std::as_const(seen.lines))
        QVERIFY2(l.section(QLatin1Char(' '), 1, 1) == QLatin1String("2"), qPrintable(l));

    // A bridge without a row keeps its events until it has one.
    seen.lines.clear();
    b->RowIndex = -1;
    RunOn(b, [b] { b->SetClntKeepAlive(false); });
    relay->DeliverPending();
    QVERIFY(seen.lines.isEmpty());
    b->RowIndex = 1;
    relay->DeliverPending();
    QVERIFY(!seen.lines.isEmpty());
    QCOMPARE(seen.lines.first(), QStringLiteral("Disconnect 1 0 0"));

    TIOThreads::Instance().Destroy(b);
    relay.reset();
}

void tst_BridgeThreads::fallingBehindLeavesAMarkedGap()
{
    // A watched port takes far more from the network than this thread, which does not turn its
    // loop meanwhile, is handed: the oldest bytes are dropped, and where they were the sink is
    // told how many, so that what it shows does not read as complete.
    TVSCOM2NetUnit *b = newBridge();
    b->RowIndex = 3;
    Log seen;
    LogSink sink(&seen);
    auto relay = std::make_unique<TBridgeRelay>(b, sink);
    relay->SetWithData(true);
    QTcpServer peer;
    std::unique_ptr<QTcpSocket> conn = connectToPeer(b, peer);
    QVERIFY(conn);
    QElapsedTimer clock;
    clock.start();
    while (!RunOn(b, [b] { return bool(b->ClientConnected()); }) && !clock.hasExpired(10000))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    relay->DeliverPending();
    seen.lines.clear();

    const qint64 total = TBridgeRelay::MaxQueuedData * 3 / 2;
    QByteArray sent(total, Qt::Uninitialized);
    for (qint64 i = 0; i < total; ++i)
        sent[i] = char((i * 131) >> 8);
    const int fd = int(conn->socketDescriptor());
    qint64 done = 0;
    clock.restart();
    while (done < total && !clock.hasExpired(30000)) {
        const ssize_t n = ::send(fd, sent.constData() + done, size_t(total - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    QCOMPARE(done, total);
    while (b->NetReceived < total && !clock.hasExpired(30000))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QCOMPARE(qint64(b->NetReceived), total);

    relay->DeliverPending();
    const QStringList gaps = seen.lines.filter(QStringLiteral("Gap"));
    QCOMPARE(gaps.size(), 1);
    // The gap comes first, where the oldest bytes were; what follows is the rest, whole.
    QVERIFY2(seen.lines.first().startsWith(QLatin1String("GapNET 3 ")), qPrintable(seen.lines.first()));
    const qint64 gap = gaps.first().section(QLatin1Char(' '), 2, 2).toLongLong();
    QVERIFY(gap >= total - TBridgeRelay::MaxQueuedData);
    QCOMPARE(gap + seen.netData.size(), total);
    QVERIFY(seen.netData == sent.right(seen.netData.size()));

    TIOThreads::Instance().Destroy(b);
    relay.reset();
}

void tst_BridgeThreads::unwatchedReceivesMergeWithinTheirDirection()
{
    // Nobody watches the port: a receive event carries no bytes, and one that follows another of
    // its direction only moves that one's count. This thread does not turn its loop meanwhile,
    // so everything waits in the relay until it is handed on.
    struct CountSink : LogSink
    {
        using LogSink::LogSink;
        void COMReceive(int r, int n, const QByteArray &d) override
        {
            log->add(QStringLiteral("COM"), r, n, d);
        }
        void NetReceive(int r, int n, const QByteArray &d) override
        {
            log->add(QStringLiteral("NET"), r, n, d);
        }
    };
    TVSCOM2NetUnit *b = newBridge();
    b->RowIndex = 1;
    Log seen;
    CountSink sink(&seen);
    auto relay = std::make_unique<TBridgeRelay>(b, sink);
    QVERIFY(RunOn(b, [b] { return b->CreatePort(QStringLiteral("COM9")); }));
    QTcpServer peer;
    std::unique_ptr<QTcpSocket> conn = connectToPeer(b, peer);
    QVERIFY(conn);
    const QByteArray link = QFile::encodeName(m_sandbox->linkPath(QStringLiteral("COM9")));
    const int app = ::open(link.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(app >= 0);
    auto waitUntil = [](auto &&done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && !clock.hasExpired(10000))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    QVERIFY(waitUntil(
        [b] { return RunOn(b, [b] { return b->ClientConnected() && b->COMOpened; }); }));
    relay->DeliverPending();
    seen.lines.clear();

    const int peerFd = int(conn->socketDescriptor());
    auto fromNet = [&](const char *bytes, int total) {
        return ::send(peerFd, bytes, strlen(bytes), MSG_NOSIGNAL) == ssize_t(strlen(bytes))
               && waitUntil([b, total] { return b->NetReceived == total; });
    };
    QVERIFY(fromNet("abc", 3));
    QVERIFY(fromNet("de", 5));
    QCOMPARE(::write(app, "x", 1), ssize_t(1));
    QVERIFY(waitUntil([b] { return b->COMReceived == 1; }));
    QVERIFY(fromNet("f", 6));
    relay->DeliverPending();
    QCOMPARE(seen.lines, QStringList({QStringLiteral("NET 1 5 0"), QStringLiteral("COM 1 1 0"),
                                      QStringLiteral("NET 1 6 0")}));

    ::close(app);
    RunOn(b, [b] { b->DeletePort(); });
    TIOThreads::Instance().Destroy(b);
    relay.reset();
}

void tst_BridgeThreads::callToAStoppedThreadEndsTheProgram()
{
    // In a child of this test, which must end with a message instead of hanging.
    if (qEnvironmentVariableIsSet("LUMPORT_TEST_RUNON_CHILD")) {
        // The child ends without its clean-up: its sandbox goes now.
        m_sandbox.reset();
        QThread stopped;
        stopped.setObjectName(QStringLiteral("stopped-thread"));
        QObject target;
        target.moveToThread(&stopped);
        RunOn(&target, [] {});
        return; // not reached
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMPORT_TEST_RUNON_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("callToAStoppedThreadEndsTheProgram")});
    QVERIFY(child.waitForStarted());
    QVERIFY2(child.waitForFinished(30000), "RunOn waited for a thread that does not run");
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    const QByteArray err = child.readAll();
    QVERIFY2(err.contains("stopped-thread") && err.contains("not running"), err.constData());
}

QTEST_GUILESS_MAIN(tst_BridgeThreads)
#include "tst_bridge_threads.moc"
