/*
 * Exercises the TVSPortAx control end to end: each test function gets a fresh sandbox from init(),
 * creates a port by COM name, which appears as a link in the sandbox's port folder to a
 * pseudo-terminal, and a PtyApp opens that link as a serial application would. Checks then follow
 * what the control reports through its signals (open and close, received data, baud rate, line
 * control, write queue full) and the data moved in each direction. Other tests cover the
 * registration file, name rules, lock files and stale links, descriptor limits and folder
 * ownership with a second user account. pacingKeepsLineRate checks the pacing arithmetic alone on
 * a simulated clock. When VSPORT_TEST_CHILD is set, main runs childMain instead of the tests,
 * which lets ownerProcessEnds start this binary as a port owner.
 */
#include "PtyApp.h"
#include "TVSPortAx.h"
#include "TestSandbox.h"
#include "LumportPaths.h"
#include "OtherUser.h"
#include "PtyPace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Byte i is (7·i + seed + i/256) mod 256; the i>>8 term shifts each 256-byte block, so a lost or
// repeated block changes the data. With seed 1, byte 0 is 1 and byte 256 is 2.
QByteArray pattern(qsizetype n, int seed = 0)
{
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char((i * 7 + seed + (i >> 8)) & 0xff);
    return out;
}

// Reads what the application wrote, as the bridge does on OnRxChar.
QByteArray drain(TVSPortAx &port)
{
    QByteArray out;
    // Loops until RxCount reports nothing, appending only the count ReadBytes returned, which may
    // be less than was asked for.
    for (;;) {
        int n = port.RxCount();
        if (n <= 0)
            return out;
        QByteArray buf(n, Qt::Uninitialized);
        const int got = port.ReadBytes(buf.data(), n);
        out.append(buf.constData(), got);
    }
}

// Polls drain() and spins the event loop for 2 ms between tries, until count bytes arrive or the
// timeout passes; a short result then fails the caller's comparison instead of hanging.
QByteArray collect(TVSPortAx &port, qsizetype count, int timeoutMs = 5000)
{
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (out.size() < count && t.elapsed() < timeoutMs) {
        out += drain(port);
        if (out.size() < count)
            QTest::qWait(2);
    }
    return out;
}

} // namespace

class tst_VSPort : public QObject
{
    Q_OBJECT
private slots:
    // A fresh sandbox per test function, destroyed by cleanup() after it.
    void init() { m_sandbox = std::make_unique<TestSandbox>(); }
    void cleanup() { m_sandbox.reset(); }

    void dataBothWays_data();
    void dataBothWays();
    void openCloseEvents();
    void quickReopen();
    void lineSettings_data();
    void lineSettings();
    void lineSettingsReportedEachTime();
    void shortSessionKeepsItsSettings_data();
    void shortSessionKeepsItsSettings();
    void extprocClearedIsRestored();
    void noStaleBytesForNextOpener();
    void noStaleBytesWithoutDescriptors();
    void lastBytesBeforeCloseArrive();
    void deleteRefusedWhileOpen();
    void destructorRemovesLink();
    void liveNameRefused();
    void staleLinkTakenOver();
    void ownerProcessEnds();
    void badNamesRefused_data();
    void badNamesRefused();
    void registrationMissingOrBroken();
    void dllRegisterServer();
    void manyPorts();
    void openCloseManyTimes();
    void everyBaudRate();
    void createAndDeleteFromThread();
    void emulateBaudrate();
    void pacingKeepsLineRate_data();
    void pacingKeepsLineRate();
    void writeQueueHighWater();
    void foreignPortFolderRefused_data();
    void foreignPortFolderRefused();
    void foreignRegistrationRefused_data();
    void foreignRegistrationRefused();
    void machineWidePortsOpenToDialout();

private:
    std::unique_ptr<TestSandbox> m_sandbox;
};

void tst_VSPort::dataBothWays_data()
{
    QTest::addColumn<int>("baud");
    QTest::newRow("9600") << 9600;
    QTest::newRow("115200") << 115200;
    QTest::newRow("non-standard-250000") << 250000;
}

// Moves 100000 bytes from the application and 300000 to it at each rate, including the
// non-standard 250000, which must still be reported as set.
void tst_VSPort::dataBothWays()
{
    QFETCH(int, baud);
    TVSPortAx port;
    QVERIFY2(port.IsValid(), qPrintable(port.ErrorText()));
    QVERIFY(port.CreatePortByName(QStringLiteral("COM5")));
    QCOMPARE(port.LinkPath(), m_sandbox->linkPath(QStringLiteral("COM5")));
    QSignalSpy opened(&port, &TVSPortAx::OnOpenClose);
    QSignalSpy rx(&port, &TVSPortAx::OnRxChar);

    PtyApp app(port.LinkPath());
    QVERIFY(app.isOpen());
    QVERIFY(app.setLine(baud));
    QVERIFY(opened.wait(2000));
    // The first signal argument is the port that sent it.
    QCOMPARE(opened.first().at(0).value<QObject *>(), &port);
    QTRY_COMPARE(port.Baudrate(), baud);

    const QByteArray toPort = pattern(100000, 1);
    QVERIFY(app.writeAll(toPort));
    QCOMPARE(collect(port, toPort.size()), toPort);
    QVERIFY(!rx.isEmpty());
    QCOMPARE(rx.first().at(0).value<QObject *>(), &port);

    const QByteArray toApp = pattern(300000, 2);
    QCOMPARE(port.WriteBytes(toApp.constData(), int(toApp.size())), int(toApp.size()));
    QCOMPARE(app.read(toApp.size()), toApp);
}

// Three open/close rounds give 1, 2, 3, 4, 5, 6 reports, with true for each open and false for
// each close.
void tst_VSPort::openCloseEvents()
{
    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM1")));
    QSignalSpy spy(&port, &TVSPortAx::OnOpenClose);
    QVERIFY(!port.PortOpened());

    for (int round = 0; round < 3; ++round) {
        PtyApp app(port.LinkPath());
        QVERIFY(app.isOpen());
        QTRY_COMPARE(spy.size(), 2 * round + 1);
        QCOMPARE(spy.last().at(1).toBool(), true);
        QVERIFY(port.PortOpened());
        app.close();
        QTRY_COMPARE(spy.size(), 2 * round + 2);
        QCOMPARE(spy.last().at(1).toBool(), false);
        QVERIFY(!port.PortOpened());
    }

    // Two handles of one application: the port stays open until the last one goes.
    PtyApp a(port.LinkPath()), b(port.LinkPath());
    // Two handles make a single open report: 6 from the rounds plus 1.
    QTRY_COMPARE(spy.size(), 7);
    a.close();
    QTest::qWait(50);
    QCOMPARE(spy.size(), 7);
    QVERIFY(port.PortOpened());
    b.close();
    QTRY_COMPARE(spy.size(), 8);
    QCOMPARE(spy.last().at(1).toBool(), false);
}

