// The multi-port window and its login dialog with the real windows on the harness network:
// search on both networks and a foreign one, reading 193- and 256-byte configurations, a port
// record written and acted on by the simulated device, a wrong login, restart and defaults, the
// time-out, the web page, hostile datagrams, and the hand-over of a device port into the add
// dialog creating a real port whose bytes reach the device's serial side and come back.

#include "DeviceSim.h"
#include "NetHarness.h"
#include "PtyApp.h"
#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_Add.h"
#include "Unit_Main.h"
#include "Unit_Pro.h"
#include "Unit_lang_Pro.h"
#include "frmLog.h"
#include "frmUpgrade.h"
#include "Unit_Q58.h"
#include "untQ58Packets.h"


#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QHostAddress>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <memory>

namespace {

const QString kMacA = QStringLiteral("02 00 00 00 00 0A");
const QString kMacB = QStringLiteral("02 00 00 00 00 0B");
const QString kMacF = QStringLiteral("02 00 00 00 00 0F");
const QString kMacU = QStringLiteral("02 00 00 00 00 1C");
const QString kMacS = QStringLiteral("02 00 00 00 00 1D");

QString hexMac(const QString &mac) { return QString(mac).remove(QLatin1Char(' ')); }

// A search reply for a MAC nobody has: a fence, since the window lists it only once every
// datagram sent before it from the same socket has been handled. It names the address ip.
QByteArray fenceReplyHex(const QString &mac, const QString &ip = QStringLiteral("0.0.0.0"))
{
    QByteArray r(36, '\0');
    r[0] = char(0xFF);
    r[1] = 0x24;
    r[2] = 0x01;
    const quint32 a = QHostAddress(ip).toIPv4Address();
    for (int i = 0; i < 4; ++i)
        r[5 + i] = char((a >> (24 - 8 * i)) & 0xFF);
    r.replace(9, 6, QByteArray::fromHex(hexMac(mac).toLatin1()));
    return r.toHex();
}

// Sets an edit's text as a screen reader or an automation tool does.
void setByAccessibility(QLineEdit *e, const QString &text)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(e);
    QVERIFY(a);
    a->setText(QAccessible::Value, text);
    QCOMPARE(e->text(), text);
}

} // namespace

