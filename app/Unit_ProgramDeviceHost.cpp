// The program's TDeviceHost: its port list, add dialog and bridges as the device windows reach them.
#include "Unit_ProgramDeviceHost.h"

#include "Unit_Add.h"
#include "Unit_DeviceHost.h"
#include "Unit_Ini.h"
#include "Unit_PortList.h"
#include "Unit_Pro.h"

namespace {

// Forwards each request of the device windows to the program's own routines: the port list,
// frm_Add and the program.ini options.
class TProgramDeviceHost final : public TDeviceHost
{
public:
    bool IsCOMInList(const QString &COMName) const override { return ::IsCOMInList(COMName); }
    bool BridgeExists(const QString &COMName) const override { return ::BridgeExists(COMName); }

    QStringList COMNames() const override
    {
        // An empty list while the add dialog does not exist.
        return frm_Add ? frm_Add->COMNames() : QStringList();
    }

    QList<TRcd_CN> PortRows() const override
    {
        return PortList().PortRows();
    }

    bool StrictBaudrate() const override
    {
        return IniOptionChecked(TIniOption::N_StrictBaudrate);
    }

    int PacketTimeOut() const override { return ComPktTimeOut; }

    TPortResult MakePort(const TPortFields &Port) override { return PortList().MakePort(Port); }

    void ShowAddDialog(const TAddPrefill &Prefill) override
    {
        if (!frm_Add)
            return;
        // The dialog is filled with the prefill and then handed to ShowFrmAdd.
        frm_Add->Prefill(Prefill);
        ShowFrmAdd();
    }
};

} // namespace

TDeviceHost *DeviceHost()
{
    // A function-local static: made on the first call, the same object on every later one.
    static TProgramDeviceHost host;
    return &host;
}
