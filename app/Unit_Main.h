#pragma once

#include "Unit_BridgeRelay.h"
#include "Unit_BridgeTable.h"
#include "Unit_Ini.h"
#include "Unit_PortList.h"

#include <QByteArray>
#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <QStringList>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TRowCounters;
class TVSCOM2NetUnit;

namespace Ui {
class Tfrm_Main;
}

// The main window: the port list with its bridge event sinks, the menus, the tool bar and the
// notification-area icon. It owns the bridges and is the settings unit's host.
class Tfrm_Main : public QMainWindow, public TIniHost, public TPortRows, public IBridgeEventSink
{
    Q_OBJECT
public:
    explicit Tfrm_Main(QWidget *parent = nullptr);
    ~Tfrm_Main() override;

    // The port list's cells.
    int RowCount() const override;
    QString Cell(int Row, int Col) const override;
    void SetCell(int Row, int Col, const QString &Text) override;
    int SelectedRow() const;
    void SelectRow(int Row) override;
    // Appends one row of colCount texts; returns its index.
    int AppendRow(const QStringList &Columns);
    // Inserts a row so that the rows stand in ascending Order (the order in which their ports
    // were asked for); returns its index. The bridges of the rows below get their new index.
    int InsertRowInOrder(qint64 Order, const QStringList &Columns) override;
    void RemoveRow(int Row) override;
    // Binds the twelve bridge events to the sinks below; a bridge is bound once, as soon as it
    // exists, so that no event of its start is missed.
    void BindBridge(TVSCOM2NetUnit *Bridge) override;
    // The bridges of the rows, their relays, and the calls to them.
    TBridgeTable &Bridges() override { return m_bridges; }
    TVSCOM2NetUnit *BridgeOfRow(int Row) const override { return m_bridges.BridgeOfRow(Row); }
    // Tells the bridges whether the monitor wants their bytes (after MonitorPort or a row moved).
    void UpdateWatchedPort() override;
    // Paces the byte-counter cells, which the bridges' data events only mark as changed.
    TRowCounters *RowCounters() const { return m_rowCounters; }

    // Puts the window on screen, or into the notification area when FormMini asked for it.
    void ShowAtStart();
    // Back on screen: restore, un-minimise, show, raise.
    void ShowFromTray();
    // Into the notification area (window hidden, icon shown), with the balloon if asked; where
    // the desktop has no notification area, minimised on the task bar instead.
    void HideToTray(bool Balloon);
    static bool TrayAvailable();
    // The close sequence without the quit box (end of session, SIGTERM); idempotent.
    void CloseWithoutAsking();
    bool Closed() const { return m_closed; }
    // How many times the minimise balloon was shown (the notification area itself cannot be
    // observed on every desktop).
    int BalloonCount() const { return m_balloonCount; }

    // TIniHost
    bool OptionChecked(TIniOption Option) const override;
    void SetOptionChecked(TIniOption Option, bool Checked) override;
    void SetMinimized(bool Minimized) override;
    void SetAutoRun() override;
    void DelAutoRun() override;
    void SetComPacketTimeOutCaption(const QString &Caption) override;
    void SetLang_frm_Main() override;
    void ProcessEvents() override;

    // TPortRows
    void WriteRow(int Row, const TRcd_CN &Record) override;
    void WritePortState(int Row, const QString &ParamText, const QString &COMState) override;
    QList<TRcd_CN> PortRows() const override;
    QWidget *BoxParent() const override;
    QObject *StepContext() override { return this; }

    // The bridge events, as the relays hand them on.
    void COMParam(int index, int Baudrate, const QString &ParamText) override;
    void COMOpenClose(int index, bool Opened) override;
    void COMReceive(int index, int Count, const QByteArray &Data) override;
    void NetReceive(int index, int Count, const QByteArray &Data) override;
    void ClntConnecting(int index) override;
    void ClntConnect(int index) override;
    void ClntDisconnect(int index) override;
    void SvrClientConnect(int index, int Clients) override;
    void SvrClientDisconnect(int index, int Clients) override;
    void OnUDPSend(int index) override;
    void OnUDPNoTarget(int index) override;
    void OnSysSendData(int index, const QByteArray &Data) override;
    void ShowNetState(int index, const QString &Text) override;
    void ServerRetried(int index, bool Listening) override;
    void DataNotShown(int index, bool FromNet, qint64 Bytes) override;

public slots:

    void tmr_ReConnectTimer();

    // Command handlers; each picks its action by the "Tag" property of the sender.
    void DeviceClick();
    void ToolsClick();
    void Options1Click();
    void N17Click();
    void N21Click();
    void mniCorvelWirebayX1Click();
    void LangClick();
    void lv1DblClick();
    void TrayIcon1Click();
    // The same handlers by tag, for callers without a sender.
    void DeviceCommand(int Tag);
    void ToolsCommand(int Tag);
    void HelpCommand(int Tag);
    void TrayCommand(int Tag);
    void ScanCommand(int Tag);

    // A second start asked this instance to show itself.
    void OnShowRequest();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::Tfrm_Main *ui = nullptr;
    QTreeWidget *lv1 = nullptr;
    QMenu *pm1 = nullptr;
    QMenu *pm_Tray = nullptr;
    QMenu *pm_Scan = nullptr;
    QSystemTrayIcon *TrayIcon1 = nullptr;
    QTimer *tmr_ReConnect = nullptr;
    void FormCreate();
    bool FormCloseQuery();
    void FormClose();
    // Where no notification area exists, the tray option says so (tooltip, status bar).
    void UpdateTrayHint();
    static QString NoTrayText();
    // Widens the port list's columns to their titles and longest texts.
    void FitColumns();
    int ColumnsWidth() const;
    void ShowTrayBalloon();
    QAction *OptionAction(TIniOption Option) const;
    bool Watched(int index) const;
    // The row's cells as the settings file keeps a port.
    TRcd_CN RowRecord(int Row) const;

    void OptionsApply(int Tag);
    // Writes every row's byte-counter cells from its bridge's live counters.
    void RefreshCounters();

    bool m_startMinimized = false;
    bool m_closeWithoutAsking = false;
    bool m_sessionEnding = false;
    int m_balloonCount = 0;
    bool m_quietMinimize = false;
    bool m_closed = false;
    bool m_closing = false;
    bool m_trayHintShown = false;
    TRowCounters *m_rowCounters = nullptr;
    TBridgeTable m_bridges;
    // The bridges of the add threads the close gave up waiting for: left alone.
    QSet<TVSCOM2NetUnit *> m_abandoned;
};

extern Tfrm_Main *frm_Main;

// Applies the main window's texts in the current language (a free form for SetLang_All).
void SetLang_frm_Main();

// Creates the program's twelve windows in their fixed order, the main window first, and frees
// them again (the main window owns the others and the bridges).
void CreateAllForms();
void DestroyAllForms();

// The received-bytes cell of a UDP row that turned datagrams away.
QString UDPRefusedText(int Received, int Refused);
// The port's bytes cell of a UDP row that had to drop datagrams.
QString UDPDroppedText(int Sent, int Dropped);
