/*
 * Works on the main window's rows as the port list hands them out, and does nothing when no window
 * is there. Counter resets and reconnects run their bridge work through Bridges().Call on the
 * bridge's thread, then write cells on the main thread. A delete asks first, deletes the virtual
 * port on the bridge's thread, and only if that worked clears the slot, releases the bridge,
 * removes the row and shifts the RowIndex of the bridges below; the list is then saved.
 */
#include "Unit_Pro.h"

#include "Unit_About.h"
#include "Unit_Add.h"
#include "Unit_BridgeTable.h"
#include "Unit_Ini.h"
#include "Unit_Monitor.h"
#include "Unit_PortList.h"
#include "Unit_MsgBox.h"
#include "Unit_ProText.h"
#include "Unit_lang_Pro.h"
#include "TVSPortAx.h"
#include "VSCOM2Net.h"

#include "Unit_AirbayScann.h"
#include "Unit_Auto.h"
#include "Unit_Q58.h"
#include "Unit_Scan_Set.h"
#include "Unit_Scann.h"
#include "frmLog.h"
#include "frmUpgrade.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>

namespace {

// The main window's rows while it exists.
TPortRows *Rows()
{
    return PortList().Rows();
}

// After a row is removed, the bridges of the rows below it move up by one.
void LowerRowIndexesFrom(TPortRows &Rows, int Row)
{
    // DelCOM calls this before RemoveRow with row + 1, DelAllCOM after it with r; both reach the
    // same bridges. Example: removing row 2 of 5, DelCOM passes 3 (rows 3 and 4 before the
    // removal), DelAllCOM passes 2 (rows 2 and 3 after it).
    for (int r = Row; r < Rows.RowCount(); ++r) {
        if (TVSCOM2NetUnit *b = Rows.BridgeOfRow(r))
            b->RowIndex--;
    }
}

// Deletes the bridge's virtual port on the bridge's thread, the one the control is used from.
bool DeletePortOf(TPortRows &Rows, TVSCOM2NetUnit *b)
{
    // False when the bridge has no VSPort, so such a bridge keeps its slot and row.
    return Rows.Bridges().Call(b, [b] { return b->VSPort && b->VSPort->DeleteCurrentPort(); });
}

void SaveListAfterChange(TPortRows &Rows)
{
    LoadingPortList = false;
    if (!SavePortList())
        ShowIniWriteFailure(Rows.BoxParent());
}

} // namespace

int GetRowCOMNo(int Row)
{
    // The row is read from its COM-name cell, not from the bridge.
    TPortRows *rows = Rows();
    if (!rows || rows->RowCount() == 0)
        return -1;
    if (Row == -1) {
        rows->SelectRow(0);
        Row = 0;
    }
    return GetCOMNo(rows->Cell(Row, colCOMName));
}

bool BridgeExists(const QString &COMName)
{
    return TBridgeTable::SlotOf(GetCOMNo(COMName)) != nullptr;
}

void ShowFrmAdd()
{
    if (!frm_Add)
        return;
    frm_Add->PrefillNew();
    ExecWindowModal(frm_Add);
}

int ExecWindowModal(QDialog *Dialog)
{
    const Qt::WindowModality before = Dialog->windowModality();
    Dialog->setWindowModality(Qt::WindowModal);
    const int r = Dialog->exec();
    // The same window is also shown modelessly elsewhere (About from the tray menu).
    Dialog->setWindowModality(before);
    return r;
}

void ResetCount(int COMNo)
{
    TPortRows *rows = Rows();
    if (!rows || rows->RowCount() == 0)
        return;
    TVSCOM2NetUnit *b = TBridgeTable::SlotOf(COMNo);
    if (!b)
        return;
    // On the bridge's thread, which is the only one that adds to them.
    rows->Bridges().Call(b, [b] {
        b->COMReceived = 0;
        b->NetReceived = 0;
        b->UDPRefused = 0;
        b->UDPDropped = 0;
    });
    // The cells are set to 0 directly rather than read back from the bridge's counters.
    rows->SetCell(b->RowIndex, colCOMReceived, QStringLiteral("0"));
    rows->SetCell(b->RowIndex, colNetReceived, QStringLiteral("0"));
}

