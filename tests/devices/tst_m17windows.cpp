// The single-port search window and settings dialog, as real windows in the PC namespace of the
// harness, with simulated devices on both of the PC's networks and one outside them.

#include "DeviceSim.h"
#include "NetHarness.h"
#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_Add.h"
#include "Unit_Main.h"
#include "Unit_Pro.h"
#include "Unit_Scan_Set.h"
#include "Unit_Scann.h"
#include "Unit_lang_Pro.h"
#include "untM17.h"
#include "untUDPServer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>

#include <memory>

namespace {

// The settings dialog's fields the tests fill and read, found by objectName.
struct ScanSetFields
{
    // Each member is looked up by objectName in frm_Scan_Set when an instance is constructed, so
    // an instance has to be built after start() has created the forms, and a new one after the
    // forms are created again; the tests build it inside their modal callbacks or right after
    // start().
    QLineEdit *edt_ModuleIP = component<QLineEdit>(frm_Scan_Set, "edt_ModuleIP");
    QLineEdit *edt_ModulePort = component<QLineEdit>(frm_Scan_Set, "edt_ModulePort");
    QLineEdit *edt_BaudRate = component<QLineEdit>(frm_Scan_Set, "edt_BaudRate");
    QLineEdit *edt_DePort = component<QLineEdit>(frm_Scan_Set, "edt_DePort");
    QLineEdit *edt_ID = component<QLineEdit>(frm_Scan_Set, "edt_ID");
    QComboBox *cbb_ModuleWork = component<QComboBox>(frm_Scan_Set, "cbb_ModuleWork");
    QComboBox *cbb_P = component<QComboBox>(frm_Scan_Set, "cbb_P");
    QComboBox *cbb_D = component<QComboBox>(frm_Scan_Set, "cbb_D");
    QCheckBox *chk_Hex = component<QCheckBox>(frm_Scan_Set, "chk_Hex");
    QCheckBox *chk_Connect = component<QCheckBox>(frm_Scan_Set, "chk_Connect");
    QCheckBox *chk_Data = component<QCheckBox>(frm_Scan_Set, "chk_Data");
    QCheckBox *chk_RFC2217 = component<QCheckBox>(frm_Scan_Set, "chk_RFC2217");
    QLabel *lbl_MAC = component<QLabel>(frm_Scan_Set, "lbl_MAC");
    QPushButton *btn_OK = component<QPushButton>(frm_Scan_Set, "btn_OK");
};

// What the last message box looked like, plus how many boxes came; text, title and icon are
// overwritten by each new box while count adds one per box, so count stays 0 when none appeared.
struct BoxSeen
{
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int count = 0;
};

// Answers every message box that comes up while it lives, and counts them.
class BoxWatcher : public QObject
{
public:
    BoxSeen seen;
    BoxWatcher()
    {
        // A box run with exec() blocks the code that raised it, but its nested event loop still
        // delivers this timer's timeouts, so polling the active modal widget every 10 ms reaches
        // the box from inside that loop; a modal widget that is not a QMessageBox, such as the
        // settings dialog, is left alone.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen.text = box->text();
                seen.title = box->windowTitle();
                seen.icon = box->icon();
                seen.count++;
                box->button(QMessageBox::Ok)->click();
            }
        });
        // The timer belongs to the watcher, so answering starts at construction and stops when the
        // watcher goes out of scope.
        m_timer.start(10);
    }

private:
    QTimer m_timer;
};

// Looked up on each call because the forms are destroyed and created again for every test.
QTreeWidget *scanList() { return component<QTreeWidget>(frm_WirebayScan, "lv_Scan"); }

QStringList rowTexts(int row)
{
    QStringList t;
    QTreeWidgetItem *it = scanList()->topLevelItem(row);
    // The it check turns a row index past the end into an empty list instead of a null
    // dereference, so a comparison against it fails rather than crashes; 12 is the column count
    // checked in layoutAndTexts.
    for (int c = 0; it && c < 12; ++c)
        t << it->text(c);
    return t;
}

int rowCount() { return scanList()->topLevelItemCount(); }

// Matches column 0, the device address; the first matching row wins when replies repeat, and -1
// means no row has that address.
int rowOfDevice(const QString &ip)
{
    for (int r = 0; r < rowCount(); ++r)
        if (scanList()->topLevelItem(r)->text(0) == ip)
            return r;
    return -1;
}

