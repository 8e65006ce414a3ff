#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Ui {
class Tfrm_Add;
}
struct TAddPrefill;
struct TRcd_CN;

// The add dialog: creates a virtual port or changes an existing one. Add_VSCOM2Net, through which
// the dialog's OK makes or changes a port, hands the port to the port list (TPortList); it uses
// nothing of the dialog and works before the dialog exists.
class Tfrm_Add : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_Add(QWidget *parent = nullptr);
    ~Tfrm_Add() override;

    // 1 done, 2 the user declined to take over a physical serial port, 0 an error.
    static uint8_t Add_VSCOM2Net(bool TCPClntKeepAlive, bool TCPSvrKeepAlive, bool RFC2217,
                                 bool StrictBaudrate, const QString &Remarks, const QString &COMName,
                                 const QString &NetProtocol, const QString &RemoteIP,
                                 const QString &RemotePort, const QString &LocalPort,
                                 const QString &RegID, int PacketTimeOut, const QString &CloudId,
                                 const QString &CloudPw);

    // Enables the edits that the protocol (index of cbb_NetProtocol) uses.
    void Change_EdtEnable(int Index);
    void Change_COMboxEnable(bool Enabled);
    // Writes what a device window found into the edits, before ShowFrmAdd shows the dialog.
    void Prefill(const TAddPrefill &Values);
    // Readies the edits for a new port: the first COM name no row holds, no remark, RegID 0.
    void PrefillNew();
    // Writes a row of the port list into the edits for changing the port COMNo (its COM name
    // fixed). Mode is its bridge's (0 without a network side).
    void PrefillPort(int COMNo, int Mode, const TRcd_CN &Row);
    // The entries of the COM list, in their order.
    QStringList COMNames() const;

    // The PC's own address: the first IPv4 address of an interface that is up, loopback excluded.
    static QString LocalIP();

public slots:
    void btn_OKClick();
    void btn_CancelClick();
    void cbb_NetProtocolChange();
    void btn_AdvancedClick();
    void lbl_RegInfoClick();
    void chkEnableD2DClick();
    void chkEnableCloudClick();
    void lblCloudHelpClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ui::Tfrm_Add *ui = nullptr;
    friend void SetLang_frm_Add();
    void FormCreate();
    void FormShow();
    void SetEditEnabled(QWidget *Edit, bool Enabled);
    void NumInputKeyUp(QObject *Edit);
};

extern Tfrm_Add *frm_Add;

// Refills the COM list (COM1..COM255, physical ports marked) and applies the dialog's texts.
void SetLang_frm_Add();
// The COM name followed by the local-port mark when it is one of the PC's own ports.
QString MarkLocalCOM(const QString &COMName);
