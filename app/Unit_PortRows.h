#pragma once

#include "Unit_Ini.h"

#include <QList>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;
class TBridgeTable;
class TVSCOM2NetUnit;

// Columns of a port-list row (TPortRow).
enum TPortCol {
    colRemarks = 0,
    colCOMName,
    colParam,
    colCOMState,
    colNetProtocol,
    colRemoteIP,
    colRemotePort,
    colLocalPort,
    colCOMReceived,
    colNetReceived,
    colNetState,
    colRegID,
    colCloudID,
    colCloudPw,
    colCount
};

// What the port list and the routines that delete, reconnect and reset ports need of the main
// window: its rows and the bridges behind them. The main window implements it and hands itself
// over while it exists; every call comes on the main thread.
class TPortRows
{
public:
    virtual ~TPortRows() = default;

    virtual TBridgeTable &Bridges() = 0;
    virtual TVSCOM2NetUnit *BridgeOfRow(int Row) const = 0;
    virtual int RowCount() const = 0;
    virtual QString Cell(int Row, int Col) const = 0;
    virtual void SetCell(int Row, int Col, const QString &Text) = 0;
    virtual void SelectRow(int Row) = 0;
    virtual void RemoveRow(int Row) = 0;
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
