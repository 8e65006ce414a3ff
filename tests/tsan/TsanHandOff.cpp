// Tells ThreadSanitizer about Qt's queued calls, which a Qt built without it cannot: linked into
// each test of the ThreadSanitizer build, in front of Qt's own entry points.
//
// Qt hands a call to another thread through its event queue, guarded by its own futex-based
// locks that the checker does not see, so every lambda run on a bridge's thread would look like a
// race with the thread that made it. Each slot object that reaches Qt from the tests or the
// program is wrapped: the wrapper is released once made, acquired before each call and before it
// is destroyed, and released again after each call (a caller waiting on a blocking call acquires
// that). A signal's sender is released at each emission and acquired before each queued call it
// caused, so what the sender wrote before emitting is seen as written before the slot ran. Nothing
// else is hidden: two threads touching one field without such a hand-off are still reported.

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <dlfcn.h>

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
        qFatal("TsanHandOff: %s not found in Qt", symbol);
    return reinterpret_cast<Fn>(f);
}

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
        case Call:
            if (h->m_sender)
                __tsan_acquire(KeyOf(h->m_sender));
            h->m_inner->call(receiver, args);
            __tsan_release(KeyOf(h));
            if (h->m_done)
                __tsan_release(h->m_done);
            break;
        case Compare:
            *ret = h->m_inner->compare(args);
            break;
        }
    }

    QtPrivate::QSlotObjectBase *m_inner;
    const QObject *m_sender;
    void *m_done;
};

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