// Whatever the control saw of the quick hand-over, the data of both sessions arrives, the port
// ends open, and the reports still alternate.
void tst_VSPort::quickReopen()
{
    // One application leaves and the next comes in before the control has looked.
    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM20")));
    QSignalSpy spy(&port, &TVSPortAx::OnOpenClose);
    auto first = std::make_unique<PtyApp>(port.LinkPath());
    QTRY_COMPARE(spy.size(), 1);
    QVERIFY(first->writeAll("one"));
    QCOMPARE(collect(port, 3), QByteArray("one"));
    first->close();
    PtyApp second(port.LinkPath());
    QVERIFY(second.writeAll("two"));
    QCOMPARE(collect(port, 3), QByteArray("two"));
    QTest::qWait(50);
    QVERIFY(port.PortOpened());
    QCOMPARE(spy.last().at(1).toBool(), true);
    // Even indexes are opens and odd ones closes, whatever the number of reports.
    for (int i = 0; i < spy.size(); ++i)
        QCOMPARE(spy.at(i).at(1).toBool(), i % 2 == 0);
    QCOMPARE(port.WriteBytes("back", 4), 4);
    QCOMPARE(second.read(4), QByteArray("back"));
}

void tst_VSPort::lineSettings_data()
{
    // stopCode and parityCode are the values the port reports: stop bits 1 and 2 give 0 and 2;
    // parity N, O, M and S give 0, 1, 3 and 4.
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<char>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("stopCode");
    QTest::addColumn<int>("parityCode");

    QTest::newRow("9600-N81") << 9600 << 8 << 'N' << 1 << 0 << 0;
    QTest::newRow("19200-O82") << 19200 << 8 << 'O' << 2 << 2 << 1;
    QTest::newRow("mark") << 57600 << 8 << 'M' << 1 << 0 << 3;
    QTest::newRow("space") << 4800 << 8 << 'S' << 2 << 2 << 4;
    // A pty drops PARENB, so even parity cannot be told from none.
    QTest::newRow("even-reads-none") << 38400 << 8 << 'E' << 1 << 0 << 0;
    // A pty forces 8 data bits.
    QTest::newRow("7-bits-read-8") << 1200 << 7 << 'N' << 1 << 0 << 0;
    QTest::newRow("non-standard-250000") << 250000 << 8 << 'N' << 1 << 0 << 0;
    QTest::newRow("4000000") << 4000000 << 8 << 'N' << 2 << 2 << 0;
}

// Logs signals in arrival order; exactly one baud report followed by one line report must appear,
// with a word size of 8 whatever the application asked for.
void tst_VSPort::lineSettings()
{
    QFETCH(int, baud);
    QFETCH(int, dataBits);
    QFETCH(char, parity);
    QFETCH(int, stopBits);
    QFETCH(int, stopCode);
    QFETCH(int, parityCode);

    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM9")));
    QStringList log;
    connect(&port, &TVSPortAx::OnBaudRate, this, [&](QObject *, int b) { log << QStringLiteral("baud %1").arg(b); });
    connect(&port, &TVSPortAx::OnLineControl, this, [&](QObject *, int s, int p, int w) {
        log << QStringLiteral("line %1 %2 %3").arg(s).arg(p).arg(w);
    });

    PtyApp app;
    QVERIFY(app.open(port.LinkPath(), false));
    QVERIFY(app.setLine(baud, dataBits, parity, stopBits));
    const QStringList expected { QStringLiteral("baud %1").arg(baud),
                                 QStringLiteral("line %1 %2 8").arg(stopCode).arg(parityCode) };
    QTRY_COMPARE(log, expected);
    QCOMPARE(port.Baudrate(), baud);
    QCOMPARE(port.Databits(), 8);
    QCOMPARE(port.Parity(), parityCode);
    QCOMPARE(port.StopBits(), stopCode);
}

void tst_VSPort::lineSettingsReportedEachTime()
{
    // The same settings twice are two reports, as two SetCommState calls are on a serial driver.
    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM2")));
    QSignalSpy baud(&port, &TVSPortAx::OnBaudRate);
    QSignalSpy line(&port, &TVSPortAx::OnLineControl);
    PtyApp app;
    QVERIFY(app.open(port.LinkPath(), false));
    QVERIFY(app.setLine(9600));
    QTRY_COMPARE(line.size(), 1);
    QVERIFY(app.setLine(9600));
    QTRY_COMPARE(line.size(), 2);
    QCOMPARE(baud.size(), 2);
    QCOMPARE(baud.last().at(1).toInt(), 9600);
}

void tst_VSPort::shortSessionKeepsItsSettings_data()
{
    // openSeen: the control has reported the open before the application sets and leaves;
    // otherwise the whole session passes before the control looks.
    QTest::addColumn<bool>("openSeen");
    QTest::addColumn<bool>("writes");
    QTest::newRow("unseen-set-close") << false << false;
    QTest::newRow("unseen-set-write-close") << false << true;
    QTest::newRow("seen-set-close") << true << false;
    QTest::newRow("seen-set-write-close") << true << true;
}

// The rates begin and end with 19200, so a session that sets a rate the port already had must
// still report it.
void tst_VSPort::shortSessionKeepsItsSettings()
{
    // "stty -F COM5 19200 raw" and the like: open, set, close at once. The change is reported,
    // between that session's open and close, every time.
    QFETCH(bool, openSeen);
    QFETCH(bool, writes);
    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM12")));
    QStringList log;
    connect(&port, &TVSPortAx::OnOpenClose, this, [&](QObject *, bool o) { log << QStringLiteral("open %1").arg(o); });
    connect(&port, &TVSPortAx::OnBaudRate, this, [&](QObject *, int b) { log << QStringLiteral("baud %1").arg(b); });
    connect(&port, &TVSPortAx::OnRxChar, this, [&](QObject *, int) {
        // The handler drains the data itself and logs "data" once per run of deliveries, so the
        // expected log does not depend on how the bytes were split.
        if (!drain(port).isEmpty() && (log.isEmpty() || log.last() != QLatin1String("data")))
            log << QStringLiteral("data");
    });
    const int rates[] = {19200, 9600, 115200, 19200};
    for (const int rate : rates) {
        // Each session's log starts empty, so the comparison sees only that session's reports.
        log.clear();
        PtyApp app;
        QVERIFY(app.open(port.LinkPath(), false));
        if (openSeen)
            QTRY_COMPARE(log, QStringList{QStringLiteral("open 1")});
        QVERIFY(app.setLine(rate));
        if (writes)
            QCOMPARE(::write(app.fd(), "0123456789abcdef0123456789abcdef", 32), ssize_t(32));
        app.close();
        QStringList expected{QStringLiteral("open 1"), QStringLiteral("baud %1").arg(rate)};
        if (writes)
            expected << QStringLiteral("data");
        expected << QStringLiteral("open 0");
        QTRY_COMPARE(log, expected);
    }
}