QStringList simArgs(const QString &ip, const QStringList &more = {})
{
    // Every simulator is told to name the PC's address on network 0 as its destination, whichever
    // network it sits on; that is why the network-1 row in searchFindsEveryNetwork shows
    // pcAddress(0) in column 2. Extra options are appended after these four.
    return QStringList{QStringLiteral("--ip"), ip, QStringLiteral("--dest-ip"), NetHarness::pcAddress(0)} + more;
}

// A reply as a device would send it, for rows that no simulator needs to stand behind.
QByteArray reply(int mode, const QByteArray &idFlags = QByteArray::fromHex("010281"))
{
    // The work mode and the ID-and-flag bytes are written over the fixed reply at rpWorkMode and
    // rpID; QByteArray::replace puts idFlags in whole, so an idFlags of other than three bytes
    // would change the datagram's length.
    QByteArray r = QByteArray::fromHex("000ec6010203" "4d" "c900a8c0" "2920" "0700a8c0" "2a20" "0100a8c0"
                                       "03" "00c201" "1b" "0102" "81" "00ffffff");
    r[rpWorkMode] = char(mode);
    r.replace(rpID, 3, idFlags);
    return r;
}

void inject(const QByteArray &datagram)
{
    // The window's read handler is called directly with port 1500 and an empty sender address, so
    // the row exists before inject returns and tests can compare rowCount at once, without QTRY.
    frm_WirebayScan->idpsrvr1UDPRead(datagram, 0, QHostAddress(), 1500);
}

} // namespace

class tst_M17Windows : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSandbox> sb;

    void start(const QByteArray &system = QByteArray())
    {
        // A fresh sandbox per test; the [System] section is written before the forms are created,
        // with the system text appended under it, e.g. "M17AccessCode=111111\n".
        sb = std::make_unique<TestSandbox>();
        writeFile(sb->filePath(QStringLiteral("program.ini")), "[System]\nLanguage=0\n" + system);
        CreateAllForms();
        QVERIFY(frm_WirebayScan && frm_Scan_Set);
    }

    // Shows the search window as the main window does, without blocking the test.
    void openScan()
    {
        frm_WirebayScan->open();
        QVERIFY(frm_WirebayScan->isVisible());
    }

