// The road from a found device to a working port: the search window finds a single-port device
// in TCP server mode, Connect Virtual COM hands it to the add dialog, OK creates the port, and
// bytes an application writes into the port's link reach the device's serial side and come back.

#include "DeviceSim.h"
#include "NetHarness.h"
#include "PtyApp.h"
#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_Add.h"
#include "Unit_Main.h"
#include "Unit_Scann.h"
#include "Unit_lang_Pro.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

class tst_M17EndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { NETHARNESS_REQUIRE(); }

    void connectVirtualCOMCarriesData()
    {
        const NetHarness::Device d = NetHarness::shared().addDevice(1, 50);
        DeviceSim dev;
        QVERIFY(dev.start(d, QStringLiteral("m17"),
                          {QStringLiteral("--ip"), d.ip, QStringLiteral("--mode"), QStringLiteral("3"),
                           QStringLiteral("--port"), QStringLiteral("8234"), QStringLiteral("--dest-port"),
                           QStringLiteral("8233")}));
        QVERIFY(!dev.waitLine(QStringLiteral("tcp listening 8234")).isNull());
        TestSandbox sb;
        // Without baud-rate synchronisation only the application's bytes travel.
        writeFile(sb.filePath(QStringLiteral("program.ini")), "[System]\nLanguage=0\nRFC2217=0\n");
        CreateAllForms();

        // Search > M17 in the main window shows the search window modally; it searches at once.
        QStringList filled;
        bool found = false, closedItself = false;
        whenModal([&](QWidget *w) {
            found = w == frm_WirebayScan
                && QTest::qWaitFor([] { return component<QTreeWidget>(frm_WirebayScan, "lv_Scan")->topLevelItemCount() == 1; }, 10000);
            whenModal([&](QWidget *w) {
                if (w == frm_Add)
                    filled = {component<QComboBox>(frm_Add, "cbb_NetProtocol")->currentText(),
                              component<QLineEdit>(frm_Add, "edt_ReIp")->text(),
                              component<QLineEdit>(frm_Add, "edt_RePort")->text()};
                component<QPushButton>(frm_Add, "btn_OK")->click();
            });
            frm_WirebayScan->findChild<QPushButton *>(QStringLiteral("btn_Add"))->click();
            closedItself = !frm_WirebayScan->isVisible();
            if (!closedItself) // do not hang here
                frm_WirebayScan->reject();
        });
        QAction *m17 = nullptr;
        for (QAction *a : component<QMenu>(frm_Main, "pm_Scan")->actions())
            if (a->property("Tag").toInt() == 1)
                m17 = a;
        QVERIFY(m17);
        m17->trigger();
        QVERIFY(found);
        QCOMPARE(filled, (QStringList{"TCP Client", d.ip, "8234"}));
        QVERIFY(closedItself);

        QTRY_COMPARE(frm_Main->RowCount(), 1);
        QCOMPARE(frm_Main->Cell(0, colNetProtocol), QStringLiteral("TCP Client"));
        QCOMPARE(frm_Main->Cell(0, colRemoteIP), d.ip);
        QCOMPARE(frm_Main->Cell(0, colRemotePort), QStringLiteral("8234"));
        QVERIFY(!dev.waitLine(QStringLiteral("tcp connected ") + NetHarness::pcAddress(1), 10000).isNull());

        const QString com = frm_Main->Cell(0, colCOMName);
        PtyApp app;
        QTRY_VERIFY(app.open(sb.linkPath(com)));
        // Writes once the control has seen the application open its port.
        QTRY_COMPARE(frm_Main->Cell(0, colCOMState), GetLangText(QStringLiteral("lang_Lv_COMOpen")));
        const QByteArray bytes("\x01hello device\xff", 14);
        QVERIFY(app.writeAll(bytes));
        QCOMPARE(dev.waitLine(QStringLiteral("serial")), QStringLiteral("serial ") + QString::fromLatin1(bytes.toHex()));
        QCOMPARE(app.read(bytes.size()), bytes);
        app.close();
        DestroyAllForms();
    }
};

LUMPORT_NETNS_TEST_MAIN(tst_M17EndToEnd)
#include "tst_m17endtoend.moc"
