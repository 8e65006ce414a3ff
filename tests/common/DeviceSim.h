#pragma once

#include "NetHarness.h"

#include <QString>
#include <QStringList>

class QProcess;

// One simulated device (a mode of lumport_devsim) running in a device namespace of the harness.
// The simulator reports what it does as lines on its output ("ready ...", "probe ...",
// "set applied", "serial <hex>"); the test waits for them.
class DeviceSim
{
public:
    DeviceSim() = default;
    ~DeviceSim() { stop(); }
    DeviceSim(const DeviceSim &) = delete;
    DeviceSim &operator=(const DeviceSim &) = delete;

    // Starts lumport_devsim MODE ARGS in the device's namespace and waits for its "ready" line;
    // the next wait starts from its first line again.
    bool start(const NetHarness::Device &device, const QString &mode, const QStringList &args,
               int readyTimeoutMs = 10000);
    void stop();
    bool running() const;

    // Waits for the next line (after the last one a wait returned) that starts with prefix; the
    // line, or a null text when none came within the time-out.
    QString waitLine(const QString &prefix, int timeoutMs = 5000);
    // Every line so far, and how many of them start with prefix.
    QStringList lines();
    int count(const QString &prefix);
    // The next wait looks only at lines that come from now on.
    void skipToEnd();
    // Sends one line to the simulator's input (a command of the mode, such as "quit").
    void send(const QByteArray &line);

private:
    void pump();

    QProcess *m_process = nullptr;
    QStringList m_lines;
    QByteArray m_partial;
    int m_next = 0;
};
