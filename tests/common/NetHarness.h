#pragma once

#include "ProgramRun.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// A small network of its own for the device tools' tests, built from network namespaces and
// veth pairs, so that broadcasts and the device ports never reach the machine's networks.
//
//   PC namespace:  eth0 10.71.1.1/24 (network 0)   eth1 10.71.2.1/24 (network 1)
//   one bridge per network in a switch namespace; each device namespace has one interface,
//   eth0, plugged into the bridge of its network. A foreign device sits on network 0's wire
//   with an address of another network and no route to the PC, so it can answer only by
//   broadcast.
//
// Names carry the process id and a counter, so runs side by side never meet; everything is torn
// down by tearDown(), and by a guardian process when the test process dies without it.
//
// Use LUMPORT_NETNS_TEST_MAIN(TestClass) in place of QTEST_MAIN: it builds the network and moves
// the whole test process (before any thread exists) into the PC namespace, so the real windows
// and their sockets run on the PC's two networks. Each test then starts with NETHARNESS_REQUIRE().
class NetHarness
{
public:
    struct Device
    {
        QString ns;                          // the namespace's name
        QString ifname = QStringLiteral("eth0");
        QString ip;
        int prefix = 24;
        int network = 0;
        bool isValid() const { return !ns.isEmpty(); }
    };

    static NetHarness &shared();
    ~NetHarness();

    // Builds the PC and switch namespaces; false with reason() when that is impossible.
    bool setUp();
    // Stops every process the harness started and removes every namespace it made. Idempotent.
    void tearDown();
    bool ready() const { return m_ready; }
    QString reason() const { return m_reason; }
    // Under CI (CI=true, root) a harness that cannot be built is a failure, not a skip.
    static bool mustWork();

    // Moves this process into the PC namespace. It must have a single thread yet, since a
    // namespace is a property of a thread and later threads inherit the creator's.
    bool enterPc();
    bool inPc() const { return m_inPc; }

    QString pcNamespace() const { return m_prefix + QStringLiteral("-pc"); }
    // "10.71.<network+1>.<host>"
    static QString address(int network, int host);
    // The PC's address and interface on a network.
    static QString pcAddress(int network) { return address(network, 1); }
    static QString pcInterface(int network) { return QStringLiteral("eth%1").arg(network); }
    static QString broadcastOf(int network) { return address(network, 255); }

    // A namespace on a network with the address given (a host number on the network, or a full
    // dotted address with prefix for any other network). Invalid Device on failure (reason()).
    Device addDevice(int network, int host);
    Device addDevice(int network, const QString &ip, int prefix);
    // On network 0's wire, address 192.168.77.<host>/24, no route towards the PC's networks.
    Device addForeignDevice(int host = 50);
    bool removeDevice(const Device &device);

    // The command line that runs program inside namespace ns.
    static QStringList inNamespace(const QString &ns, const QString &program, const QStringList &args);
    // Runs a command in a namespace to its end.
    ProgramResult run(const QString &ns, const QString &program, const QStringList &args,
                      int timeoutMs = 20000);
    // Starts a command in a namespace; the harness owns the process and stops it at tearDown().
    QProcess *start(const QString &ns, const QString &program, const QStringList &args,
                    QProcess::ProcessChannelMode channels = QProcess::SeparateChannels);
    // Stops one process that start() gave.
    void stop(QProcess *process);

    // The built simulator program of lumport_devsim.
    static QString simulatorPath();

private:
    NetHarness();
    bool cmd(const QStringList &argv);
    bool makeNamespace(const QString &ns);
    bool plug(const QString &ns, const QString &ifname, int network, const QString &ip, int prefix);
    void startGuardian();
    static void removeStale();

    QString m_prefix;
    QStringList m_namespaces;
    QList<QProcess *> m_processes;
    int m_deviceCount = 0;
    int m_guardianFd = -1;
    bool m_ready = false;
    bool m_inPc = false;
    QString m_reason;
};

// Skips (off CI) or fails (under CI) the current test when the harness is not there.
#define NETHARNESS_REQUIRE()                                                                    \
    do {                                                                                        \
        if (!NetHarness::shared().ready()) {                                                    \
            if (NetHarness::mustWork())                                                         \
                QFAIL(qPrintable(QStringLiteral("network harness: ") + NetHarness::shared().reason())); \
            QSKIP(qPrintable(QStringLiteral("network harness: ") + NetHarness::shared().reason())); \
        }                                                                                       \
    } while (false)

// Builds the network and enters the PC namespace before QApplication (and any thread) exists.
void NetHarnessPrepare();

#define LUMPORT_NETNS_TEST_MAIN(TestObject)                                                     \
    int main(int argc, char *argv[])                                                            \
    {                                                                                           \
        NetHarnessPrepare();                                                                    \
        QApplication app(argc, argv);                                                           \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                \
        int rc;                                                                                 \
        {                                                                                       \
            TestObject tc;                                                                      \
            QTEST_SET_MAIN_SOURCE_PATH                                                          \
            rc = QTest::qExec(&tc, argc, argv);                                                 \
        }                                                                                       \
        NetHarness::shared().tearDown();                                                        \
        return rc;                                                                              \
    }
