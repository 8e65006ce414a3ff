/*
 * Centres a window on the available area of its own screen, or of the primary one, moving nothing
 * when neither exists.
 */
#include "Unit_DevPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void CenterOnScreen(QWidget *Window)
{
    const QScreen *s = Window->screen() ? Window->screen() : QGuiApplication::primaryScreen();
    if (s)
        Window->move(s->availableGeometry().center() - Window->rect().center());
}
