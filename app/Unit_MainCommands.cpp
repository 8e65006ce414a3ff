// The main window's menu, tool-bar and popup commands, the row edit, and the reconnect tick.
#include "Unit_Main.h"
#include "ui_Unit_Main.h"
#include "Unit_MainPrivate.h"

#include "Unit_About.h"
#include "Unit_Add.h"
#include "Unit_Monitor.h"
#include "Unit_MsgBox.h"
#include "Unit_Pro.h"
#include "Unit_ProSys.h"
#include "Unit_ProText.h"
#include "Unit_Tag.h"
#include "Unit_lang_Pro.h"
#include "VSCOM2Net.h"

#include "Unit_AirbayScann.h"
#include "Unit_Auto.h"
#include "Unit_Q58.h"
#include "Unit_Scann.h"

#include "LumportPaths.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QUrl>

namespace {

const QScreen *screenOf(const QWidget *w)
{
    return w->screen() ? w->screen() : QGuiApplication::primaryScreen();
}

void ShowWriteError(QWidget *Parent, bool Ok)
{
    if (!Ok)
        ShowIniWriteFailure(Parent);
}

} // namespace

void Tfrm_Main::tmr_ReConnectTimer()
{
    // Posted, never waited for: a port whose thread is busy (a flood, a close draining its
    // port) delays its own retry only, not this thread nor the other rows. What a retry changes
    // comes back among the bridge's events. The mode, too, is the bridge's and looked at there.
    // A port with nothing to retry is not looked at (TBridgeRelay::RetryDue): at idle its
    // thread sleeps through the tick, and this one walks no rows.
    for (const auto &due : m_bridges.RetryDue()) {
        TVSCOM2NetUnit *b = due.first;
        TBridgeRelay *r = due.second;
        // The relay outlives the bridge (TBridgeTable::Release), and the call dies with the bridge.
        TBridgeTable::Post(b, [b, r] {
            switch (b->Mode) {
            case 1:
                if (!b->ClientConnected() && !b->ClientConnecting())
                    b->Reconnect();
                break;
            case 2:
                if (!b->ServerListening())
                    r->PushServerRetry(b->OpenServer());
                break;
            case 3:
                b->RetryUDPTarget();
                break;
            default:
                break;
            }
            r->SetRetryDue(TBridgeTable::RetryDueNow(b));
        });
    }
}

// --- commands ---------------------------------------------------------------------------------

void Tfrm_Main::DeviceClick()
{
    DeviceCommand(TagOf(sender()));
}

void Tfrm_Main::DeviceCommand(int Tag)
{
    int n = -1;
    try {
        n = GetRowCOMNo(SelectedRow());
    } catch (const std::exception &) {
        n = -1;
    }
    auto selectOne = [this] { ShowMessage(this, Text("lang_Hint_SelectOne")); };
    switch (Tag) {
    case 1:
        ShowFrmAdd();
        break;
    case 2:
        if (n == -1)
            selectOne();
        else
            DelCOM(n);
        break;
    case 3:
        DelAllCOM();
        break;
    case 5:
        if (n == -1) {
            selectOne();
        } else if (TVSCOM2NetUnit *b = TBridgeTable::BridgeOf(n)) {
            m_bridges.Call(b, [b] {
                if (b->Mode == 1)
                    b->Reconnect();
            });
        }
        break;
    case 6:
        ReConnectAll();
        break;
    case 7:
        if (n == -1)
            selectOne();
        else
            ResetCount(n);
        break;
    case 8:
        ResetAllCount();
        break;
    case 9:
        close();
        break;
    default:
        break;
    }
}

void Tfrm_Main::ToolsClick()
{
    ToolsCommand(TagOf(sender()));
}

void Tfrm_Main::ToolsCommand(int Tag)
{
    switch (Tag) {
    case 1:
        if (RowCount() > 0 && SelectedRow() >= 0) {
            MonitorPort.Row = SelectedRow();
            UpdateWatchedPort();
            if (frm_Monitor)
                ExecWindowModal(frm_Monitor);
        } else {
            ShowMessage(this, Text("lang_Hint_SelectOne"));
        }
        break;
    case 2:
        pm_Scan->popup(ui->btn_Scan->mapToGlobal(QPoint(0, ui->btn_Scan->height())));
        break;
    case 3:
        if (frm_Auto)
            ExecWindowModal(frm_Auto);
        break;
    default:
        break;
    }
}

