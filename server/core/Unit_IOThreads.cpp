#include "Unit_IOThreads.h"

#include "Unit_IODispatcher.h"

#include <algorithm>

namespace {
// A busy port does best on a thread of its own: its reads of the terminal wait for the kernel's
// worker that fills it, and another port on the same thread would wait with it. With 32 busy
// ports on 8 cores, one thread each moved 1.1-1.3 times socat's total where a thread per core
// moved less than socat. Past this many threads, ports share them; a port list is at most 255.
constexpr int MaxThreads = 64;
}

TIOThreads &TIOThreads::Instance()
{
    // Never destroyed: the threads are ended by Shutdown() while the application still runs.
    static TIOThreads *pool = new TIOThreads;
    return *pool;
}

bool TIOThreads::StartOneLocked()
{
    // The byte road's own loop: packet time-outs kept to the microsecond, one poll a turn.
    TIODispatcher *dispatcher = TIODispatcher::TryCreate();
    if (!dispatcher)
        return false;
    Slot s;
    s.thread = new QThread;
    s.thread->setObjectName(QStringLiteral("lumport-io-%1").arg(m_slots.size()));
    s.thread->setEventDispatcher(dispatcher);
    s.host = new QObject;
    s.host->moveToThread(s.thread);
    QObject::connect(s.thread, &QThread::finished, s.host, &QObject::deleteLater);
    s.thread->start(QThread::HighPriority);
    if (!s.thread->isRunning()) {
        // No thread to be had (a limit on threads or memory): nothing ran there yet.
        delete s.host;
        delete s.thread;
        return false;
    }
    m_slots.push_back(s);
    return true;
}

QObject *TIOThreads::Acquire()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_slots.empty()) {
        // LUMPORT_IO_THREADS lowers or raises the number of threads, for measuring; read once
        // for each life of the pool.
        bool given = false;
        const int wanted = qEnvironmentVariableIntValue("LUMPORT_IO_THREADS", &given);
        m_maxThreads = given ? std::clamp(wanted, 1, MaxThreads) : MaxThreads;
    }
    auto least = std::min_element(m_slots.begin(), m_slots.end(),
                                  [](const Slot &a, const Slot &b) { return a.load < b.load; });
    // A thread is started only for a port that would otherwise share one. One that cannot be
    // started (no descriptor or thread left) leaves the port to share the least busy thread.
    if ((least == m_slots.end() || least->load > 0) && int(m_slots.size()) < m_maxThreads) {
        if (StartOneLocked())
            least = m_slots.end() - 1;
        else if (m_slots.empty())
            qFatal("TIOThreads: no I/O thread could be started (no descriptor or thread left)");
    }
    ++least->load;
    return least->host;
}

void TIOThreads::Destroy(QObject *Obj)
{
    if (!Obj)
        return;
    QThread *t = Obj->thread();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Slot &s : m_slots) {
            if (s.thread == t && s.load > 0)
                --s.load;
        }
    }
    if (t == QThread::currentThread() || !t || !t->isRunning()) {
        delete Obj;
        return;
    }
    // The host of the thread runs the deletion, not the object itself: an object must not be
    // deleted from inside a call made on it.
    QObject *host = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const Slot &s : m_slots) {
            if (s.thread == t)
                host = s.host;
        }
    }
    if (!host) {
        delete Obj;
        return;
    }
    QMetaObject::invokeMethod(host, [Obj] { delete Obj; }, Qt::BlockingQueuedConnection);
}

void RunOnStoppedThread(const QObject *Obj)
{
    const QThread *t = Obj->thread();
    qFatal("RunOn: the thread \"%s\" of %s \"%s\" is not running; the call would never return",
           t ? qPrintable(t->objectName()) : "(none)", Obj->metaObject()->className(),
           qPrintable(Obj->objectName()));
}

int TIOThreads::ThreadCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return int(m_slots.size());
}

void TIOThreads::Shutdown()
{
    std::vector<Slot> ending;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ending.swap(m_slots);
    }
    for (Slot &s : ending) {
        s.thread->quit();
        s.thread->wait();
        delete s.thread;
    }
}