// After the application clears c_lflag, the control puts EXTPROC back; that repair must not count
// as a baud report, and a later change must still be reported.
void tst_VSPort::extprocClearedIsRestored()
{
    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM3")));
    QSignalSpy baud(&port, &TVSPortAx::OnBaudRate);
    PtyApp app;
    QVERIFY(app.open(port.LinkPath(), false));

    // A program that zeroes c_lflag clears EXTPROC with it; its next change must still be seen.
    struct termios t {};
    QVERIFY(tcgetattr(app.fd(), &t) == 0);
    t.c_lflag = 0;
    cfsetspeed(&t, B19200);
    QVERIFY(tcsetattr(app.fd(), TCSANOW, &t) == 0);
    QTRY_COMPARE(baud.size(), 1);
    QCOMPARE(baud.last().at(1).toInt(), 19200);
    QTRY_VERIFY(tcgetattr(app.fd(), &t) == 0 && (t.c_lflag & EXTPROC));
    QTest::qWait(50);
    QCOMPARE(baud.size(), 1); // our own repair is not reported as the application's

    QVERIFY(app.setLine(115200));
    QTRY_COMPARE(baud.size(), 2);
    QCOMPARE(baud.last().at(1).toInt(), 115200);
}

// Data written while no application holds the port returns 0; data queued for one application is
// dropped when it closes, so the next opener reads nothing old.
void tst_VSPort::noStaleBytesForNextOpener()
{
    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM4")));
    QSignalSpy spy(&port, &TVSPortAx::OnOpenClose);

    // Written while nobody holds the port: dropped.
    QCOMPARE(port.WriteBytes("early", 5), 0);

    {
        PtyApp first(port.LinkPath());
        QTRY_COMPARE(spy.size(), 1);
        // More than the pty holds, so part of it waits in the control's queue.
        const QByteArray data = pattern(200000);
        QCOMPARE(port.WriteBytes(data.constData(), int(data.size())), int(data.size()));
        // A positive WriteQueued shows part of the 200000 bytes is waiting in the control.
        QVERIFY(port.WriteQueued() > 0);
        QCOMPARE(first.read(10), data.left(10));
    }
    QTRY_COMPARE(spy.size(), 2);
    // The close empties the control's queue.
    QCOMPARE(port.WriteQueued(), 0);
    QCOMPARE(port.WriteBytes("late", 4), 0);

    PtyApp next(port.LinkPath());
    QTRY_COMPARE(spy.size(), 3);
    QCOMPARE(next.readFor(200), QByteArray());
    QCOMPARE(port.WriteBytes("fresh", 5), 5);
    QCOMPARE(next.read(5), QByteArray("fresh"));
}

// Each round makes four reports: open and close of the first application, then open and close of
// the next, hence the 4·round offsets.
void tst_VSPort::noStaleBytesWithoutDescriptors()
{
    // The process is at its descriptor limit (a server holding many clients) when an application
    // leaves unread data: the next one still starts clean.
    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM15")));
    QSignalSpy spy(&port, &TVSPortAx::OnOpenClose);
    struct rlimit saved {};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    std::vector<int> fillers;
    const auto release = [&] {
        for (const int fd : fillers)
            ::close(fd);
        fillers.clear();
    };
    for (int round = 0; round < 3; ++round) {
        auto first = std::make_unique<PtyApp>(port.LinkPath());
        QTRY_COMPARE(spy.size(), 4 * round + 1);
        const QByteArray data = pattern(120, round);
        QCOMPARE(port.WriteBytes(data.constData(), int(data.size())), int(data.size()));
        int waiting = 0;
        // All 120 bytes must be in the application's input before it leaves, so there is unread
        // data to discard.
        QTRY_VERIFY(::ioctl(first->fd(), FIONREAD, &waiting) == 0 && waiting == 120);
        // Every descriptor taken, including the one the application gives back.
        struct rlimit low = saved;
        // The soft limit is set to the current descriptor count plus 16, and dup(0) then takes
        // every free slot.
        low.rlim_cur = rlim_t(PtyApp::openFdCount() + 16);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
        for (int fd; (fd = ::dup(0)) >= 0;)
            fillers.push_back(fd);
        first.reset();
        // The descriptor freed by the application's close is taken again, so the control has none
        // free while it handles the close.
        for (int fd; (fd = ::dup(0)) >= 0;)
            fillers.push_back(fd);
        QTRY_COMPARE(spy.size(), 4 * round + 2);
        release();
        // The limit is restored before the next application opens, since that open needs
        // descriptors too.
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
        PtyApp next(port.LinkPath());
        QVERIFY(next.isOpen());
        QTRY_COMPARE(spy.size(), 4 * round + 3);
        QCOMPARE(next.readFor(100), QByteArray());
        QCOMPARE(port.WriteBytes("fresh", 5), 5);
        QCOMPARE(next.read(5), QByteArray("fresh"));
        next.close();
        QTRY_COMPARE(spy.size(), 4 * round + 4);
    }
    release();
}

// Bytes written just before the close remain readable after the close report.
void tst_VSPort::lastBytesBeforeCloseArrive()
{
    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM6")));
    QSignalSpy spy(&port, &TVSPortAx::OnOpenClose);
    {
        PtyApp app(port.LinkPath());
        QVERIFY(app.writeAll("goodbye"));
    }
    QTRY_VERIFY(!spy.isEmpty() && !spy.last().at(1).toBool());
    QCOMPARE(drain(port), QByteArray("goodbye"));
}

// Deleting fails while an application has the port open and changes nothing; after the close it
// removes the link and lock, empties LinkPath, and frees the name.
void tst_VSPort::deleteRefusedWhileOpen()
{
    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM8")));
    const QString link = port.LinkPath();
    const QString lock = m_sandbox->portDir() + QStringLiteral("/.COM8.lock");
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo::exists(lock));
    QSignalSpy spy(&port, &TVSPortAx::OnOpenClose);
    {
        PtyApp app(link);
        QTRY_COMPARE(spy.size(), 1);
        QVERIFY(!port.DeleteCurrentPort());
        QVERIFY(port.PortExists());
        QVERIFY(QFileInfo(link).isSymLink());
    }
    QTRY_COMPARE(spy.size(), 2);
    QVERIFY(port.DeleteCurrentPort());
    QVERIFY(!port.PortExists());
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(lock));
    QVERIFY(port.LinkPath().isEmpty());

    // The name is free again.
    QVERIFY(port.CreatePortByName(QStringLiteral("COM8")));
}

