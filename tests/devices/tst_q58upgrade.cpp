// The firmware upgrade end to end on the harness network: the real window serves a simulated
// boot loader, unchanged and deciphered (checked against a decipherment written here, apart from
// the program's cipher), recovers a dropped ACK, gives nothing to a second boot loader with
// another MAC, and ends on its time-out and failure paths with the buttons enabled again. No
// control of the window may change on any thread but the main one.

#include "DeviceSim.h"
#include "NetHarness.h"
#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_Main.h"
#include "Unit_Pro.h"
#include "Unit_Q58.h"
#include "Unit_lang_Pro.h"
#include "frmUpgrade.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>

#include <atomic>
#include <memory>

namespace {

// PC1 with a 128-bit key, deciphering, from the published description.
QByteArray pc1Decipher(const QByteArray &key16, const QByteArray &data)
{
    uint8_t key[16];
    std::memcpy(key, key16.constData(), 16);
    uint16_t s = 0, x = 0;
    auto assemble = [&]() {
        uint16_t r = 0, prev = 0;
        for (int i = 0; i < 8; ++i) {
            uint16_t ax = uint16_t(((key[2 * i] << 8) | key[2 * i + 1]) ^ prev);
            uint16_t bx = 0x4E35, cx = 0x015A, dx = uint16_t(x + i);
            std::swap(ax, s);
            std::swap(ax, dx);
            if (ax)
                ax = uint16_t(ax * bx);
            std::swap(ax, cx);
            if (ax) {
                ax = uint16_t(ax * s);
                cx = uint16_t(ax + cx);
            }
            std::swap(ax, s);
            ax = uint16_t(ax * bx);
            dx = uint16_t(cx + dx);
            ax = uint16_t(ax + 1);
            x = dx;
            prev = ax;
            r ^= uint16_t(ax ^ dx);
        }
        return r;
    };
    QByteArray out(data.size(), '\0');
    for (qsizetype i = 0; i < data.size(); ++i) {
        const uint16_t r = assemble();
        const uint8_t p = uint8_t(data[i]) ^ uint8_t((r >> 8) ^ r);
        for (uint8_t &k : key)
            k ^= p;
        out[i] = char(p);
    }
    return out;
}

QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    QRandomGenerator gen(1234 + n);
    for (char &c : b)
        c = char(gen.generate());
    return b;
}

const QString kMac = QStringLiteral("02 00 00 00 00 1A");
const QString kOtherMac = QStringLiteral("02 00 00 00 00 1B");
const QString kListedMac = QStringLiteral("02 00 00 00 00 1C");

// Records every change of the window's controls that happens on a thread other than the main
// one, and Qt's complaints about timers or events used across threads.
std::atomic<int> g_offThread{0};
QtMessageHandler g_previous = nullptr;

void watchMessages(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    if (msg.contains(QLatin1String("another thread")) || msg.contains(QLatin1String("different thread")))
        ++g_offThread;
    if (g_previous)
        g_previous(type, ctx, msg);
}

class ThreadWatch : public QObject
{
public:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if ((e->type() == QEvent::EnabledChange || e->type() == QEvent::UpdateRequest
             || e->type() == QEvent::Paint || e->type() == QEvent::LayoutRequest)
            && QThread::currentThread() != qApp->thread())
            ++g_offThread;
        return QObject::eventFilter(o, e);
    }
};

} // namespace

class tst_Q58Upgrade : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSandbox> sb;
    QTemporaryDir tmp;
    NetHarness::Device dev1, dev2, dev3;
    ThreadWatch watch;

    Tfrm_Q58Upgrade *f() const { return frm_Q58Upgrade; }
    template<typename T>
    T *w(const char *name) const { return component<T>(f(), name); }
    QString info() const { return w<QLabel>("lbl_Info")->text(); }
    QString text(const char *key) const { return GetLangText(QString::fromLatin1(key)); }
    bool idle() const { return w<QPushButton>("btn_Program")->isEnabled() && w<QPushButton>("btn_Exit")->isEnabled(); }

    QString firmware(const QByteArray &content)
    {
        const QString path = tmp.filePath(QStringLiteral("fw-%1.bin").arg(content.size()));
        writeFile(path, content);
        return path;
    }

    void startAttempt(const QString &ip, const QString &mac, const QString &file)
    {
        w<QLineEdit>("edt_IP")->setText(ip);
        w<QLineEdit>("edt_MAC")->setText(mac);
        w<QLineEdit>("edt_BinFileName")->setText(file);
        w<QPushButton>("btn_Program")->click();
    }

