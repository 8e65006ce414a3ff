// The data monitor window: its list over the rows model, start and stop, the memo, the save to a file.
#include "Unit_Monitor.h"
#include "ui_Unit_Monitor.h"

#include "Unit_Bytes.h"
#include "Unit_FitText.h"
#include "Unit_lang_Pro.h"

#include <QColor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <chrono>
#include <climits>

// The port the monitor watches: its Active flag is set by a non-spontaneous show and by Start, and
// cleared by Stop and on close, and every change is followed by WatchedPortChanged.
TMonitorPort MonitorPort;
// Numbers the next row. AppendRow advances it and ClearAll resets it to 0.
int MonitorRowNo = 0;
// Row times are now minus this tick in unsigned 32-bit arithmetic, so they stay right across the
// counter's wrap: start 4294967000 and now 200 give 496.
quint32 MonitorStartTick = 0;
Tfrm_Monitor *frm_Monitor = nullptr;

namespace {

// Pixel widths in model column order, one entry per model column since the array is sized by
// ColumnCount.
const int ColumnWidths[TMonitorModel::ColumnCount] = {80, 80, 80, 80, 200, 280};
// Widest a button may grow with a long caption, so that the row of five fits a small screen.
const int ButtonMaxWidth = 140;
// Each batch repaints the list, which costs milliseconds with a full window: about five a second
// keep a streaming port's loop free, and still look live.
const int FlushIntervalMs = 200;

// A steady clock, so changing the wall clock does not shift row times. The cast keeps the low 32
// bits, which wrap about every 49.7 days.
quint32 SteadyTickCount()
{
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Tfrm_Monitor

Tfrm_Monitor::Tfrm_Monitor(QWidget *parent)
    : QDialog(parent)
    , TickCount(SteadyTickCount)
    , ui(new Ui::Tfrm_Monitor)
    , m_model(new TMonitorModel(this))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // The first monitor made becomes the global. A later instance leaves it alone, and the
    // destructor clears it only when it still points here.
    if (!frm_Monitor)
        frm_Monitor = this;

    ui->lv_Monitor->setModel(m_model);
    QHeaderView *header = ui->lv_Monitor->header();
    // With no stretching, the fixed widths below hold however wide the window is.
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setTextElideMode(Qt::ElideRight);
    for (int i = 0; i < TMonitorModel::ColumnCount; ++i)
        header->resizeSection(i, ColumnWidths[i]);
    ui->lv_Monitor->setTextElideMode(Qt::ElideRight);
    // When the window is resized, the list gets four shares of the change and the memo one.
    ui->splitter->setStretchFactor(0, 4);
    ui->splitter->setStretchFactor(1, 1);

    // Single-shot and started only when idle, so the first row of a burst sets the deadline. Rows
    // arriving within the next 200 ms join the same flush.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &Tfrm_Monitor::flushRows);
    // The list follows the newest rows after every batch.
    connect(m_model, &TMonitorModel::RowsFlushed, ui->lv_Monitor, &QTreeView::scrollToBottom);
    connect(ui->lv_Monitor->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &Tfrm_Monitor::lv_MonitorSelectItem);

    // These four buttons share one slot, which hands each button's "tag" property to StartStop.
    for (QPushButton *b : {ui->btn_Start, ui->btn_Stop, ui->btn_Clear, ui->btn_Close})
        connect(b, &QPushButton::clicked, this, &Tfrm_Monitor::btn_StartClick);
    connect(ui->btn_Save, &QPushButton::clicked, this, &Tfrm_Monitor::btn_SaveClick);

    ApplyTexts();
}

Tfrm_Monitor::~Tfrm_Monitor()
{
    if (frm_Monitor == this)
        frm_Monitor = nullptr;
    delete ui;
}

// Safe to call again at any time; SetLang_frm_Monitor does so when the language changes.
void Tfrm_Monitor::ApplyTexts()
{
    setWindowTitle(GetLangText(QStringLiteral("lang_Monitor_Title")));
    SetFittedText(ui->btn_Start, GetLangText(QStringLiteral("lang_Monitor_Start")), ButtonMaxWidth);
    SetFittedText(ui->btn_Stop, GetLangText(QStringLiteral("lang_Monitor_Stop")), ButtonMaxWidth);
    SetFittedText(ui->btn_Clear, GetLangText(QStringLiteral("lang_Monitor_Clear")), ButtonMaxWidth);
    SetFittedText(ui->btn_Save, GetLangText(QStringLiteral("lang_Monitor_Save")), ButtonMaxWidth);
    SetFittedText(ui->btn_Close, GetLangText(QStringLiteral("lang_Monitor_Close")), ButtonMaxWidth);
    // Only columns 1 and 3 get translated titles. The others keep the titles the model was made
    // with.
    m_model->SetColumnTitle(1, GetLangText(QStringLiteral("lang_Monitor_Time")));
    m_model->SetColumnTitle(3, GetLangText(QStringLiteral("lang_Monitor_Length")));
}

TMonitorModel::Row Tfrm_Monitor::NewRow()
{
    const quint32 now = TickCount();
    // The first row after a clear, or on a fresh window, gets time 0.
    if (m_model->IsEmpty())
        MonitorStartTick = now;
    TMonitorModel::Row row;
    row.No = MonitorRowNo;
    row.Time = now - MonitorStartTick;
    return row;
}

void Tfrm_Monitor::AppendRow(TMonitorModel::Row &&Row)
{
    m_model->Append(std::move(Row));
    // Wraps to 0 instead of overflowing a signed int.
    MonitorRowNo = MonitorRowNo == INT_MAX ? 0 : MonitorRowNo + 1;
    // Restarting the timer on every row would keep pushing the flush back for as long as a port
    // streams.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void Tfrm_Monitor::AddToLvMonitor(const QString &Kind, const QByteArray &Data)
{
    TMonitorModel::Row row = NewRow();
    // Opened and closed rows both show "Com" as their kind; only their fixed text tells them
    // apart.
    const bool isOpen = Kind == QLatin1String("Com1");
    const bool isClose = Kind == QLatin1String("Com0");
    row.KindText = (isOpen || isClose) ? QStringLiteral("Com") : Kind;
    if (Kind == QLatin1String("Sys"))
        row.FixedText = GetLangText(QStringLiteral("lang_Monitor_SysInfoTitle"));
    else if (isClose)
        row.FixedText = GetLangText(QStringLiteral("lang_Monitor_ComClose"));
    else if (isOpen)
        row.FixedText = GetLangText(QStringLiteral("lang_Monitor_ComOpen"));
    else
        row.HasData = true;
    // A copy of our own, so that the chunk goes back to the byte road's thread at once and its
    // memory serves that thread's next packets, still in its cache; kept for the life of the row,
    // each packet there would take fresh memory instead. The copy holds no more than the chunk,
    // so the row counts what it shows against the monitor's bound.
    row.Data = QByteArray(Data.constData(), Data.size());
    // The test is case-sensitive: "Com" rows are red, but "COM" data rows keep the normal colour.
    if (row.KindText == QLatin1String("NET"))
        row.Tint = TMonitorModel::Colour::Blue;
    else if (row.KindText == QLatin1String("Sys") || row.KindText == QLatin1String("Com"))
        row.Tint = TMonitorModel::Colour::Red;
    AppendRow(std::move(row));
}

QString Tfrm_Monitor::GapText(qint64 Bytes)
{
    // The language text takes the byte count as its %1.
    return ExtraText("lang_Monitor_Gap").arg(Bytes);
}

void Tfrm_Monitor::AddGapToLvMonitor(const QString &Kind, qint64 Bytes)
{
    TMonitorModel::Row row = NewRow();
    row.KindText = Kind;
    // A gap has no data. Column 3 shows no length, and column 4 shows FixedText because HasData
    // stays false.
    row.Gap = true;
    row.FixedText = GapText(Bytes);
    row.Tint = TMonitorModel::Colour::Red;
    AppendRow(std::move(row));
}

void Tfrm_Monitor::flushRows()
{
    m_model->Flush();
}

int Tfrm_Monitor::RowCount()
{
    // Flushing first makes rows still waiting for the timer count too.
    m_model->Flush();
    return m_model->rowCount();
}

QString Tfrm_Monitor::ItemText(int Row, int Column)
{
    m_model->Flush();
    return m_model->CellText(Row, Column, false);
}

void Tfrm_Monitor::StartStop(int Tag)
{
    switch (Tag) {
    case 1:
        MonitorPort.Active = true;
        emit WatchedPortChanged();
        ui->btn_Start->setEnabled(false);
        ui->btn_Stop->setEnabled(true);
        // Start keeps the rows already shown, and later rows count their time from this moment.
        MonitorStartTick = TickCount();
        break;
    case 2:
        MonitorPort.Active = false;
        emit WatchedPortChanged();
        ui->btn_Start->setEnabled(true);
        ui->btn_Stop->setEnabled(false);
        break;
    case 3:
        // Clearing leaves watching as it is.
        ClearAll();
        break;
    case 5:
        // The close ends in done(), where FormClose clears the rows and stops watching.
        close();
        break;
    default:
        break;
    }
}

void Tfrm_Monitor::btn_StartClick()
{
    // sender() is null when the slot is called directly, and then nothing happens. A sender
    // without a tag reads 0 and falls to the default case.
    if (QObject *s = sender())
        StartStop(s->property("tag").toInt());
}

void Tfrm_Monitor::ClearAll()
{
    m_flushTimer.stop();
    m_model->Clear();
    ui->mmo_Parm->clear();
    MonitorRowNo = 0;
}

void Tfrm_Monitor::lv_MonitorSelectItem()
{
    const QModelIndexList rows = ui->lv_Monitor->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // Only the first selected row fills the memo.
    const int row = rows.first().row();
    ui->mmo_Parm->clear();
    // Com and gap rows take this branch too. Their data is empty, so HEX stays blank and ASCII
    // shows their fixed text.
    if (m_model->KindOf(row) != QLatin1String("Sys")) {
        ui->mmo_Parm->appendPlainText(QStringLiteral("HEX:"));
        // The memo gets the whole chunk, unlike a list cell, which is cut at CellBytes.
        ui->mmo_Parm->appendPlainText(m_model->CellText(row, 5, true));
        ui->mmo_Parm->appendPlainText(QStringLiteral("ASCII:"));
        ui->mmo_Parm->appendPlainText(m_model->CellText(row, 4, true));
    } else {
        ui->mmo_Parm->setPlainText(GetLangText(QStringLiteral("lang_Monitor_SysInfo")));
    }
}

bool Tfrm_Monitor::SaveToFile(const QString &FileName, QString *ErrorText)
{
    // Rows still pending are saved as well.
    m_model->Flush();
    QSaveFile file(FileName);
    // A folder we may not create files in can still hold a file we may overwrite.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        if (ErrorText)
            *ErrorText = file.errorString();
        return false;
    }
    // The data column holds the bytes as they passed, whatever their encoding.
    const QByteArray gap("   ");
    QByteArray chunk;
    const int rows = m_model->rowCount();
    for (int row = 0; row < rows; ++row) {
        // The Hex column, 5, is not saved.
        for (int col = 0; col <= 4; ++col) {
            chunk += m_model->SavedCell(row, col);
            chunk += gap;
        }
        chunk += "\r\n";
        // The file is written in pieces of about 64 KiB, so a full list never needs one buffer of
        // its own size.
        if (chunk.size() >= 1 << 16) {
            if (file.write(chunk) != chunk.size())
                break;
            chunk.clear();
        }
    }
    if (!chunk.isEmpty())
        file.write(chunk);
    // With QSaveFile, the named file is replaced only at commit; before that, an older file of
    // that name stays as it was unless the direct-write fallback was taken.
    if (!file.commit()) {
        if (ErrorText)
            *ErrorText = file.errorString();
        return false;
    }
    return true;
}

QString MonitorSaveFilter()
{
    return ExtraText("lang_Monitor_SaveFilter");
}

void Tfrm_Monitor::btn_SaveClick()
{
    QFileDialog dlg(this);
    dlg.setObjectName(QStringLiteral("dlgSave1"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gets ".txt".
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    dlg.setNameFilter(MonitorSaveFilter());
    dlg.selectFile(QStringLiteral("log.txt"));
    // Cancelling, or a dialog with no file chosen, writes nothing.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    const QString fileName = dlg.selectedFiles().first();
    QString error;
    if (!SaveToFile(fileName, &error)) {
        // The message lists the error text, the path in the platform's separators and the system's
        // reason.
        QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                        QStringLiteral("%1\n%2\n\n%3")
                            .arg(ExtraText("lang_Monitor_SaveError"), QDir::toNativeSeparators(fileName), error),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("msg_SaveError"));
        box.exec();
    }
}

void Tfrm_Monitor::showEvent(QShowEvent *event)
{
    // Spontaneous shows come from the window system, such as a restore. Only the program's own
    // show starts watching and re-centres the window.
    if (!event->spontaneous()) {
        MonitorPort.Active = true;
        emit WatchedPortChanged();
        ui->btn_Start->setEnabled(false);
        ui->btn_Stop->setEnabled(true);
        // Centred on the screen, and never larger than it.
        if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
            const QRect avail = screen->availableGeometry();
            // The window shrinks to the available area before centring, so its frame fits the
            // screen.
            resize(qMin(width(), avail.width()), qMin(height(), avail.height()));
            QRect frame = frameGeometry();
            frame.moveCenter(avail.center());
            move(frame.topLeft());
        }
    }
    QDialog::showEvent(event);
}

void Tfrm_Monitor::done(int r)
{
    // done() is reached by accept, reject, Escape and close(). Clearing here empties the list each
    // time the window goes.
    FormClose();
    QDialog::done(r);
}

void Tfrm_Monitor::FormClose()
{
    ClearAll();
    MonitorPort.Active = false;
    emit WatchedPortChanged();
}

void SetLang_frm_Monitor()
{
    // Does nothing while no monitor exists.
    if (frm_Monitor)
        frm_Monitor->ApplyTexts();
}
