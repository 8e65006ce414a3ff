#pragma once

#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>

class QWidget;
class TPortRows;
class TVSCOM2NetUnit;

// What an add thread needs of the port list that starts it.
class TAddCNHost
{
public:
    virtual ~TAddCNHost() = default;

    // Null when the main window is gone; asked on the add thread too.
    virtual TPortRows *Rows() const = 0;
    virtual void NoteServerListening(const QString &COMName, const QString &LocalPort, bool Listening) = 0;
    // Saves the list with the new port's row in it; a refused save is said over BoxParent.
    virtual void SaveAddedRow(QWidget *BoxParent) = 0;
};

// Finishes the creation of one port: asks the control to create the virtual port (slow, so off
// the main thread), then starts the network side, adds the list row, binds the bridge's events and
// saves the port list on the main thread (SyncAddRow), waiting there. Starts itself at raised
// priority and deletes itself when done.
class TAddCNThread : public QThread
{
    Q_OBJECT
public:
    TAddCNThread(TAddCNHost &Host, const QString &Remarks, const QString &COMName, const QString &NetProtocol,
                 const QString &RemoteIP, const QString &RemotePort, const QString &LocalPort,
                 const QString &RegID, int COMNo, TVSCOM2NetUnit *&Slot);
    ~TAddCNThread() override;

    // Add threads that have not ended yet; the close sequence waits until none is left.
    static int Running();
    // For the close once it stops waiting: the add threads still running leave the windows alone
    // from now on, and the bridges they hold stay theirs; the close must neither delete those
    // bridges' ports nor destroy them (the program is ending, they are left to it). Returns
    // those bridges. Main thread only.
    static QSet<TVSCOM2NetUnit *> Abandon();

    TVSCOM2NetUnit *&Slot;
    QString Remarks;
    QString COMName;
    QString NetProtocol;
    QString RemoteIP;
    QString RemotePort;
    QString LocalPort;
    QString RegID;
    QString ParamText;
    QString COMState;
    QString NetState;
    int32_t COMNo = 0;
    // Where the row goes: ports asked for earlier stand above (the saved order at start).
    qint64 Order = 0;
    // Results of run(), applied to the bridge and the row on the main thread by SyncAddRow.
    bool Created = false;
    bool Opened = false;

    // The main-thread step; public so that it can be driven directly.
    void SyncAddRow();

protected:
    void run() override;

private:
    void addRow(TPortRows *rows, TVSCOM2NetUnit *bridge);
    // Runs SyncAddRow on the main thread and waits for it, unless the close abandoned this
    // thread; returns at once should the window be gone first.
    void syncOnMainThread();
    bool abandoned() const;
    TAddCNHost &m_host;
    TVSCOM2NetUnit *m_held = nullptr; // the bridge this thread holds until it ends
    quint64 m_generation = 0;
    static std::atomic<int> s_running;
    static qint64 s_lastOrder;
};

// Deletes one port at close. Started at once at the highest priority; the creator waits for it
// and frees it.
class TDelCNThread : public QThread
{
    Q_OBJECT
public:
    explicit TDelCNThread(TVSCOM2NetUnit *&Slot);

    TVSCOM2NetUnit *&Slot;

protected:
    void run() override;
};