private slots:
    void initTestCase()
    {
        NETHARNESS_REQUIRE();
        dev1 = NetHarness::shared().addDevice(0, 30);
        dev2 = NetHarness::shared().addDevice(0, 31);
        dev3 = NetHarness::shared().addDevice(0, 32);
        QVERIFY(dev1.isValid() && dev2.isValid() && dev3.isValid());
        g_previous = qInstallMessageHandler(watchMessages);
    }

    void cleanupTestCase() { qInstallMessageHandler(g_previous); }

    void init()
    {
        NETHARNESS_REQUIRE();
        sb = std::make_unique<TestSandbox>();
        writeFile(sb->filePath(QStringLiteral("program.ini")), "[System]\nLanguage=0\n");
        CreateAllForms();
        QVERIFY(frm_Q58Upgrade && frm_Q58Main);
        for (const char *name : {"btn_Program", "btn_Exit", "pb1", "lbl_Info"})
            w<QWidget>(name)->installEventFilter(&watch);
        connect(w<QProgressBar>("pb1"), &QProgressBar::valueChanged, this, [] {
            if (QThread::currentThread() != qApp->thread())
                ++g_offThread;
        }, Qt::DirectConnection);
        g_offThread = 0;
        f()->show();
        QVERIFY(QTest::qWaitForWindowExposed(f()));
    }

    void cleanup()
    {
        QCOMPARE(g_offThread.load(), 0);
        if (QWidget *m = QApplication::activeModalWidget())
            m->close();
        DestroyAllForms();
        sb.reset();
    }

    // 1 MiB to the boot loader byte for byte, as it is and deciphered; a second boot loader
    // asking at the same time with another MAC gets no answer and no firmware.
    void transfer_data()
    {
        QTest::addColumn<bool>("decipher");
        QTest::newRow("unchanged") << false;
        QTest::newRow("deciphered") << true;
    }

    void transfer()
    {
        QFETCH(bool, decipher);
        const QByteArray content = randomBytes(1 << 20);
        const QString out1 = tmp.filePath(QStringLiteral("got1-%1").arg(decipher));
        const QString out2 = tmp.filePath(QStringLiteral("got2-%1").arg(decipher));
        DeviceSim loader, other;
        QVERIFY(loader.start(dev1, QStringLiteral("bootloader"), {"--ip", dev1.ip, "--mac", QString(kMac).remove(' '), "--out", out1}));
        QVERIFY(other.start(dev2, QStringLiteral("bootloader"),
                            {"--ip", dev2.ip, "--mac", QString(kOtherMac).remove(' '), "--out", out2, "--no-wake"}));
        // Whether the firmware goes deciphered, the search reply of the device the multi-port
        // window has selected says.
        DeviceSim listed;
        QVERIFY(listed.start(dev3, QStringLiteral("q58"), {"--mac", QString(kListedMac).remove(' '), "--ip", dev3.ip,
                                                          "--cipher", decipher ? "0000" : "0100"}));
        frm_Q58Main->show();
        auto *lv = component<QTreeWidget>(frm_Q58Main, "lv1");
        QTRY_COMPARE(lv->topLevelItemCount(), 1);
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(lv->topLevelItem(0)).center());
        QCOMPARE(frm_Q58Main->SelectedMAC(), kListedMac);
        frm_Q58Main->close();

        startAttempt(dev1.ip, kMac, firmware(content));
        QVERIFY(!w<QPushButton>("btn_Program")->isEnabled());
        QVERIFY(!w<QPushButton>("btn_Exit")->isEnabled());
        QVERIFY(!loader.waitLine(QStringLiteral("woken")).isNull());
        QCOMPARE(loader.waitLine(QStringLiteral("bootp")),
                 QStringLiteral("bootp %1 %2 firmware.bin").arg(dev1.ip, NetHarness::pcAddress(0)));
        QCOMPARE(loader.waitLine(QStringLiteral("done"), 60000), QStringLiteral("done %1").arg(content.size()));
        QTRY_COMPARE(info(), text("lang_Q58Hint_UpSuccess"));
        QVERIFY(idle());
        QCOMPARE(w<QProgressBar>("pb1")->value(), 0);
        const QByteArray got = readFile(out1);
        QCOMPARE(got.size(), content.size());
        QVERIFY(got == (decipher ? pc1Decipher(QByteArray::fromHex("5e07b2c9d41f8a63e0927bd45c18fa26"), content)
                                 : content));
        QCOMPARE(other.count(QStringLiteral("bootp")), 0);
        QVERIFY(!QFile::exists(out2));
    }

    // A lost ACK is made good by the resend 2000 ms later, with the same bytes.
    void droppedAckRecovered()
    {
        const QByteArray content = randomBytes(5000);
        const QString out = tmp.filePath(QStringLiteral("got-drop"));
        DeviceSim loader;
        QVERIFY(loader.start(dev1, QStringLiteral("bootloader"),
                             {"--ip", dev1.ip, "--mac", QString(kMac).remove(' '), "--out", out, "--drop-ack", "3"}));
        startAttempt(dev1.ip, kMac, firmware(content));
        QVERIFY(!loader.waitLine(QStringLiteral("dropped 3"), 15000).isNull());
        QVERIFY(!loader.waitLine(QStringLiteral("done 5000"), 15000).isNull());
        QTRY_COMPARE(info(), text("lang_Q58Hint_UpSuccess"));
        QCOMPARE(readFile(out), content);
        QVERIFY(idle());
    }

    // No boot loader answers: the attempt is given 10000 ms from the start and ends with the
    // time-out text when they run out (here sooner: the timer is restarted shorter).
    void noBootLoaderTimesOut()
    {
        startAttempt(dev1.ip, kOtherMac, firmware(randomBytes(600)));
        QCOMPARE(info(), QString()); // the engine shows its texts once it has started
        QTRY_COMPARE(info(), text("lang_Q58Hint_UpSearching"));
        QTimer *timer = w<QTimer>("tmr_TmrOut");
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 10000);
        QVERIFY(!idle());
        QSignalSpy expired(timer, &QTimer::timeout);
        timer->start(50);
        QVERIFY(expired.wait(2000));
        QTRY_COMPARE_WITH_TIMEOUT(info(), text("lang_Q58Hint_UpTimeOut"), 5000);
        QVERIFY(idle());
    }

    // The failure path: the attempt ends with the failure text and the buttons come back.
    void failures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("missing-file") << "missing";
        QTest::newRow("empty-file") << "empty";
        QTest::newRow("mac-with-colons") << "colons";
        QTest::newRow("ip-part-300") << "ip";
        QTest::newRow("tftp-port-taken") << "port";
        QTest::newRow("ack-past-the-end") << "ackpast";
    }

    void failures()
    {
        QFETCH(QString, how);
        QString file = firmware(randomBytes(700));
        QString mac = kMac, ip = dev1.ip;
        QUdpSocket holder;
        DeviceSim loader;
        if (how == QLatin1String("missing"))
            file = tmp.filePath(QStringLiteral("nothing-here.bin"));
        if (how == QLatin1String("empty")) {
            file = tmp.filePath(QStringLiteral("empty.bin"));
            writeFile(file, QByteArray());
        }
        if (how == QLatin1String("colons"))
            mac = QStringLiteral("02:00:00:00:00:1A");
        if (how == QLatin1String("ip"))
            ip = QStringLiteral("10.71.1.300");
        if (how == QLatin1String("port"))
            QVERIFY(holder.bind(QHostAddress::AnyIPv4, 69, QAbstractSocket::DontShareAddress));
        if (how == QLatin1String("ackpast"))
            QVERIFY(loader.start(dev1, QStringLiteral("bootloader"),
                                 {"--ip", dev1.ip, "--mac", QString(kMac).remove(' '), "--out", tmp.filePath("x"), "--ack-past", "1000"}));
        startAttempt(ip, mac, file);
        QTRY_COMPARE_WITH_TIMEOUT(info(), text("lang_Q58Hint_Upfailed"), 8000);
        QVERIFY(idle());
        QCOMPARE(w<QProgressBar>("pb1")->value(), 0);
        if (how == QLatin1String("ackpast"))
            QVERIFY(!loader.waitLine(QStringLiteral("acked-past")).isNull());
    }

    // The checks before an attempt change nothing but the information line or show a message.
    void checksBeforeStart()
    {
        startAttempt(QString(), kMac, QStringLiteral("x.bin"));
        QCOMPARE(info(), text("lang_Q58Hint_UpNoClient"));
        startAttempt(dev1.ip, kMac, QString());
        QCOMPARE(info(), text("lang_Q58Hint_UpNoFileName"));
        QString seen;
        whenModal([&](QWidget *m) {
            if (auto *box = qobject_cast<QMessageBox *>(m))
                seen = box->text();
            m->close();
        });
        startAttempt(QStringLiteral("10.71.2.30"), kMac, QStringLiteral("x.bin"));
        QTRY_COMPARE(seen, text("lang_Q58Hint_UpNoSamNetwork"));
        QCOMPARE(info(), text("lang_Q58Hint_UpNoFileName"));
        QVERIFY(idle());
    }
};

LUMPORT_NETNS_TEST_MAIN(tst_Q58Upgrade)
#include "tst_q58upgrade.moc"
