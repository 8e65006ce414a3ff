// The data monitor watching a busy port: the whole program's windows in one process, one TCP
// client port restored from program.ini, and the monitor shown (watching) or not. The driver
// writes through the port link and measures what reaches the sink.
//
// usage: bench_monitor SINKPORT watch|nowatch
// Prints "LINK <path>" once the port exists, then runs until killed.

#include "BenchSandbox.h"
#include "Unit_Main.h"
#include "Unit_Monitor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_monitor SINKPORT watch|nowatch\n");
        return 2;
    }
    QTemporaryDir dir;
    qputenv("LUMPORT_SANDBOX", dir.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QByteArray ini = "[System]\nAutoRun=0\nRFC2217=0\nLanguage=0\nComPacketTimeOut=1\n[VSCount]\nCount=1\n"
                     "[0]\nCOMName=COM1\nNetProtocol=TCP Client\nRemoteIP=127.0.0.1\nRemotePort=";
    ini += argv[1];
    ini += "\nLocalPort=--\nRegID=0\n";
    if (!PrepareBenchSandbox(dir.path(), argv[0], ini))
        return 1;

    CreateAllForms();
    const bool watch = qstrcmp(argv[2], "watch") == 0;
    const QString link = dir.path() + QStringLiteral("/ports/COM1");
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!QFileInfo::exists(link))
            return;
        poll.stop();
        if (watch) {
            MonitorPort.Row = 0;
            frm_Monitor->show();
        }
        std::printf("LINK %s\n", qPrintable(link));
        std::fflush(stdout);
    });
    poll.start(10);
    return app.exec();
}
