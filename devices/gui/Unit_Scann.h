#pragma once

#include <QDialog>
#include <QHostAddress>

class QAction;
class QMenu;
class QTreeWidget;
class TDeviceHost;
class TUDPServer;

namespace Ui {
class Tfrm_WirebayScan;
}

// The single-port devices' search window: broadcasts the search probe from every local address,
// lists every reply, opens the settings dialog for one device or hands it to the add dialog.
// Created once at start and kept until the program ends; its UDP component also carries the
// settings dialog's packets.
class Tfrm_WirebayScan : public QDialog
{
    Q_OBJECT
public:
    // Host is the program (never null), which outlives the window.
    explicit Tfrm_WirebayScan(TDeviceHost *Host, QWidget *parent = nullptr);
    ~Tfrm_WirebayScan() override;

    // The most rows the list holds; replies beyond it are dropped, so a flood of forged
    // replies cannot grow the list without end.
    static constexpr int MaxRows = 5000;

    // Fills the settings dialog from the selected row (the first one when none is) and shows it.
    void lv_Scan2FrmScan();
    // Sets the window's texts in the current language.
    void ApplyTexts();

public slots:
    void btn_StartClick();
    void N1Click();
    void lv_ScanDblClick();
    void idpsrvr1UDPRead(const QByteArray &Data, int Binding, const QHostAddress &PeerIP, quint16 PeerPort);
    // The buttons' actions by Tag, for callers without a sender.
    void ButtonCommand(int Tag);

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ui::Tfrm_WirebayScan *ui = nullptr;
    QTreeWidget *lv_Scan = nullptr;
    QMenu *pm1 = nullptr;
    QAction *N1 = nullptr;
    QAction *N2 = nullptr;
    TUDPServer *idpsrvr1 = nullptr;
    TDeviceHost *m_host = nullptr;
    void FormCreate();
    void FormShow();
    void FormClose();
    void Search();
    void HandOver();
    // Selects the first row when none is; false for an empty list.
    bool EnsureSelection();

    bool m_placed = false;
};

extern Tfrm_WirebayScan *frm_WirebayScan;

void SetLang_frm_WirebayScan();
