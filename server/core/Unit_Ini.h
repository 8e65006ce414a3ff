#pragma once

#include "Unit_IniAccess.h"
#include "Unit_IniFile.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// Process-wide settings, the one global lock, and program.ini: the options of section "System",
// the saved port list (section "VSCount" and one section per port) and the plain key-by-key
// access that other code uses for keys of its own.

extern int ComPktTimeOut;    // packet time-out in ms, default 1
extern int ComPktBufferSize; // packet buffer size in bytes, default 10240
constexpr int MaxComPktBufferSize = 1024 * 1024;
// The packet time-out option takes 0 to this many milliseconds.
constexpr int MaxComPktTimeOut = 1000;

void InitLock();
void DoneLock();
void EnterLock();
void LeaveLock();

// ---------------------------------------------------------------------------------------------
// Options and the saved port list.

// One saved port: the nine texts of its section, in this order.
struct TRcd_CN
{
    QString Remarks;
    QString COMName;
    QString NetProtocol;
    QString RemoteIP;
    QString RemotePort;
    QString LocalPort;
    QString RegID;
    QString CloudId;
    QString CloudPw;
};

// The option items of the main window whose check marks hold the options.
enum class TIniOption {
    N38,             // start at login ("AutoRun")
    CPClient1,       // TCP client keep-alive ("TCPClntKeepAlive")
    CPServer1,       // TCP server keep-alive ("TCPSvrKeepAlive")
    N7,              // run as tray icon ("FormMini")
    RFC22171,        // baud-rate synchronisation ("RFC2217")
    N_StrictBaudrate // strict baud rate ("StrictBaudrate")
};

// One port as it is made or changed: the nine texts of its saved record, the four option flags
// and the packet time-out in ms.
struct TPortFields
{
    TRcd_CN Record;
    bool TCPClntKeepAlive = true;
    bool TCPSvrKeepAlive = true;
    bool RFC2217 = true;
    bool StrictBaudrate = false;
    int PacketTimeOut = 1;
};

// What became of a port asked for. Done: changed, or its bridge made and its thread started;
// Declined: the user would not take over a physical serial port; Error: nothing could be made;
// NoPortName: the COM name names no port 1 to 255; PortTaken: a saved entry for a port that an
// earlier entry already holds, left alone.
enum class TPortResult { Error = 0, Done = 1, Declined = 2, NoPortName, PortTaken };

// Creating ports and reading the port list: what the device tools need of the program, which
// the core cannot see.
class TPortsHost
{
public:
    virtual ~TPortsHost() = default;

    // Create a port, or reconfigure the one its COM name already has.
    virtual TPortResult MakePort(const TPortFields &Port) = 0;
    // The rows of the port list, in list order, as their columns read (COM names without the
    // physical-port mark).
    virtual QList<TRcd_CN> PortRows() const = 0;
};

// Where the settings unit restores the saved ports and reads the list back for a save.
class TSavedPortsHost
{
public:
    virtual ~TSavedPortsHost() = default;

    // Create one saved port. An entry whose port another entry already holds touches nothing
    // (PortTaken): the entry kept is the one that holds it.
    virtual TPortResult RestorePort(const TPortFields &Port) = 0;
    virtual QList<TRcd_CN> PortRows() const = 0;
};

// What the settings unit needs of the main window, which the core cannot see. The main window
// implements it and hands itself to LoadIni; it is used until FreeIni. All calls come on the
// main thread.
class TIniHost
{
public:
    virtual ~TIniHost() = default;
    virtual bool OptionChecked(TIniOption Option) const = 0;
    virtual void SetOptionChecked(TIniOption Option, bool Checked) = 0;
    // The main window's state: minimised when true, normal otherwise.
    virtual void SetMinimized(bool Minimized) = 0;
    // Create or remove the start-at-login entry.
    virtual void SetAutoRun() = 0;
    virtual void DelAutoRun() = 0;
    // The caption of N_Options_ComPacketTimeOut, already composed.
    virtual void SetComPacketTimeOutCaption(const QString &Caption) = 0;
    // Apply the main window's texts (reads IsCustom and the language of LangList).
    virtual void SetLang_frm_Main() = 0;
    // Handle pending events, so that port threads can add their rows between two restored ports.
    virtual void ProcessEvents() = 0;
};

// The check mark of an option as the host shows it; false without a host.
bool IniOptionChecked(TIniOption Option);
// The host LoadIni was handed, until FreeIni; null outside.
TIniHost *IniHost();

// The settings file object from LoadIni to FreeIni.
extern TIniFile *ProgramIni;
extern bool IsCustom;        // "Custom": hide the web site, guide and latest-version entries
extern bool LoadingPortList; // while set, SavePortList writes nothing
extern QList<TRcd_CN> PortRecList;
// Saved entries the start could not turn into rows (a COM name that names no port, a second
// entry for one port, a port the control could not make): the user cannot see them, so they are
// not written back; the next save of the port list drops them.
extern QList<TRcd_CN> LeftOutPortRecs;
// The text to show once at start naming the saved entries that were left out and why, and those
// made otherwise than written (a missing key's default, a protocol or port number the port
// cannot use), in the current language; empty when every saved port was made as written.
QString LeftOutPortsProblem();
// The text to show once at start when program.ini exists but cannot be used or not be changed,
// in the current language; empty when it can.
QString IniAccessProblem();

// At most this many ports are restored; no list can hold more ports than there are COM names.
constexpr int MaxSavedPorts = 256;

// Opens ProgramIni, reads and applies the options through Host, then restores the saved ports
// through Ports, which the writers of the list read the rows from until FreeIni.
void LoadIni(TIniHost *Host, TSavedPortsHost *Ports);
void LoadPortList();
// Writes the whole port list in one replacement of the file, unless LoadingPortList is set.
// False only when the write was refused (IniLastError() says why).
bool SavePortList();

bool SaveAutoRun();
bool SaveKeepAlive();
bool SaveFormMini();
bool SaveRFC2217();
bool SaveStrictBaudrate();
bool SaveComPacketTimeOut();
// The caption of N_Options_ComPacketTimeOut for a value as it is shown (typed or read).
QString ComPacketTimeOutCaption(const QString &Value);
bool SaveLanguage();

quint16 ReadSmartLumportPort();
bool WriteSmartLumportPort(quint16 Port);

// Closes ProgramIni, frees PortRecList and forgets the host.
void FreeIni();
