#pragma once

// What both picture programs share: waiting with the event loop running, and saving a picture
// of a widget into the output folder (each saved path printed, each failure counted).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <functional>

inline QString g_out;
inline int g_failures = 0;

inline bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

inline void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

inline void save(QWidget *w, const QString &name)
{
    const QString path = g_out + QLatin1Char('/') + name;
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
        ++g_failures;
    } else {
        std::printf("%s\n", qPrintable(path));
    }
}