void Tfrm_Main::mniCorvelWirebayX1Click()
{
    ScanCommand(TagOf(sender()));
}

void Tfrm_Main::ScanCommand(int Tag)
{
    auto modalOrFront = [](QDialog *w) {
        if (!w)
            return;
        if (w->isVisible()) {
            w->raise();
            w->activateWindow();
        } else {
            ExecWindowModal(w);
        }
    };
    switch (Tag) {
    case 1:
        modalOrFront(frm_WirebayScan);
        break;
    case 2:
        if (frm_Q58Main) {
            frm_Q58Main->show();
            frm_Q58Main->raise();
            frm_Q58Main->activateWindow();
        }
        break;
    case 3:
        modalOrFront(frm_AirbayScann);
        break;
    default:
        break;
    }
}

void Tfrm_Main::Options1Click()
{
    // The menu has already toggled the check mark of the item.
    OptionsApply(TagOf(sender()));
}

void Tfrm_Main::OptionsApply(int Tag)
{
    // Every bridge, from the last row to the first.
    auto forEachBridge = [this](auto &&fn) {
        for (int row = RowCount() - 1; row >= 0; --row) {
            if (TVSCOM2NetUnit *b = BridgeOfRow(row))
                fn(b);
        }
    };
    try {
        switch (Tag) {
        case 1:
            ShowWriteError(this, SaveAutoRun());
            break;
        // The options are posted to each bridge, none waited for: a port whose thread is busy
        // holds up neither this thread nor the other ports. What a change brings (a client
        // reconnecting, a server listening again or not) comes back among the bridge's events.
        case 2: {
            const bool on = ui->CPClient1->isChecked();
            forEachBridge([this, on](TVSCOM2NetUnit *b) { m_bridges.Apply(b, [b, on] { b->SetClntKeepAlive(on); }); });
            ShowWriteError(this, SaveKeepAlive());
            break;
        }
        case 3: {
            const bool on = ui->CPServer1->isChecked();
            const QString listening = Text("lang_Lv_SvrListen");
            const QString inUse = Text("lang_Hint_PortInUse");
            forEachBridge([this, on, listening, inUse](TVSCOM2NetUnit *b) {
                TBridgeRelay *r = m_bridges.RelayOf(b);
                m_bridges.Apply(b, [b, r, on, listening, inUse] {
                    const bool ok = b->SetSvrKeepAlive(on);
                    // The server's new state, in its place after the disconnect it reported.
                    if (b->Mode == 2 && r)
                        r->PushNetState(ok ? listening : inUse);
                });
            });
            ShowWriteError(this, SaveKeepAlive());
            break;
        }
        case 4:
            ShowWriteError(this, SaveFormMini());
            if (ui->N7->isChecked())
                HideToTray(true);
            UpdateTrayHint();
            break;
        case 5: {
            const bool on = ui->RFC22171->isChecked();
            forEachBridge([this, on](TVSCOM2NetUnit *b) { m_bridges.Apply(b, [b, on] { b->RFC2217 = on; }); });
            ShowWriteError(this, SaveRFC2217());
            break;
        }
        case 6:
            ui->N_hide->setChecked(false);
            ShowMessage(this, Text("lang_Hint_HideForm"));
            hide();
            TrayIcon1->hide();
            break;
        case 7: {
            QInputDialog box(this);
            box.setObjectName(QStringLiteral("InputQuery"));
            box.setWindowModality(Qt::WindowModal);
            box.setInputMode(QInputDialog::TextInput);
            box.setWindowTitle(Text("lang_Hint_InQryComPktTitle"));
            box.setLabelText(FitTextToBox(box.font(), Text("lang_Hint_InQryComPktValue"), 360, 3));
            box.setTextValue(QString::number(ComPktTimeOut));
            // The title is the only place that names the range (0~1000): the box is made wide
            // enough for the window manager to show it whole, beside its buttons.
            {
                QFont titleFont = box.font();
                titleFont.setBold(true);
                const int want = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 160;
                const QScreen *screen = screenOf(this);
                const int width = qMin(want, screen ? screen->availableGeometry().width() - 40 : want);
                // The box sizes itself to its layout, so the edit field carries the width.
                if (auto *edit = box.findChild<QLineEdit *>())
                    edit->setMinimumWidth(width - 2 * box.style()->pixelMetric(QStyle::PM_LayoutLeftMargin) - 4);
            }
            if (box.exec() != QDialog::Accepted)
                break;
            const QString t = box.textValue();
            int v = -1;
            try {
                v = StrToInt(t);
            } catch (const EConvertError &) {
                v = -1;
            }
            if (v < 0 || v > MaxComPktTimeOut) {
                ShowMessage(this, Text("lang_Hint_ComPktNotInt"));
                break;
            }
            ComPktTimeOut = v;
            SetComPacketTimeOutCaption(ComPacketTimeOutCaption(t));
            forEachBridge([this](TVSCOM2NetUnit *b) {
                const int ms = ComPktTimeOut;
                m_bridges.Apply(b, [b, ms] { b->SetPacketTimeOut(ms); });
            });
            ShowWriteError(this, SaveComPacketTimeOut());
            break;
        }
        case 8: {
            const bool on = ui->N_StrictBaudrate->isChecked();
            forEachBridge([this, on](TVSCOM2NetUnit *b) {
                const int ms = ComPktTimeOut;
                m_bridges.Apply(b, [b, on, ms] {
                    b->SetStrictBaudrate(on);
                    if (b->StrictBaudrate)
                        b->ApplyStrictTimeOut();
                    else
                        b->SetPacketTimeOut(ms);
                });
            });
            ShowWriteError(this, SaveStrictBaudrate());
            break;
        }
        default:
            break;
        }
    } catch (const std::exception &e) {
        ShowMsgBox(this, QString::fromLocal8Bit(e.what()), QString(), QMessageBox::Critical, QMessageBox::Ok);
    }
}

