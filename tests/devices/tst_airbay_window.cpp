// The WiFi search window on the harness network: simulated modules on both of the PC's networks,
// the settings read at two seconds, the end of the search at four, the hand-over into a working
// port, the web page, both languages, and modules that answer wrongly or far too often.

#include "DeviceSim.h"
#include "FitCheck.h"
#include "NetHarness.h"
#include "PtyApp.h"
#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_Add.h"
#include "Unit_Main.h"
#include "Unit_Pro.h"
#include "Unit_lang_Pro.h"

#include "Unit_AirbayScann.h"
#include "untUDPServer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QUrl>

#include <memory>

namespace {

QStringList wifiArgs(const QString &ip, const QString &mac, const QString &name, const QString &protocol,
                     const QString &mode, int port)
{
    return {QStringLiteral("--ip"), ip, QStringLiteral("--mac"), mac, QStringLiteral("--name"), name,
            QStringLiteral("--protocol"), protocol, QStringLiteral("--mode"), mode,
            QStringLiteral("--port"), QString::number(port)};
}

QPushButton *btn(const char *name)
{
    return component<QPushButton>(frm_AirbayScann, name);
}

QTreeWidget *list()
{
    return component<QTreeWidget>(frm_AirbayScann, "lv_Scan");
}

QStringList rowTexts(int row)
{
    QStringList t;
    for (int c = 0; c < 6; ++c)
        t << list()->topLevelItem(row)->text(c);
    return t;
}

int rowOfIP(const QString &ip)
{
    for (int r = 0; r < list()->topLevelItemCount(); ++r)
        if (list()->topLevelItem(r)->text(0) == ip)
            return r;
    return -1;
}

bool searchRunning()
{
    return !btn("btn_Search")->isEnabled();
}

} // namespace

class tst_AirbayWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> sb;

    // Baud-rate synchronisation off, so that the serial side sees only the application's bytes.
    void start()
    {
        sb = std::make_unique<TestSandbox>();
        writeFile(sb->filePath(QStringLiteral("program.ini")), "[System]\nLanguage=0\nRFC2217=0\n");
        CreateAllForms();
        QVERIFY(frm_Main && frm_AirbayScann);
    }

