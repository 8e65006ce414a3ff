#pragma once

#include <QByteArray>
#include <QObject>

#include <deque>
#include <functional>

class QSocketNotifier;

// One connected TCP socket, read and written on its descriptor. A read goes from the kernel
// straight into the caller's buffer, and a write straight to the kernel while nothing waits
// before it: no socket buffer in between, no size asked before each read. What the kernel does
// not take is queued, in order, and handed over as the socket drains.
//
// The link owns the descriptor. It ends when the peer closes, a read or a write fails, or the
// owner aborts it; the first two raise Ended() once, synchronously, from the call that found it
// (Read, Write, Flush or the write notifier), with the descriptor already closed.
class TStreamLink : public QObject
{
    Q_OBJECT
public:
    // Fd: a connected, non-blocking stream socket, which the link now owns.
    TStreamLink(int Fd, QObject *Parent);
    ~TStreamLink() override;

    // -1 once the link has ended.
    int Descriptor() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    qint64 BytesToWrite() const { return m_queued; }

    // At most Max bytes into Buffer. Returns how many came, 0 when nothing waits now, -1 when
    // the link ended (the peer closed or the read failed: Ended() has been raised).
    qsizetype Read(char *Buffer, qsizetype Max);
    // Hands the bytes to the kernel now as far as it takes them; the rest is queued. False when
    // the link has ended (before or because of this write).
    bool Write(const QByteArray &Data);
    // Hands what is queued to the kernel as far as it takes it now, before a close.
    void Flush();
    // While off, the link takes nothing from the kernel: the peer's data waits there and TCP
    // slows the peer down.
    void SetReadEnabled(bool On);
    // Closes at once, dropping what is queued; raises nothing.
    void Abort();
    // Called when something waits to be read: data, the peer's close or an error. A call, not a
    // signal: it comes with every packet, and its one listener is the link's owner.
    void SetOnReadyRead(std::function<void()> OnReadyRead);

signals:
    // Queued bytes went to the kernel.
    void BytesWritten();
    void Ended();

private:
    void WriteQueued();
    void End();
    void CloseDescriptor();

    int m_fd = -1;
    QSocketNotifier *m_readN = nullptr;
    QSocketNotifier *m_writeN = nullptr;
    std::function<void()> m_onReadyRead;
    std::deque<QByteArray> m_queue;
    qsizetype m_headDone = 0; // bytes of the queue's first block already sent
    qint64 m_queued = 0;
};