// Destroying the control without DeleteCurrentPort still removes the link and its lock file.
void tst_VSPort::destructorRemovesLink()
{
    const QString link = m_sandbox->linkPath(QStringLiteral("COM10"));
    {
        TVSPortAx port;
        QVERIFY(port.CreatePortByName(QStringLiteral("COM10")));
        QVERIFY(QFileInfo(link).isSymLink());
    }
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(m_sandbox->portDir() + QStringLiteral("/.COM10.lock")));
}

// A name in use is refused to a second instance by both create calls, and the owner's link target
// stays unchanged.
void tst_VSPort::liveNameRefused()
{
    TVSPortAx owner, other;
    QVERIFY(owner.CreatePortByName(QStringLiteral("COM11")));
    const QString target = QFileInfo(owner.LinkPath()).symLinkTarget();
    QVERIFY(!other.CreatePortByName(QStringLiteral("COM11")));
    QVERIFY(!other.CreatePortByNameEx(QStringLiteral("COM11")));
    QVERIFY(!other.PortExists());
    QCOMPARE(QFileInfo(owner.LinkPath()).symLinkTarget(), target);
    // One instance serves one port.
    QVERIFY(!owner.CreatePortByName(QStringLiteral("COM12")));
}

// The plain create refuses any existing link; only CreatePortByNameEx takes over a stale one, and
// the new link points at a fresh terminal.
void tst_VSPort::staleLinkTakenOver()
{
    // What a process that died leaves: a link (to some other terminal by now) and an unheld lock.
    const QString link = m_sandbox->linkPath(QStringLiteral("COM13"));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
    QFile lock(m_sandbox->portDir() + QStringLiteral("/.COM13.lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.close();

    TVSPortAx port;
    QVERIFY(!port.CreatePortByName(QStringLiteral("COM13")));
    QCOMPARE(QFileInfo(link).symLinkTarget(), QStringLiteral("/dev/null"));
    QVERIFY(port.CreatePortByNameEx(QStringLiteral("COM13")));
    // As root the terminal comes from the port folder's own instance.
    const QString terminals = geteuid() == 0 ? m_sandbox->portDir() + QStringLiteral("/.pts/") : QStringLiteral("/dev/pts/");
    QVERIFY(QFileInfo(link).symLinkTarget().startsWith(terminals));

    QSignalSpy spy(&port, &TVSPortAx::OnOpenClose);
    PtyApp app(link);
    QTRY_COMPARE(spy.size(), 1);
    QVERIFY(app.writeAll("x"));
    QCOMPARE(collect(port, 1), QByteArray("x"));

    // A link whose lock is held by another process is live, whatever it points at.
    const QString liveLink = m_sandbox->linkPath(QStringLiteral("COM14"));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), liveLink));
    const QByteArray liveLock = QFile::encodeName(m_sandbox->portDir() + QStringLiteral("/.COM14.lock"));
    // "ready" tells the test that the child holds the lock; "release" lets the child exit, which
    // drops the flock.
    int ready[2], release[2];
    QVERIFY(pipe(ready) == 0 && pipe(release) == 0);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(liveLock.constData(), O_RDWR | O_CREAT, 0600);
        flock(fd, LOCK_EX);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    QCOMPARE(read(ready[0], &c, 1), ssize_t(1));
    TVSPortAx other;
    QVERIFY(!other.CreatePortByName(QStringLiteral("COM14")));
    QVERIFY(!other.CreatePortByNameEx(QStringLiteral("COM14")));
    QVERIFY(write(release[1], &c, 1) == 1);
    int status = 0;
    // Waiting for the child makes sure the lock is gone before the next checks.
    waitpid(child, &status, 0);
    // Its owner is gone: now it is stale.
    QVERIFY(!other.CreatePortByName(QStringLiteral("COM14")));
    QVERIFY(other.CreatePortByNameEx(QStringLiteral("COM14")));
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}

void tst_VSPort::ownerProcessEnds()
{
    // Starts this binary with VSPORT_TEST_CHILD set, so main runs childMain; true only for a
    // normal exit with code 0.
    const auto runOwner = [](const QByteArray &plan) {
        QProcess owner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VSPORT_TEST_CHILD"), QString::fromLatin1(plan));
        owner.setProcessEnvironment(env);
        owner.start(QCoreApplication::applicationFilePath(), {});
        return owner.waitForFinished(10000) && owner.exitStatus() == QProcess::NormalExit
            && owner.exitCode() == 0;
    };

    // A normal exit leaves no link, even though the owner never deleted its port.
    QVERIFY(runOwner("exit:COM21"));
    QVERIFY(!QFileInfo(m_sandbox->linkPath(QStringLiteral("COM21"))).isSymLink());
    QVERIFY(!QFileInfo::exists(m_sandbox->portDir() + QStringLiteral("/.COM21.lock")));

    // A process that dies leaves its link behind, and the lock with it goes.
    QVERIFY(runOwner("die:COM22"));
    const QString link = m_sandbox->linkPath(QStringLiteral("COM22"));
    QVERIFY(QFileInfo(link).isSymLink());
    TVSPortAx port;
    QVERIFY(!port.CreatePortByName(QStringLiteral("COM22")));
    QVERIFY(port.CreatePortByNameEx(QStringLiteral("COM22")));
    QSignalSpy spy(&port, &TVSPortAx::OnOpenClose);
    PtyApp app(link);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(port.WriteBytes("alive", 5), 5);
    QCOMPARE(app.read(5), QByteArray("alive"));
}

void tst_VSPort::badNamesRefused_data()
{
    // Only COM1 to COM255 written exactly are accepted; manyPorts creates that whole range.
    QTest::addColumn<QString>("name");
    QTest::newRow("COM0") << QStringLiteral("COM0");
    QTest::newRow("COM256") << QStringLiteral("COM256");
    QTest::newRow("lower-case") << QStringLiteral("com5");
    QTest::newRow("no-number") << QStringLiteral("COM");
    QTest::newRow("letters") << QStringLiteral("COMx");
    QTest::newRow("empty") << QString();
    QTest::newRow("LPT1") << QStringLiteral("LPT1");
    QTest::newRow("path") << QStringLiteral("COM5/../x");
    QTest::newRow("leading-zero") << QStringLiteral("COM05");
    QTest::newRow("trailing-space") << QStringLiteral("COM5 ");
    QTest::newRow("huge-number") << QStringLiteral("COM99999999999");
    QTest::newRow("negative") << QStringLiteral("COM-1");
}

