#pragma once

class TDeviceHost;

// The program as the device tools' windows see it: the port list of frm_Main, the add dialog and
// the bridge table. One instance for the whole run; CreateAllForms hands it to each device window.
TDeviceHost *DeviceHost();