class tst_Q58Window : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSandbox> sb;
    NetHarness::Device devA, devB, devF;
    DeviceSim simA, simB, simF;

    template<typename T>
    T *w(const char *name) const { return component<T>(frm_Q58Main, name); }
    QString panel(int k) const { return w<QLabel>(qPrintable(QStringLiteral("stat_Panel%1").arg(k)))->text(); }
    QString text(const char *key) const { return GetLangText(QString::fromLatin1(key)); }
    QTreeWidget *list() const { return w<QTreeWidget>("lv1"); }

    int rowOf(const QString &mac) const
    {
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            if (list()->topLevelItem(i)->text(2) == mac)
                return i;
        return -1;
    }

    // Clicks a device's row as the user does.
    void select(const QString &mac)
    {
        QTRY_VERIFY(rowOf(mac) >= 0);
        QTreeWidget *lv = list();
        QTreeWidgetItem *item = lv->topLevelItem(rowOf(mac));
        const QRect r = lv->visualItemRect(item);
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(frm_Q58Main->SelectedMAC(), mac);
    }

    // The MAC of the search reply the window keeps for the selected row.
    static QString selectedReplyMAC()
    {
        TQ58SearchInfo info;
        return ParseQ58SearchReply(frm_Q58Main->SelectedReply(), info) ? info.MAC : QString();
    }

    // Types into an edit as the user does, replacing what it holds.
    static void type(QLineEdit *e, const QString &text)
    {
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
    static void choose(QComboBox *c, const QString &text)
    {
        c->setCurrentText(text);
        emit c->activated(c->currentIndex());
    }

    // Starts a multi-port device in dev's namespace at its address, found by mac; more are the
    // simulator's options beyond those.
    static bool startDevice(DeviceSim &sim, const NetHarness::Device &dev, const QString &mac,
                            const QStringList &more = {})
    {
        return sim.start(dev, QStringLiteral("q58"), QStringList{"--mac", hexMac(mac), "--ip", dev.ip} + more);
    }

    // Sends the selected device a read of its temporary settings, which it takes after every
    // command the window sent it before: once it took the read, those are in its lines.
    void commandFence(DeviceSim &sim)
    {
        const int fences = sim.count(QStringLiteral("cmd 10"));
        w<QPushButton>("btn_ReadTemp")->click();
        QVERIFY(waitFor([&] { return sim.count(QStringLiteral("cmd 10")) > fences; }, 5000));
    }

    // Shows the window and waits until its search has listed the devices of every case and the
    // case's own, whose MACs are given.
    void showWindow(const QStringList &own = {})
    {
        frm_Q58Main->show();
        QVERIFY(QTest::qWaitForWindowExposed(frm_Q58Main));
        for (const QString &mac : QStringList{kMacA, kMacB, kMacF} + own)
            QTRY_VERIFY2(rowOf(mac) >= 0, qPrintable(mac));
    }

private slots:
    void initTestCase()
    {
        NETHARNESS_REQUIRE();
        NetHarness &net = NetHarness::shared();
        devA = net.addDevice(0, 20);
        devB = net.addDevice(1, 21);
        devF = net.addForeignDevice(60);
        QVERIFY(devA.isValid() && devB.isValid() && devF.isValid());
    }

    void init()
    {
        NETHARNESS_REQUIRE();
        sb = std::make_unique<TestSandbox>();
        writeFile(sb->filePath(QStringLiteral("program.ini")), "[System]\nLanguage=0\n");
        // The devices run for the whole case; one that a test stopped is started again.
        if (!simA.running())
            QVERIFY(startDevice(simA, devA, kMacA, {"--ports", "2", "--name", "Dev<b>A</b>"}));
        if (!simB.running())
            QVERIFY(startDevice(simB, devB, kMacB, {"--ports", "3", "--name", "DevB"}));
        if (!simF.running())
            QVERIFY(startDevice(simF, devF, kMacF,
                                {"--ports", "4", "--name", "Far", "--version", "2001", "--broadcast"}));
        CreateAllForms();
        QVERIFY(frm_Q58Main && frm_Add && frm_Q58Log && frm_Q58Upgrade);
    }

    void cleanup()
    {
        if (QWidget *m = QApplication::activeModalWidget())
            m->close();
        DestroyAllForms();
        sb.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    // One row per device of both networks and the foreign one (which answers by broadcast); the
    // PC's own request adds nothing; a second reply with a listed MAC adds nothing. Reading a
    // two-port device hides the third tab, a three-port one shows it and fills all three.
    void searchAndRead()
    {
        showWindow();
        QCOMPARE(panel(1), text("lang_Q58Hint_DevNum") + QStringLiteral("3"));
        QCOMPARE(panel(2), text("lang_Q58Hint_UDPPortChange") + QStringLiteral("1901"));
        QTreeWidgetItem *a = list()->topLevelItem(rowOf(kMacA));
        QCOMPARE(a->text(0), devA.ip);
        QCOMPARE(a->text(1), QStringLiteral("Dev<b>A</b>")); // a name is plain text
        QCOMPARE(a->text(3), QStringLiteral("2002"));
        // A second reply for a listed MAC adds nothing: the fence each device sends after all
        // it sent before is listed, and no other row.
        simA.send("announce " + hexMac(kMacA).toLatin1());
        const QStringList fences{QStringLiteral("02 00 00 00 00 96"), QStringLiteral("02 00 00 00 00 97"),
                                 QStringLiteral("02 00 00 00 00 98")};
        DeviceSim *const sims[] = {&simA, &simB, &simF};
        for (int i = 0; i < 3; ++i)
            sims[i]->send("announce " + hexMac(fences.at(i)).toLatin1());
        for (const QString &fence : fences)
            QTRY_VERIFY(rowOf(fence) >= 0);
        QCOMPARE(list()->topLevelItemCount(), 3 + 3);

        // Each row keeps its own device's reply.
        select(kMacA);
        QCOMPARE(selectedReplyMAC(), kMacA);
        QVERIFY(!simA.waitLine(QStringLiteral("cmd 3")).isNull());
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QCOMPARE(ConfigImage.DeviceKind, 400);
        QVERIFY(!w<QTabWidget>("pgc1")->isTabVisible(2));
        QCOMPARE(w<QLineEdit>("edt_ModName")->text(), QStringLiteral("Dev<b>A</b>"));
        QCOMPARE(w<QLineEdit>("edt_StaticIP")->text(), devA.ip);
        QCOMPARE(w<QLineEdit>("edt_UserMAC")->text(), kMacA);
        QCOMPARE(w<QLineEdit>("edt_LocalPort1")->text(), QStringLiteral("4002"));
        QCOMPARE(w<QComboBox>("cbb_WorkMode0")->currentIndex(), 3);
        QCOMPARE(w<QComboBox>("cbb_BaudRate0")->currentText(), QStringLiteral("115200"));
        // TCP Server: count and style on, remote address off (greyed label too).
        QVERIFY(w<QLineEdit>("edt_TCPSvrCount0")->isEnabled());
        QVERIFY(!w<QLineEdit>("edt_RemoteIP0")->isEnabled());
        QCOMPARE(w<QLabel>("lbl_RemoteIP0")->palette().color(QPalette::WindowText), QColor(0xC0, 0xC0, 0xC0));

        select(kMacB);
        QCOMPARE(selectedReplyMAC(), kMacB);
        QVERIFY(!simB.waitLine(QStringLiteral("cmd 3")).isNull());
        QTRY_COMPARE(ConfigImage.DeviceKind, 500);
        QVERIFY(w<QTabWidget>("pgc1")->isTabVisible(2));
        QCOMPARE(w<QLineEdit>("edt_LocalPort2")->text(), QStringLiteral("4003"));
        QCOMPARE(w<QLineEdit>("edt_ModName")->text(), QStringLiteral("DevB"));

        // Both languages: the texts switch at once and the rows stay.
        LangList->IsChinese = true;
        SetLang_frm_Q58Main();
        QCOMPARE(frm_Q58Main->windowTitle(), text("lang_Q58Main_Title"));
        QCOMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QCOMPARE(list()->topLevelItemCount(), 3 + 3);
        LangList->IsChinese = false;
        SetLang_frm_Q58Main();
    }

    // What a real device carries: a UTF-8 name and a login that uses all six bytes. Shown as text
    // in the list and the form, they go back exactly as they came when the user saves without
    // editing (the typing limit of five does not cut what the device sent); an edit changes
    // its own bytes only, in the form the field was read in.
    void saveWithoutEditsWritesBackWhatWasRead()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim sim;
        const QString name = QStringLiteral("设备A1");
        QVERIFY(startDevice(sim, net.addDevice(0, 22), kMacU,
                            {"--ports", "3", "--name", name, "--user", "admin6", "--password", "secre7"}));
        LoginUser = QStringLiteral("admin6");
        LoginPassword = QStringLiteral("secre7");
        showWindow({kMacU});
        QCOMPARE(list()->topLevelItem(rowOf(kMacU))->text(1), name);
        select(kMacU);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QCOMPARE(w<QLineEdit>("edt_ModName")->text(), name);
        QCOMPARE(w<QLineEdit>("edt_username")->text(), QStringLiteral("admin6"));
        QCOMPARE(w<QLineEdit>("edt_password")->text(), QStringLiteral("secre7"));

        sim.skipToEnd();
        w<QPushButton>("btn_BaseSave")->click();
        QCOMPARE(sim.waitLine(QStringLiteral("base")), QStringLiteral("base same"));
        QVERIFY(!sim.waitLine(QStringLiteral("stored")).isNull());
        w<QPushButton>("btn_SaveCOM2")->click();
        QCOMPARE(sim.waitLine(QStringLiteral("port")), QStringLiteral("port same"));

        // Typing stops at the limit; the name's edit is written back as UTF-8.
        QLineEdit *user = w<QLineEdit>("edt_username");
        user->setFocus();
        user->end(false);
        QTest::keyClicks(user, QStringLiteral("x"));
        QCOMPARE(user->text(), QStringLiteral("admin6"));
        QLineEdit *mod = w<QLineEdit>("edt_ModName");
        mod->setFocus();
        mod->end(false);
        QTest::sendKeyEvent(QTest::Click, mod, Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
        QCOMPARE(mod->text(), name + QStringLiteral("é"));
        sim.skipToEnd();
        w<QPushButton>("btn_BaseSave")->click();
        QCOMPARE(sim.waitLine(QStringLiteral("base")), QStringLiteral("base diff 29 30"));
        QVERIFY(sim.waitLine(QStringLiteral("base")).contains(QString::fromLatin1((name + QStringLiteral("é")).toUtf8().toHex())));
    }

    // Replies count only from the device asked and only while it owes one: a device that
    // answers late, after the user moved on to another, changes nothing, so saving writes the
    // second device's own record to it; a login error or ACK from anyone else is dropped too.
    void repliesOnlyFromTheDeviceAsked()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim slow, peer;
        QVERIFY(startDevice(slow, net.addDevice(0, 23), kMacS,
                            {"--ports", "2", "--name", "Slow", "--read-delay-ms", "1200"}));
        QVERIFY(peer.start(net.addDevice(1, 24), QStringLiteral("udp"), {"--port", "1901"}));
        showWindow({kMacS});
        QCOMPARE(list()->topLevelItemCount(), 4);
        select(kMacS);
        QVERIFY(!slow.waitLine(QStringLiteral("cmd 3")).isNull());
        select(kMacB);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QCOMPARE(w<QLineEdit>("edt_StaticIP")->text(), devB.ip);
        // The slow device's own record of its late answer, then a datagram behind it.
        QCOMPARE(slow.waitLine(QStringLiteral("sent 193")), QStringLiteral("sent 193"));
        const QString fence1 = QStringLiteral("02 00 00 00 00 91");
        slow.send("announce " + hexMac(fence1).toLatin1());
        QTRY_VERIFY(rowOf(fence1) >= 0);
        QCOMPARE(w<QLineEdit>("edt_StaticIP")->text(), devB.ip);
        QCOMPARE(w<QLineEdit>("edt_UserMAC")->text(), kMacB);
        QCOMPARE(w<QLineEdit>("edt_ModName")->text(), QStringLiteral("DevB"));
        simB.skipToEnd();
        w<QPushButton>("btn_BaseSave")->click();
        QCOMPARE(simB.waitLine(QStringLiteral("base")), QStringLiteral("base same"));
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_ACK"));
        QCOMPARE(slow.count(QStringLiteral("cmd 5")), 0);

        // Forged answers from another host, while an answer is owed and when none is; each
        // batch is fenced by a search reply the peer sends after it.
        const QString pc1 = NetHarness::pcAddress(1);
        const auto forge = [&](std::initializer_list<const char *> hexes, const QString &fence) {
            for (const char *hex : hexes) {
                peer.send("send " + pc1.toLatin1() + " 1901 " + QByteArray(hex) + " 1");
                QCOMPARE(peer.waitLine(QStringLiteral("sent")), QStringLiteral("sent 1"));
            }
            peer.send("send " + pc1.toLatin1() + " 1901 " + fenceReplyHex(fence) + " 1");
            QTRY_VERIFY(rowOf(fence) >= 0);
        };
        forge({"FF010050", "FF01004B", "4501"}, QStringLiteral("02 00 00 00 00 92"));
        QCOMPARE(panel(0), text("lang_Q58Hint_ACK"));
        simB.skipToEnd();
        w<QPushButton>("btn_SaveConfig")->click();
        forge({"FF010050", "4501"}, QStringLiteral("02 00 00 00 00 93"));
        QVERIFY(!frm_Q58Log->isVisible());
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_ACK"));
    }

    // A configuration whose MAC field the user set to a value of his own is the device's: it is
    // read, and saved back as it was.
    void ownMacFieldIsRead()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim sim;
        const QString mac = QStringLiteral("02 00 00 00 00 2A");
        QVERIFY(startDevice(sim, net.addDevice(0, 32), mac, {"--ports", "2", "--mac-field", "0A0B0C0D0E0F"}));
        showWindow({mac});
        select(mac);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QCOMPARE(w<QLineEdit>("edt_UserMAC")->text(), QStringLiteral("0A 0B 0C 0D 0E 0F"));
        sim.skipToEnd();
        w<QPushButton>("btn_BaseSave")->click();
        QCOMPARE(sim.waitLine(QStringLiteral("base")), QStringLiteral("base same"));
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_ACK"));
    }

    // A device that answers a write and its store once: the ACK stays, no time-out follows.
    void oneAnswerForWriteAndStore()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim sim;
        const QString mac = QStringLiteral("02 00 00 00 00 2F");
        QVERIFY(startDevice(sim, net.addDevice(0, 38), mac, {"--ports", "2", "--silent-store"}));
        showWindow({mac});
        select(mac);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        sim.skipToEnd();
        w<QPushButton>("btn_SaveCOM1")->click();
        QCOMPARE(sim.waitLine(QStringLiteral("port")), QStringLiteral("port same"));
        QVERIFY(!sim.waitLine(QStringLiteral("stored")).isNull());
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_ACK"));
        // The store was sent before the ACK was handled: nothing is left to time out, and only
        // the time-out could change the panel now.
        QVERIFY(!w<QTimer>("tmr_Overtmr")->isActive());
    }

    // A device that answers its read after the time-out: while it stays selected its settings
    // are taken in place of the time-out text, and can be saved.
    void lateAnswerIsTaken()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim sim;
        const QString mac = QStringLiteral("02 00 00 00 00 2B");
        QVERIFY(startDevice(sim, net.addDevice(0, 33), mac,
                            {"--ports", "3", "--name", "Late", "--read-delay-ms", "4000"}));
        showWindow({mac});
        select(mac);
        QTRY_COMPARE_WITH_TIMEOUT(panel(0), text("lang_Q58Hint_OverTime"), 5000);
        QCOMPARE(sim.waitLine(QStringLiteral("sent 256"), 5000), QStringLiteral("sent 256"));
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QCOMPARE(w<QLineEdit>("edt_ModName")->text(), QStringLiteral("Late"));
        sim.skipToEnd();
        w<QPushButton>("btn_SaveCOM2")->click();
        QCOMPARE(sim.waitLine(QStringLiteral("port")), QStringLiteral("port same"));
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_ACK"));
    }

    // A base save that gives the device a new static address: its answers from there are its
    // own, the store's and a following read's.
    void answersFromTheNewStaticAddress()
    {
        NetHarness &net = NetHarness::shared();
        const NetHarness::Device dev = net.addDevice(0, 34);
        const QString moved = NetHarness::address(0, 35);
        QVERIFY(net.run(dev.ns, QStringLiteral("ip"), {"addr", "add", moved + "/24", "dev", dev.ifname}).exitCode == 0);
        DeviceSim sim;
        const QString mac = QStringLiteral("02 00 00 00 00 2C");
        QVERIFY(startDevice(sim, dev, mac, {"--ports", "2", "--follow-address"}));
        showWindow({mac});
        select(mac);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        type(w<QLineEdit>("edt_StaticIP"), moved);
        sim.skipToEnd();
        w<QPushButton>("btn_BaseSave")->click();
        QCOMPARE(sim.waitLine(QStringLiteral("base")), QStringLiteral("base diff 9"));
        QVERIFY(!sim.waitLine(QStringLiteral("stored")).isNull());
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_ACK"));
        w<QPushButton>("btn_Read")->click();
        QCOMPARE(sim.waitLine(QStringLiteral("sent")), QStringLiteral("sent 193"));
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QCOMPARE(w<QLineEdit>("edt_StaticIP")->text(), moved);

        // The row shows where the device is now, and it is read there after another row was
        // selected in between.
        QCOMPARE(list()->topLevelItem(rowOf(mac))->text(0), moved);
        select(kMacA);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        select(mac);
        QCOMPARE(frm_Q58Main->SelectedIP(), moved);
        QCOMPARE(sim.waitLine(QStringLiteral("sent")), QStringLiteral("sent 193"));
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QCOMPARE(w<QLineEdit>("edt_StaticIP")->text(), moved);
    }

    // 1 100 forged search replies from one host fill that host's share of rows only: a real
    // device answering after them is listed, and the window says how many answers it dropped.
    void floodFromOneHostLeavesTheRealDevice()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim real, flood;
        const QString mac = QStringLiteral("02 00 00 00 00 3A");
        // On one network: the real answer reaches the socket the flood filled, behind it.
        QVERIFY(startDevice(real, net.addDevice(0, 39), mac, {"--ports", "2", "--hold-search"}));
        showWindow();
        QVERIFY(!real.waitLine(QStringLiteral("search held")).isNull());
        QVERIFY(flood.start(net.addDevice(0, 40), QStringLiteral("flood"),
                            {"--to", NetHarness::pcAddress(0), "--port", "1901", "--kind", "q58", "--count",
                             "1100", "--ms", "1000"}));
        QVERIFY(!flood.waitLine(QStringLiteral("done sent 1100"), 10000).isNull());
        real.send("announce " + hexMac(mac).toLatin1());
        QTRY_VERIFY(rowOf(mac) >= 0);
        int forged = 0;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            forged += list()->topLevelItem(i)->text(2).startsWith(QLatin1String("02 AB"));
        QCOMPARE(forged, Tfrm_Q58Main::MaxPerSender);
        QLabel *note = w<QLabel>("stat_Note");
        QTRY_VERIFY(!note->isHidden());
        QVERIFY2(QRegularExpression(QStringLiteral("^ [1-9]\\d* answers dropped: too many from one address")).match(note->text()).hasMatch(),
                 qPrintable(note->text()));
        // The real device's row, the last, keeps its reply: none of the dropped ones was kept.
        select(mac);
        QCOMPARE(selectedReplyMAC(), mac);
        // A new search starts with the shares empty and the note gone.
        w<QPushButton>("btn_Search")->click();
        QVERIFY(note->isHidden());
    }

    // All ones in a configuration's MAC field name no device, even when a forged search reply
    // lists a phantom of that MAC; another device's MAC there is refused with the reason. A
    // search reply for a listed MAC from another address adds no row and says which is kept.
    void macFieldsAndListedMACs()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim unset, other, peer;
        const QString macU = QStringLiteral("02 00 00 00 00 3B"), macO = QStringLiteral("02 00 00 00 00 3C");
        QVERIFY(startDevice(unset, net.addDevice(0, 41), macU, {"--ports", "2", "--mac-field", "FFFFFFFFFFFF"}));
        QVERIFY(startDevice(other, net.addDevice(0, 42), macO, {"--ports", "2", "--mac-field", hexMac(kMacB)}));
        QVERIFY(peer.start(net.addDevice(1, 43), QStringLiteral("udp"), {"--port", "1901"}));
        showWindow({macU, macO});
        const QString pc1 = NetHarness::pcAddress(1);
        const auto sendReply = [&](const QString &mac) {
            peer.send("send " + pc1.toLatin1() + " 1901 " + fenceReplyHex(mac) + " 1");
            QCOMPARE(peer.waitLine(QStringLiteral("sent")), QStringLiteral("sent 1"));
        };
        sendReply(QStringLiteral("FF FF FF FF FF FF"));
        QTRY_VERIFY(rowOf(QStringLiteral("FF FF FF FF FF FF")) >= 0);

        select(macU);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QCOMPARE(w<QLineEdit>("edt_UserMAC")->text(), QStringLiteral("FF FF FF FF FF FF"));

        for (bool chinese : {false, true}) {
            LangList->IsChinese = chinese;
            SetLang_frm_Q58Main();
            select(macO);
            QTRY_COMPARE(panel(0), chinese ? QStringLiteral(" 参数未采用：其MAC字段为列表中另一台设备%1").arg(kMacB)
                                           : QStringLiteral(" Settings refused: their MAC field names %1, another listed device").arg(kMacB));
            QVERIFY(!w<QTimer>("tmr_Overtmr")->isActive());
        }
        LangList->IsChinese = false;
        SetLang_frm_Q58Main();

        const int rows = list()->topLevelItemCount();
        sendReply(kMacA);
        const QString fence = QStringLiteral("02 00 00 00 00 94");
        sendReply(fence);
        QTRY_VERIFY(rowOf(fence) >= 0);
        QCOMPARE(list()->topLevelItemCount(), rows + 1);
        QCOMPARE(list()->topLevelItem(rowOf(kMacA))->text(0), devA.ip);
        const QString from = NetHarness::address(1, 43);
        QLabel *note = w<QLabel>("stat_Note");
        QVERIFY(!note->isHidden());
        QCOMPARE(note->text(), QStringLiteral(" %1 answered from %2 too: the row of %3 is kept").arg(kMacA, from, devA.ip));
        LangList->IsChinese = true;
        SetLang_frm_Q58Main();
        QCOMPARE(note->text(), QStringLiteral(" %1 也从%2应答：保留%3的那一行").arg(kMacA, from, devA.ip));
        LangList->IsChinese = false;
        SetLang_frm_Q58Main();
    }

    // An ACK from the device's address while only a read is owed answers nothing: the
    // configuration that follows is read. An error answer still answers a read.
    void ackLeavesTheReadOwed()
    {
        NetHarness &net = NetHarness::shared();
        const NetHarness::Device dev = net.addDevice(0, 44);
        DeviceSim sim, spoof;
        const QString mac = QStringLiteral("02 00 00 00 00 3D");
        QVERIFY(startDevice(sim, dev, mac, {"--ports", "2", "--name", "Acked", "--read-delay-ms", "2000"}));
        QVERIFY(spoof.start(dev, QStringLiteral("udp"), {"--port", "0"}));
        showWindow({mac});
        select(mac);
        QVERIFY(!sim.waitLine(QStringLiteral("cmd 3")).isNull());
        const QByteArray to = NetHarness::pcAddress(0).toLatin1();
        spoof.send("send " + to + " 1901 FF01004B 1");
        QCOMPARE(spoof.waitLine(QStringLiteral("sent")), QStringLiteral("sent 1"));
        QCOMPARE(sim.waitLine(QStringLiteral("sent"), 5000), QStringLiteral("sent 193"));
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QCOMPARE(w<QLineEdit>("edt_ModName")->text(), QStringLiteral("Acked"));

        w<QPushButton>("btn_Read")->click();
        QVERIFY(!sim.waitLine(QStringLiteral("cmd 3")).isNull());
        spoof.send("send " + to + " 1901 4507 1");
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_CheckErr") + QStringLiteral("07"));
    }

    // A baud rate and a TCP style the choices lack are shown as they came, not added to the
    // choices, and an unedited save writes them back as read.
    void valuesTheChoicesLackAreShown()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim sim;
        const QString mac = QStringLiteral("02 00 00 00 00 3E");
        QVERIFY(startDevice(sim, net.addDevice(0, 45), mac,
                            {"--ports", "2", "--baud", "921600", "--tcp-style", "15"}));
        showWindow({mac});
        select(mac);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QComboBox *baud = w<QComboBox>("cbb_BaudRate0"), *style = w<QComboBox>("cbb_TCPStyle0");
        QCOMPARE(baud->currentIndex(), -1);
        QCOMPARE(baud->placeholderText(), QStringLiteral("921600"));
        QCOMPARE(baud->findText(QStringLiteral("921600")), -1);
        QCOMPARE(style->currentIndex(), -1);
        QCOMPARE(style->placeholderText(), QStringLiteral("5"));
        QCOMPARE(style->count(), 3);
        sim.skipToEnd();
        w<QPushButton>("btn_SaveCOM0")->click();
        QCOMPARE(sim.waitLine(QStringLiteral("port")), QStringLiteral("port same"));
        // A device whose values the choices hold shows them, and no stale value.
        select(kMacA);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QCOMPARE(baud->currentText(), QStringLiteral("115200"));
        QVERIFY(baud->placeholderText().isEmpty());
    }

    // A value put in through the accessibility interface is the value written; a field set
    // back to what was read writes the bytes read.
    void valueShownIsValueWritten()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim sim;
        const QString mac = QStringLiteral("02 00 00 00 00 2D");
        QVERIFY(startDevice(sim, net.addDevice(0, 36), mac, {"--ports", "2", "--name", "Acc"}));
        showWindow({mac});
        select(mac);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QLineEdit *ip = w<QLineEdit>("edt_StaticIP"), *name = w<QLineEdit>("edt_ModName");
        setByAccessibility(ip, QStringLiteral("10.71.1.152"));
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(name);
        QVERIFY(a && a->editableTextInterface());
        a->editableTextInterface()->replaceText(0, int(name->text().size()), QStringLiteral("Renamed"));
        QCOMPARE(name->text(), QStringLiteral("Renamed"));
        sim.skipToEnd();
        w<QPushButton>("btn_BaseSave")->click();
        QCOMPARE(sim.waitLine(QStringLiteral("base")), QStringLiteral("base diff 9 21 22 23 24 25 26 27"));
        const QByteArray base = QByteArray::fromHex(sim.waitLine(QStringLiteral("base")).mid(5).toLatin1());
        QCOMPARE(uint8_t(base.at(9)), uint8_t(152)); // the last part comes first
        QCOMPARE(base.mid(21, 8), QByteArray("Renamed\0", 8));

        setByAccessibility(w<QLineEdit>("edt_LocalPort0"), QStringLiteral("30000"));
        w<QPushButton>("btn_SaveCOM0")->click();
        QCOMPARE(sim.waitLine(QStringLiteral("port")), QStringLiteral("port diff 12 13"));
        const QByteArray port = QByteArray::fromHex(sim.waitLine(QStringLiteral("port")).mid(5).toLatin1());
        QCOMPARE(port.mid(12, 2), QByteArray::fromHex("3075"));

        // Changed back: the bytes read go back (the device still holds them: nothing was stored
        // over them but the same record).
        w<QPushButton>("btn_Read")->click();
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QCOMPARE(ip->text(), QStringLiteral("10.71.1.152"));
        setByAccessibility(ip, QStringLiteral("10.71.1.9"));
        setByAccessibility(ip, QStringLiteral("10.71.1.152"));
        type(name, QStringLiteral("Other"));
        setByAccessibility(name, QStringLiteral("Renamed"));
        sim.skipToEnd();
        w<QPushButton>("btn_BaseSave")->click();
        QCOMPARE(sim.waitLine(QStringLiteral("base")), QStringLiteral("base same"));
    }

    // A name longer than its field in the bytes it is written in (14 letters and one Chinese
    // character: 17 bytes of 16) is neither typed nor sent; the refusal is in both languages.
    void textLongerThanItsFieldIsNotSent()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim sim;
        const QString mac = QStringLiteral("02 00 00 00 00 2E");
        QVERIFY(startDevice(sim, net.addDevice(0, 37), mac, {"--ports", "2"}));
        showWindow({mac});
        select(mac);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QLineEdit *name = w<QLineEdit>("edt_ModName");
        const QString letters = QStringLiteral("ABCDEFGHIJKLMN");
        type(name, letters);
        QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QStringLiteral("设"), Qt::NoModifier);
        QCOMPARE(name->text(), letters);
        setByAccessibility(name, letters + QStringLiteral("设"));
        w<QPushButton>("btn_BaseSave")->click();
        QCOMPARE(panel(0), QStringLiteral(" Text too long: 17 of 16 bytes, not sent."));
        QVERIFY(name->hasFocus());
        LangList->IsChinese = true;
        SetLang_frm_Q58Main();
        w<QPushButton>("btn_BaseSave")->click();
        QCOMPARE(panel(0), QStringLiteral(" 文本过长：17 字节，最多 16 字节，未发送。"));
        LangList->IsChinese = false;
        SetLang_frm_Q58Main();
        setByAccessibility(w<QLineEdit>("edt_RemoteIP0"), QString(31, QLatin1Char('h')));
        w<QPushButton>("btn_SaveCOM0")->click();
        QCOMPARE(panel(0), QStringLiteral(" Text too long: 31 of 30 bytes, not sent."));
        // No write reached the device.
        commandFence(sim);
        QCOMPARE(sim.count(QStringLiteral("cmd 5")) + sim.count(QStringLiteral("cmd 6")), 0);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        // A paste is cut as typing is, at the last whole character that fits.
        type(name, QStringLiteral("ABCDEFGHIJ"));
        QGuiApplication::clipboard()->setText(QStringLiteral("KLMN设XYZ"));
        QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(name->text(), QStringLiteral("ABCDEFGHIJKLMN"));
        QGuiApplication::clipboard()->setText(QStringLiteral("设设设"));
        QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(name->text(), QStringLiteral("ABCDEFGHIJKLMN")); // not one of them fits
        name->setSelection(2, 3);
        QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(name->text(), QStringLiteral("AB设FGHIJKLMN"));
        // What fits is written whole.
        setByAccessibility(name, QStringLiteral("ABCDEFGHIJKLM设"));
        sim.skipToEnd();
        w<QPushButton>("btn_BaseSave")->click();
        QCOMPARE(sim.waitLine(QStringLiteral("cmd")), QStringLiteral("cmd 5"));
        const QString written = sim.waitLine(QStringLiteral("base "), 5000);
        QVERIFY(sim.waitLine(QStringLiteral("base ")).contains(QString::fromLatin1(QStringLiteral("ABCDEFGHIJKLM设").toUtf8().toHex())));
        QVERIFY(written.startsWith(QStringLiteral("base diff")));
    }

    // The password stored in the device is masked as in the login dialog, shown on demand.
    void storedPasswordIsMasked()
    {
        showWindow();
        select(kMacA);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QLineEdit *pw = w<QLineEdit>("edt_password");
        QCOMPARE(pw->echoMode(), QLineEdit::Password);
        QCOMPARE(pw->text(), QStringLiteral("pelvo"));
        auto *show = frm_Q58Main->findChild<QCheckBox *>(QStringLiteral("chk_ShowPassword"));
        QVERIFY(show && show->isVisible());
        QCOMPARE(show->text(), QStringLiteral("Show"));
        show->click();
        QCOMPARE(pw->echoMode(), QLineEdit::Normal);
        show->click();
        QCOMPARE(pw->echoMode(), QLineEdit::Password);
        LangList->IsChinese = true;
        SetLang_frm_Q58Main();
        QCOMPARE(show->text(), QStringLiteral("显示"));
        LangList->IsChinese = false;
        SetLang_frm_Q58Main();
    }

    // Without a configuration of the selected device, a save would send another device's
    // record: it is refused, and the device gets nothing.
    void saveNeedsTheDevicesOwnRecord()
    {
        showWindow();
        select(kMacA);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        // A device below 2002 is selected without being read.
        whenModal([](QWidget *m) { m->close(); });
        select(kMacF);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        const int taken = simF.count(QStringLiteral("cmd"));
        w<QPushButton>("btn_BaseSave")->click();
        QCOMPARE(panel(0), QStringLiteral(" Read the device's settings first."));
        w<QPushButton>("btn_SaveCOM0")->click();
        QCOMPARE(panel(0), QStringLiteral(" Read the device's settings first."));
        commandFence(simF);
        QCOMPARE(simF.count(QStringLiteral("cmd")), taken + 1);
    }

    // A device below version 2002 gets the message box and is not read, yet stays selected.
    void oldFirmwareIsNotRead()
    {
        showWindow();
        const int taken = simF.count(QStringLiteral("cmd"));
        bool boxSeen = false;
        whenModal([&](QWidget *m) {
            auto *box = qobject_cast<QMessageBox *>(m);
            boxSeen = box && box->text() == text("lang_Q58Hint_UpPleaseUpgrade");
            m->close();
        });
        select(kMacF);
        QTRY_VERIFY(boxSeen);
        QCOMPARE(frm_Q58Main->SelectedIP(), devF.ip);
        commandFence(simF);
        QCOMPARE(simF.count(QStringLiteral("cmd")), taken + 1);
    }

    // A port record written through the tab: the device stores it and acts on it, connecting as
    // a TCP client to the address and port typed, and its serial side echoes what it gets.
    void writePortRecordAndDeviceActs()
    {
        showWindow();
        select(kMacA);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QTcpServer pc;
        QVERIFY(pc.listen(QHostAddress(NetHarness::pcAddress(0)), 0));
        QComboBox *mode = w<QComboBox>("cbb_WorkMode1");
        mode->setCurrentIndex(1);
        emit mode->activated(1);
        QVERIFY(w<QLineEdit>("edt_RemoteIP1")->isEnabled());
        QVERIFY(!w<QComboBox>("cbb_TCPStyle1")->isEnabled());
        type(w<QLineEdit>("edt_RemoteIP1"), NetHarness::pcAddress(0));
        type(w<QLineEdit>("edt_RemotePort1"), QString::number(pc.serverPort()));
        choose(w<QComboBox>("cbb_BaudRate1"), QStringLiteral("9600"));
        simA.skipToEnd();
        w<QPushButton>("btn_SaveCOM1")->click();
        QCOMPARE(simA.waitLine(QStringLiteral("cmd 7")), QStringLiteral("cmd 7"));
        QCOMPARE(simA.waitLine(QStringLiteral("cmd")), QStringLiteral("cmd 4"));
        QCOMPARE(simA.waitLine(QStringLiteral("connected")), QStringLiteral("connected 1"));
        QTRY_VERIFY(pc.hasPendingConnections());
        QTcpSocket *s = pc.nextPendingConnection();
        s->write("hello");
        QCOMPARE(simA.waitLine(QStringLiteral("serial")), QStringLiteral("serial 1 68656c6c6f"));
        QByteArray back;
        QTRY_COMPARE((back += s->readAll()), QByteArray("hello"));
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_ACK"));

        // Read back: the stored record shows the new values; the untouched port 0 is unchanged.
        w<QPushButton>("btn_Read")->click();
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QCOMPARE(w<QComboBox>("cbb_WorkMode1")->currentIndex(), 1);
        QCOMPARE(w<QLineEdit>("edt_RemoteIP1")->text(), NetHarness::pcAddress(0));
        QCOMPARE(w<QComboBox>("cbb_BaudRate1")->currentText(), QStringLiteral("9600"));
        QCOMPARE(w<QLineEdit>("edt_LocalPort0")->text(), QStringLiteral("4001"));

        // A tab field that is no number sends nothing and leaves panel 0 as it was.
        type(w<QLineEdit>("edt_LocalPort1"), QString());
        const int writes = simA.count(QStringLiteral("cmd 7"));
        w<QPushButton>("btn_SaveCOM1")->click();
        QCOMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        commandFence(simA);
        QCOMPARE(simA.count(QStringLiteral("cmd 7")), writes);
    }

    // A wrong login is reported in the status and by the login dialog; the right one then works
    // for restart and defaults. Nothing typed in the dialog reaches program.ini.
    void loginRestartDefaults()
    {
        showWindow();
        select(kMacA);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        whenModal([&](QWidget *m) {
            QCOMPARE(m, static_cast<QWidget *>(frm_Q58Log));
            QCOMPARE(component<QLineEdit>(frm_Q58Log, "edt_UsrName")->text(), QStringLiteral("pelvo"));
            QCOMPARE(component<QLineEdit>(frm_Q58Log, "edt_Paswd")->echoMode(), QLineEdit::Password);
            component<QLineEdit>(frm_Q58Log, "edt_Paswd")->setText(QStringLiteral("wrong"));
            component<QPushButton>(frm_Q58Log, "btn_OK")->click();
        });
        w<QAction>("mniN4")->trigger();
        QCOMPARE(LoginPassword, QStringLiteral("wrong"));
        simA.skipToEnd();
        w<QPushButton>("btn_Reset")->click();
        QCOMPARE(simA.waitLine(QStringLiteral("bad-login")), QStringLiteral("bad-login 2"));
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_PswdErr"));
        QTRY_VERIFY(frm_Q58Log->isVisible());
        QVERIFY(!frm_Q58Log->isModal());
        QCOMPARE(frm_Q58Log->windowTitle(), text("lang_Q58Hint_PswdErr"));
        component<QLineEdit>(frm_Q58Log, "edt_Paswd")->setText(QStringLiteral("pelvo"));
        component<QPushButton>(frm_Q58Log, "btn_OK")->click();
        QVERIFY(!readFile(sb->filePath(QStringLiteral("program.ini"))).contains("wrong"));

        w<QPushButton>("btn_Reset")->click();
        QVERIFY(!simA.waitLine(QStringLiteral("restart")).isNull());
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_ACK"));

        w<QPushButton>("btn_Default")->click();
        QVERIFY(w<QLineEdit>("edt_ModName")->text().isEmpty()); // the edits are cleared first
        QVERIFY(!simA.waitLine(QStringLiteral("defaults")).isNull());
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_ACK"));
    }

    // No device selected: commands send nothing; a device that does not answer shows the
    // time-out; the web page opens only for a sound address and port.
    void noTargetTimeOutAndWebPage()
    {
        showWindow();
        w<QPushButton>("btn_Read")->click();
        QCOMPARE(panel(0), text("lang_Q58Hint_NoTarget"));
        UrlSink sink;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "open");
        w<QPushButton>("btn_Open")->click();
        QCOMPARE(panel(0), text("lang_Q58Hint_NoTarget"));
        QVERIFY(sink.urls.isEmpty());

        select(kMacA);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        w<QPushButton>("btn_Open")->click();
        QTRY_COMPARE(sink.urls.size(), 1);
        QCOMPARE(sink.urls.at(0), QUrl(QStringLiteral("http://%1:80").arg(devA.ip)));
        w<QLineEdit>("edt_HTTPServerPort")->clear();
        w<QPushButton>("btn_Open")->click();
        QTRY_COMPARE(sink.urls.size(), 2);
        QCOMPARE(sink.urls.at(1), QUrl(QStringLiteral("http://%1:80").arg(devA.ip)));
        w<QLineEdit>("edt_HTTPServerPort")->setText(QStringLiteral("80@evil"));
        w<QPushButton>("btn_Open")->click();
        // A sound port's page, opened after it, is the next one: none came between.
        w<QLineEdit>("edt_HTTPServerPort")->setText(QStringLiteral("8080"));
        w<QPushButton>("btn_Open")->click();
        QTRY_COMPARE(sink.urls.size(), 3);
        QCOMPARE(sink.urls.at(2), QUrl(QStringLiteral("http://%1:8080").arg(devA.ip)));

        simA.stop();
        w<QPushButton>("btn_SaveConfig")->click();
        QCOMPARE(panel(0), text("lang_Q58Hint_Sending"));
        QTRY_COMPARE_WITH_TIMEOUT(panel(0), text("lang_Q58Hint_OverTime"), 5000);
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    // Every length of hostile datagram on the search port: no crash, the list within its cap and
    // in step with the kept replies, a length reported, and the window still answers a click.
    void hostileDatagrams()
    {
        showWindow();
        select(kMacB);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        // From the selected device's own address, and owing nothing: none of it is an answer.
        // The fence behind the junk is listed once the window has handled all the junk it got.
        const QString fence = QStringLiteral("02 00 00 00 00 95");
        DeviceSim junk;
        QVERIFY(junk.start(devB, QStringLiteral("junk"),
                           {"--to", NetHarness::pcAddress(1), "--port", "1901", "--max", "400", "--fence",
                            QString::fromLatin1(fenceReplyHex(fence, devB.ip))}));
        QVERIFY(!junk.waitLine(QStringLiteral("done"), 20000).isNull());
        QTRY_VERIFY(rowOf(fence) >= 0);
        QCOMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QCOMPARE(w<QLineEdit>("edt_UserMAC")->text(), kMacB);
        QCOMPARE(ConfigImage.DeviceKind, 500);
        QVERIFY(list()->topLevelItemCount() <= Tfrm_Q58Main::MaxDevices);
        // The fence's row, the last, keeps its own reply: no junk was kept without a row. Its
        // version is below 2002, so it brings the message box.
        whenModal([](QWidget *m) { m->close(); });
        select(fence);
        QCOMPARE(selectedReplyMAC(), fence);
        // Clicked again with Ctrl, the row is no longer selected, and a command has no target.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list()->visualItemRect(list()->topLevelItem(rowOf(fence))).center());
        QVERIFY(frm_Q58Main->SelectedMAC().isEmpty());
        w<QPushButton>("btn_Read")->click();
        QCOMPARE(panel(0), text("lang_Q58Hint_NoTarget"));
    }

    // The road of a found device into a working port: Add on port 0 (a TCP server on the device)
    // fills the add dialog with TCP Client, the device's address and port; OK creates the port;
    // bytes an application writes into it reach the device's serial side and come back.
    void handOverCreatesWorkingPort()
    {
        showWindow();
        select(kMacA);
        QTRY_COMPARE(panel(0), text("lang_Q58Hint_BeenRead"));
        QString comName;
        whenModal([&](QWidget *m) {
            QCOMPARE(m, static_cast<QWidget *>(frm_Add));
            auto find = [](const char *n) { return frm_Add->findChild<QWidget *>(QString::fromLatin1(n)); };
            QCOMPARE(qobject_cast<QComboBox *>(find("cbb_NetProtocol"))->currentIndex(), 0);
            QCOMPARE(qobject_cast<QLineEdit *>(find("edt_ReIp"))->text(), devA.ip);
            QCOMPARE(qobject_cast<QLineEdit *>(find("edt_RePort"))->text(), QStringLiteral("4001"));
            comName = qobject_cast<QComboBox *>(find("cbb_COM"))->currentText();
            qobject_cast<QPushButton *>(find("btn_OK"))->click();
        });
        w<QPushButton>("btn_Add0")->click();
        QVERIFY(!frm_Q58Main->isVisible());
        QVERIFY(!comName.isEmpty());
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        PtyApp app(sb->linkPath(comName));
        QVERIFY(app.isOpen());
        QCOMPARE(simA.waitLine(QStringLiteral("accepted"), 10000), QStringLiteral("accepted 0"));
        QVERIFY(app.writeAll("ping\r\n"));
        QCOMPARE(simA.waitLine(QStringLiteral("serial"), 10000), QStringLiteral("serial 0 70696e670d0a"));
        QCOMPARE(app.read(6, 5000), QByteArray("ping\r\n"));
    }
};

LUMPORT_NETNS_TEST_MAIN(tst_Q58Window)
#include "tst_q58window.moc"
