#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Paces the port list's byte-counter cells. A busy port reports every chunk it passes on; writing
// a cell each time would make the window relayout and repaint per packet, while the bytes
// themselves move on the I/O threads and only their events reach the windows' thread. Instead a chunk only marks the counters as changed, and they are written from the
// bridges' live counters once the interval has passed: at most ten times a second, within 100 ms
// of the change, and with no timer running while nothing moves.
class TRowCounters : public QObject
{
    Q_OBJECT
public:
    static constexpr int IntervalMs = 100;

    explicit TRowCounters(std::function<void()> Refresh, QObject *parent = nullptr);
    ~TRowCounters() override;

    // A counter changed.
    void Touch();
    bool Pending() const { return m_timer.isActive(); }
    // How many times the cells were written (for tests of the pacing).
    int RefreshCount() const { return m_refreshes; }

private:
    void Refresh();

    QTimer m_timer;
    std::function<void()> m_refresh;
    int m_refreshes = 0;
};
