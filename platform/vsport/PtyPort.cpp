// The pseudo-terminal port's life: its name, create and link, set-up on its thread, delete.
#include "PtyPort.h"

#include "PtyWatcher.h"
#include "ReadyNotifier.h"

#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

TPtyPort::TPtyPort()
{
    m_paceTimer = new QTimer(this);
    m_paceTimer->setSingleShot(true);
    m_paceTimer->setTimerType(Qt::PreciseTimer);
    connect(m_paceTimer, &QTimer::timeout, this, &TPtyPort::onPaceTimer);
    m_recheckTimer = new QTimer(this);
    m_recheckTimer->setSingleShot(true);
    m_recheckTimer->setTimerType(Qt::PreciseTimer);
    connect(m_recheckTimer, &QTimer::timeout, this, &TPtyPort::onRecheck);
    m_paceClock.start();
}

TPtyPort::~TPtyPort()
{
    {
        QMutexLocker locker(&m_lock);
        m_events = nullptr;
        closeResourcesLocked();
    }
    reapRetired();
}

namespace {

// The running thread's QThread, asked of Qt once per thread: it stays the same for the thread's
// life, and asking on each of the byte road's checks cost more than the check.
thread_local QThread *t_currentThread = nullptr;

QThread *currentThread()
{
    if (!t_currentThread)
        t_currentThread = QThread::currentThread();
    return t_currentThread;
}

} // namespace

bool TPtyPort::onOwnerThread() const
{
    return currentThread() == thread();
}

bool TPtyPort::IsValidPortName(const QString &Name)
{
    if (Name.size() < 4 || Name.size() > 6 || !Name.startsWith(QLatin1String("COM")))
        return false;
    int number = 0;
    for (qsizetype i = 3; i < Name.size(); ++i) {
        const QChar c = Name.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        if (i == 3 && c == QLatin1Char('0'))
            return false;
        number = number * 10 + (c.unicode() - '0');
    }
    return number >= 1 && number <= 255;
}

bool TPtyPort::CreatePortByName(const QString &Name)
{
    return createPort(Name, false);
}

bool TPtyPort::CreatePortByNameEx(const QString &Name)
{
    return createPort(Name, true);
}

bool TPtyPort::createPort(const QString &Name, bool takeOver)
{
    if (!IsValidPortName(Name))
        return false;
    if (onOwnerThread())
        reapRetired();

    QMutexLocker locker(&m_lock);
    if (m_master >= 0)
        return false;

    if (!m_portLink.claim(Name, takeOver))
        return false;
    auto fail = [this](int master) {
        if (master >= 0)
            ::close(master);
        m_portLink.release();
        return false;
    };

    QByteArray slaveName;
    const int master = PtyOpenMaster(slaveName);
    if (master < 0)
        return fail(-1);
    if (!PtySetSlaveAccess(slaveName.constData()))
        return fail(master);

    // Termios calls on the master act on the slave: the application starts from raw mode, and
    // EXTPROC makes each of its tcsetattr calls show up on the master as a status byte.
    struct termios tio {};
    if (tcgetattr(master, &tio) != 0)
        return fail(master);
    cfmakeraw(&tio);
    tio.c_lflag |= EXTPROC;
    tio.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(master, TCSANOW, &tio) != 0)
        return fail(master);
    int one = 1;
    if (ioctl(master, TIOCPKT, &one) != 0)
        return fail(master);
    // A fresh pty reports no hang-up until its slave has been opened once.
    const int slave = ::open(slaveName.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0)
        return fail(master);
    ::close(slave);

    if (!m_portLink.publish(slaveName))
        return fail(master);

    m_master = master;
    m_slavePath = slaveName;
    m_opened = false;
    m_masterEof = false;
    m_setupDone = false;
    m_rx.clear();
    m_rxHead = 0;
    m_expectOwnSet = false;
    m_deferLine = false;
    m_lineSeen = false;
    m_holders = 0;
    m_openAhead = 0;
    m_fallPending = false;
    PtyReadLineSettings(master, m_settings);
    const quint64 gen = ++m_gen;
    locker.unlock();

    // Notifiers belong to this object's thread; from another thread (a port thread) the set-up
    // is only queued, never waited for, since the owner may be waiting for the caller.
    if (onOwnerThread())
        setupOnOwner(gen);
    else
        QMetaObject::invokeMethod(this, [this, gen] { setupOnOwner(gen); }, Qt::QueuedConnection);
    return true;
}

void TPtyPort::setupOnOwner(quint64 gen)
{
    Pending p;
    {
        QMutexLocker locker(&m_lock);
        if (gen != m_gen || m_master < 0 || m_setupDone)
            return;
        m_readN = new TReadyNotifier(m_master, QSocketNotifier::Read, this,
                                     [this] { onReadable(); });
        m_readN->setEnabled(false);
        m_writeN = new TReadyNotifier(m_master, QSocketNotifier::Write, this,
                                      [this] { onWritable(); });
        m_writeN->setEnabled(false);
        m_wd = PtyWatcher::instance()->addWatch(m_slavePath, this, [this] { slaveEvent(); });
        m_setupDone = true;
        // An application may have found the link before the watch was there.
        checkStateLocked(QByteArray(), p);
    }
    raise(std::move(p));
}

bool TPtyPort::DeleteCurrentPort()
{
    if (onOwnerThread())
        reapRetired();
    QMutexLocker locker(&m_lock);
    if (m_master < 0)
        return true; // nothing left to delete
    if (!masterHungUpLocked())
        return false; // an application holds the port
    closeResourcesLocked();
    return true;
}

void TPtyPort::closeResourcesLocked()
{
    if (m_master < 0)
        return;
    ++m_gen;
    if (m_wd >= 0)
        PtyWatcher::instance()->removeWatch(m_wd);
    m_wd = -1;
    m_portLink.release();

    if (onOwnerThread()) {
        if (m_readN) {
            m_readN->setEnabled(false);
            m_readN->deleteLater();
        }
        if (m_writeN) {
            m_writeN->setEnabled(false);
            m_writeN->deleteLater();
        }
        ::close(m_master);
        m_paceTimer->stop();
    } else {
        // The owner may be blocked waiting for this very call (program exit), so nothing here
        // waits for it: the master and its notifiers are closed when the owner next runs.
        m_retired.push_back({m_master, m_readN, m_writeN});
        QMetaObject::invokeMethod(this, [this] { reapRetired(); }, Qt::QueuedConnection);
    }
    m_readN = nullptr;
    m_writeN = nullptr;
    m_master = -1;
    m_setupDone = false;
    m_opened = false;
    m_masterEof = false;
    m_rx.clear();
    m_rxHead = 0;
    m_tx.clear();
    m_txHead = 0;
    m_txBytes = 0;
    m_txFull = false;
    m_rxPaced = m_txPaced = false;
    m_lineSeen = false;
    m_holders = 0;
    m_openAhead = 0;
    m_fallPending = false;
    m_slavePath.clear();
}

void TPtyPort::reapRetired()
{
    std::vector<Retired> retired;
    {
        QMutexLocker locker(&m_lock);
        retired.swap(m_retired);
    }
    for (Retired &r : retired) {
        // Closed ports were out of the poll set already; disable anyway before the fd goes.
        if (r.readN) {
            r.readN->setEnabled(false);
            r.readN->deleteLater();
        }
        if (r.writeN) {
            r.writeN->setEnabled(false);
            r.writeN->deleteLater();
        }
        ::close(r.fd);
    }
}
