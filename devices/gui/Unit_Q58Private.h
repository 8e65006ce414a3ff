// Helpers the pieces of the multi-port window share.
#pragma once

class QObject;

namespace Q58Window {

// Which command, port or menu item a widget stands for, read back by its handler.
void SetTag(QObject *o, int Tag);

} // namespace Q58Window