// A refused name must leave the port folder empty, hidden lock files included.
void tst_VSPort::badNamesRefused()
{
    QFETCH(QString, name);
    TVSPortAx port;
    QVERIFY(!port.CreatePortByName(name));
    QVERIFY(!port.CreatePortByNameEx(name));
    QVERIFY(!port.PortExists());
    QCOMPARE(QDir(m_sandbox->portDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList());
}

void tst_VSPort::registrationMissingOrBroken()
{
    // With this sandbox no usable registration is found, so every call must fail quietly.
    TestSandbox bare(false);
    {
        TVSPortAx port;
        QVERIFY(!port.IsValid());
        QVERIFY(!port.ErrorText().isEmpty());
        QVERIFY(!port.CreatePortByName(QStringLiteral("COM5")));
        QVERIFY(!port.CreatePortByNameEx(QStringLiteral("COM5")));
        QCOMPARE(port.WriteBytes("x", 1), 0);
        int n = 4;
        char buf[4];
        // ReadBytes takes n in and out and sets it to 0 here.
        QCOMPARE(port.ReadBytes(buf, n), 0);
        QCOMPARE(n, 0);
        QVERIFY(!port.PortExists());
        QVERIFY(!port.DeleteCurrentPort());
    }

    QDir().mkpath(LumportPaths::RegistrationDir());
    const auto registerAs = [](const QByteArray &content) {
        QFile reg(LumportPaths::RegistrationFile());
        QVERIFY(reg.open(QIODevice::WriteOnly | QIODevice::Truncate));
        reg.write(content);
    };
    const QByteArray notAPlugin = QFile::encodeName(bare.filePath(QStringLiteral("junk.so")));
    QFile junk(QFile::decodeName(notAPlugin));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    // An empty file, a relative path, a missing absolute path and a file that is not a library
    // must each make IsValid false with an error text.
    for (const QByteArray &content : {QByteArray(), QByteArray("relative/vsport.so\n"),
                                      QByteArray("/nonexistent/vsport.so\n"), notAPlugin + '\n'}) {
        registerAs(content);
        TVSPortAx port;
        QVERIFY2(!port.IsValid(), content.constData());
        QVERIFY(!port.ErrorText().isEmpty());
        QVERIFY(!port.CreatePortByName(QStringLiteral("COM5")));
    }
}

// The plugin's exports are called directly: registering writes the plugin's canonical path,
// unregistering removes the file, and a second unregister still returns 0.
void tst_VSPort::dllRegisterServer()
{
    TestSandbox bare(false);
    void *lib = dlopen(QFile::encodeName(TestSandbox::pluginPath()).constData(), RTLD_NOW);
    QVERIFY2(lib, dlerror());
    using Entry = int (*)();
    const auto reg = reinterpret_cast<Entry>(dlsym(lib, "DllRegisterServer"));
    const auto unreg = reinterpret_cast<Entry>(dlsym(lib, "DllUnregisterServer"));
    QVERIFY(reg && unreg);

    QCOMPARE(reg(), 0);
    QFile file(LumportPaths::RegistrationFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(file.readAll().trimmed()),
             QFileInfo(TestSandbox::pluginPath()).canonicalFilePath());
    file.close();
    {
        TVSPortAx port;
        QVERIFY2(port.IsValid(), qPrintable(port.ErrorText()));
    }
    QCOMPARE(unreg(), 0);
    QVERIFY(!QFileInfo::exists(LumportPaths::RegistrationFile()));
    QCOMPARE(unreg(), 0); // already gone is fine
    {
        TVSPortAx port;
        QVERIFY(!port.IsValid());
    }
    dlclose(lib);
}

// Creates COM1 to COM255 at once, moves data through each in turn and deletes them all; the
// process's descriptor count must end where it began.
void tst_VSPort::manyPorts()
{
    const int fdsBefore = PtyApp::openFdCount();
    {
        std::vector<std::unique_ptr<TVSPortAx>> ports;
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (int n = 1; n <= 255; ++n) {
            ports.push_back(std::make_unique<TVSPortAx>());
            QVERIFY(ports.back()->CreatePortByName(QStringLiteral("COM%1").arg(n)));
            spies.push_back(std::make_unique<QSignalSpy>(ports.back().get(), &TVSPortAx::OnOpenClose));
        }
        for (int i = 0; i < 255; ++i) {
            PtyApp app(ports[i]->LinkPath());
            QVERIFY(app.isOpen());
            QTRY_COMPARE(spies[i]->size(), 1);
            QVERIFY(app.writeAll("ping"));
            QCOMPARE(collect(*ports[i], 4), QByteArray("ping"));
            app.close();
            QTRY_COMPARE(spies[i]->size(), 2);
        }
        for (auto &p : ports)
            QVERIFY(p->DeleteCurrentPort());
    }
    QCoreApplication::processEvents();
    QCOMPARE(PtyApp::openFdCount(), fdsBefore);
}

// 2000 applications open and close at once, with events handled only every eighth time, so many
// sessions pass unseen; reports must still alternate from an open, end closed and leak no
// descriptor.
void tst_VSPort::openCloseManyTimes()
{
    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM15")));
    QSignalSpy spy(&port, &TVSPortAx::OnOpenClose);
    const int fdsBefore = PtyApp::openFdCount();
    for (int i = 0; i < 2000; ++i) {
        PtyApp app;
        QVERIFY(app.open(port.LinkPath(), false));
        if (i % 8 == 0)
            QCoreApplication::processEvents();
    }
    QTRY_VERIFY(!spy.isEmpty() && !spy.last().at(1).toBool());
    // Reports alternate, starting with an open.
    for (int i = 0; i < spy.size(); ++i)
        QCOMPARE(spy.at(i).at(1).toBool(), i % 2 == 0);
    QVERIFY(!port.PortOpened());
    QCOMPARE(PtyApp::openFdCount(), fdsBefore);

    spy.clear();
    PtyApp app(port.LinkPath());
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(port.WriteBytes("ok", 2), 2);
    QCOMPARE(app.read(2), QByteArray("ok"));
}

void tst_VSPort::everyBaudRate()
{
    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM16")));
    QSignalSpy baud(&port, &TVSPortAx::OnBaudRate);
    const int fdsBefore = PtyApp::openFdCount();
    PtyApp app;
    QVERIFY(app.open(port.LinkPath(), false));
    // The rates run 0, 1999, … up to 3999999, about 2001 settings; since 1999 is odd, rate % 64 is
    // 0 every 64th step, when events are handled.
    for (int rate = 0; rate <= 4000000; rate += 1999) {
        QVERIFY(app.setLine(rate));
        if (rate % 64 == 0)
            QCoreApplication::processEvents();
    }
    QVERIFY(app.setLine(4000000));
    QTRY_VERIFY(!baud.isEmpty() && baud.last().at(1).toInt() == 4000000);
    QCOMPARE(port.Baudrate(), 4000000);
    // B0 hangs the line up: no rate is reported for it, and the port keeps the one it had.
    QSignalSpy line(&port, &TVSPortAx::OnLineControl);
    // Counts baud reports so far, so the check after B0 can show it added none.
    const qsizetype rates = baud.size();
    QVERIFY(app.setLine(0));
    QTRY_VERIFY(!line.isEmpty());
    QCOMPARE(baud.size(), rates);
    QCOMPARE(port.Baudrate(), 4000000);
    QVERIFY(app.setLine(9600));
    QTRY_COMPARE(baud.last().at(1).toInt(), 9600);
    for (const QList<QVariant> &reported : std::as_const(baud))
        QVERIFY(reported.at(1).toInt() != 0);
    QCOMPARE(port.WriteBytes("ok", 2), 2);
    QCOMPARE(app.read(2), QByteArray("ok"));
    app.close();
    QTRY_VERIFY(!port.PortOpened());
    QCOMPARE(PtyApp::openFdCount(), fdsBefore);
}

// The port is created on another thread while the main loop keeps running; its state must be
// readable there at once, and its signals must still arrive on the main thread.
void tst_VSPort::createAndDeleteFromThread()
{
    TVSPortAx port;
    QSignalSpy spy(&port, &TVSPortAx::OnOpenClose);
    QThread *eventThread = nullptr;
    connect(&port, &TVSPortAx::OnOpenClose, this, [&](QObject *, bool) { eventThread = QThread::currentThread(); });

    bool created = false;
    bool openedSeen = true;
    int baudSeen = -1;
    std::unique_ptr<QThread> adder(QThread::create([&] {
        created = port.CreatePortByName(QStringLiteral("COM17"));
        // The add thread reads these right after creating, before the main thread set anything up.
        openedSeen = port.PortOpened();
        baudSeen = port.Baudrate();
    }));
    adder->start();
    QTRY_VERIFY(adder->isFinished()); // the main loop keeps turning meanwhile
    QVERIFY(created);
    QVERIFY(!openedSeen);
    QVERIFY(baudSeen > 0);

    PtyApp app(port.LinkPath());
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(eventThread, QThread::currentThread());
    app.close();
    QTRY_COMPARE(spy.size(), 2);

    // At exit the main thread blocks on the deleting thread: the delete must not need it.
    const QString link = port.LinkPath();
    bool deleted = false;
    // The main thread blocks in wait() and runs no events, so DeleteCurrentPort must finish on its
    // own thread.
    std::unique_ptr<QThread> deleter(QThread::create([&] { deleted = port.DeleteCurrentPort(); }));
    deleter->start();
    QVERIFY(deleter->wait(5000));
    QVERIFY(deleted);
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!port.PortExists());
    // Lets the control's pending events run before the same name is created again.
    QCoreApplication::processEvents();
    QVERIFY(port.CreatePortByName(QStringLiteral("COM17")));
}

