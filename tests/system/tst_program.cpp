// Corvel-Lumport started as a user starts it, with its ports tied to loopback peers.

#include "TestHelpers.h"
#include "LoopbackPorts.h"
#include "ProgramRun.h"
#include "PtyApp.h"
#include "TestSandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <memory>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString programPath()
{
    return TestSandbox::binDir() + QStringLiteral("/Corvel-Lumport");
}

QStringList links(const TestSandbox &sb)
{
    return QDir(sb.portDir()).entryList(QStringList{QStringLiteral("COM*")}, QDir::System | QDir::Files | QDir::Dirs);
}

QByteArray readFromPeer(QTcpSocket *s, qsizetype count)
{
    QByteArray got;
    waitFor([&] { got += s->readAll(); return got.size() >= count; }, 5000);
    return got;
}

class Program
{
public:
    explicit Program(const TestSandbox &sb)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMPORT_SANDBOX"), sb.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_portDir = sb.portDir();
        m_proc.start(programPath(), QStringList());
    }
    ~Program()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished();
        }
    }
    QProcess &proc() { return m_proc; }
    // SIGTERM runs the close sequence without asking, once the start is done (before, it ends
    // the program as the default action does); the windowless start notes when it is done.
    ProgramEnd terminate()
    {
        // Its standard error goes to the test's own, where the check's message follows it. The
        // bounds are wide: a sanitizer build on two cores beside another test is slow to start
        // and to end.
        if (!waitFor([&] { return QFile::exists(m_portDir + QStringLiteral("/.windowless"))
                                  || m_proc.state() == QProcess::NotRunning; }, 60000))
            return notEnded("its start was not done within 60 s", QByteArray());
        if (m_proc.state() == QProcess::NotRunning)
            return notEnded("it had ended before it was asked to", QByteArray());
        m_proc.terminate();
        return waitForEnd(m_proc, QByteArray(), 60000);
    }

private:
    QProcess m_proc;
    QString m_portDir;
};

void writeIni(const TestSandbox &sb, const QString &ports, const QByteArray &system = "AutoRun=0\n")
{
    QFile f(sb.filePath(QStringLiteral("program.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[System]\nLanguage=0\nRFC2217=0\n" + system + ports.toUtf8());
}

// A windowless start with its standard error kept apart; the limit on file sizes (ulimit -f),
// when given, is set in the child alone.
struct WindowlessStart
{
    QProcess proc;
    QByteArray said;

    WindowlessStart(const TestSandbox &sb, bool noFileSize = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMPORT_SANDBOX"), sb.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        proc.setProcessEnvironment(env);
        if (noFileSize)
            proc.setChildProcessModifier([] {
                ::signal(SIGXFSZ, SIG_IGN);
                struct rlimit lim {};
                ::getrlimit(RLIMIT_FSIZE, &lim);
                lim.rlim_cur = 0;
                ::setrlimit(RLIMIT_FSIZE, &lim);
            });
        proc.start(programPath(), QStringList());
    }
    ~WindowlessStart()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(15000)) {
                proc.kill();
                proc.waitForFinished();
            }
        }
    }
    // Until the line that says how to stop it, which comes last.
    bool waitForStopLine()
    {
        return waitFor([&] { said += proc.readAllStandardError(); return said.contains("kill "); }, 20000);
    }
};

// The terminal of a windowless start shows the program's lines, not Qt's about what the
// offscreen platform cannot do, nor Qt's word on a signal that is not there.
void checkOnlyOwnLines(const QByteArray &said)
{
    QVERIFY2(!said.contains("This plugin does not support"), said.constData());
    QVERIFY2(!said.contains("QObject::"), said.constData());
    QVERIFY2(!said.contains("QStandardPaths"), said.constData());
    QVERIFY2(!said.contains("could not connect to display"), said.constData());
}

