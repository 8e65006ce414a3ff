// The "Tag" property by which one command handler tells which menu item or button sent it.
#pragma once

class QObject;

// The sender's "Tag" property; 0 for no sender or none set.
int TagOf(const QObject *Sender);
// Marks which command, port or menu item Object stands for, for its handler to read back.
void SetTag(QObject *Object, int Tag);