void tst_VSPort::emulateBaudrate()
{
    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM18")));
    QSignalSpy spy(&port, &TVSPortAx::OnOpenClose);
    PtyApp app(port.LinkPath());
    QVERIFY(app.setLine(9600));
    QTRY_COMPARE(port.Baudrate(), 9600);
    QTRY_COMPARE(spy.size(), 1);
    QVERIFY(port.EmulateBaudrate(true));

    // 9600 8N1 moves 960 characters a second, in each direction; beyond a full bucket nothing
    // may arrive sooner than the line would carry it (a busy machine only makes it later).
    const double rate = 960;
    // The first bucketful may leave at once; the rest needs (960 − capacity) / 960 s. A capacity
    // of 16 would give 983 ms, less 1 ms for rounding.
    const qint64 soonestMs = qint64((960 - PtyPaceBucket::capacity(rate)) / rate * 1000) - 1;
    const QByteArray out = pattern(960, 3);
    QElapsedTimer t;
    t.start();
    QCOMPARE(port.WriteBytes(out.constData(), int(out.size())), int(out.size()));
    QCOMPARE(app.read(out.size(), 5000), out);
    QVERIFY2(t.elapsed() >= soonestMs, qPrintable(QString::number(t.elapsed())));

    const QByteArray in = pattern(960, 4);
    t.restart();
    QVERIFY(app.writeAll(in));
    QCOMPARE(collect(port, in.size()), in);
    QVERIFY2(t.elapsed() >= soonestMs, qPrintable(QString::number(t.elapsed())));

    QVERIFY(port.EmulateBaudrate(false));
    const QByteArray fast = pattern(96000, 5);
    QCOMPARE(port.WriteBytes(fast.constData(), int(fast.size())), int(fast.size()));
    QCOMPARE(app.read(fast.size()), fast);
}

// Each bitsPerChar equals 1 start bit + data bits + 1 if parity is set + stop bits, where stop
// code 0 is 1 bit, 1 is 1.5 and 2 is 2: 1200 5S1.5 gives 1 + 5 + 1 + 1.5 = 8.5.
void tst_VSPort::pacingKeepsLineRate_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<double>("bitsPerChar");

    QTest::newRow("300 8N1") << 300 << 8 << 0 << 0 << 10.0;
    QTest::newRow("9600 8N1") << 9600 << 8 << 0 << 0 << 10.0;
    QTest::newRow("115200 8N1") << 115200 << 8 << 0 << 0 << 10.0;
    QTest::newRow("19200 7O2") << 19200 << 7 << 1 << 2 << 11.0;
    QTest::newRow("1200 5S1.5") << 1200 << 5 << 4 << 1 << 8.5;
    QTest::newRow("4000000 8N1") << 4000000 << 8 << 0 << 0 << 10.0;
}

