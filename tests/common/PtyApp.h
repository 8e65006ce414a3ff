#pragma once

#include <QByteArray>
#include <QString>

// An application's side of a virtual port: opens the link as a serial program would and moves
// bytes with time-outs, keeping the Qt event loop turning while it waits (the control lives on
// the test's main thread).
class PtyApp
{
public:
    PtyApp() = default;
    explicit PtyApp(const QString &path) { open(path); }
    ~PtyApp() { close(); }
    PtyApp(const PtyApp &) = delete;
    PtyApp &operator=(const PtyApp &) = delete;

    // O_RDWR | O_NOCTTY | O_NONBLOCK, then raw mode at 9600 8N1 in a single tcsetattr unless
    // configure is false.
    bool open(const QString &path, bool configure = true);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // One tcsetattr (TCSETS2, so any rate such as 250000 goes through) in raw mode.
    // parity: 'N', 'O', 'E', 'M' or 'S'; stopBits 1 or 2.
    bool setLine(int baud, int dataBits = 8, char parity = 'N', int stopBits = 1);
    // What a program does when it leaves and hangs up (minicom): the rate B0, through the C
    // library's cfsetospeed and tcsetattr, every other setting kept.
    bool hangUp();
    // What the terminal says its output rate is.
    int currentBaud() const;

    // Writes everything within the time-out.
    bool writeAll(const QByteArray &data, int timeoutMs = 5000);
    // Reads until count bytes came or the time-out passed.
    QByteArray read(qsizetype count, int timeoutMs = 5000);
    // Whatever arrives within waitMs.
    QByteArray readFor(int waitMs);

    // Descriptors this process has open now.
    static int openFdCount();

private:
    int m_fd = -1;
};