void ResetAllCount()
{
    TPortRows *rows = Rows();
    if (!rows)
        return;
    for (int r = 0; r < rows->RowCount(); ++r) {
        // An exception on one row is swallowed so that the remaining rows are still reset.
        try {
            ResetCount(GetRowCOMNo(r));
        } catch (const std::exception &) {
        }
    }
}

void ReConnectAll()
{
    TPortRows *rows = Rows();
    if (!rows)
        return;
    for (int r = 0; r < rows->RowCount(); ++r) {
        try {
            if (TVSCOM2NetUnit *b = TBridgeTable::SlotOf(GetRowCOMNo(r))) {
                rows->Bridges().Call(b, [b] {
                    // Only bridges in Mode 1 reconnect; others are left as they are.
                    if (b->Mode == 1)
                        b->Reconnect();
                });
            }
        } catch (const std::exception &) {
        }
    }
}

void DelCOM(int COMNo)
{
    TPortRows *rows = Rows();
    if (!rows)
        return;
    if (ShowMsgBox(rows->BoxParent(), Text("lang_Hint_IsDelVirtualCOM"), Text("lang_Hint_MsgBoxHint"),
                   QMessageBox::Question, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes) {
        // A reference to the slot, so that it can be cleared before the bridge is released.
        TVSCOM2NetUnit *&slot = TBridgeTable::SlotOf(COMNo);
        TVSCOM2NetUnit *b = slot;
        // A bridge with a negative RowIndex has no row to remove, and nothing is deleted.
        if (b && b->RowIndex >= 0) {
            if (DeletePortOf(*rows, b)) {
                // Read before Release, after which b is not used.
                const int row = b->RowIndex;
                LowerRowIndexesFrom(*rows, row + 1);
                // Cleared before Release so that the table no longer holds a released bridge.
                slot = nullptr;
                rows->Bridges().Release(b);
                rows->RemoveRow(row);
                rows->UpdateWatchedPort();
            } else {
                ShowMsgBox(rows->BoxParent(), Text("lang_Hint_COMDelErr"), Text("lang_Hint_MsgBoxHint"),
                           QMessageBox::Warning, QMessageBox::Ok);
            }
        }
    }
    // Runs whatever the answer or the outcome, even after No or a failed delete.
    SaveListAfterChange(*rows);
}

void DelAllCOM()
{
    TPortRows *rows = Rows();
    if (!rows)
        return;
    if (ShowMsgBox(rows->BoxParent(), Text("lang_Hint_IsDelAllVirtualCOM"), Text("lang_Hint_MsgBoxHint"),
                   QMessageBox::Question, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes) {
        // From the last row up: removing row r leaves rows 0 to r-1, still to be visited, at their
        // indexes.
        for (int r = rows->RowCount() - 1; r >= 0; --r) {
            // processEvents below can let other code remove rows meanwhile, so r is checked
            // against the current count.
            if (r >= rows->RowCount())
                continue;
            try {
                TVSCOM2NetUnit *&slot = TBridgeTable::SlotOf(GetCOMNo(rows->Cell(r, colCOMName)));
                TVSCOM2NetUnit *b = slot;
                if (b && DeletePortOf(*rows, b)) {
                    rows->RemoveRow(r);
                    slot = nullptr;
                    rows->Bridges().Release(b);
                    LowerRowIndexesFrom(*rows, r);
                    rows->UpdateWatchedPort();
                }
            } catch (const std::exception &) {
            }
            // Keeps the windows responsive between deletions.
            QCoreApplication::processEvents();
        }
    }
    SaveListAfterChange(*rows);
}

void SetLang_All()
{
    // The main window is the settings' host from its start to its close.
    if (TIniHost *main = IniHost())
        main->SetLang_frm_Main();
    SetLang_frm_Add();
    SetLang_frm_Monitor();
    SetLang_frm_About();
    SetLang_frm_WirebayScan();
    SetLang_frm_Scan_Set();
    SetLang_frm_AirbayScann();
    SetLang_frm_MsgBox();
    SetLang_frm_Q58Main();
    SetLang_frm_Q58Log();
    SetLang_frm_Q58Upgrade();
    SetLang_frm_Auto();
}
