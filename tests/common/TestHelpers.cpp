/*
 * Qt Test helpers: file I/O that fails the running test, a polling wait, a hook for the next modal
 * window, and the fatal end used by component().
 */
#include "TestHelpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // A failed QVERIFY2 or QCOMPARE returns from this function only, and the caller keeps going.
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(data), qint64(data.size()));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool waitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        // qWait processes events for 10 ms between checks.
        QTest::qWait(10);
    }
    return true;
}

void whenModal(std::function<void(QWidget *)> fn, int intervalMs)
{
    auto *t = new QTimer;
    t->setInterval(intervalMs);
    // Stopping the timer and calling deleteLater before fn makes fn run once; the timer has no
    // parent.
    QObject::connect(t, &QTimer::timeout, [t, fn] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            t->stop();
            t->deleteLater();
            fn(w);
        }
    });
    t->start();
}

void noComponent(const QObject *window, const char *name)
{
    // qFatal aborts the process, as [[noreturn]] requires.
    qFatal("no component %s in %s", name, qPrintable(window->objectName()));
}
