#pragma once

#include "untAnswerBounds.h"

#include <QByteArray>
#include <QHash>
#include <QDialog>
#include <QHostAddress>
#include <QString>

class QLabel;
class QTimer;
class QTreeWidgetItem;
class TDeviceHost;
class TUDPServer;

namespace Ui {
class Tfrm_AirbayScann;
}

// The WiFi search: broadcasts the module's discovery text, lists every module that answers, reads
// each one's network settings, and hands the selected one to the add dialog or opens its web page.
// Created once at start and kept until the program ends.
class Tfrm_AirbayScann : public QDialog
{
    Q_OBJECT
public:
    // Host is the program (never null), which outlives the window.
    explicit Tfrm_AirbayScann(TDeviceHost *Host, QWidget *parent = nullptr);
    ~Tfrm_AirbayScann() override;

    // Most rows a search lists; answers beyond it are dropped, so a flood cannot grow the list
    // without end.
    static constexpr int MaxRows = 1024;
    // Most rows one sender address gets, so that a flood from one address leaves the list to the
    // modules at other addresses. A module answers once per PC address in its network.
    static constexpr int MaxRowsPerSender = 16;

    // Sends Text once through every binding, to IP:Port.
    void SendInfo(const QString &IP, quint16 Port, const QByteArray &Text);

    // Sets the texts of the window in the current language.
    void ApplyTexts();

public slots:
    void ReceiveInfo() {}
    void btn_SearchClick();
    void btn_AddClick();
    void btn_OpenWebClick();
    void btn_ExitClick();
    void lv_ScanDblClick();
    void tmr_NETPTimer();
    void tmr_SrchOverTimer();
    void idpsrvr1UDPRead(const QByteArray &Data, int Binding, const QHostAddress &PeerIP, quint16 PeerPort);
    // A request to a module that found no room to leave before the search ends: its row says so.
    void idpsrvr1SendLost(int Binding, const QString &Host, quint16 Port, const QByteArray &Data);

protected:
    void showEvent(QShowEvent *event) override;
    // The window has no close button; it closes through btn_Exit, never in the middle of a search.
    void reject() override;

private:
    Ui::Tfrm_AirbayScann *ui = nullptr;
    TUDPServer *idpsrvr1 = nullptr;
    QTimer *tmr_NETP = nullptr;
    QTimer *tmr_SrchOver = nullptr;
    QLabel *lbl_Dropped = nullptr;
    TDeviceHost *m_host = nullptr;
    // Sizes the columns and the window to the texts they hold.
    void FitToTexts();
    void FormCreate();
    void FormShow();
    void EnableButtons(bool Enabled);
    static QString NotSentText();
    static QString PortInUseText();
    static bool Contacted(const QTreeWidgetItem *Item);
    // A row that is no module's answer says why, in the current language.
    static void ShowRowState(QTreeWidgetItem *Item);
    void ClearList();
    void ShowDropped();

    int m_addressCount = 0;
    // The PC's own address at the last search start.
    QString m_ownIP;
    TAnswerBounds m_rows{MaxRows, MaxRowsPerSender};
    // The first contacted row of each device address, which takes that address's settings.
    QHash<QString, QTreeWidgetItem *> m_rowOfIP;
};

extern Tfrm_AirbayScann *frm_AirbayScann;

void SetLang_frm_AirbayScann();
