// Pictures of the device tools for docs/screenshots, in English and in Chinese: the single-port
// search with its settings dialog, the multi-port window with a device read, Smart Lumport and
// the WiFi search after their searches, each filled by simulated devices; and the menus of the
// main window and of the multi-port window. The devices and the program's windows run in the
// network namespaces of the test harness (so it needs root), never on the machine's networks.
// Usage: lumport_shots_devices <output folder>

#include "DeviceSim.h"
#include "NetHarness.h"
#include "ShotHelpers.h"
#include "TestHelpers.h"
#include "TestSandbox.h"

#include "Unit_AirbayScann.h"
#include "Unit_Auto.h"
#include "Unit_Main.h"
#include "Unit_Pro.h"
#include "Unit_Q58.h"
#include "Unit_Scan_Set.h"
#include "Unit_Scann.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    ++g_failures;
}

void saveMenu(QMenu *menu, const QString &name, QMenu *sub = nullptr)
{
    menu->popup(frm_Main->mapToGlobal(QPoint(40, 40)));
    pause(300);
    if (sub) {
        // The submenu opens beside its item; one picture holds both.
        sub->popup(menu->mapToGlobal(QPoint(menu->width() - 4, 0)));
        pause(300);
        save(menu, name + QStringLiteral(".png"));
        save(sub, name + QStringLiteral("-sub.png"));
        sub->close();
    } else {
        save(menu, name + QStringLiteral(".png"));
    }
    menu->close();
}

void shootAll(const QString &lang)
{
    const auto file = [&lang](const char *base) { return QString::fromLatin1(base) + QLatin1Char('-') + lang + QStringLiteral(".png"); };

    // The main window's menus and its Search drop-down.
    frm_Main->ShowAtStart();
    pause(300);
    for (const char *name : {"Device1", "Tools1", "Options1", "Help1"}) {
        auto *m = frm_Main->findChild<QMenu *>(QString::fromLatin1(name));
        saveMenu(m, QStringLiteral("menu-%1-%2").arg(QString::fromLatin1(name).chopped(1).toLower(), lang),
                 QByteArray(name) == "Tools1" ? frm_Main->findChild<QMenu *>(QStringLiteral("mni_Scan")) : nullptr);
    }
    saveMenu(component<QMenu>(frm_Main, "pm_Scan"), QStringLiteral("menu-search-") + lang);

    // Single-port search and its settings dialog.
    frm_WirebayScan->open();
    auto *scan = component<QTreeWidget>(frm_WirebayScan, "lv_Scan");
    if (!waitFor([scan] { return scan->topLevelItemCount() >= 1; }, 5000))
        fail("no single-port device answered");
    scan->setCurrentItem(scan->topLevelItem(0));
    pause(300);
    save(frm_WirebayScan, file("devices-single"));
    whenModal([&](QWidget *w) {
        pause(300);
        save(w, file("devices-single-settings"));
        qobject_cast<QDialog *>(w)->reject();
    });
    frm_WirebayScan->lv_Scan2FrmScan();
    frm_WirebayScan->close();

    // Multi-port window: the device listed, selected and read.
    frm_Q58Main->show();
    auto *lv = frm_Q58Main->findChild<QTreeWidget *>(QStringLiteral("lv1"));
    if (!waitFor([lv] { return lv->topLevelItemCount() >= 1; }, 5000))
        fail("no multi-port device answered");
    else {
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, lv->visualItemRect(lv->topLevelItem(0)).center());
        auto *mac = frm_Q58Main->findChild<QLineEdit *>(QStringLiteral("edt_UserMAC"));
        if (!waitFor([mac] { return !mac->text().isEmpty(); }, 5000))
            fail("the multi-port device's settings did not come");
    }
    pause(300);
    save(frm_Q58Main, file("devices-multi"));
    auto *device = frm_Q58Main->findChild<QMenu *>(QStringLiteral("mniN1"));
    device->popup(frm_Q58Main->mapToGlobal(QPoint(10, 20)));
    pause(300);
    save(device, file("menu-multi-device"));
    device->close();
    frm_Q58Main->close();

    // Smart Lumport and the WiFi search, each at the end of its search.
    for (QDialog *d : {static_cast<QDialog *>(frm_Auto), static_cast<QDialog *>(frm_AirbayScann)}) {
        const bool smart = d == frm_Auto;
        auto *idle = d->findChild<QPushButton *>(smart ? QStringLiteral("btn_Finish") : QStringLiteral("btn_Search"));
        d->show();
        waitFor([idle] { return !idle->isEnabled(); }, 1000);
        if (!waitFor([idle] { return idle->isEnabled(); }, 8000))
            fail("a search did not end");
        pause(300);
        save(d, file(smart ? "devices-smart" : "devices-wifi"));
        if (smart)
            idle->click();
        else
            d->close();
    }
}

} // namespace

int main(int argc, char *argv[])
{
    NetHarnessPrepare();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: lumport_shots_devices <output folder>\n");
        return 2;
    }
    NetHarness &net = NetHarness::shared();
    if (!net.ready()) {
        std::fprintf(stderr, "network harness: %s\n", qPrintable(net.reason()));
        return 1;
    }
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);

    int rc = 0;
    {
        const NetHarness::Device q = net.addDevice(0, 31), m = net.addDevice(0, 32), w = net.addDevice(1, 33);
        DeviceSim q58, m17, wifi;
        const bool up = q.isValid() && m.isValid() && w.isValid()
            && q58.start(q, QStringLiteral("q58"),
                         {"--mac", "001AC2000031", "--ip", q.ip, "--ports", "3", "--name", "Packing line 12"})
            && m17.start(m, QStringLiteral("m17"),
                         {"--ip", m.ip, "--mac", "001AC1000032", "--dest-ip", NetHarness::pcAddress(0), "--mode", "1"})
            && wifi.start(w, QStringLiteral("wifi"),
                          {"--ip", w.ip, "--mac", "ACCF23000033", "--name", "Scale-WIFI", "--protocol", "TCP",
                           "--mode", "Server", "--port", "8899"});
        if (!up) {
            std::fprintf(stderr, "the simulated devices did not start: %s\n", qPrintable(net.reason()));
            rc = 1;
        } else {
            for (const char *lang : {"en", "zh"}) {
                TestSandbox sb;
                QFile ini(sb.filePath(QStringLiteral("program.ini")));
                if (!ini.open(QIODevice::WriteOnly)
                    || ini.write(QByteArray("[System]\nLanguage=") + (QByteArray(lang) == "zh" ? "1" : "0") + "\n") < 0) {
                    std::fprintf(stderr, "cannot write program.ini\n");
                    rc = 1;
                    break;
                }
                ini.close();
                CreateAllForms();
                shootAll(QString::fromLatin1(lang));
                frm_Main->CloseWithoutAsking();
                DestroyAllForms();
            }
        }
    }
    net.tearDown();
    return rc ? rc : (g_failures ? 1 : 0);
}
