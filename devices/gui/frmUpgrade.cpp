/*
 * Runs the firmware upgrade dialog: the window collects the device address, MAC and firmware file,
 * checks them, then hands a TUpgradeStart to a TUpgradeEngine that lives on a thread of its own,
 * using a queued call. The engine answers through queued Info, Progress, TimerChange and Ended
 * signals, which update the label, progress bar and single-shot time-out timer here. When the
 * timer fires, the generation from the latest TimerChange is sent back with the time-out. Program
 * and Exit are disabled for the length of an attempt and enabled again by Ended.
 */
#include "frmUpgrade.h"

#include "Unit_ShowMsg.h"
#include "Unit_lang_Pro.h"
#include "untPublic.h"
#include "untQ58Packets.h"
#include "untUpgradeEngine.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

// Set by the constructor and cleared by the destructor only while it still points at that window,
// so the free SetLang function reaches the live window or nothing.
Tfrm_Q58Upgrade *frm_Q58Upgrade = nullptr;

namespace {

// At most one thread waits here. The constructor takes it with std::exchange, leaving null, so a
// second window makes a thread of its own.
QThread *g_reservedEngineThread = nullptr;

// Returned unstarted; the caller decides when it starts.
QThread *NewEngineThread()
{
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("UpgradeThread"));
    return thread;
}

} // namespace

void Tfrm_Q58Upgrade::ReserveEngineThread()
{
    // Repeated calls do nothing while a reserved thread still waits for its window.
    if (g_reservedEngineThread)
        return;
    QThread *thread = NewEngineThread();
    // Its event loop (and the descriptor of its wake-up) exists once it says it has started.
    QSemaphore started;
    // Direct: the lambda runs in the new thread as it emits started, and releases the semaphore
    // the calling thread blocks on below.
    const QMetaObject::Connection c = connect(thread, &QThread::started, thread, [&started] { started.release(); },
                                              Qt::DirectConnection);
    thread->start();
    started.acquire();
    // Dropped after it has fired, since the lambda refers to a semaphore that goes out of scope on
    // return.
    disconnect(c);
    g_reservedEngineThread = thread;
}

