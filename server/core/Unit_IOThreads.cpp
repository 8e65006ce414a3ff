#include "Unit_IOThreads.h"

#include "Unit_IODispatcher.h"

#include <algorithm>

namespace {
// More threads than cores only adds switching; a port list is at most 255 ports.
constexpr int MaxThreads = 16;
}

TIOThreads &TIOThreads::Instance()
{
    // Never destroyed: the threads are ended by Shutdown() while the application still runs.
    static TIOThreads *pool = new TIOThreads;
    return *pool;
}

void TIOThreads::StartLocked()
{
    // LUMPORT_IO_THREADS overrides the count, for measuring.
    bool given = false;
    const int wanted = qEnvironmentVariableIntValue("LUMPORT_IO_THREADS", &given);
    const int n = std::clamp(given ? wanted : QThread::idealThreadCount(), 1, MaxThreads);
    for (int i = 0; i < n; ++i) {
        Slot s;
        s.thread = new QThread;
        s.thread->setObjectName(QStringLiteral("lumport-io-%1").arg(i));
        // The byte road's own loop: packet time-outs kept to the microsecond, one poll a turn.
        s.thread->setEventDispatcher(new TIODispatcher);
        s.host = new QObject;
        s.host->moveToThread(s.thread);
        QObject::connect(s.thread, &QThread::finished, s.host, &QObject::deleteLater);
        s.thread->start(QThread::HighPriority);
        m_slots.push_back(s);
    }
}

QObject *TIOThreads::Acquire()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_slots.empty())
        StartLocked();
    auto least = std::min_element(m_slots.begin(), m_slots.end(),
                                  [](const Slot &a, const Slot &b) { return a.load < b.load; });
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