// The pacing arithmetic on a simulated clock: a line kept busy for 10 s, with every wake late by
// up to 3 ms (a busy event loop), must carry the UART's rate within 1 %, never send more than the
// line could have carried plus one bucket, and never burst more than a few characters or ms of the
// line.
void tst_VSPort::pacingKeepsLineRate()
{
    QFETCH(int, baud);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(double, bitsPerChar);

    PtyLineSettings s;
    s.Baudrate = baud;
    s.Databits = dataBits;
    s.Parity = parity;
    s.StopBits = stopBits;
    QCOMPARE(PtyBitsPerCharacter(s), bitsPerChar);
    const double rate = PtyCharacterRate(s);
    QCOMPARE(rate, baud / bitsPerChar);

    const double capacity = PtyPaceBucket::capacity(rate);
    // The bucket holds at least one character and no more than 16 characters or 11 ms of the line,
    // whichever is more.
    QVERIFY(capacity >= 1.0);
    QVERIFY(capacity <= std::max(16.0, rate * 0.011));
    // The quiet between bursts is longer than the strict packet time-out, so a continuous
    // stream leaves in packets.
    QVERIFY(PtyPaceBucket::wakeLevel(rate) / rate * 1000.0 > 44000.0 / baud + 1.0);

    PtyPaceBucket bucket;
    // Starts at time 0; refill then adds characters for the time passed.
    bucket.reset(rate, 0);
    const qint64 endNs = 10'000'000'000LL;
    qint64 now = 0;
    qint64 sent = 0;
    qint64 wakes = 0;
    qint64 lastSentNs = 0;
    quint32 seed = 12345;
    while (now < endNs) {
        bucket.refill(rate, now);
        const qint64 n = bucket.allowance();
        QVERIFY2(n <= qint64(capacity), qPrintable(QString::number(n)));
        bucket.take(n);
        sent += n;
        if (n > 0)
            lastSentNs = now;
        // Nothing beyond one full bucket plus what the line carries in the time passed.
        QVERIFY(double(sent) <= capacity + rate * double(now) / 1e9 + 1e-6);
        const int ms = bucket.wakeMs(rate);
        QVERIFY(ms >= 1);
        seed = seed * 1664525u + 1013904223u;
        // A linear congruential step adds a lateness of 0 up to just under 3 ms to each wake.
        now += qint64(ms) * 1'000'000 + qint64(seed >> 8) % 3'000'000;
        ++wakes;
    }
    // Up to the last step that sent: the quiet after it belongs to the next one.
    const double delivered = (double(sent) - capacity) / (double(lastSentNs) / 1e9);
    QVERIFY2(delivered >= rate * 0.99 && delivered <= rate * 1.01,
             qPrintable(QStringLiteral("%1 of %2 characters/s").arg(delivered).arg(rate)));
    // A paced line wakes no more often than its bucket reaches the wake level: about every 2 ms,
    // or every few characters at low rates.
    const double wakeSeconds = PtyPaceBucket::wakeLevel(rate) / rate;
    // Allows 10% above one wake per wake level over 10 s, plus one.
    QVERIFY2(double(wakes) <= 1.1 * 10.0 / wakeSeconds + 1, qPrintable(QString::number(wakes)));
}

// The application reads nothing, so 48 writes of 64 KiB must all be accepted and queued, with one
// report of the queue filling and one of it draining once everything is read.
void tst_VSPort::writeQueueHighWater()
{
    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM19")));
    QSignalSpy opened(&port, &TVSPortAx::OnOpenClose);
    QSignalSpy full(&port, &TVSPortAx::OnWriteQueueFull);
    PtyApp app(port.LinkPath());
    QTRY_COMPARE(opened.size(), 1);

    // The application reads nothing: everything beyond the pty's room waits, none is dropped.
    const QByteArray data = pattern(3 * 1024 * 1024, 6);
    for (qsizetype off = 0; off < data.size(); off += 65536)
        QCOMPARE(port.WriteBytes(data.constData() + off, 65536), 65536);
    QCOMPARE(full.size(), 1);
    QCOMPARE(full.first().at(1).toBool(), true);
    QVERIFY(port.WriteQueueFull());
    QVERIFY(port.WriteQueued() > 2 * 1024 * 1024);

    QCOMPARE(app.read(data.size(), 10000), data);
    QTRY_COMPARE(full.size(), 2);
    QCOMPARE(full.last().at(1).toBool(), false);
    QVERIFY(!port.WriteQueueFull());
    QCOMPARE(port.WriteQueued(), 0);
}

// The test program doubles as an owner process: VSPORT_TEST_CHILD=<mode>:<COM name> makes it
// create that port and end without deleting it, normally ("exit") or abruptly ("die").
static int childMain(int argc, char **argv, const QByteArray &plan)
{
    // The plan must split into exactly two parts at ':'; otherwise the child exits with 2.
    QCoreApplication app(argc, argv);
    const QList<QByteArray> parts = plan.split(':');
    if (parts.size() != 2)
        return 2;
    auto *port = new TVSPortAx; // never deleted: the point is what the process leaves behind
    const bool ok = port->CreatePortByName(QString::fromLatin1(parts[1]));
    // _exit skips destructors and static cleanup, so the port is left as a killed process would
    // leave it; "exit" returns through main normally.
    if (parts[0] == "die")
        _exit(ok ? 0 : 1);
    return ok ? 0 : 1;
}

namespace {

// A sandbox inside a folder every user may write in, as /tmp is: another user can get there first.
class SharedSandbox
{
public:
    // The temporary folder is made 01777, writable by all with the sticky bit, like /tmp, and
    // LUMPORT_SANDBOX points at it until the destructor puts back the previous value. m_ok is
    // false if the folder or the chmod failed.
    SharedSandbox()
        : m_old(qgetenv("LUMPORT_SANDBOX"))
    {
        m_ok = m_dir.isValid() && ::chmod(QFile::encodeName(m_dir.path()).constData(), 01777) == 0;
        qputenv("LUMPORT_SANDBOX", m_dir.path().toLocal8Bit());
    }
    ~SharedSandbox() { qputenv("LUMPORT_SANDBOX", m_old); }
    bool ok() const { return m_ok; }
    QString path(const QString &sub) const { return m_dir.path() + QLatin1Char('/') + sub; }
    // Writes the plugin's path and leaves the file 0604, readable by others and writable only by
    // its owner.
    bool registerPlugin() const
    {
        QFile reg(path(QStringLiteral("registration/vsport.reg")));
        return reg.open(QIODevice::WriteOnly) && reg.write(TestSandbox::pluginPath().toLocal8Bit() + '\n') > 0
            && reg.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
    bool m_ok = false;
};

QByteArray native(const QString &path) { return QFile::encodeName(path); }

} // namespace

void tst_VSPort::foreignPortFolderRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("other-users-folder") << "other-user";
    QTest::newRow("link-planted-by-other-user") << "other-user-link";
    QTest::newRow("group-writable") << "group-writable";
    QTest::newRow("world-writable") << "world-writable";
}

