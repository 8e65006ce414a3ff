// The automatic search window on the test network with devices that misbehave: the steps and
// their progress, answers refused or dropped, a flood, multi-port devices without a MAC of their
// own, a taken search port with rows of an earlier showing, an empty pass, and both languages.

#include "DeviceSim.h"
#include "NetHarness.h"
#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_Ini.h"
#include "Unit_Main.h"
#include "Unit_Pro.h"
#include "Unit_lang_Pro.h"

#include "Unit_Auto.h"
#include "untUDPServer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>

#include <functional>
#include <memory>

namespace {

QTreeWidget *autoList()
{
    return frm_Auto->findChild<QTreeWidget *>(QStringLiteral("lv_Auto"));
}

QPushButton *autoButton(const char *name)
{
    return frm_Auto->findChild<QPushButton *>(QString::fromLatin1(name));
}

QString cell(int row, int col)
{
    return autoList()->topLevelItem(row)->text(col);
}

int rowOfMac(const QString &mac)
{
    for (int r = 0; r < autoList()->topLevelItemCount(); ++r)
        if (cell(r, Tfrm_Auto::colMAC) == mac)
            return r;
    return -1;
}

bool idle()
{
    return frm_Auto->FAutoState == 0 && autoButton("btn_Finish")->isEnabled();
}

void sendFrom(DeviceSim &s, const QString &to, quint16 port, const QByteArray &data, int count = 1)
{
    s.send("send " + to.toLatin1() + ' ' + QByteArray::number(port) + ' ' + data.toHex() + ' ' + QByteArray::number(count));
    QVERIFY(!s.waitLine(QStringLiteral("sent")).isNull());
}

QByteArray m17Reply(quint8 lastMacByte)
{
    QByteArray r = QByteArray::fromHex("0011223344") + char(lastMacByte);
    r += QByteArray(29, '\x01');
    return r;
}

// The same reply carrying the address it is sent from, as a device's own record does.
QByteArray fromItself(QByteArray reply, const QString &ip)
{
    const QStringList parts = ip.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i)
        reply[16 - i] = char(parts.at(i).toInt()); // last part first
    return reply;
}

QByteArray q58SearchReply(const QByteArray &mac)
{
    QByteArray r = QByteArray::fromHex("FF240100") + QByteArray(32, '\0');
    r.replace(9, 6, mac);
    return r;
}

// A one-port configuration whose own MAC field is unset.
QByteArray q58UnsetMacConfig(const QByteArray &name)
{
    QByteArray c(130, '\0');
    c[3] = char(0x80);
    c.replace(21, name.size(), name);
    c.replace(53, 6, QByteArray(6, '\xff'));
    return c;
}

// A one-port configuration of a device with its own MAC and static address (last part first).
QByteArray q58Config(const QByteArray &mac, const QByteArray &staticIPLowFirst)
{
    QByteArray c(130, '\0');
    c[3] = char(0x80);
    c.replace(9, 4, staticIPLowFirst);
    c.replace(21, 4, "Q58x");
    c.replace(53, 6, mac);
    c[67 + 51] = 3; // TCP Server
    return c;
}

