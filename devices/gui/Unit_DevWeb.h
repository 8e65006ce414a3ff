#pragma once

#include <QString>

// Opens a device's web page: the neighbour cache is flushed first (started, not waited for, a
// failure ignored), since a device that just changed its address would otherwise be looked for
// at its old hardware address. An empty address opens nothing.
void OpenDeviceWebPage(const QString &Url);
