// Helpers the pieces of the multi-port window share.
#pragma once

class QObject;
class QString;

namespace Q58Window {

// Menu captions come from a file the user may edit: one line, cut to what a menu can show.
QString FitCaption(const QString &Caption, int Width);

// Which command, port or menu item a widget stands for, read back by its handler.
void SetTag(QObject *o, int Tag);
int TagOf(QObject *o);

} // namespace Q58Window
