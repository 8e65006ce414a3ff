// The WiFi search window on the harness network: simulated modules on both of the PC's networks,
// the settings read at two seconds, the end of the search at four, the hand-over into a working
// port, the web page, both languages, and modules that answer wrongly or far too often.

#include "DeviceSim.h"
#include "NetHarness.h"
#include "PtyApp.h"
#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_Add.h"
#include "Unit_Main.h"
#include "Unit_Pro.h"
#include "Unit_lang_Pro.h"

#include "Unit_AirbayScann.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QLineEdit>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QUrl>

#include <memory>

namespace {

class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

QStringList wifiArgs(const QString &ip, const QString &mac, const QString &name, const QString &protocol,
                     const QString &mode, int port)
{
    return {QStringLiteral("--ip"), ip, QStringLiteral("--mac"), mac, QStringLiteral("--name"), name,
            QStringLiteral("--protocol"), protocol, QStringLiteral("--mode"), mode,
            QStringLiteral("--port"), QString::number(port)};
}

template <typename T = QPushButton>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qFatal("no %s", name);
    return c;
}

QPushButton *btn(const char *name)
{
    return child(frm_AirbayScann, name);
}

QTreeWidget *list()
{
    return child<QTreeWidget>(frm_AirbayScann, "lv_Scan");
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
        QCOMPARE(rowTexts(rb).mid(0, 3), (QStringList{NetHarness::address(1, 31), "ACCF23000031", "AirB\r\n"}));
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

        late.send("send " + NetHarness::pcAddress(0).toLatin1() + " 48899 "
                  + QByteArray("10.71.1.32,ACCF23000032,Late").toHex());
        QVERIFY(!late.waitLine(QStringLiteral("sent 1")).isNull());
        QTest::qWait(300);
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
        const int rows = list()->topLevelItemCount();
        QVERIFY2(rows > 2 && rows <= 1002, qPrintable(QString::number(rows)));
        QVERIFY(rows <= Tfrm_AirbayScann::MaxRows);
        for (int r = 0; r < rows; ++r)
            QCOMPARE(list()->topLevelItem(r)->text(0), QString::fromLatin1(ip));
        btn("btn_Exit")->click();
    }

    // A module answers for itself: an answer naming another host adds no row (nothing is sent
    // to that host). A search port another program holds is reported in the user's language.
    void otherHostsAndTakenPort()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim p;
        QVERIFY(p.start(net.addDevice(0, 43), QStringLiteral("udp"), {}));
        start();
        frm_AirbayScann->show();
        const QString pc0 = NetHarness::pcAddress(0);
        QVERIFY(!p.waitLine(QStringLiteral("recv ") + pc0).isNull());
        for (const QByteArray &answer : {QByteArray("10.71.1.199,ACCF230000AA,Other"),
                                         NetHarness::address(0, 43).toLatin1() + ",ACCF230000AB,Self"}) {
            p.send("send " + pc0.toLatin1() + " 48899 " + answer.toHex() + " 1");
            QVERIFY(!p.waitLine(QStringLiteral("sent")).isNull());
        }
        QTRY_COMPARE(list()->topLevelItemCount(), 1);
        QTest::qWait(200);
        QCOMPARE(list()->topLevelItemCount(), 1);
        QCOMPARE(list()->topLevelItem(0)->text(2), QStringLiteral("Self"));
        QTRY_VERIFY_WITH_TIMEOUT(!searchRunning(), 5000);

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
            QCOMPARE(child<QComboBox>(frm_Add, "cbb_NetProtocol")->currentIndex(), 0);
            QCOMPARE(child<QLineEdit>(frm_Add, "edt_ReIp")->text(), NetHarness::address(0, 33));
            QCOMPARE(child<QLineEdit>(frm_Add, "edt_RePort")->text(), QStringLiteral("8899"));
            comName = child<QComboBox>(frm_Add, "cbb_COM")->currentText();
            child(frm_Add, "btn_OK")->click();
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