private slots:
    void initTestCase() { NETHARNESS_REQUIRE(); }

    void cleanup()
    {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
        DestroyAllForms();
        sb.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    // Two modules, one on each network: each hears the discovery once, is listed with what it
    // answered, gets "+ok", is asked for its settings at two seconds and told "AT+Q"; the search
    // ends at four seconds and later answers are lost.
    void searchListsModulesOfBothNetworks()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim a, b, late;
        QVERIFY(a.start(net.addDevice(0, 30), QStringLiteral("wifi"),
                        wifiArgs(NetHarness::address(0, 30), QStringLiteral("ACCF23000030"), QStringLiteral("AirA"),
                                 QStringLiteral("TCP"), QStringLiteral("Server"), 8899)));
        QVERIFY(b.start(net.addDevice(1, 31), QStringLiteral("wifi"),
                        wifiArgs(NetHarness::address(1, 31), QStringLiteral("ACCF23000031"), QStringLiteral("AirB"),
                                 QStringLiteral("UDP"), QStringLiteral("Server"), 20108)
                            << QStringLiteral("--crlf")));
        QVERIFY(late.start(net.addDevice(0, 32), QStringLiteral("udp"), {}));
        start();

        QElapsedTimer clock;
        clock.start();
        frm_AirbayScann->show();
        QVERIFY(searchRunning());
        QVERIFY(!btn("btn_Add")->isEnabled() && !btn("btn_Exit")->isEnabled());
        QVERIFY(btn("btn_OpenWeb")->isEnabled());

        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), 2, 1500);
        const int ra = rowOfIP(NetHarness::address(0, 30));
        const int rb = rowOfIP(NetHarness::address(1, 31));
        QVERIFY(ra >= 0 && rb >= 0);
        QCOMPARE(rowTexts(ra), (QStringList{NetHarness::address(0, 30), "ACCF23000030", "AirA", "", "", ""}));
        // The module's CR LF does not make its name a second line.
        QCOMPARE(rowTexts(rb).mid(0, 3), (QStringList{NetHarness::address(1, 31), "ACCF23000031", "AirB"}));
        QVERIFY(!a.waitLine(QStringLiteral("ack")).isNull());
        QVERIFY(!b.waitLine(QStringLiteral("ack")).isNull());

        QVERIFY(!a.waitLine(QStringLiteral("netp-read"), 3000).isNull());
        QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE(rowTexts(ra).mid(3), (QStringList{"TCP", "Server", "8899"}));
        QTRY_COMPARE(rowTexts(rb).mid(3), (QStringList{"UDP", "Server", "20108"}));
        QVERIFY(!a.waitLine(QStringLiteral("quit")).isNull());
        QVERIFY(!b.waitLine(QStringLiteral("quit")).isNull());

        QTRY_VERIFY_WITH_TIMEOUT(!searchRunning(), 3000);
        QVERIFY2(clock.elapsed() >= 3900, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(btn("btn_Add")->isEnabled() && btn("btn_Exit")->isEnabled());
        for (DeviceSim *s : {&a, &b}) {
            QCOMPARE(s->count(QStringLiteral("discovery")), 1);
            QCOMPARE(s->count(QStringLiteral("ack")), 1);
            QCOMPARE(s->count(QStringLiteral("netp-read")), 1);
        }

        // The search port is free again: a later answer reaches a socket of the test's own and
        // never the window.
        {
            QUdpSocket holder;
            QVERIFY(holder.bind(QHostAddress::AnyIPv4, 48899, QAbstractSocket::DontShareAddress));
            const QByteArray lateAnswer("10.71.1.32,ACCF23000032,Late");
            late.send("send " + NetHarness::pcAddress(0).toLatin1() + " 48899 " + lateAnswer.toHex());
            QVERIFY(!late.waitLine(QStringLiteral("sent 1")).isNull());
            QTRY_VERIFY(holder.hasPendingDatagrams());
            QCOMPARE(holder.receiveDatagram().data(), lateAnswer);
        }
        QCOMPARE(list()->topLevelItemCount(), 2);

        // Showing the window again starts a new search with an empty list.
        btn("btn_Exit")->click();
        QVERIFY(!frm_AirbayScann->isVisible());
        QCOMPARE(list()->topLevelItemCount(), 0);
        frm_AirbayScann->show();
        QVERIFY(searchRunning());
        QTRY_COMPARE_WITH_TIMEOUT(list()->topLevelItemCount(), 2, 1500);
        QTRY_VERIFY_WITH_TIMEOUT(!searchRunning(), 5000);
        btn("btn_Exit")->click();
    }

    // Answers the reading rules refuse add nothing; a settings answer from an address without a
    // row still gets "AT+Q"; a thousand answers keep the window answering events.
    void wrongAndFloodingAnswers()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim p, q;
        QVERIFY(p.start(net.addDevice(0, 41), QStringLiteral("udp"), {}));
        QVERIFY(q.start(net.addDevice(1, 42), QStringLiteral("udp"), {}));
        start();
        frm_AirbayScann->show();
        QVERIFY(!p.waitLine(QStringLiteral("recv 10.71.1.1 48899 ") + QString::fromLatin1(QByteArray("HF-A11ASSISTHREAD").toHex())).isNull());

        const QString pc0 = NetHarness::pcAddress(0);
        auto sendFrom = [&](DeviceSim &s, const QString &to, const QByteArray &data, int count = 1) {
            s.send("send " + to.toLatin1() + " 48899 " + data.toHex() + ' ' + QByteArray::number(count));
            QVERIFY(!s.waitLine(QStringLiteral("sent")).isNull());
        };
        const QByteArray ip = NetHarness::address(0, 41).toLatin1();
        for (const QByteArray &bad : {ip + ",ONECOMMA", QByteArray("10.71.1.41.5.6,M,N"), " " + ip + ",M,N",
                                      QByteArray("10.71.1.410,M,N"), QByteArray("+ok"), QByteArray()})
            sendFrom(p, pc0, bad);
        sendFrom(p, pc0, ip + ",M1," + QByteArray(2000, 'n'));
        sendFrom(p, pc0, ip + ",M2,\xff\xfe\xc3");
        QTRY_COMPARE(list()->topLevelItemCount(), 2);
        QCOMPARE(list()->topLevelItem(0)->text(2).size(), 2000);
        QCOMPARE(list()->topLevelItem(1)->text(2), QString::fromLatin1("\xff\xfe\xc3"));

        // The settings fill the first row of that address only.
        sendFrom(p, pc0, "+ok=UDP,Server,8899," + ip);
        QTRY_COMPARE(rowTexts(0).mid(3), (QStringList{"UDP", "Server", "8899"}));
        QCOMPARE(rowTexts(1).mid(3), (QStringList{"", "", ""}));
        const QString quitHex = QString::fromLatin1(QByteArray("AT+Q\r\n").toHex());
        QVERIFY(!p.waitLine(QStringLiteral("recv %1 48899 %2").arg(pc0, quitHex)).isNull());
        q.skipToEnd();
        sendFrom(q, NetHarness::pcAddress(1), "+ok=TCP,Client,1,2");
        QVERIFY(!q.waitLine(QStringLiteral("recv %1 48899 %2").arg(NetHarness::pcAddress(1), quitHex)).isNull());
        QCOMPARE(list()->topLevelItemCount(), 2);

        bool answered = false;
        QElapsedTimer clock;
        sendFrom(p, pc0, ip + ",FLOOD,Dev", 1000);
        clock.start();
        QTimer::singleShot(0, this, [&] { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 1000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(!searchRunning(), 5000);
        // One address gets its share of rows and no more; the window says that answers went.
        const int rows = list()->topLevelItemCount();
        QCOMPARE(rows, Tfrm_AirbayScann::MaxRowsPerSender);
        QVERIFY(!component<QLabel>(frm_AirbayScann, "lbl_Dropped")->isHidden());
        for (int r = 0; r < rows; ++r)
            QCOMPARE(list()->topLevelItem(r)->text(0), QString::fromLatin1(ip));
        btn("btn_Exit")->click();
    }

    // A module answers for itself: an answer naming another host is listed with the reason, in
    // the user's language, but cannot be selected or handed over, and nothing is sent to that
    // host. A search port another program holds is reported in the user's language.
    void otherHostsAndTakenPort()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim p, named;
        QVERIFY(p.start(net.addDevice(0, 43), QStringLiteral("udp"), {}));
        QVERIFY(named.start(net.addDevice(0, 44), QStringLiteral("udp"), {}));
        start();
        const QString pc0 = NetHarness::pcAddress(0);
        const QString self = NetHarness::address(0, 43), other = NetHarness::address(0, 44);
        for (bool chinese : {false, true}) {
            LangList->IsChinese = chinese;
            p.skipToEnd();
            if (frm_AirbayScann->isVisible())
                btn("btn_Search")->click();
            else
                frm_AirbayScann->show();
            QVERIFY(!p.waitLine(QStringLiteral("recv ") + pc0).isNull());
            for (const QByteArray &answer : {other.toLatin1() + ",ACCF230000AA,Other", self.toLatin1() + ",ACCF230000AB,Self"}) {
                p.send("send " + pc0.toLatin1() + " 48899 " + answer.toHex() + " 1");
                QVERIFY(!p.waitLine(QStringLiteral("sent")).isNull());
            }
            QTRY_COMPARE(list()->topLevelItemCount(), 2);
            QTreeWidgetItem *o = list()->topLevelItem(0);
            QCOMPARE(o->text(2), QStringLiteral("Other"));
            const QString zh = QStringLiteral(" 应答来自%1，却给出%2：不予连接").arg(self, other);
            const QString en = QStringLiteral(" From %1, names %2: not contacted").arg(self, other);
            QCOMPARE(o->text(3), chinese ? zh : en);
            // The row's state follows a switch of language, and back.
            LangList->IsChinese = !chinese;
            SetLang_All();
            QCOMPARE(o->text(3), chinese ? en : zh);
            QCOMPARE(o->toolTip(3), o->text(3));
            LangList->IsChinese = chinese;
            SetLang_All();
            QCOMPARE(o->text(3), chinese ? zh : en);
            QVERIFY(!(o->flags() & Qt::ItemIsSelectable));
            QCOMPARE(list()->topLevelItem(1)->text(2), QStringLiteral("Self"));
            QTRY_VERIFY_WITH_TIMEOUT(!searchRunning(), 5000);
            // Selecting the row does not take, and the hand-over takes the module's own row.
            list()->setCurrentItem(o);
            QVERIFY(!o->isSelected());
        }
        // Nothing but the broadcasts went to the named host: a later datagram of the test's
        // own from the PC's address reaches it after anything the window sent there.
        QUdpSocket fence;
        QVERIFY(fence.bind(QHostAddress(pc0), 0));
        QVERIFY(fence.writeDatagram("fence", QHostAddress(other), 48899) == 5);
        QVERIFY(!named.waitLine(QStringLiteral("recv ") + pc0 + QLatin1Char(' ') + QString::number(fence.localPort())).isNull());
        const QString discoveryHex = QString::fromLatin1(QByteArray("HF-A11ASSISTHREAD").toHex());
        QCOMPARE(named.count(QStringLiteral("recv ")), named.count(QStringLiteral("recv ") + pc0 + QStringLiteral(" 48899 ") + discoveryHex) + 1);
        QCOMPARE(named.count(QStringLiteral("recv ") + pc0 + QStringLiteral(" 48899 ") + discoveryHex), 2);
        LangList->IsChinese = false;

        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 48899, QAbstractSocket::DontShareAddress));
        for (bool chinese : {false, true}) {
            LangList->IsChinese = chinese;
            QString said;
            whenModal([&](QWidget *w) {
                if (auto *box = qobject_cast<QMessageBox *>(w)) {
                    said = box->text();
                    box->button(QMessageBox::Ok)->click();
                }
            });
            btn("btn_Search")->click();
            QTRY_COMPARE(said, chinese ? QStringLiteral("搜索端口48899被占用！") : QStringLiteral("Search port 48899 is occupied!"));
            QTRY_VERIFY_WITH_TIMEOUT(!searchRunning(), 5000);
        }
        LangList->IsChinese = false;
        btn("btn_Exit")->click();
    }

    // Twenty thousand forged answers from one address, each naming that address, take that
    // address's share of rows and no more: a module at another address that answers in the middle
    // of the flood is listed and read, the search ends on time, and the window says that answers
    // were dropped. The window is wide enough for its title.
    void floodFromOneAddressLeavesTheOthers()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim real, flood;
        QVERIFY(real.start(net.addDevice(1, 45), QStringLiteral("wifi"),
                           wifiArgs(NetHarness::address(1, 45), QStringLiteral("ACCF23000045"), QStringLiteral("Real"),
                                    QStringLiteral("TCP"), QStringLiteral("Server"), 8899)
                               << QStringLiteral("--answer-when-told")));
        start();
        // The search's two steps wait until the flood is in and the real module has answered
        // behind it: what is tested is what the bounds let through, not how fast this machine
        // reads a flood.
        QTimer *netp = frm_AirbayScann->findChild<QTimer *>(QStringLiteral("tmr_NETP"));
        QTimer *over = frm_AirbayScann->findChild<QTimer *>(QStringLiteral("tmr_SrchOver"));
        QVERIFY(netp && over);
        frm_AirbayScann->show();
        netp->stop();
        over->stop();
        QVERIFY(!real.waitLine(QStringLiteral("discovery"), 20000).isNull());
        bool fenced = false;
        const auto c = connect(component<TUDPServer>(frm_AirbayScann, "idpsrvr1"), &TUDPServer::UDPRead, this,
                               [&fenced](const QByteArray &d) { fenced = fenced || d == "flood-end"; });
        QVERIFY(flood.start(net.addDevice(0, 46), QStringLiteral("flood"),
                            {"--to", NetHarness::pcAddress(0), "--port", "48899", "--kind", "wifi", "--ip",
                             NetHarness::address(0, 46), "--count", "20000", "--ms", "1500", "--fence", "flood-end"}));
        QTRY_VERIFY_WITH_TIMEOUT(fenced, 30000);
        disconnect(c);
        real.send("answer");
        QTRY_VERIFY_WITH_TIMEOUT(rowOfIP(NetHarness::address(1, 45)) >= 0, 20000);
        netp->start();
        over->start();
        QTRY_VERIFY_WITH_TIMEOUT(!searchRunning(), 20000);
        QVERIFY(!flood.waitLine(QStringLiteral("done sent"), 3000).isNull());
        const int r = rowOfIP(NetHarness::address(1, 45));
        QVERIFY(r >= 0);
        QCOMPARE(rowTexts(r).mid(1), (QStringList{"ACCF23000045", "Real", "TCP", "Server", "8899"}));
        QCOMPARE(list()->topLevelItemCount(), Tfrm_AirbayScann::MaxRowsPerSender + 1);
        QLabel *note = component<QLabel>(frm_AirbayScann, "lbl_Dropped");
        QVERIFY(!note->isHidden());
        QVERIFY2(note->text().startsWith(QLatin1Char(' ')) && note->text().contains(QLatin1String("answers dropped")),
                 qPrintable(note->text()));
        QVERIFY2(cutTexts(frm_AirbayScann).isEmpty(), qPrintable(cutTexts(frm_AirbayScann).join(QLatin1Char('\n'))));
        for (bool chinese : {false, true}) {
            LangList->IsChinese = chinese;
            SetLang_All();
            QFont bold = frm_AirbayScann->font();
            bold.setBold(true);
            const int title = QFontMetrics(bold).horizontalAdvance(frm_AirbayScann->windowTitle());
            QVERIFY2(frm_AirbayScann->width() >= title + 100,
                     qPrintable(QStringLiteral("%1 for %2").arg(frm_AirbayScann->width()).arg(title)));
        }
        QVERIFY(note->text().startsWith(QStringLiteral(" 已丢弃")));
        LangList->IsChinese = false;
        SetLang_All();
        btn("btn_Exit")->click();
    }

    // A module in TCP server mode handed to the add dialog becomes a TCP client port to it, and
    // the port carries bytes both ways.
    void handOverMakesAWorkingPort()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim m;
        QVERIFY(m.start(net.addDevice(0, 33), QStringLiteral("wifi"),
                        wifiArgs(NetHarness::address(0, 33), QStringLiteral("ACCF23000033"), QStringLiteral("AirC"),
                                 QStringLiteral("tcp"), QStringLiteral("server"), 8899)));
        start();
        frm_AirbayScann->show();
        QTRY_VERIFY_WITH_TIMEOUT(!searchRunning(), 5000);
        QCOMPARE(list()->topLevelItemCount(), 1);
        QCOMPARE(rowTexts(0).mid(3), (QStringList{"TCP", "Server", "8899"}));

        QString comName;
        bool dialogSeen = false;
        whenModal([&](QWidget *w) {
            dialogSeen = w == frm_Add;
            QCOMPARE(component<QComboBox>(frm_Add, "cbb_NetProtocol")->currentIndex(), 0);
            QCOMPARE(component<QLineEdit>(frm_Add, "edt_ReIp")->text(), NetHarness::address(0, 33));
            QCOMPARE(component<QLineEdit>(frm_Add, "edt_RePort")->text(), QStringLiteral("8899"));
            comName = component<QComboBox>(frm_Add, "cbb_COM")->currentText();
            component<QPushButton>(frm_Add, "btn_OK")->click();
        });
        // No row selected: the first one is taken.
        btn("btn_Add")->click();
        QVERIFY(dialogSeen);
        QVERIFY(!frm_AirbayScann->isVisible());
        QTRY_COMPARE(frm_Main->RowCount(), 1);
        QCOMPARE(frm_Main->Cell(0, colCOMName), comName);
        QCOMPARE(frm_Main->Cell(0, colNetProtocol), QStringLiteral("TCP Client"));
        QCOMPARE(frm_Main->Cell(0, colRemoteIP), NetHarness::address(0, 33));
        QCOMPARE(frm_Main->Cell(0, colRemotePort), QStringLiteral("8899"));

        PtyApp app(sb->linkPath(comName));
        QVERIFY(app.isOpen());
        QVERIFY(!m.waitLine(QStringLiteral("accepted")).isNull());
        QVERIFY(app.writeAll("hello"));
        QCOMPARE(m.waitLine(QStringLiteral("serial")), QStringLiteral("serial 68656c6c6f"));
        QCOMPARE(app.read(5), QByteArray("hello"));
    }

    // The menu shows the window modally and brings it to the front when it is up; the web page
    // opens the selected device's address only; an empty list hands nothing over; the texts
    // follow the language and the rows stay.
    void menuWebPageAndLanguages()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim m;
        QVERIFY(m.start(net.addDevice(1, 34), QStringLiteral("wifi"),
                        wifiArgs(NetHarness::address(1, 34), QStringLiteral("ACCF23000034"), QStringLiteral("AirD"),
                                 QStringLiteral("UDP"), QStringLiteral("Server"), 48)));
        start();
        UrlSink sink;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "open");
        // The neighbour flush is recorded by an "ip" of our own, found first on the PATH.
        const QString bin = sb->filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString record = sb->filePath(QStringLiteral("ip-calls"));
        writeFile(bin + QStringLiteral("/ip"), "#!/bin/sh\necho \"$@\" >> '" + record.toUtf8() + "'\n");
        QFile::setPermissions(bin + QStringLiteral("/ip"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        QAction *menu = frm_Main->findChild<QAction *>(QStringLiteral("mni_ScanWIFI"));
        QVERIFY(menu);
        int shown = 0;
        whenModal([&](QWidget *w) {
            shown++;
            QCOMPARE(w, static_cast<QWidget *>(frm_AirbayScann));
            menu->trigger(); // up already: to the front, no second showing
            QCOMPARE(QApplication::activeModalWidget(), w);
            QTRY_VERIFY_WITH_TIMEOUT(!searchRunning(), 5000);
            QCOMPARE(list()->topLevelItemCount(), 1);

            list()->clearSelection();
            list()->setCurrentItem(nullptr);
            btn("btn_OpenWeb")->click();
            QVERIFY(sink.urls.isEmpty());
            list()->setCurrentItem(list()->topLevelItem(0));
            qputenv("PATH", bin.toUtf8() + ':' + path);
            btn("btn_OpenWeb")->click();
            frm_AirbayScann->lv_ScanDblClick();
            qputenv("PATH", path);
            QCOMPARE(sink.urls, (QList<QUrl>{QUrl("http://10.71.2.34"), QUrl("http://10.71.2.34")}));
            // Only the device's own entry, never the whole table of the machine.
            QTRY_COMPARE(readFile(record), QByteArray("neigh flush to 10.71.2.34\nneigh flush to 10.71.2.34\n"));

            LangList->IsChinese = true;
            SetLang_All();
            QCOMPARE(w->windowTitle(), QStringLiteral("Corvel-Airbay-X系列添加虚拟串口  适用于：Corvel-Airbay-高性能系列"));
            QCOMPARE(btn("btn_Search")->text(), QStringLiteral("搜索设备"));
            QCOMPARE(btn("btn_Add")->text(), QStringLiteral("连接虚拟串口"));
            QCOMPARE(btn("btn_OpenWeb")->text(), QStringLiteral("打开网页"));
            QCOMPARE(btn("btn_Exit")->text(), QStringLiteral("退出"));
            QTreeWidgetItem *h = list()->headerItem();
            QCOMPARE((QStringList{h->text(0), h->text(1), h->text(2), h->text(3), h->text(4), h->text(5)}),
                     (QStringList{"设备IP", "MAC", "名称", "网络协议", "模式", "端口"}));
            QCOMPARE(list()->topLevelItemCount(), 1);
            LangList->IsChinese = false;
            SetLang_All();
            QCOMPARE(btn("btn_Search")->text(), QStringLiteral("Search Device"));
            QCOMPARE(h->text(0), QStringLiteral("Device IP"));
            QCOMPARE(h->text(3), QStringLiteral("Net Protocol"));

            btn("btn_Exit")->click();
        });
        menu->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(shown, 1);
        QVERIFY(!frm_AirbayScann->isVisible());

        // An empty list: the hand-over does nothing and the window stays. The device goes
        // first, or it could still answer the search that showing the window starts.
        m.stop();
        frm_AirbayScann->show();
        QTRY_VERIFY_WITH_TIMEOUT(!searchRunning(), 5000);
        QCOMPARE(list()->topLevelItemCount(), 0);
        btn("btn_Add")->click();
        QVERIFY(frm_AirbayScann->isVisible());
        // Escape does not close it in the middle of a search, and does once it is idle.
        btn("btn_Search")->click();
        QTest::keyClick(frm_AirbayScann, Qt::Key_Escape);
        QVERIFY(frm_AirbayScann->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!searchRunning(), 5000);
        QTest::keyClick(frm_AirbayScann, Qt::Key_Escape);
        QVERIFY(!frm_AirbayScann->isVisible());
    }
};

LUMPORT_NETNS_TEST_MAIN(tst_AirbayWindow)
#include "tst_airbay_window.moc"
