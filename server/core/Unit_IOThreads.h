#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

// The threads the ports' byte roads run on, each with its own event loop: a thread for each port,
// started with the port, up to a limit past which ports share the least busy threads.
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
    bool StartOneLocked();

    mutable std::mutex m_lock;
    std::vector<Slot> m_slots;
    int m_maxThreads = 0; // set when the first thread starts
};

// Called by RunOn when the object's thread runs no more: ends the program with the object's
// and the thread's names rather than waiting forever.
[[noreturn]] void RunOnStoppedThread(const QObject *Obj);

// Runs Fn on Obj's thread and waits for it; on that thread itself, calls it at once. The
// object's thread must not be waiting on the caller's.
//
// A thread that is not running would never answer. That is a fault of the program (the I/O
// threads end only after everything placed on them is gone), and no caller could carry on
// sensibly with the object out of reach, so it ends the program loudly instead of hanging.
template <class F>
auto RunOn(QObject *Obj, F &&Fn) -> decltype(Fn())
{
    using R = decltype(Fn());
    if (Obj->thread() == QThread::currentThread())
        return Fn();
    if (!Obj->thread() || !Obj->thread()->isRunning())
        RunOnStoppedThread(Obj);
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(Obj, std::forward<F>(Fn), Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(Obj, [&] { result = Fn(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

// Runs Fn on Obj's thread later and returns at once; on that thread itself, too, so that the
// caller's loop never runs the call inside its own turn. Dropped if Obj is destroyed first.
template <class F>
void PostTo(QObject *Obj, F &&Fn)
{
    QMetaObject::invokeMethod(Obj, std::forward<F>(Fn), Qt::QueuedConnection);
}
