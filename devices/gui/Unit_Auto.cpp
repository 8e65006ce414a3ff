// The automatic search window's form: widgets, buttons, check marks, row states, texts, fitting.
#include "Unit_Auto.h"
#include "Unit_Tag.h"
#include "Unit_DevFit.h"
#include "ui_Unit_Auto.h"

#include "untUDPServer.h"

#include "Unit_Ini.h"
#include "Unit_lang_Pro.h"

#include <QHeaderView>
#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>

Tfrm_Auto *frm_Auto = nullptr;

namespace {

const int ColumnWidths[Tfrm_Auto::colCount] = {60, 80, 120, 120, 150, 160, 0};

} // namespace

Tfrm_Auto::Tfrm_Auto(TDeviceHost *Host, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::Tfrm_Auto)
    , m_host(Host)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frm_Auto"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QTreeWidget *lv = ui->lv_Auto;
    lv->header()->setStretchLastSection(false);
    for (int c = 0; c < colCount; ++c)
        lv->setColumnWidth(c, ColumnWidths[c]);
    lv->setColumnHidden(colHostIP, true);
    stat_AutoPanel = new QLabel(this);
    stat_AutoPanel->setObjectName(QStringLiteral("stat_AutoPanel"));
    stat_AutoPanel->setMinimumWidth(350);
    ui->stat_Auto->addWidget(stat_AutoPanel, 1);
    stat_AutoDropped = new QLabel(this);
    stat_AutoDropped->setObjectName(QStringLiteral("stat_AutoDropped"));
    stat_AutoDropped->hide();
    ui->stat_Auto->addPermanentWidget(stat_AutoDropped);
    // Rows and their states widen the columns (and the window) to what they hold.
    FitColumnsOnNewRows(lv, [this] { FitToTexts(); });
    ui->chk_Auto_All->setChecked(false);

    FUDPSvr = new TUDPServer(this);
    FUDPSvr->setObjectName(QStringLiteral("FUDPSvr"));
    FUDPSvr->BroadcastEnabled = true;
    tmr_Auto = new QTimer(this);
    tmr_Auto->setObjectName(QStringLiteral("tmr_Auto"));
    // The steps are the search's clock: a coarse timer could end it before its four seconds.
    tmr_Auto->setTimerType(Qt::PreciseTimer);

    for (QPushButton *b : {ui->btn_Restart, ui->btn_Next, ui->btn_Finish})
        connect(b, &QPushButton::clicked, this, &Tfrm_Auto::AutobtnClick);
    connect(ui->chk_Auto_All, &QCheckBox::clicked, this, &Tfrm_Auto::chk_Auto_AllClick);
    connect(tmr_Auto, &QTimer::timeout, this, &Tfrm_Auto::tmr_AutoTimer);
    connect(FUDPSvr, &TUDPServer::UDPRead, this, &Tfrm_Auto::FUDPSvrUDPRead);
    // A request waits for room in the send queue until shortly before the search ends.
    FUDPSvr->RetryMs = 2500;
    connect(FUDPSvr, &TUDPServer::SendLost, this, &Tfrm_Auto::FUDPSvrSendLost);

    frm_Auto = this;
    FormCreate();
}

Tfrm_Auto::~Tfrm_Auto()
{
    if (frm_Auto == this)
        frm_Auto = nullptr;
    delete ui;
}

void Tfrm_Auto::FormCreate()
{
    FNextPort = ReadSmartLumportPort();
    FAutoState = 0;
    ApplyTexts();
}

void Tfrm_Auto::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    CenterOnScreen(this);
    FormShow();
}

void Tfrm_Auto::FormShow()
{
    FReplyList.clear();
    m_replyIsNetp.clear();
    m_senders.clear();
    StartSearch();
}

void Tfrm_Auto::FormClose()
{
    tmr_Auto->stop();
    UnbindAll();
    FReplyList.clear();
    m_replyIsNetp.clear();
    m_senders.clear();
}

void Tfrm_Auto::done(int r)
{
    FormClose();
    QDialog::done(r);
}

void Tfrm_Auto::reject()
{
    if (ui->btn_Finish->isEnabled() && FAutoState == 0)
        QDialog::reject();
}

QTreeWidgetItem *Tfrm_Auto::Row(int Index) const
{
    return ui->lv_Auto->topLevelItem(Index);
}

int Tfrm_Auto::RowCount() const
{
    return ui->lv_Auto->topLevelItemCount();
}

void Tfrm_Auto::AutobtnClick()
{
    switch (TagOf(sender())) {
    case 1:
        StartSearch();
        break;
    case 2:
        CreateAll();
        break;
    case 3:
        done(QDialog::Accepted);
        break;
    default:
        break;
    }
}

void Tfrm_Auto::tmr_AutoTimer()
{
    SearchStep();
}

void Tfrm_Auto::chk_Auto_AllClick()
{
    const Qt::CheckState s = ui->chk_Auto_All->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (int r = 0; r < RowCount(); ++r)
        if (Checkable(r))
            Row(r)->setCheckState(colNum, s);
}

// A row the user may mark: a WiFi module that named another host is listed only.
bool Tfrm_Auto::Checkable(int Row_) const
{
    return Row(Row_)->flags().testFlag(Qt::ItemIsUserCheckable);
}

void Tfrm_Auto::ShowDropped()
{
    const int dropped = m_rows.Dropped() + m_reads.Dropped();
    if (dropped > 0)
        stat_AutoDropped->setText(AnswersDroppedText(dropped));
    if ((dropped > 0) == stat_AutoDropped->isHidden()) {
        stat_AutoDropped->setVisible(dropped > 0);
        FitToTexts();
    }
}

void Tfrm_Auto::SetRowState(int Row_, const QString &Text_)
{
    if (QTreeWidgetItem *it = Row(Row_))
        it->setText(colState, Text_);
}

void Tfrm_Auto::SetStatusText(const QString &Text_)
{
    stat_AutoPanel->setText(Text_);
}

void Tfrm_Auto::EnableButtons(bool Enabled)
{
    ui->btn_Restart->setEnabled(Enabled);
    ui->btn_Next->setEnabled(Enabled);
    ui->btn_Finish->setEnabled(Enabled);
}

void Tfrm_Auto::ApplyTexts()
{
    setWindowTitle(Text("lang_Auto_Title"));
    ui->chk_Auto_All->setText(Text("lang_Auto_SelectAll"));
    QTreeWidgetItem *h = ui->lv_Auto->headerItem();
    h->setText(colNum, Text("lang_AutoLv_Num"));
    h->setText(colType, Text("lang_AutoLv_Type"));
    h->setText(colMAC, Text("lang_AutoLv_MAC"));
    h->setText(colIP, Text("lang_AutoLv_IP"));
    h->setText(colName, Text("lang_AutoLv_Name"));
    h->setText(colState, Text("lang_AutoLv_State"));
    h->setText(colHostIP, QString());
    ui->btn_Restart->setText(Text("lang_AutoBtn_Rescan"));
    ui->btn_Next->setText(Text("lang_AutoBtn_Next"));
    ui->btn_Finish->setText(Text("lang_AutoBtn_Finish"));
    ShowDropped();
    FitToTexts();
}

void Tfrm_Auto::FitToTexts()
{
    FitListWindow(this, ui->lv_Auto, QList<int>(std::begin(ColumnWidths), std::end(ColumnWidths)), QSize(724, 433));
}

void SetLang_frm_Auto()
{
    if (frm_Auto)
        frm_Auto->ApplyTexts();
}
