#pragma once

#include "Unit_Bytes.h"
#include "Unit_DeviceHost.h"
#include "untAnswerBounds.h"
#include "untQ58Packets.h"
#include "untQ58Replies.h"

#include <QDialog>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QNetworkDatagram;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;
class QTreeWidget;

class TUDPServer;

// The multi-port devices' window: finds them on every local network, reads and writes the base
// and port settings of one of them, restarts it, stores or resets its settings, opens its web
// page and the firmware upgrade, and hands one of its serial ports to the add dialog. Created
// once at start, shown modelessly, hidden when closed. Its code lies by job in Unit_Q58Form.cpp,
// Unit_Q58Commands.cpp and Unit_Q58Replies.cpp.
class Tfrm_Q58Main : public QDialog
{
    Q_OBJECT
public:
    // Host is the program (never null), which outlives the window.
    explicit Tfrm_Q58Main(TDeviceHost *Host, QWidget *parent = nullptr);
    ~Tfrm_Q58Main() override;

    // Rows beyond this many are not added: the list is fed from the network.
    static constexpr int MaxDevices = 1024;
    // Most rows one sender address gets, as in Smart Lumport: a flood from one address leaves
    // the list to the devices at the others.
    static constexpr int MaxPerSender = 16;

    // The selected device, and its search reply, which says how its firmware is sent.
    QString SelectedIP() const { return SelIP; }
    QString SelectedMAC() const { return SelMAC; }
    TBytes SelectedReply() const { return SelReply; }

    void SetLang_frm_Q58Main();

    // A datagram from the search port, on the main thread.
    void HandleReply(const QByteArray &Data, const QHostAddress &Sender);

    void SendSearch();
    void SendCmd(const QString &MAC, int Command, const QString &User, const QString &Password);
    void SendCmdData(const QString &MAC, int Command, const QString &User,
                     const QString &Password, const TBytes &Data);

public slots:
    void tmr_OvertmrTimer();
    void btn_SearchClick();
    void mniN3Click();
    void lv1Click();
    void btn_SetClick();
    void cbb_AddrTypeChange();
    void btn_DefaultClick();
    void cbb_WorkModeChange();
    void btn_AddVSCOMClick();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormHide();
    void CreateUDPServer();
    void ClearEdits();
    void SetAddrTypeFields();
    void SetWorkModeFields(int Port);
    void SetLabelEnabled(QLabel *Label, bool Enabled);
    void SendDefaults();
    TAddPrefill HandOverPort(int WorkMode, const QString &LocalPort,
                             const QString &RemotePort) const;
    void KeepConfig(int Kind, const TBytes &Reply);
    void Base2Form(const TBytes &Reply);
    void Port2Form(const TBytes &Reply, int Port);
    void SearchCommand(int Tag);
    void SetCommand(int Tag);
    void MenuCommand(int Tag);
    void BuildForm();
    void BuildPortTab(int Port);
    void SetPanel(int Panel, const QString &Text);
    void AddSearchReply(const QByteArray &Data, const QString &Sender);
    // The notes beside the panels: answers the bounds dropped, a device listed twice.
    void ShowNotes();
    // The row of MAC shows the address the window gave the device, and keeps taking its answers
    // from the one it was found at.
    void MoveRow(const QString &MAC, const QString &IP);
    TQ58BaseTexts BaseTextsOfForm() const;
    TQ58PortShown PortShownOfTab(int Port) const;
    // Refuses a save whose text the device could not hold whole; true when it was refused.
    bool RefuseTooLong(const TQ58TooLong &Check, QLineEdit *Field);
    static QString ReadFirstText();
    // Fits the window to its texts, after every change of language.
    void FitToTexts();

    // The selected device; every command goes to SelMAC.
    QString SelIP;
    QString SelMAC;
    TBytes SelReply;
    // The kept search replies, one per list row.
    QList<TBytes> ReplyList;