Tfrm_Q58Upgrade::Tfrm_Q58Upgrade(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frm_Q58Upgrade"));
    frm_Q58Upgrade = this;
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Needed so a TUpgradeEnd can be carried through the queued Ended connection.
    qRegisterMetaType<TUpgradeEnd>();

    auto *root = new QVBoxLayout(this);
    grp1 = new QGroupBox(this);
    grp1->setObjectName(QStringLiteral("grp1"));
    auto *g1 = new QGridLayout(grp1);
    lbl_IP = new QLabel(grp1);
    lbl_IP->setObjectName(QStringLiteral("lbl_IP"));
    lbl_MAC = new QLabel(grp1);
    lbl_MAC->setObjectName(QStringLiteral("lbl_MAC"));
    edt_IP = new QLineEdit(grp1);
    edt_IP->setObjectName(QStringLiteral("edt_IP"));
    // 15 characters fit the longest dotted IPv4 address, as in 255.255.255.255.
    edt_IP->setMaxLength(15);
    edt_MAC = new QLineEdit(grp1);
    edt_MAC->setObjectName(QStringLiteral("edt_MAC"));
    // 17 characters fit six two-digit hex pairs and five separators.
    edt_MAC->setMaxLength(17);
    g1->addWidget(lbl_IP, 0, 0);
    g1->addWidget(edt_IP, 0, 1);
    g1->addWidget(lbl_MAC, 1, 0);
    g1->addWidget(edt_MAC, 1, 1);
    root->addWidget(grp1);

    grp2 = new QGroupBox(this);
    grp2->setObjectName(QStringLiteral("grp2"));
    auto *g2 = new QHBoxLayout(grp2);
    edt_BinFileName = new QLineEdit(grp2);
    edt_BinFileName->setObjectName(QStringLiteral("edt_BinFileName"));
    btn_Browse = new QPushButton(QStringLiteral("..."), grp2);
    btn_Browse->setObjectName(QStringLiteral("btn_Browse"));
    // Without this, Enter in a line edit could press the button as the dialog's default.
    btn_Browse->setAutoDefault(false);
    g2->addWidget(edt_BinFileName, 1);
    g2->addWidget(btn_Browse);
    root->addWidget(grp2);

    pb1 = new QProgressBar(this);
    pb1->setObjectName(QStringLiteral("pb1"));
    pb1->setRange(0, 100);
    pb1->setValue(0);
    root->addWidget(pb1);
    lbl_Info = new QLabel(this);
    lbl_Info->setObjectName(QStringLiteral("lbl_Info"));
    // Plain text, so language strings and engine suffixes are never read as markup.
    lbl_Info->setTextFormat(Qt::PlainText);
    root->addWidget(lbl_Info);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btn_Program = new QPushButton(this);
    btn_Program->setObjectName(QStringLiteral("btn_Program"));
    btn_Program->setAutoDefault(false);
    btn_Exit = new QPushButton(this);
    btn_Exit->setObjectName(QStringLiteral("btn_Exit"));
    btn_Exit->setAutoDefault(false);
    buttons->addWidget(btn_Program);
    buttons->addWidget(btn_Exit);
    root->addLayout(buttons);

    tmr_TmrOut = new QTimer(this);
    tmr_TmrOut->setObjectName(QStringLiteral("tmr_TmrOut"));
    tmr_TmrOut->setSingleShot(true);
    connect(tmr_TmrOut, &QTimer::timeout, this, &Tfrm_Q58Upgrade::tmr_TmrOutTimer);
    connect(btn_Browse, &QPushButton::clicked, this, &Tfrm_Q58Upgrade::btn_BrowseClick);
    connect(btn_Program, &QPushButton::clicked, this, &Tfrm_Q58Upgrade::btn_ProgramClick);
    connect(btn_Exit, &QPushButton::clicked, this, &Tfrm_Q58Upgrade::btn_ExitClick);

    // Takes the reserved, already running thread if there is one and leaves the global empty.
    m_thread = g_reservedEngineThread ? std::exchange(g_reservedEngineThread, nullptr) : NewEngineThread();
    m_thread->setParent(this);
    m_engine = new TUpgradeEngine;
    m_engine->moveToThread(m_thread);
    // The engine is deleted once its thread finishes, which the destructor brings about.
    connect(m_thread, &QThread::finished, m_engine, &QObject::deleteLater);
    // Queued: every change the engine asks for is carried out here, on the main thread.
    connect(m_engine, &TUpgradeEngine::Info, this, &Tfrm_Q58Upgrade::EngineInfo, Qt::QueuedConnection);
    connect(m_engine, &TUpgradeEngine::Progress, this, &Tfrm_Q58Upgrade::EngineProgress, Qt::QueuedConnection);
    connect(m_engine, &TUpgradeEngine::TimerChange, this, &Tfrm_Q58Upgrade::EngineTimer, Qt::QueuedConnection);
    connect(m_engine, &TUpgradeEngine::Ended, this, &Tfrm_Q58Upgrade::EngineEnded, Qt::QueuedConnection);
    // A reserved thread is already running; only a new one is started here.
    if (!m_thread->isRunning())
        m_thread->start();

    setMinimumWidth(420);
    FormCreate();
}

Tfrm_Q58Upgrade::~Tfrm_Q58Upgrade()
{
    // Quit, then wait, so the thread has ended before the QThread, a child of this dialog, is
    // destroyed with it.
    m_thread->quit();
    m_thread->wait();
    if (frm_Q58Upgrade == this)
        frm_Q58Upgrade = nullptr;
}

void Tfrm_Q58Upgrade::FormCreate()
{
    SetLang_frm_Q58Upgrade();
}

void Tfrm_Q58Upgrade::SetClient(const QString &IP, const QString &MAC)
{
    edt_IP->setText(IP);
    edt_MAC->setText(MAC);
}

void Tfrm_Q58Upgrade::reject()
{
    // Escape must not leave an attempt halfway, just as the disabled Exit button cannot.
    if (btn_Exit->isEnabled())
        btn_ExitClick();
}

void Tfrm_Q58Upgrade::btn_BrowseClick()
{
    const QString name = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                      QStringLiteral("*.bin (*.bin)"));
    if (!name.isEmpty())
        edt_BinFileName->setText(name);
}