// Answers the next message box with OK and keeps its text.
void acceptBox(QString *text)
{
    whenModal([text](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            *text = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
}

} // namespace

class tst_AutoWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> sb;

    void start()
    {
        sb = std::make_unique<TestSandbox>();
        writeFile(sb->filePath(QStringLiteral("program.ini")), "[System]\nLanguage=0\nAutoRun=0\n");
        CreateAllForms();
        QVERIFY(frm_Main && frm_Auto);
    }

private slots:
    void initTestCase() { NETHARNESS_REQUIRE(); }

    void cleanup()
    {
        if (frm_Auto && frm_Auto->isVisible() && idle())
            autoButton("btn_Finish")->click();
        DestroyAllForms();
        sb.reset();
    }

    void stepsAndWrongAnswers()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim wifi, q58, m17;
        QVERIFY(wifi.start(net.addDevice(0, 50), QStringLiteral("udp"), {}));
        QVERIFY(q58.start(net.addDevice(0, 51), QStringLiteral("udp"), {"--port", "1901"}));
        QVERIFY(m17.start(net.addDevice(1, 52), QStringLiteral("udp"), {"--port", "1500"}));
        start();
        QProgressBar *pb = frm_Auto->findChild<QProgressBar *>(QStringLiteral("pb_Auto"));
        QLabel *status = frm_Auto->findChild<QLabel *>(QStringLiteral("stat_AutoPanel"));
        const QString pc0 = NetHarness::pcAddress(0), pc1 = NetHarness::pcAddress(1);

        frm_Auto->show();
        QCOMPARE(pb->value(), 1);
        QCOMPARE(status->text(), QStringLiteral(" Searching Corvel-WIFI products..."));
        QVERIFY(!wifi.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 48899 ")
                               + QString::fromLatin1(QByteArray("HF-A11ASSISTHREAD").toHex())).isNull());
        // A WiFi module that never answers "AT+NETP"; answers of two or four items add nothing.
        sendFrom(wifi, pc0, 48899, "10.71.1.50,ACCF23000050,Mute\r\n");
        sendFrom(wifi, pc0, 48899, "10.71.1.50,ACCF23000051,My Dev");
        sendFrom(wifi, pc0, 48899, "10.71.1.50,ACCF23000052");
        sendFrom(wifi, pc0, 48899, "10.71.1.500,ACCF23000053,Bad");
        QTRY_COMPARE(autoList()->topLevelItemCount(), 1);
        QCOMPARE(cell(0, Tfrm_Auto::colState), QStringLiteral(" Read..."));
        QTRY_COMPARE(wifi.count(QStringLiteral("recv ") + pc0 + QStringLiteral(" 48899 ") + QString::fromLatin1(QByteArray("+ok").toHex())), 1);

        QTRY_COMPARE_WITH_TIMEOUT(pb->value(), 2, 1500);
        QCOMPARE(status->text(), QStringLiteral(" Searching Corvel-Q58 products..."));
        QVERIFY(!wifi.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 48899 ") + QString::fromLatin1(QByteArray("AT+NETP\r\n").toHex())).isNull());
        QVERIFY(!q58.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 1901 ff010102")).isNull());
        // A search reply with a failed status asks for nothing.
        QByteArray failed = q58SearchReply(QByteArray::fromHex("001A2B3C4D51"));
        failed[3] = 1;
        q58.skipToEnd();
        sendFrom(q58, pc0, 1901, failed);

        QTRY_COMPARE_WITH_TIMEOUT(pb->value(), 3, 1500);
        QCOMPARE(status->text(), QStringLiteral(" Searching Corvel-M17 products..."));
        QVERIFY(!m17.waitLine(QStringLiteral("recv ") + pc1 + QStringLiteral(" 1500 ")).isNull());
        // One device answering a thousand times gives one row, and the window keeps answering.
        sendFrom(m17, pc1, 1500, m17Reply(0x52), 1000);
        bool answered = false;
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, this, [&] { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 1000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        sendFrom(m17, pc1, 1500, m17Reply(0x52).left(34));
        sendFrom(m17, pc1, 1500, m17Reply(0x52) + 'x');
        QTRY_COMPARE(autoList()->topLevelItemCount(), 2);
        QCOMPARE(cell(1, Tfrm_Auto::colType), QStringLiteral("M17"));
        QCOMPARE(cell(1, Tfrm_Auto::colMAC), QStringLiteral("001122334452"));
        QCOMPARE(cell(1, Tfrm_Auto::colIP), NetHarness::address(1, 52));
        QCOMPARE(cell(1, Tfrm_Auto::colHostIP), pc1);
        QCOMPARE(cell(1, Tfrm_Auto::colNum), QStringLiteral("2"));

        QTRY_COMPARE_WITH_TIMEOUT(pb->value(), 4, 1500);
        QCOMPARE(status->text(), QStringLiteral(" Reading Corvel-WIFI..."));
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 1500);
        QCOMPARE(pb->value(), 0);
        QCOMPARE(status->text(), QStringLiteral(" Click \"next\",config the mark the device and create virtual serial ports."));
        QCOMPARE(cell(0, Tfrm_Auto::colState), QStringLiteral(" Failed to read or not available!"));
        QCOMPARE(autoList()->topLevelItem(0)->checkState(0), Qt::Unchecked);
        QVERIFY(!wifi.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 48899 ") + QString::fromLatin1(QByteArray("AT+Q\r\n").toHex())).isNull());
        QCOMPARE(q58.count(QStringLiteral("recv ") + pc0 + QStringLiteral(" 1901 ff13")), 0);

        // After the search: answers are dropped. Each sender's later datagram, once the window's
        // socket has handed it over, shows that the answer before it was handled.
        {
            QList<QByteArray> read;
            const auto c = connect(component<TUDPServer>(frm_Auto, "FUDPSvr"), &TUDPServer::UDPRead, this,
                                   [&read](const QByteArray &d) { read << d; });
            sendFrom(m17, pc1, 1500, m17Reply(0x53));
            sendFrom(m17, pc1, 1500, "fence-m17");
            sendFrom(wifi, pc0, 48899, "10.71.1.50,ACCF23000054,Late");
            sendFrom(wifi, pc0, 48899, "fence-wifi");
            QTRY_VERIFY(read.contains("fence-m17") && read.contains("fence-wifi"));
            disconnect(c);
        }
        QCOMPARE(autoList()->topLevelItemCount(), 2);

        // Both languages; the rows stay.
        LangList->IsChinese = true;
        SetLang_All();
        QCOMPARE(frm_Auto->windowTitle(), QStringLiteral("Smart Lumport - 智能虚拟串口功能"));
        QCOMPARE(autoButton("btn_Next")->text(), QStringLiteral("下一步"));
        QCOMPARE(autoButton("btn_Restart")->text(), QStringLiteral("重新搜索"));
        QCOMPARE(frm_Auto->findChild<QCheckBox *>(QStringLiteral("chk_Auto_All"))->text(), QStringLiteral("全选"));
        QTreeWidgetItem *h = autoList()->headerItem();
        QCOMPARE((QStringList{h->text(0), h->text(1), h->text(2), h->text(3), h->text(4), h->text(5), h->text(6)}),
                 (QStringList{"序号", "类型", "MAC地址", "IP地址", "名称", "状态", ""}));
        QCOMPARE(autoList()->topLevelItemCount(), 2);
        LangList->IsChinese = false;
        SetLang_All();
        QCOMPARE(frm_Auto->windowTitle(), QStringLiteral("Smart Lumport"));
        QCOMPARE(h->text(0), QStringLiteral("No."));

        // A pass with nothing checked still ends and stores the base port.
        autoList()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        QString end;
        acceptBox(&end);
        autoButton("btn_Next")->click();
        QCOMPARE(end, QStringLiteral("Virtual serial port has been created."));
        QCOMPARE(frm_Main->RowCount(), 0);
        QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("SmartLumportPort"), 0), 7108);
        QVERIFY(!autoButton("btn_Next")->isEnabled());
    }

    // Multi-port devices whose own MAC field is unset each get their own row and kept reply, told
    // apart by the MAC of their search replies; a repeated configuration adds no rows.
    void devicesWithoutTheirOwnMac()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim a, b;
        QVERIFY(a.start(net.addDevice(0, 60), QStringLiteral("udp"), {"--port", "1901"}));
        QVERIFY(b.start(net.addDevice(0, 61), QStringLiteral("udp"), {"--port", "1901"}));
        start();
        const QString pc0 = NetHarness::pcAddress(0);
        frm_Auto->show();
        QVERIFY(!a.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 1901 ff010102"), 3000).isNull());
        QVERIFY(!b.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 1901 ff010102"), 3000).isNull());
        sendFrom(a, pc0, 1901, q58SearchReply(QByteArray::fromHex("001A2B3C4D60")));
        sendFrom(b, pc0, 1901, q58SearchReply(QByteArray::fromHex("001A2B3C4D61")));
        // Each is asked for its configuration by its own MAC (command 3).
        QVERIFY(!a.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 1901 ff1303001a2b3c4d60")).isNull());
        sendFrom(a, pc0, 1901, q58UnsetMacConfig("first"));
        sendFrom(b, pc0, 1901, q58UnsetMacConfig("second"));
        QTRY_COMPARE(autoList()->topLevelItemCount(), 2);
        sendFrom(a, pc0, 1901, q58UnsetMacConfig("again"));
        sendFrom(b, pc0, 1901, QByteArray(131, '\0'));
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        QCOMPARE(autoList()->topLevelItemCount(), 2);
        QStringList seen;
        for (int r = 0; r < 2; ++r)
            seen << cell(r, Tfrm_Auto::colMAC) + QLatin1Char(' ') + cell(r, Tfrm_Auto::colName) + QLatin1Char(' ')
                        + cell(r, Tfrm_Auto::colNum) + QLatin1Char(' ') + cell(r, Tfrm_Auto::colType);
        seen.sort();
        QCOMPARE(seen, (QStringList{"001A2B3C4D60 first 1 Q58-Port0", "001A2B3C4D61 second 2 Q58-Port0"}));
        QCOMPARE(frm_Auto->FReplyList.size(), 2);
        const int rowA = cell(0, Tfrm_Auto::colMAC).endsWith(QLatin1String("60")) ? 0 : 1;
        const int numA = cell(rowA, Tfrm_Auto::colNum).toInt();
        QCOMPARE(frm_Auto->FReplyList.at(numA - 1).mid(21, 5), QByteArray("again"));
        QCOMPARE(frm_Auto->FReplyList.at(2 - numA).mid(21, 6), QByteArray("second"));
    }

    // Devices whose work mode or port the program cannot read get a state and no port, and the
    // pass still ends; the single-port packet goes out all the same.
    void creationRefusesWhatItCannotTell()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim odd, badPort, m17;
        QVERIFY(odd.start(net.addDevice(0, 80), QStringLiteral("udp"), {}));
        QVERIFY(badPort.start(net.addDevice(0, 82), QStringLiteral("udp"), {}));
        QVERIFY(m17.start(net.addDevice(0, 81), QStringLiteral("udp"), {"--port", "1500"}));
        start();
        const QString pc0 = NetHarness::pcAddress(0);
        const QString netpHex = QString::fromLatin1(QByteArray("AT+NETP\r\n").toHex());
        frm_Auto->show();
        QVERIFY(!odd.waitLine(QStringLiteral("recv ") + pc0).isNull());
        QVERIFY(!badPort.waitLine(QStringLiteral("recv ") + pc0).isNull());
        sendFrom(odd, pc0, 48899, "10.71.1.80,ACCF23000080,Odd");
        sendFrom(badPort, pc0, 48899, "10.71.1.82,ACCF23000082,BadPort");
        QVERIFY(!odd.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 48899 ") + netpHex, 3000).isNull());
        QVERIFY(!badPort.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 48899 ") + netpHex, 3000).isNull());
        sendFrom(odd, pc0, 48899, "+ok=HTTP,Server,80,10.71.1.1\r\n");
        sendFrom(badPort, pc0, 48899, "+ok=TCP,Server,80a,10.71.1.1\r\n");
        QVERIFY(!m17.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 1500 "), 3000).isNull());
        QByteArray reply = fromItself(m17Reply(0x81), NetHarness::address(0, 81));
        reply[23] = 4; // a work mode without a PC side
        sendFrom(m17, pc0, 1500, reply);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        QCOMPARE(autoList()->topLevelItemCount(), 3);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(cell(r, Tfrm_Auto::colState), QString());

        frm_Auto->findChild<QCheckBox *>(QStringLiteral("chk_Auto_All"))->click();
        QString end;
        acceptBox(&end);
        m17.skipToEnd();
        autoButton("btn_Next")->click();
        QCOMPARE(end, QStringLiteral("Virtual serial port has been created."));
        QMap<QString, QString> states;
        for (int r = 0; r < 3; ++r)
            states[cell(r, Tfrm_Auto::colName) + cell(r, Tfrm_Auto::colType)] = cell(r, Tfrm_Auto::colState);
        QCOMPARE(states.value("OddWIFI"), QStringLiteral(" Failed to read or not available!"));
        QCOMPARE(states.value("BadPortWIFI"), QStringLiteral(" Failed!"));
        QCOMPARE(states.value("M17"), QStringLiteral(" Failed!"));
        const QString packet = m17.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 1500 "));
        QCOMPARE(packet.section(QLatin1Char(' '), -1).size(), 80);
        QCOMPARE(frm_Main->RowCount(), 0);
        QVERIFY(idle() && autoButton("btn_Restart")->isEnabled() && !autoButton("btn_Next")->isEnabled());
        QCOMPARE(odd.count(QStringLiteral("recv ") + pc0 + QStringLiteral(" 48899 ") + QString::fromLatin1(QByteArray("AT+NETP=").toHex())), 0);
        QCOMPARE(IniReadInteger(QStringLiteral("System"), QStringLiteral("SmartLumportPort"), 0), 7111);
    }

    // Replies whose device names another host than the one that answered are listed with the
    // address their port would use, unchecked, and the creation asks before making such ports;
    // declined, none is made, while a sound device next to them gets its port.
    void rowsShowWhereTheirPortsGo()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim m17, q58, wifi, good;
        QVERIFY(m17.start(net.addDevice(0, 90), QStringLiteral("udp"), {"--port", "1500"}));
        QVERIFY(q58.start(net.addDevice(0, 91), QStringLiteral("udp"), {"--port", "1901"}));
        QVERIFY(wifi.start(net.addDevice(0, 92), QStringLiteral("udp"), {}));
        QVERIFY(good.start(net.addDevice(0, 93), QStringLiteral("udp"), {"--port", "1500"}));
        start();
        const QString pc0 = NetHarness::pcAddress(0);
        frm_Auto->show();
        QVERIFY(!wifi.waitLine(QStringLiteral("recv ") + pc0).isNull());
        wifi.skipToEnd();
        sendFrom(wifi, pc0, 48899, "10.71.1.199,ACCF23000092,Other\r\n");
        QVERIFY(!q58.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 1901 ff010102"), 3000).isNull());
        sendFrom(q58, pc0, 1901, q58Config(QByteArray::fromHex("001A2B3C4D91"), QByteArray::fromHex("09094746")));
        QVERIFY(!m17.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 1500 "), 3000).isNull());
        QByteArray other = m17Reply(0x90);
        other.replace(13, 4, QByteArray::fromHex("09094746")); // carries 70.71.9.9
        other[23] = 3;
        sendFrom(m17, pc0, 1500, other);
        QByteArray sound = fromItself(m17Reply(0x93), NetHarness::address(0, 93));
        sound[23] = 3;
        sendFrom(good, pc0, 1500, sound);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        QCOMPARE(autoList()->topLevelItemCount(), 4);
        QMap<QString, int> rowOf;
        for (int r = 0; r < 4; ++r)
            rowOf[cell(r, Tfrm_Auto::colMAC)] = r;
        const QString third = pc0.section(QLatin1Char('.'), 2, 2);
        const QString moved = QStringLiteral("70.71.%1.9").arg(third);
        QCOMPARE(cell(rowOf["001122334490"], Tfrm_Auto::colState),
                 QStringLiteral(" From %1, port to %2!").arg(NetHarness::address(0, 90), moved));
        QCOMPARE(cell(rowOf["001A2B3C4D91"], Tfrm_Auto::colState),
                 QStringLiteral(" From %1, port to %2!").arg(NetHarness::address(0, 91), moved));
        // The module that named another host is listed only: nothing can be made for it.
        QCOMPARE(cell(rowOf["ACCF23000092"], Tfrm_Auto::colState),
                 QStringLiteral(" From %1, names 10.71.1.199: not contacted").arg(NetHarness::address(0, 92)));
        QVERIFY(!(autoList()->topLevelItem(rowOf["ACCF23000092"])->flags() & Qt::ItemIsUserCheckable));
        QCOMPARE(cell(rowOf["001122334493"], Tfrm_Auto::colState), QString());
        // Nothing but the broadcast went to the module that named another host, not even the "+ok".
        const QString toWifi = QStringLiteral("recv ") + pc0 + QStringLiteral(" 48899 ");
        QCOMPARE(wifi.count(toWifi), wifi.count(toWifi + QString::fromLatin1(QByteArray("HF-A11ASSISTHREAD").toHex())));

        // Select all checks them; the creation asks, and No leaves them without a port.
        frm_Auto->findChild<QCheckBox *>(QStringLiteral("chk_Auto_All"))->click();
        QStringList boxes;
        std::function<void(QWidget *)> answer = [&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return;
            boxes << box->text();
            const bool question = box->button(QMessageBox::No) != nullptr;
            if (question)
                whenModal(answer);
            box->button(question ? QMessageBox::No : QMessageBox::Ok)->click();
        };
        whenModal(answer);
        m17.skipToEnd();
        autoButton("btn_Next")->click();
        QTRY_COMPARE(boxes.size(), 2);
        QCOMPARE(autoList()->topLevelItem(rowOf["ACCF23000092"])->data(0, Qt::CheckStateRole), QVariant());
        // Two devices, whose ports Yes would make; the WiFi row is not among them.
        QVERIFY2(boxes.at(0).startsWith(QLatin1String("2 marked devices answered from one address")), qPrintable(boxes.at(0)));
        QCOMPARE(boxes.at(1), QStringLiteral("Virtual serial port has been created."));
        QVERIFY(cell(rowOf["001122334493"], Tfrm_Auto::colState).startsWith(QLatin1String(" Success->COM")));
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        QCOMPARE(frm_Main->Cell(0, colRemarks), QStringLiteral("M17 [001122334493]"));
        // A datagram of the test's own from the PC's address, after the pass, reaches each
        // declined device after anything the pass sent it.
        QUdpSocket fence;
        QVERIFY(fence.bind(QHostAddress(pc0), 0));
        const QString fenceFrom = QStringLiteral("recv ") + pc0 + QLatin1Char(' ') + QString::number(fence.localPort());
        QCOMPARE(fence.writeDatagram("fence", QHostAddress(NetHarness::address(0, 90)), 1500), 5);
        QCOMPARE(fence.writeDatagram("fence", QHostAddress(NetHarness::address(0, 91)), 1901), 5);
        QVERIFY(!m17.waitLine(fenceFrom).isNull());
        QVERIFY(!q58.waitLine(fenceFrom).isNull());
        QCOMPARE(m17.count(QStringLiteral("recv ") + pc0 + QStringLiteral(" 1500 001122334490")), 0);
        QCOMPARE(q58.count(QStringLiteral("recv ") + pc0 + QStringLiteral(" 1901 ff5605")), 0);
    }

    // A module that already has its port keeps its mark when its settings arrive. Multi-port
    // search replies, repeated or made up by the hundred, ask each device once and only so many.
    void existMarkStaysAndReadsAreBounded()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim wifi, q58;
        QVERIFY(wifi.start(net.addDevice(0, 95), QStringLiteral("udp"), {}));
        QVERIFY(q58.start(net.addDevice(0, 96), QStringLiteral("udp"), {"--port", "1901"}));
        sb = std::make_unique<TestSandbox>();
        writeFile(sb->filePath(QStringLiteral("program.ini")),
                  "[System]\nLanguage=0\nAutoRun=0\n[VSCount]\nCount=1\n[0]\nRemarks=WIFI [ACCF23000095]\nCOMName=COM9\n"
                  "NetProtocol=UDP\nRemoteIP=" + NetHarness::address(0, 95).toLatin1()
                      + "\nRemotePort=8899\nLocalPort=8899\nRegID=0\n");
        CreateAllForms();
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        const QString pc0 = NetHarness::pcAddress(0);
        frm_Auto->show();
        QVERIFY(!wifi.waitLine(QStringLiteral("recv ") + pc0).isNull());
        sendFrom(wifi, pc0, 48899, NetHarness::address(0, 95).toLatin1() + ",ACCF23000095,Have\r\n");
        QTRY_COMPARE(autoList()->topLevelItemCount(), 1);
        QCOMPARE(cell(0, Tfrm_Auto::colState), QStringLiteral("Exist->COM9"));

        QVERIFY(!q58.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 1901 ff010102"), 3000).isNull());
        const int distinct = Tfrm_Auto::MaxQ58Reads + 40;
        for (int i = 0; i < distinct; ++i) {
            QByteArray mac = QByteArray::fromHex("02AA0000");
            mac += char(i >> 8);
            mac += char(i & 0xFF);
            q58.send("send " + pc0.toLatin1() + " 1901 " + q58SearchReply(mac).toHex() + " 1");
        }
        sendFrom(q58, pc0, 1901, q58SearchReply(QByteArray::fromHex("02AA00000000")), 500);
        QVERIFY(!wifi.waitLine(QStringLiteral("recv ") + pc0 + QStringLiteral(" 48899 ")
                               + QString::fromLatin1(QByteArray("AT+NETP\r\n").toHex()), 3000).isNull());
        sendFrom(wifi, pc0, 48899, "+ok=UDP,Server,8899,10.71.1.1\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        QCOMPARE(cell(0, Tfrm_Auto::colState), QStringLiteral("Exist->COM9"));
        QCOMPARE(autoList()->topLevelItem(0)->checkState(0), Qt::Unchecked);
        // All from one address: that address's share of the reads.
        QCOMPARE(q58.count(QStringLiteral("recv ") + pc0 + QStringLiteral(" 1901 ff130302aa")), Tfrm_Auto::MaxPerSender);
    }

    // A multi-port device that takes its address by DHCP gets TCP client ports towards the PC,
    // whose TCP server ports use no address of the device: its old static address, which differs
    // from the one it answers from, brings no warning and no question, and its rows stay marked.
    void dhcpDeviceGetsServerPortsWithoutAsking()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim q58;
        QVERIFY(q58.start(net.addDevice(0, 55), QStringLiteral("q58"),
                          {"--ip", NetHarness::address(0, 55), "--mac", "001A2B3C4D55", "--ports", "2", "--dhcp",
                           "192.168.1.7"}));
        start();
        frm_Auto->findChild<QCheckBox *>(QStringLiteral("chk_Auto_All"))->click();
        frm_Auto->show();
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 6000);
        QCOMPARE(autoList()->topLevelItemCount(), 2);
        for (int r = 0; r < 2; ++r) {
            QCOMPARE(cell(r, Tfrm_Auto::colState), QString());
            QCOMPARE(autoList()->topLevelItem(r)->checkState(0), Qt::Checked);
        }
        QStringList boxes;
        std::function<void(QWidget *)> answer = [&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                boxes << box->text();
                if (box->button(QMessageBox::No)) {
                    whenModal(answer);
                    box->button(QMessageBox::No)->click();
                } else {
                    box->button(QMessageBox::Ok)->click();
                }
            }
        };
        whenModal(answer);
        autoButton("btn_Next")->click();
        QCOMPARE(boxes, (QStringList{"Virtual serial port has been created."}));
        QTRY_COMPARE(frm_Main->RowCount(), 2);
        for (int r = 0; r < 2; ++r)
            QCOMPARE(frm_Main->Cell(r, colNetProtocol), QStringLiteral("TCP Server"));
        // The device stored its TCP client ports and reaches the PC on both.
        QVERIFY(!q58.waitLine(QStringLiteral("stored"), 5000).isNull());
        QVERIFY(!q58.waitLine(QStringLiteral("connected"), 5000).isNull());
        QVERIFY(!q58.waitLine(QStringLiteral("connected"), 5000).isNull());
    }

    // Under a flood of forged answers of one kind from one address, the real devices of every
    // other kind, and of that kind at another address, are listed and read, and the window says
    // that answers were dropped: twenty thousand WiFi discovery answers during the search, or
    // three hundred multi-port search replies before the PC's own request. The window's steps
    // wait until the flood is in, and the real WiFi module answers behind it: what is tested is
    // what the bounds let through, not how fast this machine reads a flood.
    void floodOfOneKindHidesNoOther_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint16>("port");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("ms");
        QTest::newRow("wifi-discovery") << "wifi" << quint16(48899) << 20000 << 1500;
        QTest::newRow("q58-search-before-request") << "q58" << quint16(1901) << 300 << 150;
    }
    void floodOfOneKindHidesNoOther()
    {
        QFETCH(QString, kind);
        QFETCH(quint16, port);
        QFETCH(int, count);
        QFETCH(int, ms);
        NetHarness &net = NetHarness::shared();
        DeviceSim q58, m17, wifi, flood;
        QVERIFY(q58.start(net.addDevice(0, 56), QStringLiteral("q58"),
                          {"--ip", NetHarness::address(0, 56), "--mac", "001A2B3C4D56", "--ports", "1"}));
        QVERIFY(m17.start(net.addDevice(1, 57), QStringLiteral("m17"),
                          {"--ip", NetHarness::address(1, 57), "--mac", "00 11 22 33 44 57", "--mode", "3"}));
        QVERIFY(wifi.start(net.addDevice(1, 58), QStringLiteral("wifi"),
                           {"--ip", NetHarness::address(1, 58), "--mac", "ACCF23000058", "--name", "Real",
                            "--answer-when-told"}));
        start();
        QTimer *steps = frm_Auto->findChild<QTimer *>(QStringLiteral("tmr_Auto"));
        QVERIFY(steps);
        frm_Auto->show();
        steps->stop();
        QVERIFY(!wifi.waitLine(QStringLiteral("discovery"), 20000).isNull());
        bool fenced = false;
        const auto c = connect(component<TUDPServer>(frm_Auto, "FUDPSvr"), &TUDPServer::UDPRead, this,
                               [&fenced](const QByteArray &d) { fenced = fenced || d == "flood-end"; });
        QVERIFY(flood.start(net.addDevice(0, 59), QStringLiteral("flood"),
                            {"--to", NetHarness::pcAddress(0), "--port", QString::number(port), "--kind", kind, "--ip",
                             NetHarness::address(0, 59), "--count", QString::number(count), "--ms", QString::number(ms),
                             "--fence", "flood-end"}));
        QTRY_VERIFY_WITH_TIMEOUT(fenced, 30000);
        disconnect(c);
        wifi.send("answer");
        QTRY_VERIFY_WITH_TIMEOUT(rowOfMac("ACCF23000058") >= 0, 20000);
        steps->start();
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 8000);

        QMap<QString, int> rowOf;
        for (int r = 0; r < autoList()->topLevelItemCount(); ++r)
            rowOf[cell(r, Tfrm_Auto::colType) + QLatin1Char(' ') + cell(r, Tfrm_Auto::colMAC)] = r;
        QVERIFY2(rowOf.contains("Q58-Port0 001A2B3C4D56"), "multi-port device missing");
        QVERIFY2(rowOf.contains("M17 001122334457"), "single-port device missing");
        QVERIFY2(rowOf.contains("WIFI ACCF23000058"), "WiFi module missing");
        QVERIFY(!q58.waitLine(QStringLiteral("cmd 3"), 0).isNull());
        QVERIFY(!wifi.waitLine(QStringLiteral("netp-read"), 0).isNull());
        QCOMPARE(cell(rowOf["WIFI ACCF23000058"], Tfrm_Auto::colState), QString());
        QVERIFY(autoList()->topLevelItemCount() <= 3 + Tfrm_Auto::MaxPerSender);
        QLabel *note = frm_Auto->findChild<QLabel *>(QStringLiteral("stat_AutoDropped"));
        QVERIFY(note && !note->isHidden());
        QVERIFY2(note->text().contains(QLatin1String("answers dropped")), qPrintable(note->text()));
        LangList->IsChinese = true;
        SetLang_All();
        QVERIFY2(note->text().startsWith(QStringLiteral(" 已丢弃")), qPrintable(note->text()));
        LangList->IsChinese = false;
        SetLang_All();
    }

    // The menu shows the window modally. When a search port is taken, the rows of the earlier
    // showing stay, unchecked, and a creation pass refuses them.
    void takenPortKeepsOldRowsRefused()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim m17;
        QVERIFY(m17.start(net.addDevice(0, 70), QStringLiteral("m17"),
                          {"--ip", NetHarness::address(0, 70), "--mac", "00 11 22 33 44 70", "--mode", "3"}));
        start();
        QAction *menu = frm_Main->findChild<QAction *>(QStringLiteral("mni_Auto"));
        QVERIFY(menu);
        bool shown = false;
        whenModal([&](QWidget *w) {
            shown = w == frm_Auto;
            QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
            QCOMPARE(autoList()->topLevelItemCount(), 1);
            QTest::keyClick(w, Qt::Key_Escape); // idle: Escape closes as Finish does
        });
        menu->trigger();
        QVERIFY(shown);
        QVERIFY(!frm_Auto->isVisible());
        QCOMPARE(autoList()->topLevelItemCount(), 1);
        QVERIFY(frm_Auto->FReplyList.isEmpty());

        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 1901, QAbstractSocket::DontShareAddress));
        autoList()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        QString message;
        acceptBox(&message);
        frm_Auto->show();
        QCOMPARE(message, QStringLiteral("Search port 1901 is occupied!"));
        QCOMPARE(autoList()->topLevelItemCount(), 1);
        QCOMPARE(autoList()->topLevelItem(0)->checkState(0), Qt::Unchecked);
        QVERIFY(idle());

        frm_Auto->findChild<QCheckBox *>(QStringLiteral("chk_Auto_All"))->click();
        QCOMPARE(autoList()->topLevelItem(0)->checkState(0), Qt::Checked);
        acceptBox(&message);
        autoButton("btn_Next")->click();
        QCOMPARE(message, QStringLiteral("Virtual serial port has been created."));
        QCOMPARE(cell(0, Tfrm_Auto::colState), QStringLiteral(" Failed!"));
        QCOMPARE(frm_Main->RowCount(), 0);
        QCOMPARE(m17.count(QStringLiteral("set")), 0);
    }
};

LUMPORT_NETNS_TEST_MAIN(tst_AutoWindow)
#include "tst_auto_window.moc"
