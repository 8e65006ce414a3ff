// The "Tag" property by which one command handler tells which menu item or button sent it.
#include "Unit_Tag.h"

#include <QObject>
#include <QVariant>

int TagOf(const QObject *Sender)
{
    return Sender ? Sender->property("Tag").toInt() : 0;
}

void SetTag(QObject *Object, int Tag)
{
    Object->setProperty("Tag", Tag);
}
