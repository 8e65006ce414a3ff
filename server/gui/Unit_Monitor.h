#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

// The port the data monitor watches, read by the port list's event handlers.
struct TMonitorPort
{
    bool Active = false;
    int Row = 0;
};
extern TMonitorPort MonitorPort;

class Tfrm_Monitor : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_Monitor(QWidget *parent = nullptr);
    ~Tfrm_Monitor() override;

    // Appends one row: Kind is "COM", "NET", "Sys", "Com1" (opened) or "Com0" (closed).
    void AddToLvMonitor(const QString &Kind, const QByteArray &Data);

    // (the rest of the window is declared by its implementation)
};

extern Tfrm_Monitor *frm_Monitor;

void SetLang_frm_Monitor();
