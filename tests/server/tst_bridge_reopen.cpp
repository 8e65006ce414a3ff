/*
 * Stress-tests a network bridge's virtual serial port by having a worker thread play two
 * applications, A and B, that open, configure, write to and close the port in quick succession,
 * round after round. The bridge lives on an I/O thread, and its events come back through a relay
 * to the sink overrides here. Those overrides store them in atomics and in a log tagged with the
 * worker's current round. The worker waits on those atomics while the main thread, inside
 * runWorker, turns the event loop and serves a local TCP peer that stands in for the network side.
 * After the worker ends, each test checks the round log, the peer's byte stream or the sync
 * packets, and reports failures collected from both threads under a mutex.
 */
#include "TestSandbox.h"
#include "TVSPortAx.h"
#include "Unit_BridgeRelay.h"
#include "Unit_IOThreads.h"
#include "VSCOM2Net.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

// Sets the line settings of an open port descriptor; the tests treat 0 as success.
int ptyAppSetLine(int fd, int baud, int dataBits, char parity, int stopBits);

namespace {

// Monotonic time in nanoseconds, so values taken on different threads can be compared; for example
// 2 s and 5 ns gives 2000000005.
qint64 nowNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Busy-waits with yields rather than sleeping, so gaps of tens of microseconds stay close to their
// length; zero or negative returns at once.
void pauseUs(int us)
{
    if (us <= 0)
        return;
    const qint64 until = nowNs() + qint64(us) * 1000;
    while (nowNs() < until)
        std::this_thread::yield();
}

// Waits on the worker's side for something the main thread sets.
bool spinUntil(const std::function<bool()> &cond, int timeoutMs = 5000)
{
    // Deadline in nanoseconds: the default 5000 ms gives 5e9 ns. The condition is tested before
    // the deadline, so a condition already true returns true even with a zero timeout.
    const qint64 until = nowNs() + qint64(timeoutMs) * 1000000;
    while (!cond()) {
        if (nowNs() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

// Builds a record whose letters depend on round and index, headed by tag, round and a colon. For
// tag 'A', round 3 and size 32, the head "A3:" fills bytes 0 to 2, and byte 3 is 'a' + (21 + 3) %
// 26, which is 'y'. The colon keeps round 1's record from matching inside round 12's.
QByteArray record(char tag, int round, int size)
{
    QByteArray r(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        r[i] = char('a' + (round * 7 + i) % 26);
    const QByteArray head = QByteArray(1, tag) + QByteArray::number(round) + ':';
    r.replace(0, head.size(), head);
    return r;
}

} // namespace

// Two applications take turns on one virtual port as fast as they can, on a thread of their own,
// while the bridge runs on an I/O thread and its events reach this thread through a relay, as in
// the program: every round is checked.
class tst_BridgeReopen : public QObject, public IBridgeEventSink
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void nextApplicationKeepsItsSettings_data();
    void nextApplicationKeepsItsSettings();
    void unreadInputNeverReachesNextApplication_data();
    void unreadInputNeverReachesNextApplication();
    void lastBytesLeaveBeforeNextSettings();
    void everyByteOfBothApplicationsArrives_data();
    void everyByteOfBothApplicationsArrives();

private:
    // An event's text tagged with the round the worker was in when the event arrived here.
    struct Logged
    {
        int round;
        QString text;
    };

    // What the relay hands on, as the main window takes it.
    void COMOpenClose(int, bool Opened) override;
    void COMReceive(int, int, const QByteArray &) override {}
    void COMParam(int, int Baudrate, const QString &) override;
    void ClntConnect(int) override { m_connected = true; }
    void ClntConnecting(int) override {}
    void ClntDisconnect(int) override {}
    void SvrClientConnect(int, int) override {}
    void SvrClientDisconnect(int, int) override {}
    void OnUDPSend(int) override {}
    void OnUDPNoTarget(int) override {}
    // Keeps only the latest Count; the input test compares it with the value read before asking
    // the peer to send.
    void NetReceive(int, int Count, const QByteArray &) override { m_netReceived = Count; }
    // Sync packets in arrival order; the settings test compares only the last one.
    void OnSysSendData(int, const QByteArray &Data) override { m_syncPackets << Data; }
    void ShowNetState(int, const QString &) override {}
    void ServerRetried(int, bool) override {}
    // An event handled after the worker moved on is tagged with the newer round, because m_round
    // is read when the event is logged.
    void log(const QString &s) { m_log.push_back({m_round.load(), s}); }

    // Runs the worker while the main thread serves the bridge; true when the worker ended.
    bool runWorker(const std::function<void()> &work, int timeoutMs = 60000);
    QStringList roundEvents(int round) const;
    // O_NONBLOCK makes the input test's reads return at once when nothing is waiting, and O_NOCTTY
    // keeps the opened port from becoming a controlling terminal.
    int openFlags() const { return O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC; }
    // Application A of a round: the port opened and set to 9600 8N1, or -1 (the round failed).
    int openAt9600(int round)
    {
        // On a failed setting the descriptor is closed before the failure is recorded, so only a
        // fully set-up descriptor is returned.
        const int a = ::open(m_link.constData(), openFlags());
        if (a >= 0 && ptyAppSetLine(a, 9600, 8, 'N', 1) == 0)
            return a;
        if (a >= 0)
            ::close(a);
        fail(round, QStringLiteral("A could not open"));
        return -1;
    }

    // Runs Fn on the bridge's thread, as the program's calls into a bridge do.
    template <class F>
    auto onBridge(F &&Fn) { return RunOn(m_bridge, std::forward<F>(Fn)); }

    std::unique_ptr<TestSandbox> m_sandbox;
    // Made by TIOThreads in init and handed back to it in cleanup; this class keeps only the
    // pointer.
    TVSCOM2NetUnit *m_bridge = nullptr;
    std::unique_ptr<TBridgeRelay> m_relay;
    QTcpServer m_peer;
    std::unique_ptr<QTcpSocket> m_conn;
    // Encoded path of the port's link in the sandbox, opened by both applications.
    QByteArray m_link;

    // Round the worker is in, read when the main thread logs an event.
    std::atomic<int> m_round {0};
    std::atomic<int> m_opens {0};
    std::atomic<int> m_closes {0};
    std::atomic<bool> m_bridgeOpened {false};
    // -1 means no rate has been reported since the last open or close.
    std::atomic<int> m_bridgeBaud {-1};
    std::atomic<int> m_netReceived {0};
    std::atomic<qint64> m_peerBytes {0};
    // Time at which this thread handled the latest close, compared with the worker's own close
    // time.
    std::atomic<qint64> m_lastCloseNs {0};
    // The worker's request for the main thread to send 700 bytes to the bridge over TCP; runWorker
    // clears it when it serves it.
    std::atomic<bool> m_peerSend {false};
    // A plain bool, because it is set and read only on this thread while init waits.
    bool m_connected = false;
    QByteArray m_peerData;
    QList<QByteArray> m_syncPackets;
    std::vector<Logged> m_log;
    QStringList m_failures;
    std::mutex m_failLock;

    // Called from both the worker and the main thread, hence the lock. The first 20 failures are
    // kept so that a badly broken run still prints a readable message.
    void fail(int round, const QString &what)
    {
        std::lock_guard<std::mutex> locker(m_failLock);
        if (m_failures.size() < 20)
            m_failures << QStringLiteral("round %1: %2").arg(round).arg(what);
    }
};

void tst_BridgeReopen::init()
{
    m_sandbox = std::make_unique<TestSandbox>();
    // The factory runs where TIOThreads creates the unit; the check after it makes sure the bridge
    // does not live on the test thread.
    m_bridge = TIOThreads::Instance().Create(
        [] { return new TVSCOM2NetUnit(nullptr, true, true, true, false, 0, 10240, QString(), QString()); });
    QVERIFY(m_bridge->thread() != QThread::currentThread());
    m_bridge->RowIndex = 0;
    // The relay forwards the bridge's events to this object's sink methods.
    m_relay = std::make_unique<TBridgeRelay>(m_bridge, *this);
    if (!m_bridge->VSPort->IsValid())
        QFAIL(qPrintable(QStringLiteral("control not loaded: ") + m_bridge->VSPort->ErrorText()));
    // From this thread, as the program's add thread creates the port.
    QVERIFY(m_bridge->CreatePort(QStringLiteral("COM3")));
    m_link = QFile::encodeName(m_sandbox->linkPath(QStringLiteral("COM3")));

    // One object runs every test function and data row, so the counters are reset before each.
    m_round = 0;
    m_opens = m_closes = 0;
    m_bridgeOpened = false;
    m_bridgeBaud = -1;
    m_netReceived = 0;
    m_peerBytes = 0;
    m_peerSend = false;
    m_peerData.clear();
    m_syncPackets.clear();
    m_log.clear();
    m_failures.clear();

    m_connected = false;
    // Port 0 lets the system choose a free port, which is then handed to the bridge's client.
    QVERIFY(m_peer.listen(QHostAddress::LocalHost, 0));
    const quint16 port = m_peer.serverPort();
    onBridge([this, port] { m_bridge->StartTCPClient(QStringLiteral("127.0.0.1"), port, 0); });
    // Waits for both the accepted connection and the bridge's own connect event before taking the
    // socket.
    QVERIFY(QTest::qWaitFor([&] { return m_peer.hasPendingConnections() && m_connected; }, 10000));
    m_conn.reset(m_peer.nextPendingConnection());
    // Data from the bridge collects here on the main thread; m_peerBytes mirrors its size for the
    // worker, which only reads the atomic.
    connect(m_conn.get(), &QTcpSocket::readyRead, this, [this] {
        m_peerData += m_conn->readAll();
        m_peerBytes = m_peerData.size();
    });
}

void tst_BridgeReopen::COMOpenClose(int, bool Opened)
{
    log(QStringLiteral("open %1").arg(Opened));
    m_bridgeOpened = Opened;
    // Only a rate reported after this open counts for the session it starts.
    m_bridgeBaud = -1;
    if (Opened) {
        ++m_opens;
    } else {
        // Taken when this thread handles the close, so the input test can measure the delay after
        // A's close.
        m_lastCloseNs = nowNs();
        ++m_closes;
    }
}

void tst_BridgeReopen::COMParam(int, int Baudrate, const QString &)
{
    log(QStringLiteral("baud %1").arg(Baudrate));
    m_bridgeBaud = Baudrate;
}

void tst_BridgeReopen::cleanup()
{
    // Drops the peer socket and server first, then deletes the port on the bridge's thread before
    // the unit is destroyed, and only then the relay and the sandbox.
    m_conn.reset();
    m_peer.close();
    if (m_bridge) {
        onBridge([this] { m_bridge->DeletePort(); });
        TIOThreads::Instance().Destroy(m_bridge);
    }
    m_bridge = nullptr;
    m_relay.reset();
    m_sandbox.reset();
}

bool tst_BridgeReopen::runWorker(const std::function<void()> &work, int timeoutMs)
{
    std::atomic<bool> done {false};
    // The worker captures done and work by reference; both outlive it because join comes before
    // return.
    std::thread worker([&] {
        work();
        done = true;
    });
    // A steady tick keeps the loop turning, so the wait below notices the worker's progress.
    QTimer tick;
    tick.start(1);
    QElapsedTimer clock;
    clock.start();
    while (!done && !clock.hasExpired(timeoutMs)) {
        // exchange(false) serves each request once; the write happens here because the socket
        // belongs to this thread.
        if (m_peerSend.exchange(false))
            m_conn->write(QByteArray(700, 'x'));
        // Blocks until an event arrives; the 1 ms tick bounds that wait so done and m_peerSend are
        // checked often.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // join waits for the worker to return even after the timeout; the timeout only ends the event
    // loop, and the result then reports false.
    worker.join();
    return done;
}

// Events of one round in the order they arrived.
QStringList tst_BridgeReopen::roundEvents(int round) const
{
    QStringList out;
    for (const Logged &l : m_log) {
        if (l.round == round)
            out << l.text;
    }
    return out;
}

void tst_BridgeReopen::nextApplicationKeepsItsSettings_data()
{
    QTest::addColumn<QList<int>>("gapsUs");
    // Each round takes its gap as gapsUs[r % size]; a single 0 means B opens right after A closes.
    QTest::newRow("no-gap") << QList<int>{0};
    QTest::newRow("short-gaps") << QList<int>{20, 100, 300, 1000};
}

void tst_BridgeReopen::nextApplicationKeepsItsSettings()
{
    QFETCH(QList<int>, gapsUs);
    constexpr int Rounds = 200;
    const bool ok = runWorker([&] {
        for (int r = 1; r <= Rounds; ++r) {
            m_round = r;
            const int a = openAt9600(r);
            if (a < 0)
                return;
            ::close(a);
            pauseUs(gapsUs.at(r % gapsUs.size()));
            const int b = ::open(m_link.constData(), openFlags());
            if (b < 0 || ptyAppSetLine(b, 19200, 8, 'N', 1) != 0) {
                fail(r, QStringLiteral("B could not open"));
                return;
            }
            if (!spinUntil([&] { return m_bridgeOpened && m_bridgeBaud == 19200; }, 3000))
                fail(r, QStringLiteral("bridge ended with opened %1, rate %2")
                            .arg(m_bridgeOpened.load()).arg(m_bridgeBaud.load()));
            // Taken before B's close, so the wait below sees the close that follows it.
            const int closes = m_closes;
            ::close(b);
            spinUntil([&] { return m_closes > closes && !m_bridgeOpened; });
        }
    });
    QVERIFY(ok);
    // Events still arriving are tagged with a round that is never checked.
    m_round = Rounds + 1;
    int mergedSessions = 0;

    for (int r = 1; r <= Rounds; ++r) {
        const QStringList ev = roundEvents(r);
        // Opens and closes alternate, and after the last open only B's rate is reported.
        bool opened = false;
        int lastOpen = -1;
        for (int i = 0; i < ev.size(); ++i) {
            if (!ev[i].startsWith(QLatin1String("open")))
                continue;
            // An open is logged ending in 1, a close ending in 0. Starting from closed, a round
            // whose first open event is a close, or two opens in a row, fails.
            const bool o = ev[i].endsWith(QLatin1Char('1'));
            if (o == opened)
                fail(r, QStringLiteral("open/close out of turn: ") + ev.join(QLatin1String(", ")));
            opened = o;
            if (o)
                lastOpen = i;
        }
        // B's rate comes after B's open and is the last one reported. When A's whole session
        // and B's open all pass before the control looks, A's change cannot be told from B's:
        // the port's settings at B's open (A's) may then be reported first.
        const QStringList afterOpen = lastOpen < 0 ? QStringList() : ev.mid(lastOpen + 1);
        // Example: "open 1, baud 9600, open 0, open 1, baud 19200, open 0" gives afterOpen of
        // "baud 19200, open 0" and passes. "open 1, baud 9600, baud 19200, open 0" also passes but
        // counts as merged, since its first rate is 9600.
        const QStringList rates = afterOpen.filter(QStringLiteral("baud"));
        if (rates.isEmpty() || rates.last() != QLatin1String("baud 19200")
            || afterOpen.size() != rates.size() + 1 || afterOpen.last() != QLatin1String("open 0"))
            fail(r, QStringLiteral("B's rate not after its open: ") + ev.join(QLatin1String(", ")));
        if (!rates.isEmpty() && rates.first() != QLatin1String("baud 19200"))
            ++mergedSessions;
    }
    qInfo("%d of %d rounds: A's whole session and B's open passed before the control looked",
          mergedSessions, Rounds);
    // The last sync packet of the last round carries B's settings.
    QVERIFY(!m_syncPackets.isEmpty());
    // The expected packet is built with the unit's own helper, so the test compares bytes without
    // building the packet itself.
    QCOMPARE(m_syncPackets.last(), TVSCOM2NetUnit::MakeBaudSyncPacket(19200, 8, 0, 0));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
}

void tst_BridgeReopen::unreadInputNeverReachesNextApplication_data()
{
    QTest::addColumn<int>("gapUs");
    QTest::newRow("no-gap") << 0;
    QTest::newRow("gap-200us") << 200;
    QTest::newRow("gap-1ms") << 1000;
}

void tst_BridgeReopen::unreadInputNeverReachesNextApplication()
{
    // A leaves 700 bytes from the peer unread and B opens right after. Once the bridge has
    // reported B's open nothing of A's may reach B, and what the peer sends then reaches B alone.
    // Before that, a B that reads at once may find A's bytes: that window is measured.
    QFETCH(int, gapUs);
    constexpr int Rounds = 150;
    int earlyLeaks = 0;
    std::vector<qint64> reactionUs;
    const bool ok = runWorker([&] {
        for (int r = 1; r <= Rounds; ++r) {
            m_round = r;
            // Counters are taken before each step, so every wait looks for a new event rather than
            // an old one.
            const int opens = m_opens;
            const int a = openAt9600(r);
            if (a < 0)
                return;
            if (!spinUntil([&] { return m_opens > opens && m_bridgeOpened; })) {
                fail(r, QStringLiteral("A's open not seen"));
                return;
            }
            const int before = m_netReceived;
            m_peerSend = true;
            // Waits until the bridge reports the 700 bytes sent by the main thread, so they wait
            // unread for A when it closes.
            if (!spinUntil([&] { return m_netReceived >= before + 700; })) {
                fail(r, QStringLiteral("peer data not received"));
                return;
            }
            const int closes = m_closes;
            const int opensA = m_opens;
            ::close(a);
            const qint64 closedNs = nowNs();
            pauseUs(gapUs);
            const int b = ::open(m_link.constData(), openFlags());
            if (b < 0) {
                fail(r, QStringLiteral("B could not open"));
                return;
            }
            char buf[8192];
            // A non-blocking read right after B's open; bytes found here are only counted, because
            // the bridge may not yet have seen A's close.
            if (::read(b, buf, sizeof buf) > 0)
                ++earlyLeaks;
            if (!spinUntil([&] { return m_closes > closes && m_opens > opensA && m_bridgeOpened; })) {
                fail(r, QStringLiteral("close of A and open of B not both reported"));
                ::close(b);
                return;
            }
            // Both times come from the monotonic clock, so the difference is the delay, in
            // microseconds, between A's close and the main thread handling it.
            reactionUs.push_back((m_lastCloseNs - closedNs) / 1000);
            // After both events are reported, any byte B can read is a failure.
            const ssize_t late = ::read(b, buf, sizeof buf);
            if (late > 0)
                fail(r, QStringLiteral("B read %1 bytes meant for A after its open").arg(late));
            const int closesB = m_closes;
            ::close(b);
            spinUntil([&] { return m_closes > closesB && !m_bridgeOpened; });
        }
    });
    QVERIFY(ok);
    // Sorted so the middle element is the median: 150 values give index 75.
    std::sort(reactionUs.begin(), reactionUs.end());
    if (!reactionUs.empty())
        qInfo("gap %d us: B found A's bytes by reading at once in %d of %d rounds; the control "
              "flushed them %lld us (median) / %lld us (max) after A's close",
              gapUs, earlyLeaks, Rounds, reactionUs[reactionUs.size() / 2], reactionUs.back());
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
}

void tst_BridgeReopen::lastBytesLeaveBeforeNextSettings()
{
    // A sets 9600, writes and leaves; B comes and sets 19200 while A's bytes still wait in the
    // packet buffer. The device must get A's bytes before B's rate, or it sends them at B's.
    constexpr int Rounds = 300;
    // Set on the bridge's thread before the worker starts.
    onBridge([this] { m_bridge->SetPacketTimeOut(200); });
    const bool ok = runWorker([&] {
        for (int r = 1; r <= Rounds; ++r) {
            m_round = r;
            const int a = openAt9600(r);
            if (a < 0)
                return;
            const QByteArray data = record('A', r, 32);
            if (::write(a, data.constData(), size_t(data.size())) != data.size())
                fail(r, QStringLiteral("A could not write"));
            const int closes = m_closes;
            ::close(a);
            // Waits only for A's close, so B may open and set its rate while A's bytes still wait.
            spinUntil([&] { return m_closes > closes; });
            const int b = ::open(m_link.constData(), openFlags());
            if (b < 0 || ptyAppSetLine(b, 19200, 8, 'N', 1) != 0) {
                fail(r, QStringLiteral("B could not open"));
                return;
            }
            if (!spinUntil([&] { return m_bridgeOpened && m_bridgeBaud == 19200; }, 3000))
                fail(r, QStringLiteral("B's rate not reported"));
            const int closesB = m_closes;
            ::close(b);
            spinUntil([&] { return m_closes > closesB && !m_bridgeOpened; });
        }
    });
    QVERIFY(ok);
    // Turns the event loop until the last round's record has reached the peer.
    QTRY_VERIFY(m_peerData.contains(record('A', Rounds, 32)));
    const QByteArray slow = TVSCOM2NetUnit::MakeBaudSyncPacket(9600, 8, 0, 0);
    const QByteArray fast = TVSCOM2NetUnit::MakeBaudSyncPacket(19200, 8, 0, 0);
    int late = 0;
    for (int r = 1; r <= Rounds; ++r) {
        // For each record, finds the last 9600 sync packet before it. A 19200 packet between the
        // two means A's bytes left after B's rate. The hex dump shows that span plus the record's
        // first 48 bytes.
        const qsizetype at = m_peerData.indexOf(record('A', r, 32));
        const qsizetype setAt = at < 0 ? -1 : m_peerData.lastIndexOf(slow, at);
        if (at < 0 || setAt < 0) {
            fail(r, QStringLiteral("A's bytes or rate missing"));
            continue;
        }
        if (m_peerData.mid(setAt, at - setAt).contains(fast)) {
            ++late;
            fail(r, QStringLiteral("A's bytes after B's rate: ") + QString::fromLatin1(m_peerData.mid(setAt, at - setAt + 48).toHex(' ')) + QStringLiteral(" events ") + roundEvents(r).join(QLatin1String(", ")));
        }
    }
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    QCOMPARE(late, 0);
}

void tst_BridgeReopen::everyByteOfBothApplicationsArrives_data()
{
    QTest::addColumn<QList<int>>("gapsUs");
    QTest::newRow("no-gap") << QList<int>{0};
    QTest::newRow("short-gaps") << QList<int>{0, 50, 200, 500};
}

void tst_BridgeReopen::everyByteOfBothApplicationsArrives()
{
    // Back-to-back sessions each write a record and close; B writes at once after its open.
    QFETCH(QList<int>, gapsUs);
    constexpr int Rounds = 150;
    constexpr int Size = 4800;
    onBridge([this] { m_bridge->RFC2217 = false; }); // the stream then holds the sessions' bytes only
    QByteArray expected;
    // A's then B's record for every round: 150 × 2 × 4800 = 1,440,000 bytes expected in this
    // order.
    for (int r = 1; r <= Rounds; ++r)
        expected += record('A', r, Size) + record('B', r, Size);
    const bool ok = runWorker([&] {
        // Retries short or failed non-blocking writes after a 50 us sleep until every byte is
        // written.
        auto writeAll = [](int fd, const QByteArray &d) {
            qsizetype done = 0;
            while (done < d.size()) {
                const ssize_t w = ::write(fd, d.constData() + done, size_t(d.size() - done));
                if (w > 0)
                    done += w;
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        };
        qint64 total = 0;
        for (int r = 1; r <= Rounds; ++r) {
            m_round = r;
            const int a = openAt9600(r);
            if (a < 0)
                return;
            writeAll(a, record('A', r, Size));
            ::close(a);
            pauseUs(gapsUs.at(r % gapsUs.size()));
            const int b = ::open(m_link.constData(), openFlags());
            if (b < 0) {
                fail(r, QStringLiteral("B could not open"));
                return;
            }
            writeAll(b, record('B', r, Size));
            ::close(b);
            // The running total lets the worker wait until the peer holds everything so far, so
            // each round starts only after the previous one fully arrived.
            total += 2 * Size;
            if (!spinUntil([&] { return m_peerBytes >= total; }, 3000)) {
                fail(r, QStringLiteral("peer got %1 of %2 bytes").arg(m_peerBytes.load()).arg(total));
                return;
            }
        }
    });
    QVERIFY(ok);
    // Only on failure, finds the first byte where the stream departs from the expected one and
    // reports it as round 0.
    if (!m_failures.isEmpty()) {
        qsizetype i = 0;
        while (i < m_peerData.size() && m_peerData[i] == expected[i])
            ++i;
        fail(0, QStringLiteral("stream differs at %1: expected %2, got %3").arg(i)
                    .arg(QString::fromLatin1(expected.mid(i, 12))).arg(QString::fromLatin1(m_peerData.mid(i, 12))));
    }
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    // Size first, so a short or long stream shows as a count before the full comparison.
    QCOMPARE(m_peerData.size(), expected.size());
    QVERIFY(m_peerData == expected);
}

// Runs the test object with a QCoreApplication, which provides the event loop that runWorker
// turns.
QTEST_GUILESS_MAIN(tst_BridgeReopen)
#include "tst_bridge_reopen.moc"
