// "Smart Lumport" end to end on the test network: two single-port devices (one outside the PC's
// networks), a two-port and a four-port multi-port device and two WiFi modules on the PC's two
// networks. The search lists them all within its four seconds, one device already having a port;
// the creation reconfigures each device towards the PC and makes its port; every port carries
// bytes both ways; and after a restart of the real program the ports are back and still carry.

#include "DeviceSim.h"
#include "NetHarness.h"
#include "PtyApp.h"
#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_Ini.h"
#include "Unit_Main.h"

#include "Unit_Auto.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// Finds the search list in frm_Auto by object name, so frm_Auto must already exist, as
// CreateAllForms provides.
QTreeWidget *autoList()
{
    return frm_Auto->findChild<QTreeWidget *>(QStringLiteral("lv_Auto"));
}

QPushButton *autoButton(const char *name)
{
    return frm_Auto->findChild<QPushButton *>(QString::fromLatin1(name));
}

// Returns the first row whose type and MAC columns both match, or -1. Q58 ports share one MAC and
// differ only in type.
int autoRow(const QString &type, const QString &mac)
{
    QTreeWidget *lv = autoList();
    for (int r = 0; r < lv->topLevelItemCount(); ++r)
        if (lv->topLevelItem(r)->text(Tfrm_Auto::colType) == type && lv->topLevelItem(r)->text(Tfrm_Auto::colMAC) == mac)
            return r;
    return -1;
}

// Reads the simulator's "serial" lines until their bytes hold the payload.
bool serialSaw(DeviceSim &sim, const QByteArray &payload, int timeoutMs = 5000)
{
    // The payload as hex is matched against the last word of each serial line joined together. A
    // payload split over several lines therefore still counts.
    const QString hex = QString::fromLatin1(payload.toHex());
    QString seen;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        const QString line = sim.waitLine(QStringLiteral("serial"), int(timeoutMs - t.elapsed()));
        // A null line means waitLine ran out of time.
        if (line.isNull())
            return false;
        seen += line.section(QLatin1Char(' '), -1);
        if (seen.contains(hex))
            return true;
    }
    return false;
}

// Reads from the application's side until the payload came back.
bool appSaw(PtyApp &app, const QByteArray &payload, int timeoutMs = 5000)
{
    // Reads are collected in 50 ms slices until the whole payload has arrived, even if it came in
    // pieces.
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        got += app.readFor(50);
        if (got.contains(payload))
            return true;
    }
    return false;
}

// Pairs a simulator with the remark of its port. sim points at a simulator owned by the test
// method, and the Q58 ports of one device share it.
struct Device
{
    QString name;   // for messages
    QString remark; // of its port
    DeviceSim *sim;
};

} // namespace

class tst_AutoSystem : public QObject
{
    Q_OBJECT

private:
    // The sandbox holding program.ini and the port links, reset in cleanup after the forms are
    // gone.
    std::unique_ptr<TestSandbox> sb;

    // Returns the COM name of the main-list row whose remark matches, or an empty string.
    QString comOf(const QString &remark)
    {
        for (int r = 0; r < frm_Main->RowCount(); ++r)
            if (frm_Main->Cell(r, colRemarks) == remark)
                return frm_Main->Cell(r, colCOMName);
        return QString();
    }

    // Opens each port's link as an application and sends bytes both ways.
    void carryBytes(QList<Device> &devices, const QMap<QString, QString> &comOf, const QByteArray &tag)
    {
        for (Device &d : devices) {
            // Here comOf is the map parameter, which hides the member function of that name.
            const QString com = comOf.value(d.remark);
            QVERIFY2(!com.isEmpty(), qPrintable(d.name));
            PtyApp app(sb->linkPath(com));
            QVERIFY2(app.isOpen(), qPrintable(d.name + QLatin1Char(' ') + com));
            const QByteArray payload = tag + '-' + d.name.toLatin1();
            // A port may still be connecting, or its device connecting to it; the bytes are sent
            // again until they pass.
            bool passed = false;
            // Up to 20 tries of 500 ms each. skipToEnd discards earlier serial lines, so only this
            // attempt's bytes count.
            for (int attempt = 0; attempt < 20 && !passed; ++attempt) {
                d.sim->skipToEnd();
                QVERIFY(app.writeAll(payload));
                passed = serialSaw(*d.sim, payload, 500);
            }
            QVERIFY2(passed, qPrintable(d.name + QStringLiteral(": nothing reached the serial side: ")
                                        + d.sim->lines().join(QLatin1Char('|'))));
            // The same payload must then reach the application side within five seconds.
            QVERIFY2(appSaw(app, payload), qPrintable(d.name + QStringLiteral(": nothing came back")));
        }
    }

private slots:
    void initTestCase() { NETHARNESS_REQUIRE(); }

