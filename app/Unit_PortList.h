#pragma once

#include "Unit_Ini.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

class QObject;
class QWidget;
class TBridgeTable;
class TVSCOM2NetUnit;

// What the port list needs of the main window: its rows and the bridges behind them. The main
// window implements it and hands itself over while it exists; every call comes on the main thread.
class TPortRows
{
public:
    virtual ~TPortRows() = default;

    virtual TBridgeTable &Bridges() = 0;
    // Inserts a row of all its columns so that the rows stand in ascending Order (the order in
    // which their ports were asked for); returns its index.
    virtual int InsertRowInOrder(qint64 Order, const QStringList &Columns) = 0;
    // Writes a port's record into its row: every field but the COM name.
    virtual void WriteRow(int Row, const TRcd_CN &Record) = 0;
    // The line settings and COM state of a row whose virtual port was made again.
    virtual void WritePortState(int Row, const QString &ParamText, const QString &COMState) = 0;
    virtual void BindBridge(TVSCOM2NetUnit *Bridge) = 0;
    // Tells the bridges whether the monitor wants their bytes, after a row moved.
    virtual void UpdateWatchedPort() = 0;
    virtual QList<TRcd_CN> PortRows() const = 0;
    // The window a question or a refused save is shown over.
    virtual QWidget *BoxParent() const = 0;
    // The object the port threads' main-thread steps run in; they die with it.
    virtual QObject *StepContext() = 0;
};

// The program's ports: the bridge slots (VSCOM2NetArr), the one routine that makes or changes a
// port, the rows it writes and the save of the list. Main thread only, except Rows().
class TPortList final : public TPortsHost, public TSavedPortsHost
{
public:
    void SetRows(TPortRows *Rows) { m_rows = Rows; }
    // Null when the main window is gone; read by the port threads too.
    TPortRows *Rows() const { return m_rows; }

    TPortResult MakePort(const TPortFields &Port) override;
    TPortResult RestorePort(const TPortFields &Port) override;
    QList<TRcd_CN> PortRows() const override;

    // Says on the terminal that a TCP server port cannot listen, once, and when it listens after
    // all; without a word nobody learns why a windowless start's port stays silent.
    void NoteServerListening(const QString &COMName, const QString &LocalPort, bool Listening);

private:
    TPortResult make(const TPortFields &Port, bool OnlyNew);
    std::atomic<TPortRows *> m_rows{nullptr};
    QSet<QString> m_notListening; // COM names said not to listen
};

TPortList &PortList();

// True for a name carrying the local-port mark ("*") or equal to the COM name of a row.
bool IsCOMInList(const QString &COMName);

// A refused write of program.ini, in one box until a write of it works again: a row of changes
// on a full disk must not stack a box for each.
void ShowIniWriteFailure(QWidget *Parent);
