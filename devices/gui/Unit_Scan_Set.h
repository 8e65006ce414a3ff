#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>

class QCheckBox;
class QTreeWidget;
class TUDPServer;

namespace Ui {
class Tfrm_Scan_Set;
}

// One device's settings as the search list shows them, to open the dialog with. Texts are matched
// against the dialog's choices as they stand; the ID is in hexadecimal.
struct TScanSetPrefill
{
    QString DeviceIP;
    QString MAC;
    QString WorkMode;
    QString SubnetMask;
    QString Gateway;
    QString BaudRate;
    QString Parity;
    QString DataBits;
    QString StopBits;
    QString DevicePort;
    QString RemoteIP;
    QString RemotePort;
    QString ID;
    uint8_t Flags = 0;
};

// The settings of one single-port device: filled by the search window from its selected row;
// OK builds the settings packet, writes the values back into that row and broadcasts the packet
// through the search window's UDP component.
class Tfrm_Scan_Set : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_Scan_Set(QWidget *parent = nullptr);
    ~Tfrm_Scan_Set() override;

    // Fills every field from one device's values, the ID shown in hexadecimal.
    void Prefill(const TScanSetPrefill &Values);
    // The search list whose selected row OK writes the values back into, and the UDP component it
    // broadcasts the packet through; the search window hands them over as it opens the dialog.
    // OK does neither once they are gone.
    void SetSearchTarget(QTreeWidget *List, TUDPServer *Udp);
    // Ticks the box of each set bit of the flags byte, unticks the others.
    void SetSpecail(uint8_t Flags);
    uint8_t GetSpecail() const;
    // Ticks or unticks HEX without converting the ID field (the caller sets it next).
    void SetHexQuietly(bool Checked);
    void ApplyTexts();

    // The longest texts the user can type into the port and ID fields.
    static constexpr int MaxPortLength = 5;
    static constexpr int MaxIDLength = 5;

public slots:
    void btn_OKClick();
    void btn_CancelClick();
    void chk_HexClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ui::Tfrm_Scan_Set *ui = nullptr;
    void FormCreate();
    QCheckBox *FlagBox(int Bit) const;
    void ShowInputError();

    bool m_placed = false;
    QPointer<QTreeWidget> m_searchList;
    QPointer<TUDPServer> m_searchUdp;

protected:
    void showEvent(QShowEvent *event) override;
};

extern Tfrm_Scan_Set *frm_Scan_Set;

void SetLang_frm_Scan_Set();
