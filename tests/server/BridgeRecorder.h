/*
 * Records each signal of one TVSCOM2NetUnit as a text line in arrival order, keeping payload bytes
 * in separate buffers, and adds a helper that reads a socket until a given byte count is in. A
 * test makes the recorder right after the bridge, because signals sent before the constructor
 * connects are not seen. It then checks `events` through `count` and `matching`, and checks socket
 * output through `QCOMPARE_READ`, which wraps `readN`.
 */
#pragma once

#include "VSCOM2Net.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>

// Writes down every event of one bridge as a short line, so a test can compare the order and
// the arguments of what the bridge reported. Data is kept aside, the lines show only its size.
class BridgeRecorder : public QObject
{
public:
    explicit BridgeRecorder(TVSCOM2NetUnit *b) : bridge(b)
    {
        // Every handler goes through this one lambda, so all signal kinds share a single ordered
        // list.
        auto log = [this](const QString &s) { events << s; };
        connect(b, &TVSCOM2NetUnit::OnCOMOpenClose, this,
                [log](int r, bool o) { log(QStringLiteral("OpenClose %1 %2").arg(r).arg(o)); });
        // Payloads are appended to `comData`, so several receives can be compared as one byte
        // stream while each line keeps only the length.
        connect(b, &TVSCOM2NetUnit::OnCOMReceive, this, [this, log](int r, int n, const QByteArray &d) {
            comData += d;
            log(QStringLiteral("COMReceive %1 %2 %3").arg(r).arg(n).arg(d.size()));
        });
        connect(b, &TVSCOM2NetUnit::OnCOMParam, this, [log](int r, int baud, const QString &t) {
            log(QStringLiteral("COMParam %1 %2 %3").arg(r).arg(baud).arg(t));
        });
        connect(b, &TVSCOM2NetUnit::OnClntConnect, this,
                [log](int r) { log(QStringLiteral("ClntConnect %1").arg(r)); });
        connect(b, &TVSCOM2NetUnit::OnClntConnecting, this,
                [log](int r) { log(QStringLiteral("ClntConnecting %1").arg(r)); });
        connect(b, &TVSCOM2NetUnit::OnClntDisconnect, this,
                [log](int r) { log(QStringLiteral("ClntDisconnect %1").arg(r)); });
        connect(b, &TVSCOM2NetUnit::OnSvrClientConnect, this,
                [log](int r, int n) { log(QStringLiteral("SvrConnect %1 %2").arg(r).arg(n)); });
        connect(b, &TVSCOM2NetUnit::OnSvrClientDisconnect, this,
                [log](int r, int n) { log(QStringLiteral("SvrDisconnect %1 %2").arg(r).arg(n)); });
        connect(b, &TVSCOM2NetUnit::OnUDPSend, this,
                [log](int r) { log(QStringLiteral("UDPSend %1").arg(r)); });
        connect(b, &TVSCOM2NetUnit::OnUDPNoTarget, this,
                [log](int r) { log(QStringLiteral("UDPNoTarget %1").arg(r)); });
        connect(b, &TVSCOM2NetUnit::OnNetReceive, this, [this, log](int r, int n, const QByteArray &d) {
            netData += d;
            log(QStringLiteral("NetReceive %1 %2 %3").arg(r).arg(n).arg(d.size()));
        });
        connect(b, &TVSCOM2NetUnit::OnSysSendData, this, [this, log](int r, const QByteArray &p) {
            sysPackets << p;
            // The packet is logged as upper-case hex with spaces, and also kept whole in
            // `sysPackets`.
            log(QStringLiteral("SysSend %1 %2").arg(r).arg(QString::fromLatin1(p.toHex(' ').toUpper())));
        });
    }

    // Matching is by prefix, so the prefix "ClntConnect" also counts "ClntConnecting 7" lines.
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &e : events)
            n += e.startsWith(prefix);
        return n;
    }
    QStringList matching(const QString &prefix) const
    {
        QStringList out;
        for (const QString &e : events)
            if (e.startsWith(prefix))
                out << e;
        return out;
    }

    // Never deleted here; the connections use this recorder as context, so they end when it is
    // destroyed.
    TVSCOM2NetUnit *bridge;
    QStringList events;
    QByteArray comData;
    QByteArray netData;
    QList<QByteArray> sysPackets;
};

// Gathers what arrives on a socket until it holds n bytes or ten seconds pass.
inline QByteArray readN(QTcpSocket *sock, qsizetype n, bool *ok)
{
    QByteArray acc;
    *ok = QTest::qWaitFor([&] {
        acc += sock->readAll();
        return acc.size() >= n;
    }, 10000);
    return acc;
}
// The `expected` argument is evaluated once. The QTest macros return from the caller, so this
// suits only void test functions.
#define QCOMPARE_READ(sock, expected)                                                            \
    do {                                                                                         \
        bool ok_ = false;                                                                        \
        const QByteArray exp_ = (expected);                                                      \
        const QByteArray got_ = readN((sock), exp_.size(), &ok_);                                \
        QVERIFY2(ok_, "timed out");                                                              \
        QCOMPARE(got_, exp_);                                                                    \
    } while (0)
