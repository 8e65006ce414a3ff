// The program's TDeviceHost: its port list, add dialog and bridges as the device windows reach them.
#include "Unit_ProgramDeviceHost.h"

#include "Unit_Add.h"
#include "Unit_DeviceHost.h"
#include "Unit_Ini.h"
#include "Unit_Main.h"
#include "Unit_Pro.h"

namespace {

class TProgramDeviceHost final : public TDeviceHost
{
public:
    bool IsCOMInList(const QString &COMName) const override { return ::IsCOMInList(COMName); }
    bool BridgeExists(const QString &COMName) const override { return ::BridgeExists(COMName); }

    QStringList COMNames() const override
    {
        return frm_Add ? frm_Add->COMNames() : QStringList();
    }

    QList<TRcd_CN> PortRows() const override
    {
        return frm_Main ? frm_Main->PortRows() : QList<TRcd_CN>();
    }

    bool StrictBaudrate() const override
    {
        return frm_Main && frm_Main->OptionChecked(TIniOption::N_StrictBaudrate);
    }

    int PacketTimeOut() const override { return ComPktTimeOut; }

    int Add_VSCOM2Net(bool TCPClntKeepAlive, bool TCPSvrKeepAlive, bool RFC2217, bool StrictBaudrate,
                      const QString &Remarks, const QString &COMName, const QString &NetProtocol,
                      const QString &RemoteIP, const QString &RemotePort, const QString &LocalPort,
                      const QString &RegID, int PacketTimeOut, const QString &CloudId,
                      const QString &CloudPw) override
    {
        return Tfrm_Add::Add_VSCOM2Net(TCPClntKeepAlive, TCPSvrKeepAlive, RFC2217, StrictBaudrate, Remarks,
                                       COMName, NetProtocol, RemoteIP, RemotePort, LocalPort, RegID,
                                       PacketTimeOut, CloudId, CloudPw);
    }

    void ShowAddDialog(const TAddPrefill &Prefill) override
    {
        if (!frm_Add)
            return;
        frm_Add->Prefill(Prefill);
        ShowFrmAdd();
    }
};

} // namespace

TDeviceHost *DeviceHost()
{
    static TProgramDeviceHost host;
    return &host;
}
