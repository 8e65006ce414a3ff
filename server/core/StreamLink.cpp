#include "StreamLink.h"

#include "ReadyNotifier.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Queued blocks handed to the kernel in one call.
constexpr int MaxIovecs = 16;

bool wouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

} // namespace

TStreamLink::TStreamLink(int Fd, QObject *Parent)
    : QObject(Parent)
    , m_fd(Fd)
{
    if (m_fd < 0)
        return;
    m_readN = new TReadyNotifier(qintptr(m_fd), QSocketNotifier::Read, this, [this] {
        if (m_onReadyRead)
            m_onReadyRead();
    });
    m_writeN = new TReadyNotifier(qintptr(m_fd), QSocketNotifier::Write, this,
                                  [this] { WriteQueued(); });
    m_writeN->setEnabled(false);
}

TStreamLink::~TStreamLink() { CloseDescriptor(); }

void TStreamLink::SetOnReadyRead(std::function<void()> OnReadyRead)
{
    m_onReadyRead = std::move(OnReadyRead);
}

qsizetype TStreamLink::Read(char *Buffer, qsizetype Max)
{
    if (m_fd < 0)
        return -1;
    if (Max <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::recv(m_fd, Buffer, size_t(Max), 0);
        if (n > 0)
            return qsizetype(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno))
            return 0;
        End(); // the peer closed (0) or the connection failed
        return -1;
    }
}

bool TStreamLink::Write(const QByteArray &Data)
{
    if (m_fd < 0)
        return false;
    if (Data.isEmpty())
        return true;
    qsizetype done = 0;
    if (m_queue.empty()) {
        while (done < Data.size()) {
            const ssize_t n = ::send(m_fd, Data.constData() + done, size_t(Data.size() - done),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && wouldBlock(errno))
                break;
            End();
            return false;
        }
        if (done == Data.size())
            return true;
        // The rest waits; the block is shared with the caller, not copied.
        m_headDone = done;
    }
    const bool wasQueued = !m_queue.empty();
    m_queue.push_back(Data);
    m_queued += Data.size() - done;
    m_writeN->setEnabled(true);
    // Behind queued bytes the kernel may have room by now (the write notifier has not been
    // delivered yet), and a connection that has failed must end here, not at that notifier.
    if (wasQueued)
        WriteQueued();
    return m_fd >= 0;
}

void TStreamLink::Flush()
{
    if (m_fd >= 0 && !m_queue.empty())
        WriteQueued();
}

void TStreamLink::WriteQueued()
{
    if (m_fd < 0)
        return;
    qint64 sent = 0;
    while (!m_queue.empty()) {
        iovec iov[MaxIovecs];
        int count = 0;
        for (auto it = m_queue.begin(); it != m_queue.end() && count < MaxIovecs; ++it, ++count) {
            const qsizetype skip = count == 0 ? m_headDone : 0;
            iov[count].iov_base = const_cast<char *>(it->constData() + skip);
            iov[count].iov_len = size_t(it->size() - skip);
        }
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = size_t(count);
        const ssize_t n = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && wouldBlock(errno))
            break;
        if (n < 0) {
            End();
            return;
        }
        sent += n;
        m_queued -= n;
        qsizetype left = n;
        while (left > 0 && !m_queue.empty()) {
            const qsizetype inHead = m_queue.front().size() - m_headDone;
            if (left < inHead) {
                m_headDone += left;
                left = 0;
            } else {
                left -= inHead;
                m_queue.pop_front();
                m_headDone = 0;
            }
        }
        if (n == 0)
            break;
    }
    if (m_queue.empty())
        m_writeN->setEnabled(false);
    if (sent > 0)
        emit BytesWritten();
}

void TStreamLink::SetReadEnabled(bool On)
{
    if (m_readN)
        m_readN->setEnabled(On);
}

void TStreamLink::Abort() { CloseDescriptor(); }

void TStreamLink::End()
{
    CloseDescriptor();
    emit Ended();
}

void TStreamLink::CloseDescriptor()
{
    // The notifiers may be the ones being delivered just now: they are switched off at once
    // (so a reused descriptor number is never watched for this link) and go later.
    for (QSocketNotifier *n : {m_readN, m_writeN}) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    m_readN = nullptr;
    m_writeN = nullptr;
    m_queue.clear();
    m_headDone = 0;
    m_queued = 0;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