    // One serial port's tab (port 0, 1 or 2); component names end in the port number.
    struct TPortTab
    {
        QWidget *ts = nullptr;
        QComboBox *cbb_BaudRate = nullptr, *cbb_P = nullptr, *cbb_D = nullptr, *cbb_S = nullptr,
                  *cbb_FlowControl = nullptr, *cbb_WorkMode = nullptr, *cbb_TCPStyle = nullptr,
                  *cbb_ModbusTCP = nullptr;
        QLineEdit *edt_LocalPort = nullptr, *edt_RemotePort = nullptr, *edt_TCPSvrCount = nullptr,
                  *edt_RemoteIP = nullptr, *edt_UARTTime = nullptr, *edt_UARTLength = nullptr;
        QCheckBox *chk_RFC2217 = nullptr;
        QPushButton *btn_SaveCOM = nullptr, *btn_Add = nullptr;
        QLabel *lbl_BaudRate = nullptr, *lbl_PDS = nullptr, *lbl_FlowControl = nullptr,
               *lbl_LocalPort = nullptr, *lbl_RemotePort = nullptr, *lbl_WorkMode = nullptr,
               *lbl_TCPSvrCount = nullptr, *lbl_TCPSvrCount_Info = nullptr,
               *lbl_TCPStyle = nullptr, *lbl_ModbusTCP = nullptr, *lbl_RemoteIP = nullptr,
               *lbl_UARTTime = nullptr, *lbl_UARTLength = nullptr, *lbl_UARTTime_Info = nullptr,
               *lbl_UARTLength_Info = nullptr;
    };

    QMenuBar *mm1 = nullptr;
    QMenu *mniN1 = nullptr;
    QAction *mniN3 = nullptr, *mniN4 = nullptr, *mniN7 = nullptr, *mniN6 = nullptr;
    QGroupBox *grp_SearchList = nullptr, *grp_BaseSave = nullptr;
    QTreeWidget *lv1 = nullptr;
    QPushButton *btn_Search = nullptr, *btn_Open = nullptr, *btn_Read = nullptr,
                *btn_ReadTemp = nullptr, *btn_Reset = nullptr, *btn_SaveConfig = nullptr,
                *btn_Default = nullptr, *btn_BaseSave = nullptr;
    QLineEdit *edt_LocationURLPort = nullptr, *edt_HTTPServerPort = nullptr, *edt_Id = nullptr,
              *edt_IdType = nullptr, *edt_username = nullptr, *edt_password = nullptr,
              *edt_ModName = nullptr, *edt_UserMAC = nullptr, *edt_StaticIP = nullptr,
              *edt_GatewayIP = nullptr, *edt_SubnetMask = nullptr;
    // Shows the stored password in clear while checked; it is masked as in the login dialog.
    QCheckBox *chk_ShowPassword = nullptr;
    QComboBox *cbb_AddrType = nullptr;
    QLabel *lbl_LocationURLPort = nullptr, *lbl_HTTPServerPort = nullptr, *lbl_Id = nullptr,
           *lbl_IdType = nullptr, *lbl_username = nullptr, *lbl_password = nullptr,
           *lbl_ModName = nullptr, *lbl_UserMAC = nullptr, *lbl_AddrType = nullptr,
           *lbl_StaticIP = nullptr, *lbl_GatewayIP = nullptr, *lbl_SubnetMask = nullptr;
    QTabWidget *pgc1 = nullptr;
    TPortTab Tabs[3];
    QStatusBar *stat = nullptr;
    QLabel *StatPanel[3] = {};
    QTimer *tmr_Overtmr = nullptr;

    TDeviceHost *m_host = nullptr;
    TUDPServer *m_server = nullptr;
    QLabel *stat_Note = nullptr;
    TAnswerBounds m_rows{MaxDevices, MaxPerSender};
    bool m_notesDue = false;
    // The last search reply that named a listed device from another address: the MAC, the
    // sender and the address of the row kept.
    QStringList m_sameMAC;
    // The addresses besides SelIP that the selected device answers from.
    QStringList m_selAlso;
    // What each status panel shows: a table text and the number or code beside it.
    struct TPanelState
    {
        const char *Key = nullptr;
        QString Rest;
        bool KeyFirst = true;
    } m_panels[3];
    int m_bindingCount = 0;
    // Which datagrams answer the commands sent to the selected device.
    TQ58ReplyRule m_replies;
    // The MAC of the device whose configuration the image and the form hold since the last
    // read; empty when they hold none of the selected device.
    QString m_imageMAC;
    // What the form showed for the bytes read: a field whose text differs from it, however it
    // got there, is written; the others go back as the device sent them.
    TQ58BaseTexts m_baseShown;
    TQ58PortShown m_portShown[3];
};

extern Tfrm_Q58Main *frm_Q58Main;

void SetLang_frm_Q58Main();
