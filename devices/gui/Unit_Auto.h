#pragma once

#include "Unit_Bytes.h"
#include "untAnswerBounds.h"

#include <QDialog>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class QLabel;
class QTimer;
class QTreeWidgetItem;
class TDeviceHost;
class TUDPServer;

namespace Ui {
class Tfrm_Auto;
}

// "Smart Lumport": finds the single-port, multi-port and WiFi devices of every network the PC is
// attached to in one timed pass of four seconds, lists them with a check box each, and then
// points every checked device at the PC and creates its virtual port. Created once at start.
class Tfrm_Auto : public QDialog
{
    Q_OBJECT
public:
    // Host is the program (never null), which outlives the window.
    explicit Tfrm_Auto(TDeviceHost *Host, QWidget *parent = nullptr);
    ~Tfrm_Auto() override;

    // Columns of lv_Auto.
    enum TAutoCol { colNum = 0, colType, colMAC, colIP, colName, colState, colHostIP, colCount };

    // Most devices of one kind one search keeps; answers of further devices are dropped, so a
    // flood of made-up MACs cannot grow the list without end.
    static constexpr int MaxDevices = 1024;
    // Most multi-port devices one search asks for their configuration: each asking is a broadcast
    // per local address, and anyone can send search replies.
    static constexpr int MaxQ58Reads = 256;
    // Most devices of one kind, and most multi-port reads, one sender address gets: so that a
    // flood from one address leaves the room of every kind to the devices at other addresses.
    // Devices still on one factory address all answer from it, hence more than one.
    static constexpr int MaxPerSender = 16;

    quint8 FAutoState = 0; // 0 idle, 1 searching, 2 creating
    int FSearchStep = 0;
    QList<TBytes> FReplyList;
    quint16 FNextPort = 0;
    QString FHostIP;
    TBytes FHostIPBytes;

    bool BindAll();
    void UnbindAll();
    void SendBuf(const TBytes &Data, const QString &Host, quint16 Port);
    void SendStr(const QString &Text, const QString &Host, quint16 Port);
    void StartSearch();
    void SearchStep();
    void EndSearch();
    int FindRowByMAC(const QString &MAC) const;
    void AddRow(int Num, const QString &IP, const QString &MAC, const QString &Name, const QString &Type,
                const QString &LocalIP);
    bool PortExists(const QString &MAC, const QString &Type);
    void SetRowState(int Row, const QString &Text);
    void SetStatusText(const QString &Text);
    void EnableButtons(bool Enabled);
    void SendQ58CmdRaw(const TBytes &MAC, quint8 Cmd);

    // Automatic creation.
    void CreateAll();
    quint16 GetBasePort();
    QString GetFreeCOM() const;
    void CreateOnePort(int Row, const QString &Type, quint16 LocalPort, quint16 RemotePort,
                       const QString &RemoteIP, const QString &Protocol);
    void SendQ58Cmd(const QString &MAC, quint8 Cmd, const TBytes &Data);
    void EndCreate();

    // Sets the texts of the window in the current language.
    void ApplyTexts();

public slots:
    void AutobtnClick();
    void tmr_AutoTimer();
    void chk_Auto_AllClick();
    void FUDPSvrUDPRead(const QByteArray &Data, int Binding, const QHostAddress &PeerIP, quint16 PeerPort);

protected:
    void showEvent(QShowEvent *event) override;
    // Closing runs FormClose; the window has no close button and closes only while idle.
    void done(int r) override;
    void reject() override;

private:
    Ui::Tfrm_Auto *ui = nullptr;
    QLabel *stat_AutoPanel = nullptr;
    TUDPServer *FUDPSvr = nullptr;
    QTimer *tmr_Auto = nullptr;
    QLabel *stat_AutoDropped = nullptr;
    TDeviceHost *m_host = nullptr;
    // Sizes the columns and the window to the texts they hold.
    void FitToTexts();
    void FormCreate();
    void FormShow();
    void FormClose();
    QTreeWidgetItem *Row(int Index) const;
    int RowCount() const;
    int CheckedRows(int UpToRow) const;
    void ReadM17(const QByteArray &Data, const QString &Sender, const QString &LocalIP);
    void ReadQ58(const QByteArray &Data, const QString &Sender, const QString &LocalIP);
    void ReadWIFI(const QByteArray &Data, const QString &Sender, const QString &LocalIP);
    void CreateM17Row(int Row, quint16 V, const TBytes &Kept);
    void CreateQ58Row(int Row, quint16 V, int ReplyIndex);
    void CreateWIFIRow(int Row, int ReplyIndex);
    void NoteAddress(int FirstRow, int Rows, const QString &Sender, const QString &Carried,
                     const QString &PortAddress);
    bool NamesOtherHost(int Row) const;
    bool Checkable(int Row) const;
    void ShowDropped();
    void ConfirmOtherHosts();
    void FUDPSvrSendLost(int Binding, const QString &Host, quint16 Port, const QByteArray &Data);

    int m_addressCount = 0;
    QStringList m_ownIPs;
    // For each kept reply: whether it is a WiFi device's "AT+NETP" answer (else its discovery answer).
    QList<bool> m_replyIsNetp;
    // The MAC of each multi-port search reply by sender, for devices whose own MAC field is unset.
    QHash<QString, QString> m_q58SearchMAC;
    // The MACs asked for their configuration in this search.
    QSet<QString> m_q58Asked;
    // The sender of each kept reply.
    QList<QString> m_senders;
    // The number of the last row of each MAC, so that a flood is not searched row by row.
    QHash<QString, int> m_macNum;
    // Rows kept by kind (M17, Q58, WIFI) and multi-port reads, each by sender as well.
    TAnswerBounds m_rows{MaxDevices, MaxPerSender};
    TAnswerBounds m_reads{MaxQ58Reads, MaxPerSender};
    // Whether the multi-port search request has gone out: a search reply before it answers
    // nothing of this search.
    bool m_q58Asking = false;
};

extern Tfrm_Auto *frm_Auto;

void SetLang_frm_Auto();
