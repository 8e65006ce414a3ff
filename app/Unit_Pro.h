#pragma once

#include "Unit_ShowMsg.h"

#include <QString>

// Routines the main window and its neighbours share, working on the main window's rows (as the
// port list hands them out), frm_Add and the bridge table.

// -1 when the list is empty; Row -1 selects row 0 and uses it. Else the COM number of the row.
int GetRowCOMNo(int Row);
// True when the bridge table holds a bridge for the name's COM number.
bool BridgeExists(const QString &COMName);
// Prepares the add dialog for a new port and shows it modally.
void ShowFrmAdd();
void ResetCount(int COMNo);
void ResetAllCount();
void ReConnectAll();
void DelCOM(int COMNo);
void DelAllCOM();
// Shows a dialog modally to its parent window only, not to the whole program, so that the
// notification-area icon and its menu stay usable meanwhile; returns exec()'s result.
int ExecWindowModal(class QDialog *Dialog);
// Applies the texts of all twelve windows again.
void SetLang_All();
