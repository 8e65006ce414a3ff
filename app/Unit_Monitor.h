#pragma once

#include "Unit_MonitorModel.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QAbstractButton;
class QItemSelection;

namespace Ui {
class Tfrm_Monitor;
}

// The port the data monitor watches, read by the port list's event handlers.
struct TMonitorPort
{
    bool Active = false;
    int Row = 0;
};
extern TMonitorPort MonitorPort;

// Running number of the next monitor row; after 2147483647 it starts again at 0.
extern int MonitorRowNo;
// The millisecond tick that row times count from.
extern quint32 MonitorStartTick;

class Tfrm_Monitor : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_Monitor(QWidget *parent = nullptr);
    ~Tfrm_Monitor() override;

    // Appends one row: Kind is "COM", "NET", "Sys", "Com1" (opened) or "Com0" (closed).
    void AddToLvMonitor(const QString &Kind, const QByteArray &Data);
    // A row in place of Bytes received bytes ("COM" or "NET") that never reached the monitor:
    // it fell too far behind a busy port, and a list without them would read as complete.
    void AddGapToLvMonitor(const QString &Kind, qint64 Bytes);
    // The text of such a row, in the program's language.
    static QString GapText(qint64 Bytes);

    // Sets the window's texts in the current language (SetLang_frm_Monitor calls it).
    void ApplyTexts();

    // Writes the rows to FileName: columns 0 to 4, each followed by three blanks, CR LF after
    // every row, UTF-8. Returns false with ErrorText set when the file cannot be written.
    bool SaveToFile(const QString &FileName, QString *ErrorText = nullptr);

    // The rows as the list holds them, pending rows included (for callers outside the view).
    int RowCount();
    QString ItemText(int Row, int Column);
    TMonitorModel *Model() const { return m_model; }

    // Milliseconds of a monotonic clock, cut to 32 bits; replaceable so that times can be tested.
    std::function<quint32()> TickCount;

signals:
    // MonitorPort changed: the bridges must learn again whether their bytes are wanted.
    void WatchedPortChanged();

public slots:
    void btn_StartClick();
    void btn_SaveClick();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;

private slots:
    void lv_MonitorSelectItem();
    void flushRows();

private:
    // A row's number and time, and its hand-over to the list: the same for every kind of row.
    TMonitorModel::Row NewRow();
    void AppendRow(TMonitorModel::Row &&Row);
    void FormClose();
    void ClearAll();
    void StartStop(int Tag);

    Ui::Tfrm_Monitor *ui;
    TMonitorModel *m_model;
    // Collects rows for a short while so that the view is told of them in batches.
    QTimer m_flushTimer;
};

extern Tfrm_Monitor *frm_Monitor;

// Applies the current language to frm_Monitor.
void SetLang_frm_Monitor();

// The save dialog's one filter: every text file.
QString MonitorSaveFilter();