QString currentUserName()
{
    const passwd *pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// A display number nothing serves on this machine (no socket, no lock), for a display that does
// not answer.
QString unservedDisplay()
{
    QFile unixSockets(QStringLiteral("/proc/net/unix"));
    const QByteArray listening = unixSockets.open(QIODevice::ReadOnly) ? unixSockets.readAll() : QByteArray();
    for (int n = 700;; ++n) {
        const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(n);
        if (!QFileInfo::exists(QString::fromLatin1(socket)) && !listening.contains(socket + '\n')
            && !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return QStringLiteral(":%1").arg(n);
    }
}

} // namespace

class tst_Program : public QObject
{
    Q_OBJECT

private slots:
    void portsCarryBytesBothWays()
    {
        TestSandbox sb;
        QTcpServer clientPeer;
        QVERIFY(clientPeer.listen(QHostAddress::LocalHost, 0));
        const quint16 svrPort = FreeTcpPort();
        QUdpSocket udpPeer;
        QVERIFY(udpPeer.bind(QHostAddress::LocalHost, 0));
        const quint16 udpLocal = FreeUdpPort();
        writeIni(sb, QStringLiteral("[VSCount]\nCount=3\n"
                                    "[0]\nCOMName=COM1\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=%1\nLocalPort=--\n"
                                    "[1]\nCOMName=COM2\nNetProtocol=TCP Server\nRemoteIP=--\nRemotePort=--\nLocalPort=%2\n"
                                    "[2]\nCOMName=COM3\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=%3\nLocalPort=%4\n")
                         .arg(clientPeer.serverPort()).arg(svrPort).arg(udpPeer.localPort()).arg(udpLocal));
        const QByteArray iniBefore = readFile(sb.filePath(QStringLiteral("program.ini")));

        Program program(sb);
        QVERIFY(program.proc().waitForStarted());
        QVERIFY(waitFor([&] { return links(sb).size() == 3; }, 10000));

        // TCP client: the program connects to the peer.
        QVERIFY(waitFor([&] { return clientPeer.hasPendingConnections(); }, 5000));
        QTcpSocket *toClient = clientPeer.nextPendingConnection();
        PtyApp com1(sb.linkPath(QStringLiteral("COM1")));
        QVERIFY(com1.isOpen());
        QVERIFY(com1.writeAll("to the peer"));
        QCOMPARE(readFromPeer(toClient, 11), QByteArray("to the peer"));
        toClient->write("from the peer");
        QCOMPARE(com1.read(13), QByteArray("from the peer"));

        // TCP server: a peer connects to the program.
        QTcpSocket toServer;
        QVERIFY(waitFor([&] {
            if (toServer.state() == QAbstractSocket::ConnectedState)
                return true;
            if (toServer.state() == QAbstractSocket::UnconnectedState)
                toServer.connectToHost(QHostAddress::LocalHost, svrPort);
            return false;
        }, 5000));
        PtyApp com2(sb.linkPath(QStringLiteral("COM2")));
        QVERIFY(com2.isOpen());
        toServer.write("into the server");
        QCOMPARE(com2.read(15), QByteArray("into the server"));
        QVERIFY(com2.writeAll("out of the server"));
        QCOMPARE(readFromPeer(&toServer, 17), QByteArray("out of the server"));

        // UDP both ways.
        PtyApp com3(sb.linkPath(QStringLiteral("COM3")));
        QVERIFY(com3.isOpen());
        QVERIFY(com3.writeAll("datagram out"));
        QVERIFY(waitFor([&] { return udpPeer.hasPendingDatagrams(); }, 5000));
        QCOMPARE(udpPeer.receiveDatagram().data(), QByteArray("datagram out"));
        udpPeer.writeDatagram(QByteArray("datagram in"), QHostAddress::LocalHost, udpLocal);
        QCOMPARE(com3.read(11), QByteArray("datagram in"));

        // A second start ends at once and leaves the first running.
        const ProgramResult second = runProgram(programPath(), {}, environmentWith(QStringLiteral("LUMPORT_SANDBOX"), sb.path()), 10000);
        QVERIFY(second.finished);
        QCOMPARE(second.exitStatus, QProcess::NormalExit);
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(program.proc().state(), QProcess::Running);

        // kill closes it cleanly: the ports no application holds are gone, the file is as it was.
        com1.close();
        com2.close();
        com3.close();
        QVERIFY_ENDED(program.terminate());
        QCOMPARE(links(sb), QStringList());
        QCOMPARE(readFile(sb.filePath(QStringLiteral("program.ini"))), iniBefore);
    }

    void retriesClosedAndTakenPorts()
    {
        TestSandbox sb;
        const quint16 clientTarget = FreeTcpPort();
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::Any, 0));
        writeIni(sb, QStringLiteral("[VSCount]\nCount=2\n"
                                    "[0]\nCOMName=COM4\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=%1\n"
                                    "[1]\nCOMName=COM5\nNetProtocol=TCP Server\nLocalPort=%2\n")
                         .arg(clientTarget).arg(blocker.serverPort()));
        Program program(sb);
        QVERIFY(waitFor([&] { return links(sb).size() == 2; }, 10000));
        // Once the start is done both ports have tried (refused at once on loopback): what
        // follows can only be the reconnect timer's work.
        QVERIFY(waitFor([&] { return QFile::exists(sb.portDir() + QStringLiteral("/.windowless")); }, 15000));
        // Both come alive within one reconnect period once their ports allow it.
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, clientTarget));
        const quint16 freed = blocker.serverPort();
        blocker.close();
        QVERIFY(waitFor([&] { return peer.hasPendingConnections(); }, 8000));
        QTcpSocket probe;
        QVERIFY(waitFor([&] {
            if (probe.state() == QAbstractSocket::ConnectedState)
                return true;
            if (probe.state() == QAbstractSocket::UnconnectedState)
                probe.connectToHost(QHostAddress::LocalHost, freed);
            return false;
        }, 8000));
        QVERIFY_ENDED(program.terminate());
    }

    // Without a display nobody sees a window: the start says so on its terminal, and so does a
    // second start, which otherwise would end without a word.
    void windowlessStartsSaySoOnTheTerminal()
    {
        TestSandbox sb;
        writeIni(sb, QString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMPORT_SANDBOX"), sb.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(programPath(), QStringList());
        QByteArray said;
        QVERIFY(waitFor([&] { said += first.readAllStandardError(); return said.contains("kill "); }, 10000));
        QVERIFY2(said.contains("runs without windows"), said.constData());
        QVERIFY2(said.contains(QDir::toNativeSeparators(sb.portDir()).toLocal8Bit()), said.constData());
        QVERIFY2(said.contains("kill " + QByteArray::number(first.processId())), said.constData());

        const ProgramResult second = runProgram(programPath(), {}, env);
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
        QVERIFY2(second.err.contains("already runs without windows"), second.err.constData());
        QVERIFY2(second.err.contains("kill " + QByteArray::number(first.processId())), second.err.constData());
        // The first was asked to show itself: without a display that is nothing to tell (Qt's
        // word on the missing tray would come within the second).
        waitFor([&] { said += first.readAllStandardError(); return said.contains("QObject::"); }, 1000);
        checkOnlyOwnLines(said);

        first.terminate();
        QVERIFY(first.waitForFinished(15000));
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(!QFile::exists(sb.portDir() + QStringLiteral("/.windowless")));
        // With the first gone, a later start is no longer told of it.
        QProcess third;
        third.setProcessEnvironment(env);
        third.start(programPath(), QStringList());
        QByteArray thirdSaid;
        QVERIFY(waitFor([&] { thirdSaid += third.readAllStandardError(); return thirdSaid.contains("kill "); }, 10000));
        QVERIFY(!thirdSaid.contains("already runs"));
        third.terminate();
        QVERIFY(third.waitForFinished(15000));
    }

    // The terminal line of a windowless start names the ports it made and where they are, or says
    // that it made none and why.
    void windowlessStartNamesItsPorts_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<int>("saved");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::addColumn<QByteArray>("absent");
        QTest::newRow("three-ports") << true << 3 << QList<QByteArray>{"its ports are COM1, COM2, COM3, in "} << QByteArray("no port");
        QTest::newRow("none-saved") << true << 0 << QList<QByteArray>{"made no port in ", "program.ini lists none"}
                                    << QByteArray("its ports are");
        QTest::newRow("control-not-registered") << false << 3
                                                << QList<QByteArray>{"made no port in ", "No virtual port can be made"}
                                                << QByteArray("its ports are");
    }

    void windowlessStartNamesItsPorts()
    {
        QFETCH(bool, registered);
        QFETCH(int, saved);
        QFETCH(QList<QByteArray>, expected);
        QFETCH(QByteArray, absent);
        TestSandbox sb(registered);
        const QString ports = QStringLiteral("[VSCount]\nCount=3\n"
                                             "[0]\nCOMName=COM1\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=%1\nLocalPort=--\n"
                                             "[1]\nCOMName=COM2\nNetProtocol=TCP Server\nRemoteIP=--\nRemotePort=--\nLocalPort=%2\n"
                                             "[2]\nCOMName=COM3\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=%3\nLocalPort=0\n")
                                  .arg(FreeTcpPort()).arg(FreeTcpPort()).arg(FreeUdpPort());
        writeIni(sb, saved ? ports : QString());
        WindowlessStart start(sb);
        QVERIFY(start.waitForStopLine());
        const QByteArray &said = start.said;
        for (const QByteArray &e : expected)
            QVERIFY2(said.contains(e), said.constData());
        QVERIFY2(!said.contains(absent), said.constData());
        QVERIFY2(said.contains(QDir::toNativeSeparators(sb.portDir()).toLocal8Bit()), said.constData());
        checkOnlyOwnLines(said);
    }

    // The program itself, started from a shell without a display (ssh, a container) or with an X
    // display that does not answer, starts without windows and says why, where Qt would end it.
    // Qt's words on its runtime folder (none set, another user's, not a folder) are not the
    // program's and stay off its terminal.
    void startsWithoutWindowsWithoutDisplay_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QByteArray>("first");
        QTest::newRow("no-display") << QString() << QString() << QString()
                                    << QByteArray("Corvel-Lumport: no display (neither DISPLAY nor WAYLAND_DISPLAY");
        const QString unserved = unservedDisplay();
        QTest::newRow("display-not-answering")
            << unserved << QString() << QString()
            << QByteArray("Corvel-Lumport: the display " + unserved.toLatin1() + " cannot be reached");
        QTest::newRow("qt-runtime-folder-of-another-user") << QString() << "offscreen" << "foreign"
                                                           << QByteArray("Corvel-Lumport runs without windows");
        QTest::newRow("qt-runtime-folder-not-a-folder") << QString() << "offscreen" << "file"
                                                        << QByteArray("Corvel-Lumport runs without windows");
    }

    void startsWithoutWindowsWithoutDisplay()
    {
        QFETCH(QString, display);
        QFETCH(QString, platform);
        QFETCH(QString, runtime);
        QFETCH(QByteArray, first);
        if (runtime == QLatin1String("foreign") && geteuid() != 0)
            QSKIP("a folder of another user needs root");
        TestSandbox sb;
        const quint16 udpPeer = FreeUdpPort();
        writeIni(sb, QStringLiteral("[VSCount]\nCount=1\n[0]\nCOMName=COM4\nNetProtocol=UDP\nRemoteIP=127.0.0.1\n"
                                    "RemotePort=%1\nLocalPort=0\n").arg(udpPeer));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LUMPORT_SANDBOX"), sb.path());
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (!runtime.isEmpty()) {
            // Where Qt looks for its runtime folder without XDG_RUNTIME_DIR: <temp>/runtime-<user>.
            const QString tmp = sb.filePath(QStringLiteral("tmp"));
            QVERIFY(QDir().mkpath(tmp));
            env.insert(QStringLiteral("TMPDIR"), tmp);
            const QByteArray place = QFile::encodeName(tmp + QStringLiteral("/runtime-") + currentUserName());
            if (runtime == QLatin1String("file"))
                writeFile(QFile::decodeName(place), "not a folder");
            else
                QVERIFY(::mkdir(place.constData(), 0700) == 0 && ::chown(place.constData(), 65534, 65534) == 0);
        }
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(programPath(), QStringList());
        const auto stop = qScopeGuard([&] {
            program.kill();
            program.waitForFinished();
        });
        QByteArray said;
        QVERIFY(waitFor([&] { said += program.readAllStandardError(); return said.contains("kill ") || program.state() == QProcess::NotRunning; }, 20000));
        QVERIFY2(program.state() == QProcess::Running, said.constData());
        QVERIFY2(said.startsWith(first), said.constData());
        QVERIFY2(said.contains("runs without windows (no display): its ports are COM4, in "), said.constData());
        checkOnlyOwnLines(said);
        program.terminate();
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // A start step that fails is said on the terminal, and the start goes on to its ports and to
    // the line that says it runs without windows. An autostart entry that cannot be replaced stays
    // as it was, whole.
    void failedStartStepsReachTheTerminal_data()
    {
        QTest::addColumn<bool>("sizeLimit");
        QTest::newRow("autostart-folder-is-a-file") << false;
        QTest::newRow("file-size-limit") << true;
    }

    void failedStartStepsReachTheTerminal()
    {
        QFETCH(bool, sizeLimit);
        TestSandbox sb;
        const QByteArray oldEntry = "[Desktop Entry]\nType=Application\nName=Corvel-Lumport\nExec=/old/place\n";
        const QString entry = sb.filePath(QStringLiteral("autostart/ZEZiruZerovu.desktop"));
        if (sizeLimit) {
            QVERIFY(QDir().mkpath(sb.filePath(QStringLiteral("autostart"))));
            writeFile(entry, oldEntry);
        } else {
            writeFile(sb.filePath(QStringLiteral("autostart")), "not a folder");
        }
        writeIni(sb, QStringLiteral("[VSCount]\nCount=1\n[0]\nCOMName=COM4\nNetProtocol=UDP\nRemoteIP=127.0.0.1\n"
                                    "RemotePort=%1\nLocalPort=0\n").arg(FreeUdpPort()),
                 "AutoRun=1\n");
        WindowlessStart start(sb, sizeLimit);
        QVERIFY(start.waitForStopLine());
        const QByteArray &said = start.said;
        QVERIFY2(said.contains("Cannot write the start-at-login entry"), said.constData());
        QVERIFY2(said.contains("runs without windows"), said.constData());
        QVERIFY2(said.contains("its ports are COM4, in "), said.constData());
        checkOnlyOwnLines(said);
        if (sizeLimit) {
            QVERIFY2(said.contains(std::strerror(EFBIG)), said.constData());
            QCOMPARE(readFile(entry), oldEntry);
            QCOMPARE(QDir(sb.filePath(QStringLiteral("autostart"))).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("ZEZiruZerovu.desktop")});
        }
    }

    // A port folder that others may write in is refused: no port, and no note of ours in it.
    void refusedPortFolderGetsNoNote()
    {
        TestSandbox sb;
        QVERIFY(::chmod(QFile::encodeName(sb.portDir()).constData(), 0777) == 0);
        writeIni(sb, QString());
        WindowlessStart start(sb);
        QVERIFY(start.waitForStopLine());
        QVERIFY2(start.said.contains("the port folder is refused"), start.said.constData());
        QVERIFY2(start.said.contains("made no port in "), start.said.constData());
        QCOMPARE(QDir(sb.portDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // A windowless start of a hand-written program.ini: a second entry for a port, also one whose
    // COMName key is misspelt (so COM1), leaves the first entry's port alone, and the start says
    // what it made of each entry it could not use as written. A TCP server port that cannot
    // listen is told on the terminal, and again once it listens.
    void windowlessStartSaysWhatItMadeOfEachEntry()
    {
        TestSandbox sb;
        QTcpServer clientPeer, squatter;
        QVERIFY(clientPeer.listen(QHostAddress::LocalHost, 0));
        QVERIFY(squatter.listen(QHostAddress::Any, 0));
        QUdpSocket kept, other;
        QVERIFY(kept.bind(QHostAddress::LocalHost, 0));
        QVERIFY(other.bind(QHostAddress::LocalHost, 0));
        writeIni(sb, QStringLiteral("[VSCount]\nCount=8\n"
                                    "[0]\nCOMName=COM1\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=%1\n"
                                    "[1]\nCOMName=COM5\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=%2\nLocalPort=0\n"
                                    "[2]\nCOMNme=COM4\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=%3\nLocalPort=0\n"
                                    "[3]\nCOMName=COM5\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=%3\nLocalPort=0\n"
                                    "[4]\nCOMName=COM6\nNetProtocol=SCTP\nRemoteIP=127.0.0.1\nRemotePort=9\n"
                                    "[5]\nCOMName=COM7\nNetProtocl=UDP\nRemoteIP=127.0.0.1\nRemotePort=9\n"
                                    "[6]\nCOMName=COM8\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=4101O\n"
                                    "[7]\nCOMName=COM9\nNetProtocol=TCP Server\nRemoteIP=--\nRemotePort=--\nLocalPort=%4\n")
                         .arg(clientPeer.serverPort()).arg(kept.localPort()).arg(other.localPort())
                         .arg(squatter.serverPort()));
        WindowlessStart start(sb);
        QVERIFY(start.waitForStopLine());
        const QByteArray &said = start.said;
        const QByteArray cannotListen = "COM9: the TCP server cannot listen on port " + QByteArray::number(squatter.serverPort());
        for (const QByteArray &e : {QByteArray("\"COM1\" (section [2]: the same port as an earlier entry; "
                                               "no \"COMName\" key, so COM1 is taken)"),
                                    QByteArray("\"COM5\" (section [3]: the same port as an earlier entry)"),
                                    QByteArray("\"COM6\" (section [4]: the protocol \"SCTP\" is not"),
                                    QByteArray("\"COM7\" (section [5]: no \"NetProtocol\" key, so TCP Client is taken)"),
                                    QByteArray("\"COM8\" (section [6]: RemotePort \"4101O\" is not a port number 1 to 65535"),
                                    cannotListen})
            QVERIFY2(said.contains(e), said.constData());
        checkOnlyOwnLines(said);

        // COM1 is the first entry's: its connection stays and carries bytes.
        QVERIFY2(waitFor([&] { return clientPeer.hasPendingConnections(); }, 10000), said.constData());
        QTcpSocket *conn = clientPeer.nextPendingConnection();
        PtyApp one(sb.linkPath(QStringLiteral("COM1")));
        QVERIFY(one.isOpen());
        QVERIFY(one.writeAll("first"));
        QCOMPARE(readFromPeer(conn, 5), QByteArray("first"));
        QCOMPARE(conn->state(), QAbstractSocket::ConnectedState);
        // COM5 is the first COM5 entry's: its bytes go to that far end.
        PtyApp five(sb.linkPath(QStringLiteral("COM5")));
        QVERIFY(five.isOpen());
        QVERIFY(five.writeAll("five"));
        QVERIFY(waitFor([&] { return kept.hasPendingDatagrams(); }, 5000));
        QCOMPARE(kept.receiveDatagram().data(), QByteArray("five"));
        QVERIFY(!other.hasPendingDatagrams());

        // The squatter goes; the next retry listens, and the terminal says so.
        squatter.close();
        QVERIFY2(waitFor([&] { start.said += start.proc.readAllStandardError();
                               return start.said.contains("COM9: the TCP server now listens on port"); }, 20000),
                 start.said.constData());
    }

    void badSavedListKeepsTheGoodPorts()
    {
        TestSandbox sb;
        QUdpSocket udpPeer;
        QVERIFY(udpPeer.bind(QHostAddress::LocalHost, 0));
        writeIni(sb, QStringLiteral("[VSCount]\nCount=8\n"
                                    "[0]\nCOMName=COM5\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=%1\nLocalPort=0\n"
                                    "[1]\nCOMName=COM5\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=%1\nLocalPort=0\n"
                                    "[2]\nCOMName=COM0\nNetProtocol=UDP\n"
                                    "[3]\nCOMName=COM256\nNetProtocol=UDP\n"
                                    "[4]\nCOMName=COMx\nNetProtocol=UDP\n"
                                    "[5]\nCOMName=COM6\nNetProtocol=\n"
                                    "[6]\nCOMName=COM7\nNetProtocol=TCP Server\nLocalPort=99999\n"
                                    "[7]\nCOMName=COM8\nNetProtocol=UDP\nRemoteIP=127.0.0.1\nRemotePort=%1\nLocalPort=0\n")
                         .arg(udpPeer.localPort()));
        const QByteArray iniBefore = readFile(sb.filePath(QStringLiteral("program.ini")));
        Program program(sb);
        const QStringList expected{QStringLiteral("COM5"), QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8")};
        QVERIFY(waitFor([&] { return links(sb) == expected; }, 10000));
        QTest::qWait(200);
        QCOMPARE(links(sb), expected);

        for (const char *com : {"COM5", "COM8"}) {
            PtyApp app(sb.linkPath(QString::fromLatin1(com)));
            QVERIFY(app.isOpen());
            QVERIFY(app.writeAll(com));
            QVERIFY(waitFor([&] { return udpPeer.hasPendingDatagrams(); }, 5000));
            QCOMPARE(udpPeer.receiveDatagram().data(), QByteArray(com));
        }
        QCOMPARE(program.proc().state(), QProcess::Running);
        QVERIFY_ENDED(program.terminate());
        QCOMPARE(links(sb), QStringList());
        QCOMPARE(readFile(sb.filePath(QStringLiteral("program.ini"))), iniBefore);
    }
};

QTEST_GUILESS_MAIN(tst_Program)
#include "tst_program.moc"