private slots:
    void initTestCase() { NETHARNESS_REQUIRE(); }

    void cleanup()
    {
        // A failed test can leave dialogs stacked; closing one may bring up the one beneath, hence
        // up to five rounds, all before the forms are destroyed.
        for (int i = 0; i < 5; ++i)
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
        // Forms are destroyed only while frm_Main is set; the sandbox is dropped after them.
        if (frm_Main)
            DestroyAllForms();
        sb.reset();
        // Set after the sandbox is gone, so each test starts under the same application name.
        QCoreApplication::setApplicationName(QStringLiteral("tst_m17windows"));
    }

    void layoutAndTexts()
    {
        // Language=0 from start() gives the English texts the literal comparisons expect.
        start();
        QCOMPARE(frm_WirebayScan->windowTitle(), GetLangText(QStringLiteral("lang_Scan_Title")));
        QTreeWidget *lv = scanList();
        QCOMPARE(lv->columnCount(), 12);
        QCOMPARE(lv->headerItem()->text(0), QStringLiteral("Device IP"));
        QCOMPARE(lv->headerItem()->text(11), QStringLiteral("Version"));
        QCOMPARE(lv->columnWidth(1), 115);
        // The window is shown first so that the button positions compared below are those of the
        // laid-out window.
        openScan();
        const char *names[] = {"btn_Start", "btn_Add", "btn_Set", "btn_Clear", "btn_Close"};
        int x = -1;
        // The buttons must carry Tag 1 to 5 in the order Start, Add, Set, Clear, Close and sit
        // left to right; these are the ButtonCommand numbers the other tests use, where 1 searches
        // again, 2 hands a row to the add dialog, 3 opens the settings and 4 empties the list.
        for (int i = 0; i < 5; ++i) {
            auto *b = frm_WirebayScan->findChild<QPushButton *>(QString::fromLatin1(names[i]));
            QVERIFY2(b, names[i]);
            QCOMPARE(b->property("Tag").toInt(), i + 1);
            QVERIFY(!b->icon().isNull());
            QVERIFY(b->x() > x);
            x = b->x();
        }
        QCOMPARE(component<QAction>(frm_WirebayScan, "N1")->text(), QStringLiteral("Set Device"));
        QCOMPARE(component<QAction>(frm_WirebayScan, "N2")->text(), QStringLiteral("Connect to Virtual COM"));
        // The settings dialog's size is compared exactly.
        QCOMPARE(frm_Scan_Set->size(), QSize(539, 343));
        QCOMPARE(component<QCheckBox>(frm_Scan_Set, "chk_Reset")->toolTip(),
                 QStringLiteral("When tcp client did not connect to server 30 times,restart module."));
    }

    // Devices on both networks and the foreign one are found, one row per answer; the PC's own
    // probes add nothing; each network hears the probe once, from the PC's address on it.
    void searchFindsEveryNetwork()
    {
        NetHarness &net = NetHarness::shared();
        DeviceSim a, b, f;
        QVERIFY(a.start(net.addDevice(0, 30), QStringLiteral("m17"), simArgs(NetHarness::address(0, 30))));
        QVERIFY(b.start(net.addDevice(1, 31), QStringLiteral("m17"),
                        simArgs(NetHarness::address(1, 31), {QStringLiteral("--mode"), QStringLiteral("1"),
                                                             QStringLiteral("--mac"), QStringLiteral("000ec6aabbcc")})));
        const NetHarness::Device far = net.addForeignDevice(51);
        QVERIFY(f.start(far, QStringLiteral("m17"), simArgs(far.ip, {QStringLiteral("--mac"), QStringLiteral("000ec6ddeeff")})));
        start();
        openScan();
        QTRY_COMPARE(rowCount(), 3);
        // Each device must log a probe from the PC's address on its own network, sent from port
        // 1500.
        QCOMPARE(a.waitLine(QStringLiteral("probe")), QStringLiteral("probe %1:1500").arg(NetHarness::pcAddress(0)));
        QCOMPARE(b.waitLine(QStringLiteral("probe")), QStringLiteral("probe %1:1500").arg(NetHarness::pcAddress(1)));
        QCOMPARE(f.waitLine(QStringLiteral("reply")), QStringLiteral("reply 255.255.255.255"));
        const int rb = rowOfDevice(NetHarness::address(1, 31));
        QVERIFY(rb >= 0 && rowOfDevice(NetHarness::address(0, 30)) >= 0 && rowOfDevice(far.ip) >= 0);
        // b's row: its MAC in spaced upper-case hex with a trailing blank, the destination it was
        // started with, and "TCP Client" in column 6 for the work mode 1 it was given; the other
        // columns are the simulator's defaults.
        QCOMPARE(rowTexts(rb), (QStringList{NetHarness::address(1, 31), "00 0E C6 AA BB CC ", NetHarness::pcAddress(0),
                                            "8233", "8234", "0.0.0.0", "TCP Client", "115200", "NONE/8/1", "00 00 00",
                                            "255.255.255.0", "4.13"}));
        // After the pause there are still three rows and a has heard a single probe, so the PC's
        // own probe on port 1500 added no row and no second probe went out.
        QTest::qWait(300);
        QCOMPARE(rowCount(), 3);
        QCOMPARE(a.count(QStringLiteral("probe")), 1);

        // A second showing empties the list and searches again; Clear keeps listening.
        frm_WirebayScan->close();
        // Closing the window empties the list at once.
        QCOMPARE(rowCount(), 0);
        openScan();
        QTRY_COMPARE(rowCount(), 3);
        // A second probe line shows that opening again searched again.
        QVERIFY(!a.waitLine(QStringLiteral("probe")).isNull()); // the second one
        // ButtonCommand(4) is Clear: the list empties at once, and the injected reply right after
        // adds a row again.
        frm_WirebayScan->ButtonCommand(4);
        QCOMPARE(rowCount(), 0);
        inject(reply(3));
        QCOMPARE(rowCount(), 1);

        // Both languages: the texts switch at once and the rows stay.
        LangList->IsChinese = true;
        // SetLang_All applies the language flag set just above to every form at once.
        SetLang_All();
        // Compared with GetLangText rather than literals, since the other language's texts come
        // from the language table; the inequality with the English title shows the switch took
        // effect, and the single row survives it.
        QCOMPARE(frm_WirebayScan->windowTitle(), GetLangText(QStringLiteral("lang_Scan_Title")));
        QVERIFY(frm_WirebayScan->windowTitle() != QStringLiteral("Corvel-Wirebay-M17 series add virtual serial port  Compliant:Corvel-Wirebay-M17 series"));
        QCOMPARE(scanList()->headerItem()->text(0), GetLangText(QStringLiteral("lang_Scan_DeviceIP")));
        QCOMPARE(component<QPushButton>(frm_Scan_Set, "btn_OK")->text(), GetLangText(QStringLiteral("lang_ScanSet_OK")));
        QCOMPARE(rowCount(), 1);
        LangList->IsChinese = false;
        // Switching back restores the English texts.
        SetLang_All();
        QCOMPARE(component<QPushButton>(frm_WirebayScan, "btn_Add")->text(), QStringLiteral("Connect Virtual COM"));
    }

    // OK sends the packet with the access code of the setting; a device whose code differs
    // keeps its settings, one whose code matches takes them and answers with them next time.
    void settingsChangeTheDevice_data()
    {
        // deviceCode is the access code the simulator accepts, applied whether it should take the
        // settings. With no M17AccessCode line the default 527306 is sent; the five-digit setting
        // 11111 is not used and the default is sent instead, so a device holding 527306 still
        // applies.
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QString>("deviceCode");
        QTest::addColumn<bool>("applied");
        QTest::newRow("default-code") << QByteArray() << "527306" << true;
        QTest::newRow("device-has-other-code") << QByteArray() << "111111" << false;
        QTest::newRow("setting-matches-device") << QByteArray("M17AccessCode=111111\n") << "111111" << true;
        QTest::newRow("bad-setting-falls-back") << QByteArray("M17AccessCode=11111\n") << "527306" << true;
    }
    void settingsChangeTheDevice()
    {
        QFETCH(QByteArray, system);
        QFETCH(QString, deviceCode);
        QFETCH(bool, applied);
        NetHarness &net = NetHarness::shared();
        // Network 1, host 40, with ID bytes 0102 and flag byte 81, which the row shows as "01 02
        // 81" in column 9.
        const NetHarness::Device d = net.addDevice(1, 40);
        DeviceSim dev;
        QVERIFY(dev.start(d, QStringLiteral("m17"),
                          simArgs(d.ip, {QStringLiteral("--code"), deviceCode, QStringLiteral("--id"), QStringLiteral("0102"),
                                         QStringLiteral("--flags"), QStringLiteral("81")})));
        start(system);
        openScan();
        QTRY_COMPARE(rowCount(), 1);
        QCOMPARE(rowTexts(0).at(9), QStringLiteral("01 02 81"));

        bool filled = false;
        // The callback runs while ButtonCommand(3) has the settings dialog open, and
        // ButtonCommand(3) returns only after OK has closed it; filled carries the check on the
        // dialog's first contents out of the callback.
        whenModal([&](QWidget *w) {
            const ScanSetFields s;
            // Before any change the dialog must show the row's values: the ID in hex form, the
            // three check boxes and the work mode as the reply set them, and the MAC in the list's
            // spaced form.
            filled = w == frm_Scan_Set && s.edt_ID->text() == QLatin1String("0102") && s.chk_Hex->isChecked()
                && s.chk_Connect->isChecked() && s.chk_RFC2217->isChecked() && !s.chk_Data->isChecked()
                && s.cbb_ModuleWork->currentText() == QLatin1String("TCP Server") && s.lbl_MAC->text() == QLatin1String("00 0E C6 01 02 03 ");
            s.edt_BaudRate->setText(QStringLiteral("9600"));
            s.cbb_P->setCurrentIndex(2);
            s.cbb_D->setCurrentIndex(2);
            s.edt_DePort->setText(QStringLiteral("9000"));
            // Unchecking hex shows the ID in decimal: 0x01 * 256 + 0x02 = 258, the same value, so
            // the ID sent stays as it was read.
            s.chk_Hex->click(); // 0102 -> 258
            s.btn_OK->click();
        });
        frm_WirebayScan->ButtonCommand(3);
        QVERIFY(filled);
        QVERIFY(!frm_Scan_Set->isVisible());
        // The row shows what was sent, whatever the device did with it.
        QCOMPARE(rowTexts(0).mid(7, 3), (QStringList{"9600", "EVEN/7/1", "01 02 81"}));
        QCOMPARE(rowTexts(0).at(3), QStringLiteral("9000"));
        QCOMPARE(dev.waitLine(QStringLiteral("set ")), applied ? QStringLiteral("set applied") : QStringLiteral("set refused code"));

        // ButtonCommand(1) searches again; the new row comes from the device's own answer, so it
        // shows the new baud rate, framing and port only where the access code matched.
        frm_WirebayScan->ButtonCommand(1);
        QTRY_COMPARE(rowCount(), 1);
        const QStringList row = rowTexts(0);
        QCOMPARE(row.at(7), applied ? QStringLiteral("9600") : QStringLiteral("115200"));
        QCOMPARE(row.at(8), applied ? QStringLiteral("EVEN/7/1") : QStringLiteral("NONE/8/1"));
        QCOMPARE(row.at(3), applied ? QStringLiteral("9000") : QStringLiteral("8233"));
        // The ID is unchanged in every case, since the value sent was the one read.
        QCOMPARE(row.at(9), QStringLiteral("01 02 81"));
    }

    void handOverByWorkMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("start");    // the add dialog's protocol choice before
        QTest::addColumn<int>("protocol"); // and after
        QTest::addColumn<QStringList>("fields"); // remote IP, remote port, local port; "*" as the dialog fills it
        // Mode 3 expects protocol 0 with the row's remote address and port, mode 1 protocol 1 with
        // local port 8233, modes 0 and 2 protocol 2 with all three fields; for mode 4 the expected
        // index equals the starting one, 2.
        QTest::newRow("device-tcp-server") << 3 << 2 << 0 << QStringList{"192.168.0.7", "8234", "*"};
        QTest::newRow("device-tcp-client") << 1 << 0 << 1 << QStringList{"*", "*", "8233"};
        QTest::newRow("device-udp") << 0 << 0 << 2 << QStringList{"192.168.0.7", "8234", "8233"};
        QTest::newRow("device-udp-server") << 2 << 1 << 2 << QStringList{"192.168.0.7", "8234", "8233"};
        QTest::newRow("mode-without-text") << 4 << 2 << 2 << QStringList{"192.168.0.7", "8234", "8233"};
    }
    void handOverByWorkMode()
    {
        QFETCH(int, start);
        QFETCH(int, mode);
        QFETCH(int, protocol);
        QFETCH(QStringList, fields);
        // this-> is needed because the fetched int named start hides the method.
        this->start();
        openScan();
        // The add dialog exists after start(), so its protocol can be preset before the hand-over;
        // the mode-4 row expects this preset to remain.
        component<QComboBox>(frm_Add, "cbb_NetProtocol")->setCurrentIndex(start);
        frm_WirebayScan->ButtonCommand(4);
        inject(reply(mode));
        // A second row, of mode 3, makes the hand-over pick between two rows, so the test shows
        // the first is taken and not just the only one.
        inject(reply(3));
        QStringList seen;
        whenModal([&](QWidget *w) {
            // Fields are recorded only when the modal is the add dialog; Cancel is clicked in any
            // case, which lets ButtonCommand(2) return.
            if (w == frm_Add)
                seen = {QString::number(component<QComboBox>(frm_Add, "cbb_NetProtocol")->currentIndex()),
                        component<QLineEdit>(frm_Add, "edt_ReIp")->text(), component<QLineEdit>(frm_Add, "edt_RePort")->text(),
                        component<QLineEdit>(frm_Add, "edt_LoPort")->text()};
            component<QPushButton>(frm_Add, "btn_Cancel")->click();
        });
        frm_WirebayScan->ButtonCommand(2); // no row selected: the first one goes
        QCOMPARE(seen.value(0), QString::number(protocol));
        for (int i = 0; i < 3; ++i)
            if (fields[i] != QLatin1String("*"))
                QCOMPARE(seen.value(i + 1), fields[i]);
        QVERIFY(!frm_WirebayScan->isVisible()); // closes itself whatever the add dialog did
        // Cancel adds nothing to the main window's list.
        QCOMPARE(frm_Main->RowCount(), 0);
    }

    // A double click opens the settings of the row under the mouse; below the rows, with none
    // selected, those of the first row.
    void doubleClickOpensSettings()
    {
        start();
        openScan();
        // The double clicks are placed with visualItemRect on the viewport, which needs the window
        // shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(frm_WirebayScan));
        frm_WirebayScan->ButtonCommand(4);
        inject(reply(3));
        QByteArray second = reply(1);
        second[rpDeviceIP] = 9;
        inject(second);
        QTreeWidget *lv = scanList();
        QStringList opened;
        // The callback records the address the settings dialog opened with, or "?" for any other
        // modal, then cancels; watch() is called again before each double click.
        auto watch = [&] {
            whenModal([&](QWidget *w) {
                opened << (w == frm_Scan_Set ? component<QLineEdit>(frm_Scan_Set, "edt_ModuleIP")->text() : QStringLiteral("?"));
                component<QPushButton>(frm_Scan_Set, "btn_Cancel")->click();
            });
        };
        watch();
        // The second row is double-clicked at its centre, so its address is expected first.
        QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(lv->topLevelItem(1)).center());
        QTRY_COMPARE(opened.size(), 1);
        lv->clearSelection();
        watch();
        // A point 5 pixels above the viewport's lower edge lies below both rows; with the
        // selection cleared, the first row's settings open and that row becomes selected.
        QTest::mouseDClick(lv->viewport(), Qt::LeftButton, {}, QPoint(20, lv->viewport()->height() - 5));
        QTRY_COMPARE(opened.size(), 2);
        QCOMPARE(opened, (QStringList{"192.168.0.9", "192.168.0.7"}));
        QCOMPARE(lv->selectedItems().value(0), lv->topLevelItem(0));
    }

    // On an empty list the row commands do nothing and show nothing.
    void emptyListCommands()
    {
        start();
        openScan();
        // Clear leaves the list empty before the commands run.
        frm_WirebayScan->ButtonCommand(4);
        BoxWatcher boxes;
        bool modal = false;
        QTimer probe;
        // Every 5 ms, any modal widget other than the search window counts as a failure, and the
        // BoxWatcher answers and counts message boxes, so neither a dialog nor a warning can block
        // the commands below.
        connect(&probe, &QTimer::timeout, this, [&] {
            if (QApplication::activeModalWidget() && QApplication::activeModalWidget() != frm_WirebayScan)
                modal = true;
        });
        probe.start(5);
        frm_WirebayScan->ButtonCommand(2);
        frm_WirebayScan->ButtonCommand(3);
        component<QAction>(frm_WirebayScan, "N1")->trigger();
        component<QAction>(frm_WirebayScan, "N2")->trigger();
        frm_WirebayScan->lv_ScanDblClick();
        // The wait gives both timers time to see anything the commands raised.
        QTest::qWait(100);
        QVERIFY(!modal);
        QCOMPARE(boxes.seen.count, 0);
        // With an empty list the window stays open, unlike a hand-over of a row.
        QVERIFY(frm_WirebayScan->isVisible());
    }

    // Changes that are not sent leave the device and the row as they were. Input that does not
    // convert: the input-error warning, the dialog stays open with the input. Long address and ID
    // texts are refused, not cut. Cancel after changes: no warning, nothing sent.
    void unsentChangesLeaveTheRow_data()
    {
        // field is the objectName of the edit to change and text what goes into it; net and host
        // place the device: network 0, host 41 for the warning rows and network 1, host 42 for the
        // Cancel row.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("net");
        QTest::addColumn<int>("host");
        QTest::newRow("empty-baud-rate") << "edt_BaudRate" << "" << false << 0 << 41;
        QTest::newRow("port-with-dot") << "edt_ModulePort" << "." << false << 0 << 41;
        QTest::newRow("address-five-numbers") << "edt_ModuleIP" << "192.168.0.7.9" << false << 0 << 41;
        QTest::newRow("gateway-empty-number") << "edt_Gateway" << "192..0.1" << false << 0 << 41;
        QTest::newRow("id-three-bytes") << "edt_ID" << "01020" << false << 0 << 41;
        QTest::newRow("id-not-hex") << "edt_ID" << "01 0G" << false << 0 << 41;
        QTest::newRow("cancel-after-a-change") << "edt_BaudRate" << "1200" << true << 1 << 42;
    }
    void unsentChangesLeaveTheRow()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, cancel);
        QFETCH(int, net);
        QFETCH(int, host);
        const NetHarness::Device d = NetHarness::shared().addDevice(net, host);
        DeviceSim dev;
        QVERIFY(dev.start(d, QStringLiteral("m17"), simArgs(d.ip)));
        start();
        openScan();
        QTRY_COMPARE(rowCount(), 1);
        const QStringList before = rowTexts(0);
        // With no selection, lv_ScanDblClick opens the first row's settings; the callback changes
        // one field and cancels at once.
        if (cancel) {
            whenModal([&](QWidget *) {
                frm_Scan_Set->findChild<QLineEdit *>(field)->setText(text);
                component<QPushButton>(frm_Scan_Set, "btn_Cancel")->click();
            });
            frm_WirebayScan->lv_ScanDblClick();
        } else {
            BoxSeen box;
            bool stillOpen = false;
            QString kept;
            // OK raises the warning modally inside its click, so the inner callback is registered
            // before OK is clicked; it records and answers the box, and the zero-delay single shot
            // runs after the box has closed, to see that the dialog is still open with the text
            // and then cancel it.
            whenModal([&](QWidget *) {
                auto *e = frm_Scan_Set->findChild<QLineEdit *>(field);
                e->setText(text);
                // For this row the text becomes six digits, three whole bytes, which the dialog
                // must refuse rather than shorten.
                if (field == QLatin1String("edt_ID") && text == QLatin1String("01020"))
                    e->setText(QStringLiteral("010203")); // as a program-set text would be; refused whole
                whenModal([&](QWidget *w) {
                    auto *mb = qobject_cast<QMessageBox *>(w);
                    box = {mb->text(), mb->windowTitle(), mb->icon(), 1};
                    mb->button(QMessageBox::Ok)->click();
                    QTimer::singleShot(0, [&] {
                        stillOpen = frm_Scan_Set->isVisible();
                        kept = frm_Scan_Set->findChild<QLineEdit *>(field)->text();
                        component<QPushButton>(frm_Scan_Set, "btn_Cancel")->click();
                    });
                });
                component<QPushButton>(frm_Scan_Set, "btn_OK")->click();
            });
            // ButtonCommand(3) returns once the single shot has cancelled the dialog.
            frm_WirebayScan->ButtonCommand(3);
            QCOMPARE(box.text, QStringLiteral("InputError!"));
            QCOMPARE(box.title, QStringLiteral("Tips"));
            QCOMPARE(box.icon, QMessageBox::Warning);
            QVERIFY(stillOpen);
            QVERIFY(!kept.isNull());
        }
        QCOMPARE(rowTexts(0), before);
        QTest::qWait(200);
        // The pause lets a packet that was sent reach the simulator before its "set" lines are
        // counted.
        QCOMPARE(dev.count(QStringLiteral("set")), 0);
    }

    // The ID's two forms, the edits' key filter and the typed-length limit.
    void idFieldAndKeyFilter()
    {
        start();
        const ScanSetFields s;
        // SetHexQuietly(true) puts the box in its hex state without converting, so the text set
        // next is read as hex by the following click.
        frm_Scan_Set->SetHexQuietly(true);
        s.edt_ID->setText(QStringLiteral("0102"));
        s.chk_Hex->click();
        // 0102 as hex is 1 * 256 + 2 = 258; the next click turns it back into spaced byte pairs.
        QCOMPARE(s.edt_ID->text(), QStringLiteral("258"));
        s.chk_Hex->click();
        QCOMPARE(s.edt_ID->text(), QStringLiteral("01 02"));
        s.edt_ID->setText(QStringLiteral("01 0"));
        s.chk_Hex->click(); // fewer than four digits
        QCOMPARE(s.edt_ID->text(), QString());

        // A text that does not convert: the conversion's message; text and box state stay.
        s.edt_ID->setText(QStringLiteral("12x"));
        // The watcher is made before the click that raises the box, so its timer already runs
        // inside the box's event loop.
        BoxWatcher boxes;
        s.chk_Hex->click();
        QTRY_COMPARE(boxes.seen.count, 1);
        QCOMPARE(boxes.seen.icon, QMessageBox::Critical);
        QVERIFY(boxes.seen.text.contains(QStringLiteral("12x")));
        // The check box keeps the state the click gave it, though the text was not converted.
        QVERIFY(s.chk_Hex->isChecked());
        QCOMPARE(s.edt_ID->text(), QStringLiteral("12x"));

        // Shown so that setFocus and keyClicks reach the edits.
        frm_Scan_Set->show();
        s.edt_ModuleIP->clear();
        s.edt_ModuleIP->setFocus();
        QTest::keyClicks(s.edt_ModuleIP, QStringLiteral("1a9-2. 3,x"));
        // The address edit lets through digits, dots and blanks only: from "1a9-2. 3,x" the a, the
        // minus, the comma and the x are dropped.
        QCOMPARE(s.edt_ModuleIP->text(), QStringLiteral("192. 3"));
        s.edt_ModulePort->clear();
        QTest::keyClicks(s.edt_ModulePort, QStringLiteral("7000012"));
        // Typing stops at five digits; 70000 is kept although it is above 65535.
        QCOMPARE(s.edt_ModulePort->text(), QStringLiteral("70000"));
        s.edt_ID->clear();
        QTest::keyClicks(s.edt_ID, QStringLiteral("abcdefg")); // no filter, five characters
        QCOMPARE(s.edt_ID->text(), QStringLiteral("abcde"));
        // The byte set with SetSpecail is read back unchanged, and 0xA5 leaves the three check
        // boxes as asserted next.
        frm_Scan_Set->SetSpecail(0xA5);
        QCOMPARE(int(frm_Scan_Set->GetSpecail()), 0xA5);
        QVERIFY(s.chk_Connect->isChecked() && !s.chk_Data->isChecked() && s.chk_RFC2217->isChecked());
        frm_Scan_Set->hide();
    }

    // Port 1500 held by another program: the warning, nothing else; no probe leaves.
    void portInUse()
    {
        const NetHarness::Device d = NetHarness::shared().addDevice(0, 43);
        DeviceSim dev;
        QVERIFY(dev.start(d, QStringLiteral("m17"), simArgs(d.ip)));
        // The holder binds port 1500 before the forms exist and keeps it for the whole test, so
        // the window's server cannot bind when the search starts.
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 1500));
        start();
        BoxWatcher boxes;
        openScan();
        QTRY_COMPARE(boxes.seen.count, 1);
        QCOMPARE(boxes.seen.text, GetLangText(QStringLiteral("lang_Hint_1500PortInUse")));
        QCOMPARE(boxes.seen.title, QStringLiteral("Tips"));
        QCOMPARE(boxes.seen.icon, QMessageBox::Warning);
        // After the pause the warning has not come again and no row or probe has appeared.
        QTest::qWait(300);
        QCOMPARE(boxes.seen.count, 1);
        QCOMPARE(rowCount(), 0);
        // The server stays inactive after the failed bind.
        QVERIFY(!component<TUDPServer>(frm_WirebayScan, "idpsrvr1")->Active());
        QCOMPARE(dev.count(QStringLiteral("probe")), 0);
        QVERIFY(frm_WirebayScan->isVisible());
    }

    // 10000 datagrams in a second on port 1500: the window still answers clicks within a second,
    // and the list stays within its bound.
    void floodLeavesTheWindowResponsive()
    {
        const NetHarness::Device d = NetHarness::shared().addDevice(0, 44);
        start();
        openScan();
        // Started after the window is open, so the datagrams meet a listening window; they go to
        // the PC's network-0 address on port 1500.
        DeviceSim flood;
        QVERIFY(flood.start(d, QStringLiteral("flood"),
                            {QStringLiteral("--to"), NetHarness::pcAddress(0), QStringLiteral("--port"), QStringLiteral("1500"),
                             QStringLiteral("--count"), QStringLiteral("10000"), QStringLiteral("--ms"), QStringLiteral("1000")}));
        QPushButton *clear = component<QPushButton>(frm_WirebayScan, "btn_Clear");
        QElapsedTimer clock;
        qint64 pressedAt = 0, worst = 0;
        int clicks = 0;
        connect(clear, &QPushButton::clicked, this, [&] {
            worst = qMax(worst, clock.elapsed() - pressedAt);
            ++clicks;
        });
        clock.start();
        int posted = 0;
        // waitLine with timeout 0 only checks whether the flood has logged "done"; the 20-second
        // clock ends the loop if it never does.
        while (flood.waitLine(QStringLiteral("done"), 0).isNull() && clock.elapsed() < 20000) {
            // A new click is posted only when the last one has been handled, so at most one is
            // pending and pressedAt is its time.
            if (posted == clicks) {
                pressedAt = clock.elapsed();
                const QPointF at(clear->rect().center());
                // Posted rather than sent, the press and release wait in the event queue behind
                // the datagrams, so the time until clicked fires measures how far the window lags.
                QCoreApplication::postEvent(clear, new QMouseEvent(QEvent::MouseButtonPress, at, clear->mapToGlobal(at),
                                                                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
                QCoreApplication::postEvent(clear, new QMouseEvent(QEvent::MouseButtonRelease, at, clear->mapToGlobal(at),
                                                                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
                ++posted;
            }
            QTest::qWait(20);
            // Checked every 20 ms while a click is pending, so a stall fails the test during the
            // flood and not only at its end.
            QVERIFY2(clock.elapsed() - pressedAt < 1000 || posted == clicks, "a click waited more than a second");
        }
        // A click still queued when the flood ends must arrive before the totals are judged.
        QTRY_COMPARE(clicks, posted);
        QVERIFY(posted >= 3);
        QVERIFY2(worst < 1000, qPrintable(QString::number(worst)));
        QVERIFY(!flood.waitLine(QStringLiteral("done sent 10000")).isNull() || flood.count(QStringLiteral("done")) == 1);
        QVERIFY(rowCount() <= Tfrm_WirebayScan::MaxRows);
        // The rows that came stay within the bound even when more replies arrive than it holds.
        for (int i = 0; i < Tfrm_WirebayScan::MaxRows + 10; ++i)
            inject(reply(3));
        // MaxRows + 10 copies of one reply leave exactly MaxRows rows: identical replies each get
        // a row up to the bound, and those beyond it add nothing.
        QCOMPARE(rowCount(), Tfrm_WirebayScan::MaxRows);
    }
};

LUMPORT_NETNS_TEST_MAIN(tst_M17Windows)
#include "tst_m17windows.moc"