// The port folder is made by another user account, directly or as a link to a folder root owns, or
// is group or world writable. The registration is valid, yet both creates must fail, no link may
// appear in either folder, and EnsurePrivateDir must name the folder in its reason.
void tst_VSPort::foreignPortFolderRefused()
{
    QFETCH(QString, kind);
    OtherUser attacker;
    REQUIRE_OTHER_USER(attacker);
    SharedSandbox box;
    QVERIFY(box.ok());
    QVERIFY(::mkdir(native(box.path(QStringLiteral("registration"))).constData(), 0755) == 0);
    // mkdir's mode is reduced by the umask; chmod sets the exact bits.
    QVERIFY(::chmod(native(box.path(QStringLiteral("registration"))).constData(), 0755) == 0);
    QVERIFY(box.registerPlugin());
    const QString ports = box.path(QStringLiteral("ports"));
    const QString decoy = box.path(QStringLiteral("decoy"));
    if (kind.startsWith(QLatin1String("other-user"))) {
        const bool link = kind.endsWith(QLatin1String("link"));
        QVERIFY(::mkdir(native(decoy).constData(), 0755) == 0); // root's own, a fine folder itself
        const QByteArray portsC = native(ports), decoyC = native(decoy);
        const pid_t child = attacker.spawn([&] {
            return (link ? ::symlink(decoyC.constData(), portsC.constData()) : ::mkdir(portsC.constData(), 0755)) == 0 ? 0 : 1;
        });
        QCOMPARE(OtherUser::wait(child), 0);
    } else {
        QVERIFY(::mkdir(native(ports).constData(), 0755) == 0);
        QVERIFY(::chmod(native(ports).constData(), kind == QLatin1String("group-writable") ? 0770 : 0777) == 0);
    }

    TVSPortAx port;
    QVERIFY2(port.IsValid(), qPrintable(port.ErrorText()));
    QVERIFY(!port.CreatePortByName(QStringLiteral("COM5")));
    QVERIFY(!port.CreatePortByNameEx(QStringLiteral("COM5")));
    QVERIFY(!QFileInfo(ports + QStringLiteral("/COM5")).isSymLink());
    QVERIFY(!QFileInfo(decoy + QStringLiteral("/COM5")).isSymLink());
    QString why;
    QVERIFY(!LumportPaths::EnsurePrivateDir(ports, 0700, &why));
    QVERIFY2(why.contains(ports), qPrintable(why));
}

void tst_VSPort::foreignRegistrationRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("other-users-folder") << "other-user";
    QTest::newRow("group-writable-file") << "group-writable";
}

// The registration names the right plugin but another account owns it, or it is writable by
// others; the control must be invalid with "refused" in its error text.
void tst_VSPort::foreignRegistrationRefused()
{
    QFETCH(QString, kind);
    OtherUser attacker;
    REQUIRE_OTHER_USER(attacker);
    SharedSandbox box;
    QVERIFY(box.ok());
    const QByteArray regDir = native(box.path(QStringLiteral("registration")));
    const QByteArray regFile = native(box.path(QStringLiteral("registration/vsport.reg")));
    const QByteArray line = TestSandbox::pluginPath().toLocal8Bit() + '\n';
    if (kind == QLatin1String("other-user")) {
        // The other user's registration names our own plugin; what counts is who may change it.
        const pid_t child = attacker.spawn([&] {
            if (::mkdir(regDir.constData(), 0755) != 0)
                return 1;
            const int fd = ::open(regFile.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            return fd >= 0 && ::write(fd, line.constData(), size_t(line.size())) == line.size() ? 0 : 2;
        });
        QCOMPARE(OtherUser::wait(child), 0);
    } else {
        QVERIFY(::mkdir(regDir.constData(), 0755) == 0);
        QVERIFY(::chmod(regDir.constData(), 0755) == 0);
        QVERIFY(box.registerPlugin());
        QVERIFY(::chmod(regFile.constData(), 0666) == 0);
    }
    TVSPortAx port;
    QVERIFY(!port.IsValid());
    QVERIFY2(port.ErrorText().contains(QLatin1String("refused")), qPrintable(port.ErrorText()));
    QVERIFY(!port.CreatePortByName(QStringLiteral("COM5")));
}

// Not as root, the port's terminal is 0600. As root it belongs to the dialout group with 0660, so
// a dialout member may open it and another user gets EACCES, reported as 13. stat follows the
// link, so these are the terminal's own bits.
void tst_VSPort::machineWidePortsOpenToDialout()
{
    if (geteuid() != 0) {
        // A user's own port is the user's alone.
        TVSPortAx port;
        QVERIFY(port.CreatePortByName(QStringLiteral("COM5")));
        struct stat st {};
        QVERIFY(::stat(native(port.LinkPath()).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QVERIFY(port.DeleteCurrentPort());
        return;
    }
    const group *dialout = ::getgrnam("dialout");
    if (!dialout)
        QSKIP("this system has no dialout group");
    const gid_t dialoutGid = dialout->gr_gid;
    OtherUser member(QStringLiteral("dialout"));
    OtherUser stranger;
    REQUIRE_OTHER_USER(member);
    REQUIRE_OTHER_USER(stranger);
    // The sandbox stands in for /dev/lumport, which every user may enter.
    QVERIFY(::chmod(native(m_sandbox->path()).constData(), 0755) == 0);

    TVSPortAx port;
    QVERIFY(port.CreatePortByName(QStringLiteral("COM5")));
    struct stat st {};
    QVERIFY(::stat(native(port.LinkPath()).constData(), &st) == 0);
    QCOMPARE(st.st_gid, dialoutGid);
    QCOMPARE(st.st_mode & 0777, mode_t(0660));

    const QByteArray link = native(port.LinkPath());
    auto opens = [&] {
        // O_NOCTTY and O_NONBLOCK keep the open from taking a controlling terminal or waiting.
        const int fd = ::open(link.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return errno == EACCES ? 13 : 1;
        ::close(fd);
        return 0;
    };
    QCOMPARE(OtherUser::wait(member.spawn(opens)), 0);
    QCOMPARE(OtherUser::wait(stranger.spawn(opens)), 13);
    // The member's brief open must have been seen closed before the port is deleted.
    QTRY_VERIFY(!port.PortOpened());
    QVERIFY(port.DeleteCurrentPort());
}

int main(int argc, char **argv)
{
    // The child check comes before QCoreApplication, because childMain builds its own.
    const QByteArray child = qgetenv("VSPORT_TEST_CHILD");
    if (!child.isEmpty())
        return childMain(argc, argv, child);
    QCoreApplication app(argc, argv);
    tst_VSPort test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_vsport.moc"
