// The main window's texts in the current language: title, menus, tool bar, list titles and states.
#include "Unit_Main.h"
#include "ui_Unit_Main.h"
#include "Unit_MainPrivate.h"

#include "Unit_ProSys.h"
#include "Unit_ProText.h"
#include "Unit_QtTr.h"
#include "Unit_Version.h"
#include "Unit_lang_Pro.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTreeWidget>

namespace {

// The tool-bar buttons' captions are cut to this width.
constexpr int kToolCaptionWidth = 120;

// Menu-bar titles are cut from the right at a width of 160, tighter than the 420 that FitMenu
// allows for the items inside the menus.
QString FitMenuBar(const QString &Caption)
{
    return FitCaption(Caption, 160, Qt::ElideRight);
}

} // namespace

void Tfrm_Main::SetLang_frm_Main()
{
    // Qt's own dialog texts follow the language list; when LangList is null the non-Chinese set is
    // applied.
    ApplyQtTranslations(LangList && LangList->IsChinese);
    setWindowTitle(Text("lang_Main_Title") + QStringLiteral(" V") + GetVersionText());
    QApplication::setApplicationDisplayName(QString());
    QApplication::setApplicationName(Text("lang_Main_AppTitle"));
    TrayIcon1->setToolTip(Text("lang_Main_AppTitle"));

    ui->Device1->setTitle(FitMenuBar(Text("lang_Menu_Dev")));
    ui->mni_AddCOM->setText(FitMenu(Text("lang_Menu_AddCOM")));
    ui->mni_DelCOM->setText(FitMenu(Text("lang_Menu_DelCOM")));
    ui->mni_DelAllCOM->setText(FitMenu(Text("lang_Menu_DelAllCOM")));
    ui->mni_ReConnect->setText(FitMenu(Text("lang_Menu_ReConnect")));
    ui->mni_ReConnectAll->setText(FitMenu(Text("lang_Menu_ReConnectAll")));
    ui->mni_ResetCount->setText(FitMenu(Text("lang_Menu_ResetCount")));
    ui->mni_ResetAllCount->setText(FitMenu(Text("lang_Menu_ResetAllCount")));
    ui->mni_Quit->setText(FitMenu(Text("lang_Menu_Quit")));
    ui->Tools1->setTitle(FitMenuBar(Text("lang_Menu_Tools")));
    ui->mni_Monitor->setText(FitMenu(Text("lang_Menu_Monitor")));
    // A submenu cannot carry the shortcut itself (the window's own Ctrl+F does the search);
    // it is shown beside the caption as a menu item's shortcut is.
    ui->mni_Scan->setTitle(FitMenuBar(Text("lang_Menu_Scan")) + u'\t'
                           + QKeySequence(QStringLiteral("Ctrl+F")).toString(QKeySequence::NativeText));
    ui->mniCorvelWirebayX1->setText(FitMenu(Text("lang_pm_M17")));
    ui->mni_ScanQ58->setText(FitMenu(Text("lang_pm_Q58")));
    ui->mni_ScanWIFI->setText(FitMenu(Text("lang_pm_WIFI")));
    ui->mni_Auto->setText(FitMenu(Text("lang_Menu_Auto")));
    ui->Options1->setTitle(FitMenuBar(Text("lang_Menu_Options")));
    ui->N38->setText(FitMenu(Text("lang_Menu_AutoRun")));
    ui->KeepAlive1->setTitle(FitMenuBar(Text("lang_Menu_KeepAlive")));
    ui->CPClient1->setText(FitMenu(Text("lang_Menu_TCPClntKAlive")));
    ui->CPServer1->setText(FitMenu(Text("lang_Menu_TCPSvrKAlive")));
    ui->N7->setText(FitMenu(Text("lang_Menu_FormMini")));
    ui->RFC22171->setText(FitMenu(Text("lang_Menu_RFC2217")));
    ui->N_hide->setText(FitMenu(Text("lang_Menu_FormBackground")));
    // The time-out item's caption holds the current ComPktTimeOut value, so it is rebuilt from
    // that number on each language change rather than read from the table alone.
    SetComPacketTimeOutCaption(ComPacketTimeOutCaption(QString::number(ComPktTimeOut)));
    ui->N_StrictBaudrate->setText(FitMenu(Text("lang_Menu_StrictBaudrate")));
    ui->English2->setText(FitMenu(Text("lang_Menu_lang")));
    ui->Help1->setTitle(FitMenuBar(Text("lang_Menu_Help")));
    ui->mni_About->setText(FitMenu(Text("lang_Menu_About")));
    // A custom build hides the web site, guide and version items; only the other build gives them
    // captions.
    if (IsCustom) {
        ui->mni_WebSite->setVisible(false);
        ui->mni_UsersGuide->setVisible(false);
        ui->mni_Version->setVisible(false);
    } else {
        ui->mni_WebSite->setText(FitMenu(Text("lang_Menu_WebSite")));
        ui->mni_UsersGuide->setText(FitMenu(Text("lang_Menu_UsersGuide")));
        ui->mni_Version->setText(FitMenu(Text("lang_Menu_Version")));
    }

    // Tray-menu actions are addressed by position: the menu must hold at least seven, with the
    // search submenu at index 1, and indexes 2 and 5 get no caption.
    const QList<QAction *> tray = pm_Tray->actions();
    tray.at(0)->setText(FitMenu(Text("lang_PmTray_ShowWindow")));
    tray.at(1)->setText(FitMenu(Text("lang_PmTray_Scan")));
    // tray.at(1) must carry a submenu, or menu() gives nothing to read the three search actions
    // from.
    const QList<QAction *> traySearch = tray.at(1)->menu()->actions();
    traySearch.at(0)->setText(FitMenu(Text("lang_pm_M17")));
    traySearch.at(1)->setText(FitMenu(Text("lang_pm_Q58")));
    traySearch.at(2)->setText(FitMenu(Text("lang_pm_WIFI")));
    tray.at(3)->setText(FitMenu(Text("lang_PmTray_Lang")));
    tray.at(4)->setText(FitMenu(Text("lang_PmTray_About")));
    tray.at(6)->setText(FitMenu(Text("lang_PmTray_Quit")));

    // The tool bar's scan menu repeats the tray's three search captions in the same order.
    const QList<QAction *> scan = pm_Scan->actions();
    scan.at(0)->setText(FitMenu(Text("lang_pm_M17")));
    scan.at(1)->setText(FitMenu(Text("lang_pm_Q58")));
    scan.at(2)->setText(FitMenu(Text("lang_pm_WIFI")));

    SetFittedText(ui->btn_Add, Text("lang_Btn_AddCOM"), kToolCaptionWidth);
    SetFittedText(ui->btn_Del, Text("lang_Btn_DelCOM"), kToolCaptionWidth);
    SetFittedText(ui->btn_Connect, Text("lang_Btn_ReConnect"), kToolCaptionWidth);
    SetFittedText(ui->btn_ReCount, Text("lang_Btn_ResetCount"), kToolCaptionWidth);
    SetFittedText(ui->btn_Monitor, Text("lang_Btn_Monitor"), kToolCaptionWidth);
    SetFittedText(ui->btn_Scan, Text("lang_Btn_Scan"), kToolCaptionWidth);
    SetFittedText(ui->btn_Auto, Text("lang_Btn_Auto"), kToolCaptionWidth);
    SetFittedText(ui->btn_Exit, Text("lang_Btn_Quit"), kToolCaptionWidth);

    // Each popKeys entry matches the pop-up action at the same index; a null entry leaves that
    // action's text alone.
    const QList<QAction *> pop = pm1->actions();
    const char *const popKeys[] = {"lang_Menu_AddCOM", "lang_Menu_DelCOM", "lang_Menu_DelAllCOM", nullptr,
                                   "lang_Menu_ReConnect", "lang_Menu_ReConnectAll", nullptr,
                                   "lang_Menu_ResetCount", "lang_Menu_ResetAllCount", nullptr, "lang_Menu_Quit"};
    // The bound of 11 keeps the index inside popKeys when the menu has more actions; with fewer
    // actions the loop simply stops sooner.
    for (int i = 0; i < pop.size() && i < 11; ++i) {
        if (popKeys[i])
            pop.at(i)->setText(FitMenu(Text(popKeys[i])));
    }

    // The first twelve columns take their titles from this array by position, so its order must
    // follow the column numbers 0 to 11.
    const char *const titles[] = {"lang_Lv_Remarks", "lang_Lv_COMName", "lang_Lv_Param", "lang_Lv_COMState",
                                  "lang_Lv_NetProtocol", "lang_Lv_RemoteIP", "lang_Lv_RemotePort",
                                  "lang_Lv_LocalPort", "lang_Lv_COMReceived", "lang_Lv_NetReceived",
                                  "lang_Lv_NetState", "lang_Lv_RegID"};
    QTreeWidgetItem *header = lv1->headerItem();
    for (int c = 0; c < 12; ++c)
        header->setText(c, Text(titles[c]));
    // The cloud columns keep fixed titles that do not depend on the language.
    header->setText(colCloudID, QStringLiteral("CloudID"));
    header->setText(colCloudPw, QStringLiteral("CloudPw"));

    UpdateTrayHint();

    // Cells already written in the previous language are passed through GetLangText. A server
    // state may end in a client count, as SvrClientConnect writes it: for a cell holding the
    // server-connected text followed by "(3)", only the part before the parenthesis is translated
    // and "(3)" is appended again unchanged.
    for (int row = 0; row < RowCount(); ++row) {
        SetCell(row, colCOMState, GetLangText(Cell(row, colCOMState)));
        const QString state = Cell(row, colNetState);
        const int paren = state.indexOf(QLatin1Char('('));
        if (paren >= 0)
            SetCell(row, colNetState, GetLangText(state.left(paren)) + state.mid(paren));
        else
            SetCell(row, colNetState, GetLangText(state));
    }
    // Column fitting comes last because it measures the new titles and state texts; it only ever
    // widens a column, so a shorter language leaves the old widths.
    FitColumns();
}

// Called from outside the class; it does nothing while frm_Main is null.
void SetLang_frm_Main()
{
    if (frm_Main)
        frm_Main->SetLang_frm_Main();
}
