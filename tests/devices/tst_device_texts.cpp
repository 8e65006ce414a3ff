// The device tools' seven windows read as a user reads them, in English and in Chinese at their
// default sizes: every caption and every value a simulated device filled in shows in full, and
// every visible text, the error boxes and the status after a language switch included, is in
// the program's language.

#include "DeviceSim.h"
#include "FitCheck.h"
#include "NetHarness.h"
#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_AirbayScann.h"
#include "Unit_Auto.h"
#include "Unit_Main.h"
#include "Unit_Pro.h"
#include "Unit_Q58.h"
#include "Unit_Scan_Set.h"
#include "Unit_Scann.h"
#include "Unit_lang_Pro.h"
#include "frmLog.h"
#include "frmUpgrade.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

const QString kQ58Mac = QStringLiteral("02 00 00 00 00 31");

// Every cut text of a window, for a failure message that names them.
#define VERIFY_NOTHING_CUT(window)                                                              \
    do {                                                                                        \
        const QStringList cut = cutTexts(window);                                               \
        QVERIFY2(cut.isEmpty(), qPrintable((window)->objectName() + QLatin1String(": ")         \
                                           + cut.join(QLatin1String(" | "))));                  \
    } while (false)

// The Chinese texts left among a window's visible and accessible texts.
QStringList chineseTexts(QWidget *window)
{
    static const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    QStringList left;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        QStringList texts{w->accessibleName(), w->accessibleDescription(), w->toolTip()};
        if (w->isVisibleTo(window))
            texts << w->property("text").toString();
        if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w))
            texts << a->text(QAccessible::Name) << a->text(QAccessible::Description);
        for (const QString &t : std::as_const(texts))
            if (t.contains(han))
                left << w->metaObject()->className() + QLatin1Char(' ') + w->objectName() + QLatin1Char('=') + t;
    }
    return left;
}

} // namespace

class tst_DeviceTexts : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSandbox> sb;
    DeviceSim q58, m17, wifi;

    void start(bool chinese)
    {
        sb = std::make_unique<TestSandbox>();
        writeFile(sb->filePath(QStringLiteral("program.ini")),
                  chinese ? "[System]\nLanguage=1\n" : "[System]\nLanguage=0\n");
        CreateAllForms();
        QVERIFY(frm_Main && frm_Q58Main && frm_WirebayScan && frm_Auto && frm_AirbayScann);
        QCOMPARE(LangList->IsChinese, chinese);
    }

    // The multi-port window with the device listed, selected and its configuration read.
    void showQ58()
    {
        frm_Q58Main->show();
        QVERIFY(QTest::qWaitForWindowExposed(frm_Q58Main));
        auto *lv = component<QTreeWidget>(frm_Q58Main, "lv1");
        QTRY_COMPARE(lv->topLevelItemCount(), 1);
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(lv->topLevelItem(0)).center());
        QCOMPARE(frm_Q58Main->SelectedMAC(), kQ58Mac);
        QTRY_COMPARE(component<QLineEdit>(frm_Q58Main, "edt_UserMAC")->text(), kQ58Mac);
    }