void Tfrm_Q58Upgrade::btn_ProgramClick()
{
    const QString ip = edt_IP->text();
    const QString mac = edt_MAC->text();
    if (ip.isEmpty() || mac.isEmpty()) {
        lbl_Info->setText(Text("lang_Q58Hint_UpNoClient"));
        return;
    }
    if (edt_BinFileName->text().isEmpty()) {
        lbl_Info->setText(Text("lang_Q58Hint_UpNoFileName"));
        return;
    }
    QStringList ips;
    GetLocalIPList(ips);
    // The first local address serves as the server address; with no address, value(0) gives an
    // empty string, which is checked against the device address.
    const QString own = ips.value(0);
    if (!IsSameNetwork(ip, own)) {
        ShowMessage(this, Text("lang_Q58Hint_UpNoSamNetwork"));
        return;
    }
    // They stay disabled until EngineEnded enables them again.
    btn_Program->setEnabled(false);
    btn_Exit->setEnabled(false);
    TUpgradeStart p;
    p.DeviceIP = ip;
    p.DeviceMAC = mac;
    p.FileName = edt_BinFileName->text();
    p.ServerIP = own;
    // False when no query has been set.
    p.Decipher = m_decipherQuery && m_decipherQuery();
    p.Key = Q58FirmwareKey();
    TUpgradeEngine *e = m_engine;
    // p is copied into the lambda, so Start runs on the engine's thread with a copy of its own.
    QMetaObject::invokeMethod(e, [e, p] { e->Start(p); }, Qt::QueuedConnection);
}

void Tfrm_Q58Upgrade::tmr_TmrOutTimer()
{
    TUpgradeEngine *e = m_engine;
    // The generation last received from EngineTimer, captured when the timer fires.
    const quint64 g = m_timerGeneration;
    QMetaObject::invokeMethod(e, [e, g] { e->TimeOut(g); }, Qt::QueuedConnection);
}

void Tfrm_Q58Upgrade::btn_ExitClick()
{
    TUpgradeEngine *e = m_engine;
    // Queued, so the dialog closes without waiting for the engine to stop.
    QMetaObject::invokeMethod(e, [e] { e->Stop(); }, Qt::QueuedConnection);
    btn_Program->setEnabled(true);
    tmr_TmrOut->stop();
    pb1->setValue(0);
    hide();
    setResult(QDialog::Rejected);
    QDialog::done(QDialog::Rejected);
}

void Tfrm_Q58Upgrade::EngineInfo(const QString &Key, const QString &Suffix)
{
    // Only Key is translated; Suffix is appended as it is.
    lbl_Info->setText(GetLangText(Key) + Suffix);
}

void Tfrm_Q58Upgrade::EngineProgress(int Percent)
{
    // A negative value only resets the bar, for example -1 leaves the range 0 to 100 at 0, and the
    // label keeps its text.
    if (Percent < 0) {
        pb1->setRange(0, 100);
        pb1->setValue(0);
        return;
    }
    lbl_Info->setText(Text("lang_Q58Hint_UpProgress") + QString::number(Percent)
                      + QLatin1Char('%'));
    pb1->setValue(Percent);
}

void Tfrm_Q58Upgrade::EngineTimer(quint64 Generation, int Ms)
{
    m_timerGeneration = Generation;
    // Zero or a negative period stops the timer; the generation is stored either way.
    if (Ms > 0)
        tmr_TmrOut->start(Ms);
    else
        tmr_TmrOut->stop();
}

void Tfrm_Q58Upgrade::EngineEnded(TUpgradeEnd How)
{
    // Only a failure writes a text here; any other end leaves whatever the engine last sent.
    if (How == TUpgradeEnd::Failed)
        lbl_Info->setText(Text("lang_Q58Hint_Upfailed"));
    btn_Program->setEnabled(true);
    btn_Exit->setEnabled(true);
    pb1->setValue(0);
}

void Tfrm_Q58Upgrade::SetLang_frm_Q58Upgrade()
{
    setWindowTitle(Text("lang_Q58Upgrade_Title"));
    grp1->setTitle(Text("lang_Q58Upgrade_grpClnt"));
    grp2->setTitle(Text("lang_Q58Upgrade_grpFileName"));
    btn_Program->setText(Text("lang_Q58Upgrade_btnProgram"));
    btn_Exit->setText(Text("lang_Q58Upgrade_btnExit"));
    lbl_IP->setText(Text("lang_Q58Upgrade_lblClientIP"));
    lbl_MAC->setText(Text("lang_Q58Upgrade_lblClientMAC"));
    lbl_Info->setText(GetLangText(lbl_Info->text()));
}

void SetLang_frm_Q58Upgrade()
{
    // Does nothing while no upgrade window exists.
    if (frm_Q58Upgrade)
        frm_Q58Upgrade->SetLang_frm_Q58Upgrade();
}