void Tfrm_Main::LangClick()
{
    if (LangList)
        LangList->IsChinese = !LangList->IsChinese;
    SetLang_All();
    ShowWriteError(this, SaveLanguage());
}

void Tfrm_Main::N17Click()
{
    HelpCommand(TagOf(sender()));
}

void Tfrm_Main::HelpCommand(int Tag)
{
    switch (Tag) {
    case 1:
        if (frm_About) {
            if (frm_About->isVisible()) {
                frm_About->raise();
                frm_About->activateWindow();
            } else {
                ExecWindowModal(frm_About);
            }
        }
        break;
    case 2:
        QDesktopServices::openUrl(QUrl(Text("lang_About_Website")));
        break;
    case 3: {
        const QString path = LumportPaths::ProgramDir() + QLatin1Char('/') + Text("lang_Hint_PDFName");
        if (QFileInfo::exists(path))
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        else
            ShowMessage(this, Text("lang_Hint_PDFNoFound"));
        break;
    }
    case 4:
        QDesktopServices::openUrl(QUrl(Text("lang_About_LastVersion")));
        break;
    default:
        break;
    }
}

void Tfrm_Main::N21Click()
{
    TrayCommand(TagOf(sender()));
}

void Tfrm_Main::TrayCommand(int Tag)
{
    switch (Tag) {
    case 1:
        ShowFromTray();
        break;
    case 3:
        if (LangList)
            LangList->IsChinese = !LangList->IsChinese;
        SetLang_All();
        break;
    case 4:
        if (frm_About) {
            frm_About->show();
            frm_About->raise();
            frm_About->activateWindow();
        }
        break;
    case 5:
        close();
        break;
    default:
        break;
    }
}

void Tfrm_Main::TrayIcon1Click()
{
    ShowFromTray();
}

void Tfrm_Main::lv1DblClick()
{
    const int row = SelectedRow();
    if (row < 0 || !frm_Add)
        return;
    int n = -1;
    try {
        n = GetCOMNo(Cell(row, colCOMName));
    } catch (const std::exception &) {
        return;
    }
    TVSCOM2NetUnit *b = TBridgeTable::BridgeOf(n);
    const int mode = b ? m_bridges.Call(b, [b] { return int(b->Mode); }) : 0;
    frm_Add->PrefillPort(n, mode, RowRecord(row));
    ExecWindowModal(frm_Add);
}