    void cleanup()
    {
        // Forms are destroyed before the sandbox they were created in is removed.
        DestroyAllForms();
        sb.reset();
    }

    void searchCreateAndRestart()
    {
        NetHarness &net = NetHarness::shared();
        const QString pc0 = NetHarness::pcAddress(0), pc1 = NetHarness::pcAddress(1);
        DeviceSim m17a, m17b, q58a, q58b, wifiA, wifiB;
        // m17a runs mode 3 on port 8234, matching the row written to program.ini below, so the
        // search shows it as existing.
        QVERIFY(m17a.start(net.addDevice(0, 20), QStringLiteral("m17"),
                           {"--ip", NetHarness::address(0, 20), "--gw", NetHarness::address(0, 254), "--mac",
                            "00 11 22 33 44 20", "--mode", "3", "--port", "8234", "--if", "eth0"}));
        // Outside the PC's networks on network 1's wire: it can answer only by broadcast until
        // the creation moves it into the PC's third octet.
        const NetHarness::Device far = net.addDevice(1, QStringLiteral("10.71.9.21"), 24);
        QVERIFY(far.isValid());
        QVERIFY(m17b.start(far, QStringLiteral("m17"),
                           {"--ip", "10.71.9.21", "--gw", "10.71.9.1", "--mac", "00 11 22 33 44 21", "--mode", "1",
                            "--port", "9100", "--dest-ip", "10.71.9.1", "--dest-port", "4000", "--if", "eth0"}));
        // Two multi-port devices, one per network, with two and four ports.
        QVERIFY(q58a.start(net.addDevice(0, 40), QStringLiteral("q58"),
                           {"--ip", NetHarness::address(0, 40), "--mac", "001A2B3C4D40", "--ports", "2", "--name", "Q58-two"}));
        QVERIFY(q58b.start(net.addDevice(1, 41), QStringLiteral("q58"),
                           {"--ip", NetHarness::address(1, 41), "--mac", "001A2B3C4D41", "--ports", "4", "--name", "Q58-four"}));
        // WiFi modules: a TCP client on network 0 and a UDP server on network 1.
        QVERIFY(wifiA.start(net.addDevice(0, 30), QStringLiteral("wifi"),
                            {"--ip", NetHarness::address(0, 30), "--mac", "ACCF23000030", "--name", "AirTcp", "--protocol",
                             "TCP", "--mode", "Client", "--port", "8899", "--address", "10.10.100.100"}));
        QVERIFY(wifiB.start(net.addDevice(1, 31), QStringLiteral("wifi"),
                            {"--ip", NetHarness::address(1, 31), "--mac", "ACCF23000031", "--name", "AirUdp", "--protocol",
                             "UDP", "--mode", "Server", "--port", "20108", "--address", "10.10.100.100", "--crlf"}));

        // One device already has its port, under the remark the creation gives.
        sb = std::make_unique<TestSandbox>();
        // SmartLumportPort=7108 is where the creation's numbering starts. The single row carries
        // the remark the creation would give m17a.
        writeFile(sb->filePath(QStringLiteral("program.ini")),
                  "[System]\nLanguage=0\nAutoRun=0\nSmartLumportPort=7108\n[VSCount]\nCount=1\n"
                  "[0]\nRemarks=M17 [001122334420]\nCOMName=COM9\nNetProtocol=TCP Client\nRemoteIP="
                      + NetHarness::address(0, 20).toLatin1() + "\nRemotePort=8234\nLocalPort=--\nRegID=0\n");
        CreateAllForms();
        QTRY_COMPARE(frm_Main->RowCount(), 1);

        // --- the search --------------------------------------------------------------------
        QElapsedTimer clock;
        clock.start();
        frm_Auto->show();
        // Next stays disabled while the search runs and is enabled at its end, which must come
        // after 3.9 s and before 7 s.
        QVERIFY(!autoButton("btn_Next")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(autoButton("btn_Next")->isEnabled(), 6000);
        QVERIFY2(clock.elapsed() >= 3900 && clock.elapsed() < 7000, qPrintable(QString::number(clock.elapsed())));
        QTreeWidget *lv = autoList();
        // 2 M17 rows + 2 + 4 Q58 port rows + 2 WiFi rows = 10.
        QCOMPARE(lv->topLevelItemCount(), 10);

        const int rowA = autoRow("M17", "001122334420");
        const int rowB = autoRow("M17", "001122334421");
        QVERIFY(rowA >= 0 && rowB >= 0);
        // The device with a port shows its COM name and starts unchecked.
        QCOMPARE(lv->topLevelItem(rowA)->text(Tfrm_Auto::colState), QStringLiteral("Exist->COM9"));
        QCOMPARE(lv->topLevelItem(rowA)->checkState(0), Qt::Unchecked);
        // The far device is listed under its own address, with network 1's PC address as host.
        QCOMPARE(lv->topLevelItem(rowB)->text(Tfrm_Auto::colIP), QStringLiteral("10.71.9.21"));
        QCOMPARE(lv->topLevelItem(rowB)->text(Tfrm_Auto::colHostIP), pc1);
        for (int n = 0; n < 2; ++n)
            QVERIFY(autoRow(QStringLiteral("Q58-Port%1").arg(n), "001A2B3C4D40") >= 0);
        for (int n = 0; n < 4; ++n)
            QVERIFY(autoRow(QStringLiteral("Q58-Port%1").arg(n), "001A2B3C4D41") >= 0);
        const int rowWA = autoRow("WIFI", "ACCF23000030");
        const int rowWB = autoRow("WIFI", "ACCF23000031");
        QVERIFY(rowWA >= 0 && rowWB >= 0);
        QCOMPARE(lv->topLevelItem(rowWA)->text(Tfrm_Auto::colName), QStringLiteral("AirTcp"));
        QCOMPARE(lv->topLevelItem(rowWA)->text(Tfrm_Auto::colState), QString()); // settings were read
        QCOMPARE(lv->topLevelItem(rowWB)->text(Tfrm_Auto::colState), QString());
        QCOMPARE(lv->topLevelItem(autoRow("Q58-Port3", "001A2B3C4D41"))->text(Tfrm_Auto::colName), QStringLiteral("Q58-four"));

        // Select all, then leave the device that has its port alone.
        frm_Auto->findChild<QCheckBox *>(QStringLiteral("chk_Auto_All"))->click();
        // Select-all checks rowA too, so it is unchecked again by hand.
        QCOMPARE(lv->topLevelItem(rowA)->checkState(0), Qt::Checked);
        lv->topLevelItem(rowA)->setCheckState(0, Qt::Unchecked);

        // The ports the creation gives: v counts the checked rows from the top, from 7108.
        QMap<int, quint16> v;
        // The nine checked rows get 7108-7116 in top-down order.
        int checked = 0;
        for (int r = 0; r < lv->topLevelItemCount(); ++r)
            if (lv->topLevelItem(r)->checkState(0) == Qt::Checked)
                v[r] = quint16(7108 + checked++);
        QCOMPARE(checked, 9);

        // --- the creation ------------------------------------------------------------------
        QString endText;
        // Records and confirms the end message, which must appear as a modal box during the Next
        // click.
        whenModal([&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                endText = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        autoButton("btn_Next")->click();
        // endText is already set here, so the message came before click() returned.
        QCOMPARE(endText, QStringLiteral("Virtual serial port has been created."));
        QVERIFY(!autoButton("btn_Next")->isEnabled());
        QVERIFY(autoButton("btn_Finish")->isEnabled() && autoButton("btn_Restart")->isEnabled());
        // The counter is saved as 7108 + 9 = 7117.
        QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("SmartLumportPort"), 0), 7117);
        // One old row plus nine new ones.
        QTRY_COMPARE_WITH_TIMEOUT(frm_Main->RowCount(), 10, 10000);
        for (int r = 0; r < lv->topLevelItemCount(); ++r) {
            // rowA keeps its Exist state, and every other row must show success.
            if (r != rowA)
                QVERIFY2(lv->topLevelItem(r)->text(Tfrm_Auto::colState).startsWith(QLatin1String(" Success->COM")),
                         qPrintable(lv->topLevelItem(r)->text(Tfrm_Auto::colState)));
        }

        // What each device now holds.
        QVERIFY(!m17b.waitLine(QStringLiteral("set applied")).isNull());
        // m17b was in mode 1 and now dials network 1's PC address at its row's port.
        const QString m17bDial = QStringLiteral("tcp connected %1:%2").arg(pc1).arg(v[rowB]);
        // Each WiFi module is told the PC address of its own network and reports the settings
        // back.
        QVERIFY(!wifiA.waitLine(QStringLiteral("netp-set TCP,Client,8899,") + pc0).isNull());
        QVERIFY(!wifiA.waitLine(QStringLiteral("settings TCP Client 8899 ") + pc0).isNull());
        QVERIFY(!wifiA.waitLine(QStringLiteral("connected 8899"), 10000).isNull());
        QVERIFY(!m17b.waitLine(m17bDial, 10000).isNull());
        QVERIFY(!wifiB.waitLine(QStringLiteral("netp-set UDP,Server,20108,") + pc1).isNull());
        QVERIFY(!wifiB.waitLine(QStringLiteral("settings UDP Server 20108 ") + pc1).isNull());
        QVERIFY(!q58a.waitLine(QStringLiteral("stored")).isNull());
        QVERIFY(!q58b.waitLine(QStringLiteral("stored")).isNull());
        QCOMPARE(q58a.count(QStringLiteral("cmd 6")) + q58a.count(QStringLiteral("cmd 7")), 2);
        QCOMPARE(q58b.count(QStringLiteral("cmd 15")), 1);

        // The main list's rows, by the remark the creation gives.
        const struct { const char *remark; const char *protocol; QString remoteIP; QString remotePort; QString localPort; } rows[] = {
            {"M17 [001122334421]", "TCP Server", "--", "--", QString::number(v[rowB])},
            {"WIFI [ACCF23000030]", "TCP Server", "--", "--", "8899"},
            {"WIFI [ACCF23000031]", "UDP", NetHarness::address(1, 31), "20108", "20108"},
            {"Q58-Port1 [001A2B3C4D40]", "TCP Client", NetHarness::address(0, 40), "4002", "--"},
            {"Q58-Port3 [001A2B3C4D41]", "TCP Client", NetHarness::address(1, 41), "4004", "--"},
        };
        for (const auto &row : rows) {
            const QString com = comOf(QString::fromLatin1(row.remark));
            QVERIFY2(!com.isEmpty(), row.remark);
            int r = 0;
            // Finds that COM's row; com was found above, so the loop ends.
            while (frm_Main->Cell(r, colCOMName) != com)
                ++r;
            QCOMPARE(frm_Main->Cell(r, colNetProtocol), QString::fromLatin1(row.protocol));
            QCOMPARE(frm_Main->Cell(r, colRemoteIP), row.remoteIP);
            QCOMPARE(frm_Main->Cell(r, colRemotePort), row.remotePort);
            QCOMPARE(frm_Main->Cell(r, colLocalPort), row.localPort);
        }

        // --- bytes through every port ------------------------------------------------------
        QList<Device> devices = {
            {QStringLiteral("m17a"), QStringLiteral("M17 [001122334420]"), &m17a},
            {QStringLiteral("m17b"), QStringLiteral("M17 [001122334421]"), &m17b},
            {QStringLiteral("wifiA"), QStringLiteral("WIFI [ACCF23000030]"), &wifiA},
            {QStringLiteral("wifiB"), QStringLiteral("WIFI [ACCF23000031]"), &wifiB},
        };
        for (int n = 0; n < 2; ++n)
            devices.append({QStringLiteral("q58a-%1").arg(n), QStringLiteral("Q58-Port%1 [001A2B3C4D40]").arg(n), &q58a});
        for (int n = 0; n < 4; ++n)
            devices.append({QStringLiteral("q58b-%1").arg(n), QStringLiteral("Q58-Port%1 [001A2B3C4D41]").arg(n), &q58b});
        // COM names are taken once here and reused after the restart, so the restarted program
        // must assign the same names.
        QMap<QString, QString> coms;
        for (const Device &d : std::as_const(devices))
            coms[d.remark] = comOf(d.remark);
        carryBytes(devices, coms, "first");

        // --- the real program, restarted from program.ini ----------------------------------
        autoButton("btn_Finish")->click();
        DestroyAllForms();
        QCOMPARE(QDir(sb->portDir()).entryList(QStringList{QStringLiteral("COM*")}, QDir::System | QDir::Files).size(), 0);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the program at the same sandbox, so it reads the program.ini the creation wrote;
        // the offscreen platform runs it without a display.
        env.insert(QStringLiteral("LUMPORT_SANDBOX"), sb->path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(TestSandbox::binDir() + QStringLiteral("/Corvel-Lumport"), QStringList());
        QVERIFY(program.waitForStarted());
        // Ten COM links, one per main-list row, must appear within 15 s.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(sb->portDir()).entryList(QStringList{QStringLiteral("COM*")}, QDir::System | QDir::Files).size(),
                                  10, 15000);
        // The devices that connect to the PC find the new program by themselves; the bytes are
        // sent again until they pass.
        for (Device &d : devices)
            d.sim->skipToEnd();
        carryBytes(devices, coms, "again");
        // The program must end on terminate within 15 s with exit code 0.
        program.terminate();
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitCode(), 0);
    }
};

LUMPORT_NETNS_TEST_MAIN(tst_AutoSystem)
#include "tst_auto_system.moc"
