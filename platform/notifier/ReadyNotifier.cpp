#include "ReadyNotifier.h"

#include <QEvent>

#include <utility>

TReadyNotifier::TReadyNotifier(qintptr Fd, Type T, QObject *Parent, std::function<void()> OnReady)
    : QSocketNotifier(Fd, T, Parent)
    , m_onReady(std::move(OnReady))
{
}

bool TReadyNotifier::event(QEvent *e)
{
    const QEvent::Type type = e->type();
    // Everything else, a move to another thread included, as QSocketNotifier handles it.
    if (type != QEvent::SockAct && type != QEvent::SockClose)
        return QSocketNotifier::event(e);
    // A disabled notifier ignores its events, as Qt documents it: the dispatchers take it out
    // of a turn in progress, and one delivered by other means finds it here.
    if (isEnabled())
        m_onReady();
    return true;
}
