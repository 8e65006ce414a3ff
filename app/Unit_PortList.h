#pragma once

#include "Unit_Ini.h"
#include "Unit_PortRows.h"
#include "Unit_Thread.h"

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>

class QWidget;

// The program's ports: the bridge slots (VSCOM2NetArr), the one routine that makes or changes a
// port, the rows it writes and the save of the list. Main thread only, except Rows().
class TPortList final : public TPortsHost, public TSavedPortsHost, public TAddCNHost
{
public:
    void SetRows(TPortRows *Rows) { m_rows = Rows; }
    // Null when the main window is gone; read by the port threads too.
    TPortRows *Rows() const override { return m_rows; }

    TPortResult MakePort(const TPortFields &Port) override;
    TPortResult RestorePort(const TPortFields &Port) override;
    QList<TRcd_CN> PortRows() const override;

    // Says on the terminal that a TCP server port cannot listen, once, and when it listens after
    // all; without a word nobody learns why a windowless start's port stays silent.
    void NoteServerListening(const QString &COMName, const QString &LocalPort, bool Listening) override;
    void SaveAddedRow(QWidget *BoxParent) override;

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
