// Tells ThreadSanitizer about Qt's hand-offs between threads, which a Qt built without it cannot:
// linked into each test of the ThreadSanitizer build, in front of Qt's own entry points.
//
// Qt passes events and queued calls to another thread through its event queues, guarded by its
// own futex-based locks that the checker does not see, so every lambda run on a bridge's thread
// would look like a race with the thread that made it. What an instrumented Qt would show is
// told here instead:
//  - a post wakes the receiving thread's event loop: the poster releases the loop's key there,
//    and the receiving thread acquires it before it handles each event;
//  - each slot object that reaches Qt from the tests or the program is wrapped: released once
//    made, acquired before each call and before it is destroyed, released after each call, which
//    a caller waiting on a blocking call acquires;
//  - a signal's sender is released at each emission and acquired before each call it caused;
//  - a QThread is released when it emits finished, first of all that is connected to it, and
//    acquired when wait() sees it ended (Qt's threads are detached, never joined).
// Nothing else is hidden: two threads touching one field without such a hand-off are reported.

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <dlfcn.h>

// glib's main loop, which Qt's event dispatcher runs on; looked up at run time.
struct _GMainContext;

extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);

namespace {

// The checker keys its clocks by address, and drops them with the memory they lie in: the keys
// live here, never freed, one per slot object or sender (objects sharing a key are only ordered
// a little more than they need).
char g_keys[1 << 16];

void *KeyOf(const void *p)
{
    const auto v = reinterpret_cast<std::uintptr_t>(p);
    return &g_keys[(v >> 4 ^ v >> 20) & (sizeof g_keys - 1)];
}

template <class Fn>
Fn Real(const char *symbol)
{
    void *f = dlsym(RTLD_NEXT, symbol);
    if (!f)
        qFatal("TsanHandOff: %s not found", symbol);
    return reinterpret_cast<Fn>(f);
}

// The loop of the calling thread: its own context, or the default one on the main thread.
_GMainContext *OwnLoop()
{
    using Fn = _GMainContext *(*)();
    static const Fn threadDefault = Real<Fn>("g_main_context_get_thread_default");
    static const Fn global = Real<Fn>("g_main_context_default");
    _GMainContext *c = threadDefault();
    return c ? c : global();
}

// Runs on the receiving thread before each event is handled.
bool BeforeEvent(void **)
{
    __tsan_acquire(KeyOf(OwnLoop()));
    return false;
}

const bool g_registered = QInternal::registerCallback(QInternal::EventNotifyCallback, &BeforeEvent);

class THandOff : public QtPrivate::QSlotObjectBase
{
public:
    THandOff(QtPrivate::QSlotObjectBase *Inner, const QObject *Sender, void *Done)
        : QSlotObjectBase(&Impl), m_inner(Inner), m_sender(Sender), m_done(Done)
    {
        __tsan_release(KeyOf(this));
    }

private:
    static void Impl(int which, QSlotObjectBase *self, QObject *receiver, void **args, bool *ret)
    {
        auto *h = static_cast<THandOff *>(self);
        __tsan_acquire(KeyOf(h));
        switch (which) {
        case Destroy:
            h->m_inner->destroyIfLastRef();
            delete h;
            break;
        case Call: {
            // Released last, after the wrapper's own fields were read.
            void *done = h->m_done;
            if (h->m_sender)
                __tsan_acquire(KeyOf(h->m_sender));
            h->m_inner->call(receiver, args);
            if (done)
                __tsan_release(done);
            __tsan_release(KeyOf(h));
            break;
        }
        case Compare:
            *ret = h->m_inner->compare(args);
            break;
        }
    }

    QtPrivate::QSlotObjectBase *m_inner;
    const QObject *m_sender;
    void *m_done;
};

// Ahead of whatever is connected to a thread from now on, its finished signal releases it.
thread_local bool t_hooking = false;
void HookThreadEnd(const QObject *Obj)
{
    auto *t = qobject_cast<QThread *>(const_cast<QObject *>(Obj));
    if (!t || t_hooking)
        return;
    t_hooking = true;
    QObject::connect(t, &QThread::finished, t, [t] { __tsan_release(KeyOf(t)); }, Qt::DirectConnection);
    t_hooking = false;
}

} // namespace

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot,
                                   Qt::ConnectionType type, void *ret)
{
    using Fn = bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *);
    static const Fn real =
        Real<Fn>("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    // A blocking call returns after the slot object has gone: the caller acquires a key of its
    // own frame, which outlives the call.
    char done = 0;
    const bool ok = real(object, new THandOff(slot, nullptr, KeyOf(&done)), type, ret);
    __tsan_acquire(KeyOf(&done));
    return ok;
}

QMetaObject::Connection QObject::connectImpl(const QObject *sender, void **signal, const QObject *receiver,
                                             void **slot, QtPrivate::QSlotObjectBase *slotObj,
                                             Qt::ConnectionType type, const int *types,
                                             const QMetaObject *senderMetaObject)
{
    using Fn = QMetaObject::Connection (*)(const QObject *, void **, const QObject *, void **,
                                           QtPrivate::QSlotObjectBase *, Qt::ConnectionType, const int *,
                                           const QMetaObject *);
    static const Fn real = Real<Fn>(
        "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    HookThreadEnd(sender);
    if (slotObj)
        slotObj = new THandOff(slotObj, sender, nullptr);
    return real(sender, signal, receiver, slot, slotObj, type, types, senderMetaObject);
}

void QTimer::singleShotImpl(int msec, Qt::TimerType timerType, const QObject *receiver,
                            QtPrivate::QSlotObjectBase *slotObj)
{
    using Fn = void (*)(int, Qt::TimerType, const QObject *, QtPrivate::QSlotObjectBase *);
    static const Fn real =
        Real<Fn>("_ZN6QTimer14singleShotImplEiN2Qt9TimerTypeEPK7QObjectPN9QtPrivate15QSlotObjectBaseE");
    real(msec, timerType, receiver, new THandOff(slotObj, nullptr, nullptr));
}

void QMetaObject::activate(QObject *sender, const QMetaObject *m, int local_signal_index, void **argv)
{
    using Fn = void (*)(QObject *, const QMetaObject *, int, void **);
    static const Fn real = Real<Fn>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(KeyOf(sender));
    real(sender, m, local_signal_index, argv);
}

// Every post ends here, from the posting thread, once the event is queued.
extern "C" void g_main_context_wakeup(_GMainContext *context)
{
    using Fn = void (*)(_GMainContext *);
    static const Fn real = Real<Fn>("g_main_context_wakeup");
    __tsan_release(KeyOf(context));
    real(context);
}

void QThread::start(Priority priority)
{
    using Fn = void (*)(QThread *, Priority);
    static const Fn real = Real<Fn>("_ZN7QThread5startENS_8PriorityE");
    HookThreadEnd(this);
    real(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    using Fn = bool (*)(QThread *, QDeadlineTimer);
    static const Fn real = Real<Fn>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = real(this, deadline);
    if (ended)
        __tsan_acquire(KeyOf(this));
    return ended;
}
