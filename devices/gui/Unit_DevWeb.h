#pragma once

#include <QString>

// Opens a device's web page: the neighbour entry of the device's address is flushed first
// (started, not waited for, a failure ignored), since a device that just changed its address
// would otherwise be looked for at its old hardware address; the other entries of the machine
// are left alone. An empty address or page opens nothing.
void OpenDeviceWebPage(const QString &DeviceIP, const QString &Url);
