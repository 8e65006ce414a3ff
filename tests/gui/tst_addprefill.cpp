// A found device handed to the add dialog through the program's device host, as the device
// windows do it: what the prefill names is written, what it leaves out stays as the dialog had it.

#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_Add.h"
#include "Unit_ProgramDeviceHost.h"
#include "Unit_DeviceHost.h"
#include "Unit_Main.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

template <class T>
T *child(const char *name)
{
    return frm_Add->findChild<T *>(QString::fromLatin1(name));
}

} // namespace

class tst_AddPrefill : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> sb;

private slots:
    void init()
    {
        sb = std::make_unique<TestSandbox>();
        writeFile(sb->filePath(QStringLiteral("program.ini")), "[System]\nLanguage=0\n");
        CreateAllForms();
        QVERIFY(frm_Main && frm_Add);
    }

    void cleanup()
    {
        DestroyAllForms();
        sb.reset();
    }

    void prefill_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QStringList>("shown"); // protocol index, remote IP, remote port, local port

        const QString ip = QStringLiteral("10.1.2.3");
        QTest::newRow("tcp-client-all-fields") << 0 << ip << "4001" << "4002" << QStringList{"0", ip, "4001", "4002"};
        QTest::newRow("udp-remote-port-only") << 2 << ip << "8899" << QString() << QStringList{"2", ip, "8899", "7000"};
        QTest::newRow("tcp-client-local-port-left") << 0 << ip << "8899" << QString()
                                                    << QStringList{"0", ip, "8899", "7000"};
        QTest::newRow("nothing-found-keeps-all") << -1 << QString() << QString() << QString()
                                                 << QStringList{"2", "192.0.2.9", "6000", "7000"};
    }

    void prefill()
    {
        QFETCH(int, protocol);
        QFETCH(QString, ip);
        QFETCH(QString, remote);
        QFETCH(QString, local);
        QFETCH(QStringList, shown);

        // What the dialog shows before the hand-over.
        child<QComboBox>("cbb_NetProtocol")->setCurrentIndex(2);
        child<QLineEdit>("edt_ReIp")->setText(QStringLiteral("192.0.2.9"));
        child<QLineEdit>("edt_RePort")->setText(QStringLiteral("6000"));
        child<QLineEdit>("edt_LoPort")->setText(QStringLiteral("7000"));

        QStringList seen;
        whenModal([&](QWidget *w) {
            QCOMPARE(w, static_cast<QWidget *>(frm_Add));
            seen = {QString::number(child<QComboBox>("cbb_NetProtocol")->currentIndex()),
                    child<QLineEdit>("edt_ReIp")->text(), child<QLineEdit>("edt_RePort")->text(),
                    child<QLineEdit>("edt_LoPort")->text()};
            // Shown for a new port: the first free COM name.
            QCOMPARE(child<QComboBox>("cbb_COM")->currentText(), QStringLiteral("COM1"));
            child<QPushButton>("btn_Cancel")->click();
        });
        TAddPrefill p;
        p.ProtocolIndex = protocol;
        p.RemoteIP = ip;
        p.RemotePort = remote;
        p.LocalPort = local;
        DeviceHost()->ShowAddDialog(p);
        QCOMPARE(seen, shown);
    }
};

QTEST_MAIN(tst_AddPrefill)
#include "tst_addprefill.moc"
