#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// Writes a whole file (test failure when it cannot) and reads one back (empty when missing).
void writeFile(const QString &path, const QByteArray &data);
QByteArray readFile(const QString &path);

// Waits with the event loop turning (peers and programs' pipes live on this thread) until pred
// holds, for at most timeoutMs; false when it never did.
bool waitFor(const std::function<bool()> &pred, int timeoutMs);

// A window's component by its objectName, as a user's tools find it; a missing one ends the test.
[[noreturn]] void noComponent(const QObject *window, const char *name);
template<typename T = QWidget>
T *component(const QObject *window, const char *name)
{
    if (T *c = window->findChild<T *>(QString::fromLatin1(name)))
        return c;
    noComponent(window, name);
}

// Sees the addresses the program hands to the desktop, once set as a scheme's URL handler.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

// Runs fn once the next modal window (a dialog, a message box) is up, checking every intervalMs.
void whenModal(std::function<void(QWidget *)> fn, int intervalMs = 10);
