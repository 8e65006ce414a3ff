#pragma once

#include <QSocketNotifier>

#include <functional>

// A socket notifier that calls its handler from its ready event. QSocketNotifier emits activated()
// there, twice (Qt keeps an old form of the signal beside the new one), and the connection then
// carries it to the handler: on a port's round trip the two signals of each ready descriptor cost
// more than the handler's own work. The handler runs where the signal's slot would have: on the
// notifier's thread, under any event dispatcher (all of them deliver through event()), only while
// the notifier is enabled. It must not delete the notifier itself; deleteLater() it instead.
// Nothing else is emitted: activated() stays silent.
class TReadyNotifier final : public QSocketNotifier
{
public:
    TReadyNotifier(qintptr Fd, Type T, QObject *Parent, std::function<void()> OnReady);

protected:
    bool event(QEvent *e) override;

private:
    std::function<void()> m_onReady;
};
