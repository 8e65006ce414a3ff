/*
 * Runs one simulator process through the shared harness and reads its output as lines. start()
 * launches it in a device namespace and waits for its ready line. pump() turns whatever the
 * process has written into whole lines, and waitLine() searches them from a read cursor, m_next.
 * Every line is kept for the whole run, so lines() and count() see all of it, while skipToEnd()
 * only moves the cursor.
 */
#include "DeviceSim.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

bool DeviceSim::start(const NetHarness::Device &device, const QString &mode, const QStringList &args,
                      int readyTimeoutMs)
{
    // A second start() first stops the earlier process, so the object never holds two.
    stop();
    m_process = NetHarness::shared().start(device.ns, NetHarness::simulatorPath(), QStringList{mode} + args,
                                           QProcess::ForwardedErrorChannel);
    if (!m_process->waitForStarted(5000))
        return false;
    if (waitLine(QStringLiteral("ready"), readyTimeoutMs).isNull())
        return false;
    // What the device said while it started (its role, say) stays visible to the next waits.
    m_next = 0;
    return true;
}

void DeviceSim::stop()
{
    if (m_process) {
        NetHarness::shared().stop(m_process);
        m_process = nullptr;
    }
}

bool DeviceSim::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

void DeviceSim::pump()
{
    if (!m_process)
        return;
    m_partial += m_process->readAllStandardOutput();
    qsizetype nl;
    // Bytes after the last newline wait in m_partial until the rest of their line arrives, so a
    // line split across two reads is joined before it is decoded as UTF-8.
    while ((nl = m_partial.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_partial.left(nl));
        m_partial.remove(0, nl + 1);
    }
}

QString DeviceSim::waitLine(const QString &prefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        pump();
        // The cursor moves past every line it looks at, matching or not, so a skipped line is
        // never seen again by this wait or by any later one.
        for (; m_next < m_lines.size(); ++m_next) {
            if (m_lines.at(m_next).startsWith(prefix))
                return m_lines.at(m_next++);
        }
        // Lines already received are searched before giving up, so a process that prints the line
        // and then exits still yields it.
        if (deadline.hasExpired() || !running())
            return QString();
        // Keeps the test's own windows and sockets alive while the simulator works.
        QTest::qWait(5);
    }
}

QStringList DeviceSim::lines()
{
    pump();
    return m_lines;
}

int DeviceSim::count(const QString &prefix)
{
    pump();
    int n = 0;
    for (const QString &l : std::as_const(m_lines))
        n += l.startsWith(prefix);
    return n;
}

void DeviceSim::skipToEnd()
{
    pump();
    m_next = int(m_lines.size());
}

void DeviceSim::send(const QByteArray &line)
{
    if (m_process)
        m_process->write(line + '\n');
}
