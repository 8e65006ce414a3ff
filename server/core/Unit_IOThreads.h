#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

// The threads the ports' byte roads run on: about one per core, each with its own event loop.
// An object placed here lives on one of them for its whole life: it is created there and
// destroyed there, so its sockets, notifiers and timers never change thread.
class TIOThreads
{
public:
    static TIOThreads &Instance();

    // Runs Make on the least busy thread and returns what it made; Make creates the object
    // (with no parent) on that thread.
    template <class F>
    auto Create(F &&Make) -> decltype(Make())
    {
        QObject *host = Acquire();
        decltype(Make()) made = nullptr;
        QMetaObject::invokeMethod(host, [&] { made = Make(); }, Qt::BlockingQueuedConnection);
        return made;
    }
    // Destroys an object made by Create on its own thread and returns once it is gone.
    void Destroy(QObject *Obj);

    int ThreadCount() const;
    // Ends every thread; the objects placed on them must have been destroyed first. A later
    // Create starts the threads again.
    void Shutdown();

private:
    TIOThreads() = default;
    struct Slot
    {
        QThread *thread = nullptr;
        QObject *host = nullptr; // lives on the thread: the target of calls made there
        int load = 0;
    };
    QObject *Acquire();
    void StartLocked();

    mutable std::mutex m_lock;
    std::vector<Slot> m_slots;
};

// Runs Fn on Obj's thread and waits for it; on that thread itself, calls it at once. The
// object's thread must not be waiting on the caller's.
template <class F>
auto RunOn(QObject *Obj, F &&Fn) -> decltype(Fn())
{
    using R = decltype(Fn());
    if (Obj->thread() == QThread::currentThread())
        return Fn();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(Obj, std::forward<F>(Fn), Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(Obj, [&] { result = Fn(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}
