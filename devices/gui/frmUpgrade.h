#pragma once

#include <QDialog>

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;
class TUpgradeEngine;
enum class TUpgradeEnd;

// The firmware upgrade of one multi-port device. The window keeps its controls and its time-out
// timer on the main thread; the network side (wake, BOOTP answer, TFTP) runs on a thread of its
// own and asks for every change of them by signal, never waiting for the main thread.
class Tfrm_Q58Upgrade : public QDialog
{
    Q_OBJECT
public:
    explicit Tfrm_Q58Upgrade(QWidget *parent = nullptr);
    ~Tfrm_Q58Upgrade() override;

    // Starts the engine's thread ahead of the window, before any port exists: a thread started
    // while a flooded TCP server holds every descriptor cannot make its event loop's wake-up, and
    // GLib then ends the program. The window made next takes it; without one it starts its own.
    static void ReserveEngineThread();

    // The device chosen in the multi-port window.
    void SetClient(const QString &IP, const QString &MAC);
    // Whether the device now chosen wants its firmware deciphered, as its search reply says;
    // asked when an attempt starts. Whoever makes the windows tells where to ask.
    void SetDecipherQuery(std::function<bool()> Query) { m_decipherQuery = std::move(Query); }
    void SetLang_frm_Q58Upgrade();

public slots:
    void btn_BrowseClick();
    void btn_ProgramClick();
    void btn_ExitClick();
    void tmr_TmrOutTimer();

protected:
    void reject() override;

private:
    void FormCreate();
    void EngineInfo(const QString &Key, const QString &Suffix);
    void EngineProgress(int Percent);
    void EngineTimer(quint64 Generation, int Ms);
    void EngineEnded(TUpgradeEnd How);

    QGroupBox *grp1 = nullptr, *grp2 = nullptr;
    QLabel *lbl_IP = nullptr, *lbl_MAC = nullptr, *lbl_Info = nullptr;
    QLineEdit *edt_IP = nullptr, *edt_MAC = nullptr, *edt_BinFileName = nullptr;
    QPushButton *btn_Browse = nullptr, *btn_Program = nullptr, *btn_Exit = nullptr;
    QProgressBar *pb1 = nullptr;
    QTimer *tmr_TmrOut = nullptr;

    std::function<bool()> m_decipherQuery;
    QThread *m_thread = nullptr;
    TUpgradeEngine *m_engine = nullptr;
    quint64 m_timerGeneration = 0;
};

extern Tfrm_Q58Upgrade *frm_Q58Upgrade;

void SetLang_frm_Q58Upgrade();