private slots:
    void initTestCase()
    {
        NETHARNESS_REQUIRE();
        NetHarness &net = NetHarness::shared();
        const NetHarness::Device a = net.addDevice(0, 31), b = net.addDevice(0, 32), c = net.addDevice(1, 233);
        QVERIFY(a.isValid() && b.isValid() && c.isValid());
        QVERIFY(q58.start(a, QStringLiteral("q58"),
                          {"--mac", QString(kQ58Mac).remove(QLatin1Char(' ')), "--ip", a.ip, "--ports", "3",
                           "--name", "Packing line 12"}));
        QVERIFY(m17.start(b, QStringLiteral("m17"),
                          {"--ip", b.ip, "--mac", "001AC1000031", "--dest-ip", "192.168.100.201", "--gw",
                           "192.168.100.254", "--mask", "255.255.255.0", "--mode", "1", "--line", "1b"}));
        QVERIFY(wifi.start(c, QStringLiteral("wifi"),
                           {"--ip", c.ip, "--mac", "ACCF23000233", "--name", "Warehouse-scale-WIFI", "--protocol",
                            "TCP", "--mode", "Client", "--port", "20108"}));
    }

    void cleanup()
    {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
        DestroyAllForms();
        sb.reset();
    }

    void nothingIsCut_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("english") << false;
        QTest::newRow("chinese") << true;
    }

    void nothingIsCut()
    {
        NETHARNESS_REQUIRE();
        QFETCH(bool, chinese);
        start(chinese);

        // Single-port search and its settings dialog, filled from the device's reply.
        frm_WirebayScan->open();
        QVERIFY(QTest::qWaitForWindowExposed(frm_WirebayScan));
        QTRY_COMPARE(component<QTreeWidget>(frm_WirebayScan, "lv_Scan")->topLevelItemCount(), 1);
        VERIFY_NOTHING_CUT(frm_WirebayScan);
        QStringList settingsCut;
        bool settingsShown = false;
        whenModal([&](QWidget *w) {
            settingsShown = w == frm_Scan_Set;
            settingsCut = cutTexts(w);
            qobject_cast<QDialog *>(w)->reject();
        });
        frm_WirebayScan->lv_Scan2FrmScan();
        QVERIFY(settingsShown);
        QVERIFY2(settingsCut.isEmpty(), qPrintable(settingsCut.join(QLatin1String(" | "))));
        frm_WirebayScan->close();

        // Multi-port window: the list, the base settings and each port's page, with the widest
        // addresses the fields take.
        showQ58();
        for (const char *name : {"edt_StaticIP", "edt_GatewayIP", "edt_SubnetMask"})
            component<QLineEdit>(frm_Q58Main, name)->setText(QStringLiteral("255.255.255.255"));
        for (int p = 0; p < 3; ++p) {
            component<QTabWidget>(frm_Q58Main, "pgc1")->setCurrentIndex(p);
            auto *remote = frm_Q58Main->findChild<QLineEdit *>(QStringLiteral("edt_RemoteIP%1").arg(p));
            remote->setText(QStringLiteral("192.168.100.201"));
            VERIFY_NOTHING_CUT(frm_Q58Main);
        }
        // The list's columns all in sight, beside the settings rather than under them.
        const auto placed = [](const char *name) {
            const QWidget *w = component(frm_Q58Main, name);
            return QRect(w->mapTo(frm_Q58Main, QPoint()), w->size());
        };
        QVERIFY(!component<QTreeWidget>(frm_Q58Main, "lv1")->horizontalScrollBar()->isVisible());
        const QRect list = placed("lv1"), base = placed("grp_BaseSave"), group = placed("grp_SearchList");
        QVERIFY(!group.intersects(base));
        QVERIFY(group.contains(list));
        QVERIFY(frm_Q58Main->rect().contains(base) && frm_Q58Main->rect().contains(group));

        for (QDialog *d : {static_cast<QDialog *>(frm_Q58Log), static_cast<QDialog *>(frm_Q58Upgrade)}) {
            if (d == frm_Q58Upgrade)
                frm_Q58Upgrade->SetClient(frm_Q58Main->SelectedIP(), frm_Q58Main->SelectedMAC());
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d));
            VERIFY_NOTHING_CUT(d);
            d->hide();
        }
        frm_Q58Main->close();

        // Smart Lumport: every kind of device listed and the search ended.
        frm_Auto->show();
        QVERIFY(QTest::qWaitForWindowExposed(frm_Auto));
        QPushButton *finish = component<QPushButton>(frm_Auto, "btn_Finish");
        QTRY_VERIFY_WITH_TIMEOUT(!finish->isEnabled(), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(finish->isEnabled(), 8000);
        QCOMPARE(component<QTreeWidget>(frm_Auto, "lv_Auto")->topLevelItemCount(), 5);
        VERIFY_NOTHING_CUT(frm_Auto);
        finish->click();

        // WiFi search, at its end.
        frm_AirbayScann->show();
        QVERIFY(QTest::qWaitForWindowExposed(frm_AirbayScann));
        QPushButton *search = component<QPushButton>(frm_AirbayScann, "btn_Search");
        QTRY_VERIFY_WITH_TIMEOUT(!search->isEnabled(), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(search->isEnabled(), 8000);
        QTRY_COMPARE(component<QTreeWidget>(frm_AirbayScann, "lv_Scan")->topLevelItem(0)->text(5), QStringLiteral("20108"));
        VERIFY_NOTHING_CUT(frm_AirbayScann);
        frm_AirbayScann->close();
    }

    // The error boxes of the settings dialog and of the search-port entry speak the program's
    // language, as every other box does.
    void errorBoxesFollowTheLanguage_data() { nothingIsCut_data(); }

    void errorBoxesFollowTheLanguage()
    {
        NETHARNESS_REQUIRE();
        QFETCH(bool, chinese);
        start(chinese);
        QStringList seen;
        const auto record = [&seen] {
            whenModal([&seen](QWidget *w) {
                auto *box = qobject_cast<QMessageBox *>(w);
                seen << (box ? box->text() : QStringLiteral("no box"));
                if (box)
                    box->button(QMessageBox::Ok)->click();
            });
        };

        // HEX unticked and ticked on an ID that does not convert either way.
        frm_Scan_Set->show();
        QCheckBox *hex = component<QCheckBox>(frm_Scan_Set, "chk_Hex");
        QLineEdit *id = component<QLineEdit>(frm_Scan_Set, "edt_ID");
        hex->setChecked(true);
        id->setText(QStringLiteral("zzzz"));
        record();
        hex->click();
        id->setText(QStringLiteral("abc"));
        record();
        hex->click();
        frm_Scan_Set->hide();

        // The search port: not a number, then out of range.
        for (const char *answer : {"abc", "70000"}) {
            whenModal([answer, &record](QWidget *w) {
                auto *box = qobject_cast<QInputDialog *>(w);
                QVERIFY(box);
                box->setTextValue(QString::fromLatin1(answer));
                box->accept();
                record();
            });
            frm_Q58Main->findChild<QAction *>(QStringLiteral("mniN3"))->trigger();
        }
        QCOMPARE(seen.size(), 4);
        const QStringList expected = chinese
            ? QStringList{QStringLiteral("'zzzz' 不是有效的十六进制数"), QStringLiteral("'abc' 不是有效的十进制整数"),
                          QStringLiteral("'abc' 不是有效的十进制整数"), QStringLiteral("'70000' 不是有效的端口号（1～65535）")}
            : QStringList{QStringLiteral("'zzzz' is not a valid hexadecimal value"),
                          QStringLiteral("'abc' is not a valid integer value"),
                          QStringLiteral("'abc' is not a valid integer value"),
                          QStringLiteral("'70000' is not a valid port number")};
        QCOMPARE(seen, expected);
    }

    // A language switch shows the multi-port window's state in the new language, the status
    // panels included.
    void statusFollowsALanguageSwitch()
    {
        NETHARNESS_REQUIRE();
        start(true);
        showQ58();
        QCOMPARE(component<QLabel>(frm_Q58Main, "stat_Panel1")->text(), QStringLiteral(" 在线设备数：1"));
        // Hints too: the fixed ones outside the text table come in both languages.
        QLineEdit *idType = component<QLineEdit>(frm_Q58Main, "edt_IdType");
        QVERIFY(idType->toolTip().contains(QStringLiteral("0:不使用")));
        QCOMPARE(component<QLineEdit>(frm_Q58Log, "edt_UsrName")->toolTip(), QStringLiteral("输入位数不能超过6字节"));
        QCOMPARE(component<QLabel>(frm_Q58Main, "stat_Panel0")->text(), GetLangText(QStringLiteral("lang_Q58Hint_BeenRead")));
        frm_Main->findChild<QAction *>(QStringLiteral("English2"))->trigger();
        QVERIFY(!LangList->IsChinese);
        QCOMPARE(component<QLabel>(frm_Q58Main, "stat_Panel1")->text(), QStringLiteral(" On-line Device NUM:1"));
        QCOMPARE(component<QLabel>(frm_Q58Main, "stat_Panel0")->text(), GetLangText(QStringLiteral("lang_Q58Hint_BeenRead")));
        QCOMPARE(component<QLabel>(frm_Q58Main, "stat_Panel2")->text(), QStringLiteral(" Search Port:1901"));
        QVERIFY(idType->toolTip().contains(QStringLiteral("0:no use")));
        QCOMPARE(component<QLineEdit>(frm_Q58Log, "edt_UsrName")->toolTip(), QStringLiteral("No more than 6 bytes"));
        QTest::qWait(50);
        VERIFY_NOTHING_CUT(frm_Q58Main);
        // The names Qt gave its own parts (the tab bar's scroll buttons) follow too.
        for (QWidget *window : {static_cast<QWidget *>(frm_Q58Main), static_cast<QWidget *>(frm_AirbayScann)}) {
            const QStringList left = chineseTexts(window);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1String(" | "))));
        }
        frm_Q58Main->close();
    }
};

LUMPORT_NETNS_TEST_MAIN(tst_DeviceTexts)
#include "tst_device_texts.moc"
