#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <sys/stat.h>
#include <sys/types.h>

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
// The profile file.
//
// A Windows-style INI file in UTF-8: section and key names compare without regard to case (the
// first matching section and key count), values are trimmed when read and a value written with
// blanks at either end or wrapped in double quotes is written quoted so that it reads back as it
// was. Booleans are written "1"/"0" and read as integers that are true when not 0; integers are
// written in decimal and read as decimal or, when longer than two characters and starting "0x" or
// "0X", as hexadecimal; a value that is no integer gives the default. Texts read at most 2047
// characters; an empty value reads as empty, the default applies only to a missing key. Lines,
// sections and keys the program does not know are kept byte for byte.
//
// Every write replaces the whole file atomically (a temporary file in the same folder, flushed,
// then renamed over it) with mode 0600, since the file holds the ports' communication codes in
// plain text. A symbolic link is written through: its target is replaced, beside it. A file
// without write permission for its owner is never replaced. Every read sees the file as it is on
// disk: the parsed content is cached and checked against the file's identity, size and times, and
// read again whenever they could hide a change. A file that is not a settings file of this user
// (see TIniRefusal) is neither read nor replaced: it reads as empty, and every write fails.
struct TIniEntry
{
    QString Section;
    QString Key;
    QString Value;
    bool Drop = false; // the whole section goes, with every line of it; Key and Value unused
};

// Why a file in program.ini's place is not used.
struct TIniRefusal
{
    enum Reason {
        None,
        OpenFailed, // Value: errno
        ReadFailed, // Value: errno
        Fifo,
        Device,
        Folder,
        OtherType,  // a socket, say
        TooLarge,   // Value: its size in bytes
        OtherUser,  // Value: the owner's uid
        Binary,     // it holds NUL bytes
        NoSections  // text, but not one "[section]" line
    };
    Reason Kind = None;
    qint64 Value = 0;
};

// The largest program.ini that is read: the largest real one (255 ports, every value 2047
// characters, even in three-byte UTF-8) stays well below this.
constexpr qint64 MaxIniFileBytes = 16 * 1024 * 1024;

// What the file's status says: a regular file of at most MaxIniFileBytes that belongs to User or
// root, or, for root, to the owner of the folder holding it (who could change it anyway).
TIniRefusal IniFileRefusal(const struct stat &St, uid_t User, uid_t FolderOwner);
// What its bytes say: a settings file holds no NUL byte and, unless it holds only blank and
// comment lines, at least one section.
TIniRefusal IniContentRefusal(const QByteArray &Bytes);
// The reason as a clause for a message ("it is a folder, not a file"), in the current language.
QString IniRefusalText(const TIniRefusal &Refusal);

class TIniFile
{
public:
    explicit TIniFile(const QString &FileName);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    QString FileName() const;

    bool SectionExists(const QString &Section);
    // The names of the file's sections, as written, in file order.
    QStringList SectionNames();
    bool ValueExists(const QString &Section, const QString &Key);
    QString ReadString(const QString &Section, const QString &Key, const QString &Default);
    int ReadInteger(const QString &Section, const QString &Key, int Default);
    bool ReadBool(const QString &Section, const QString &Key, bool Default);

    // Each returns false when the system refused the write; LastError() then names the file.
    bool WriteString(const QString &Section, const QString &Key, const QString &Value);
    bool WriteInteger(const QString &Section, const QString &Key, int Value);
    bool WriteBool(const QString &Section, const QString &Key, bool Value);
    // Several keys in one replacement of the file: all of them reach it, or none.
    bool WriteStrings(const QList<TIniEntry> &Entries);

    // Why the file, as it is now, is not used; Kind None when it is (or is missing).
    TIniRefusal Refusal();

    QString LastError() const;
    // The last refused write met a file the user made read-only.
    bool LastErrorIsReadOnly() const;

private:
    struct Private;
    Private *d;
};

// The longest text a read returns.
constexpr int IniMaxValueLength = 2047;

// The integer rule above, on a value already read; false when the text is no integer.
bool IniStrToInt(const QString &Text, int &Value);

// Key-by-key access to program.ini in the program folder, usable at any time and on any thread.
QString IniFilePath();
QString IniReadString(const QString &Section, const QString &Key, const QString &Default);
int IniReadInteger(const QString &Section, const QString &Key, int Default);
bool IniReadBool(const QString &Section, const QString &Key, bool Default);
bool IniWriteString(const QString &Section, const QString &Key, const QString &Value);
bool IniWriteInteger(const QString &Section, const QString &Key, int Value);
bool IniWriteBool(const QString &Section, const QString &Key, bool Value);
// The message of the last refused write of these functions or of the writers below.
QString IniLastError();
// False when that refusal was of a read-only file already reported in this run: said once.
bool IniLastErrorIsNew();
// How many writes of program.ini have worked in this run: a failure said once need not be said
// again until one has.
quint64 IniWritesDone();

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
