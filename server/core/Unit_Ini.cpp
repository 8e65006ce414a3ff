// The options and the saved port list of program.ini: the load at start, the writers, the entries left out.
#include "Unit_Ini.h"
#include "Unit_IniPrivate.h"

#include "Unit_Lang.h"
#include "Unit_ProText.h"
#include "Unit_lang_Pro.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

using IniShared::currentIni;
using IniShared::g_iniMutex;
using IniShared::g_lastError;
using IniShared::g_lastErrorNew;
using IniShared::noteResult;

int ComPktTimeOut = 1;
int ComPktBufferSize = 10240;

namespace {
// Guards only the control's create calls. A QMutex needs no set-up, so InitLock and DoneLock have
// nothing left to do, but callers keep their order.
QMutex GlobalLock;
} // namespace

void InitLock() {}
void DoneLock() {}
void EnterLock() { GlobalLock.lock(); }
void LeaveLock() { GlobalLock.unlock(); }

TIniFile *ProgramIni = nullptr;
bool IsCustom = false;
bool LoadingPortList = false;
QList<TRcd_CN> PortRecList;
QList<TRcd_CN> LeftOutPortRecs;

namespace {

TIniHost *g_host = nullptr;
TSavedPortsHost *g_ports = nullptr;

const QString SysSection = QStringLiteral("System");

// Readers and writers work through ProgramIni while it is open and directly on the file
// otherwise.
std::shared_ptr<TIniFile> settingsIni()
{
    if (ProgramIni)
        return std::shared_ptr<TIniFile>(std::shared_ptr<TIniFile>(), ProgramIni); // not owned
    return currentIni();
}

// Set while the rows the user sees are not all in the file (a save of the list failed): the next
// write of any kind carries the whole list along.
bool g_portListUnsaved = false;

QList<TIniEntry> portListEntries();

bool writeKeys(const QList<TIniEntry> &entries)
{
    const auto ini = settingsIni();
    QList<TIniEntry> all = entries;
    const bool withList = g_portListUnsaved && g_ports && !LoadingPortList;
    if (withList)
        all += portListEntries();
    const bool ok = ini->WriteStrings(all);
    noteResult(ok, *ini);
    if (ok && withList)
        g_portListUnsaved = false;
    return ok;
}

QString boolText(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }

bool checked(TIniOption option) { return g_host && g_host->OptionChecked(option); }

bool writeOption(const QString &key, TIniOption option)
{
    return writeKeys({TIniEntry{SysSection, key, boolText(checked(option))}});
}

} // namespace

namespace {

// A writer killed between creating its temporary file and renaming it leaves the file behind,
// with the communication codes in it. At start no write of this program is under way, so old
// ones are removed; young ones may belong to a write that is still running.
void removeStaleTempFiles(const QString &iniPath)
{
    const QFileInfo info(iniPath);
    const QDir dir = info.absoluteDir();
    const QString prefix = QStringLiteral(".") + info.fileName() + QStringLiteral(".");
    const QDateTime limit = QDateTime::currentDateTime().addSecs(-60);
    const QFileInfoList files = dir.entryInfoList({prefix + QStringLiteral("??????")},
                                                  QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &f : files)
        if (f.lastModified() < limit)
            QFile::remove(f.absoluteFilePath());
}

} // namespace

namespace {

// Set once LoadPortList has handed every saved record over (or found none): until then the rows
// are not the whole list, and a save would drop the rest from the file for good.
bool g_portListLoaded = false;

// What failed while loading; the load goes on after each failure and reports them all at its end.
QStringList g_loadErrors;

enum class TLeftOut { None, NoPortName, SamePort, NotMade };
struct TLeftOutEntry
{
    int Section;
    QString COMName;
    TLeftOut Why;
    bool NoNameKey; // the name is COMName's default, which explains a clash the file does not show
};
QList<TLeftOutEntry> g_leftOut;

// One thing said of an entry: a text of the table and its arguments, put together when shown,
// so that it follows the language.
struct TNote
{
    const char *Key;
    QStringList Args;
    QString Text() const
    {
        const QString t = ExtraText(Key);
        switch (Args.size()) {
        case 1: return t.arg(Args.at(0));
        case 2: return t.arg(Args.at(0), Args.at(1));
        default: return t.arg(Args.at(0), Args.at(1), Args.at(2));
        }
    }
};

// Entries made otherwise than they are written: each says what became of it.
struct TEntryNotes
{
    int Section;
    QString COMName;
    QList<TNote> Notes;
};
QList<TEntryNotes> g_madeAs;

const QString kTCPClient = QStringLiteral("TCP Client");
const QString kTCPServer = QStringLiteral("TCP Server");
const QString kUDP = QStringLiteral("UDP");

// A saved text in a message, cut: it comes from a file anyone may have edited.
QString shown(const QString &Text)
{
    return Text.isEmpty() ? QStringLiteral("\"\"") : Text.left(40);
}

// What the port threads make of a saved entry, said where it differs from what is written. A
// missing key takes its default; a protocol is one of the three names exactly, or the port gets
// no network side; a port number that is no number 0 (1 for a far end) to 65535 opens no socket,
// and is never read as another number.
QList<TNote> entryNotes(TIniFile &Ini, const QString &Section, const TRcd_CN &R)
{
    QList<TNote> notes;
    auto defaulted = [&](const char *key, const QString &value) {
        if (!Ini.ValueExists(Section, QString::fromLatin1(key)))
            notes.append({"lang_Ini_KeyDefault", {QString::fromLatin1(key), value}});
    };
    defaulted("COMName", R.COMName);
    defaulted("NetProtocol", R.NetProtocol);
    const bool client = R.NetProtocol == kTCPClient;
    const bool server = R.NetProtocol == kTCPServer;
    const bool udp = R.NetProtocol == kUDP;
    if (!client && !server && !udp) {
        notes.append({"lang_Ini_UnknownProtocol", {shown(R.NetProtocol)}});
        return notes;
    }
    if (client || udp) {
        defaulted("RemoteIP", R.RemoteIP);
        defaulted("RemotePort", R.RemotePort);
    }
    if (server || udp)
        defaulted("LocalPort", R.LocalPort);
    auto number = [&](const char *key, const QString &text, int lowest) {
        int v = -1;
        try {
            v = StrToPort(text);
        } catch (const EConvertError &) {
            v = -1;
        }
        if (v < lowest)
            notes.append({"lang_Ini_BadPortNumber", {QString::fromLatin1(key), shown(text), QString::number(lowest)}});
        return v >= lowest;
    };
    if (client || udp)
        number("RemotePort", R.RemotePort, 1);
    if (server || udp)
        number("LocalPort", R.LocalPort, 0);
    if (client) {
        try {
            StrToInt(R.RegID.isEmpty() ? QStringLiteral("0") : R.RegID);
        } catch (const EConvertError &) {
            notes.append({"lang_Ini_BadRegID", {shown(R.RegID)}});
        }
    }
    return notes;
}

template <class F>
void loadStep(F &&fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        g_loadErrors << QString::fromLocal8Bit(e.what());
    } catch (...) {
        g_loadErrors << ExtraText("lang_Hint_UnknownError");
    }
}

} // namespace

void LoadIni(TIniHost *Host, TSavedPortsHost *Ports)
{
    g_host = Host;
    g_ports = Ports;
    g_portListLoaded = false;
    g_loadErrors.clear();
    removeStaleTempFiles(IniFilePath());
    delete ProgramIni;
    ProgramIni = new TIniFile(IniFilePath());
    TIniFile &ini = *ProgramIni;

    IsCustom = ini.ReadBool(SysSection, QStringLiteral("Custom"), false);

    const bool autoRun = ini.ReadBool(SysSection, QStringLiteral("AutoRun"), true);
    const bool formMini = ini.ReadBool(SysSection, QStringLiteral("FormMini"), false);
    if (Host) {
        Host->SetOptionChecked(TIniOption::N38, autoRun);
        // Every start writes or removes the start-at-login entry. A folder that refuses it must
        // not cost the other options, the texts and the saved ports.
        loadStep([&] {
            if (autoRun)
                Host->SetAutoRun();
            else
                Host->DelAutoRun();
        });
        Host->SetOptionChecked(TIniOption::N7, formMini);
        Host->SetMinimized(formMini);
        Host->SetOptionChecked(TIniOption::CPClient1, ini.ReadBool(SysSection, QStringLiteral("TCPClntKeepAlive"), true));
        Host->SetOptionChecked(TIniOption::CPServer1, ini.ReadBool(SysSection, QStringLiteral("TCPSvrKeepAlive"), true));
        Host->SetOptionChecked(TIniOption::RFC22171, ini.ReadBool(SysSection, QStringLiteral("RFC2217"), true));
        Host->SetOptionChecked(TIniOption::N_StrictBaudrate, ini.ReadBool(SysSection, QStringLiteral("StrictBaudrate"), false));
    }

    ComPktTimeOut = ini.ReadInteger(SysSection, QStringLiteral("ComPacketTimeOut"), 1);
    // The option's dialog takes 0 to 1000 ms; a damaged value must not stall or spin every port.
    if (ComPktTimeOut < 0 || ComPktTimeOut > MaxComPktTimeOut)
        ComPktTimeOut = 1;
    if (Host)
        Host->SetComPacketTimeOutCaption(ComPacketTimeOutCaption(QString::number(ComPktTimeOut)));
    ComPktBufferSize = ini.ReadInteger(SysSection, QStringLiteral("ComPacketBufferSize"), 10240);
    // A damaged value must not make every port allocate gigabytes.
    if (ComPktBufferSize < 1 || ComPktBufferSize > MaxComPktBufferSize)
        ComPktBufferSize = 10240;

    const bool chinese = ini.ReadBool(SysSection, QStringLiteral("Language"), IsChineseSystem());
    if (LangList)
        LangList->IsChinese = chinese;
    if (Host)
        loadStep([Host] { Host->SetLang_frm_Main(); });

    loadStep([] { LoadPortList(); });

    if (!g_loadErrors.isEmpty()) {
        const QString all = g_loadErrors.join(u'\n');
        g_loadErrors.clear();
        throw std::runtime_error(all.toLocal8Bit().toStdString());
    }
}

void LoadPortList()
{
    const auto iniRef = settingsIni();
    TIniFile &ini = *iniRef;
    PortRecList.clear();
    LeftOutPortRecs.clear();
    g_leftOut.clear();
    g_madeAs.clear();
    const int count = ini.ReadInteger(QStringLiteral("VSCount"), QStringLiteral("Count"), 0);
    if (count <= 0) {
        g_portListLoaded = true;
        return;
    }
    // A damaged Count (say 2000000000) must not make the start read sections for ever or invent
    // ports out of nothing: no list holds more ports than there are COM names, and an absent
    // section is skipped, so that one lost section does not take the ports after it along.
    const int limit = qMin(count, MaxSavedPorts);
    QList<int> sections; // the section each record came from
    QSet<int> noNameKey; // sections without a COMName key
    for (int i = 0; i < limit; ++i) {
        const QString s = QString::number(i);
        if (!ini.SectionExists(s))
            continue;
        TRcd_CN r;
        r.Remarks = ini.ReadString(s, QStringLiteral("Remarks"), QString());
        r.COMName = ini.ReadString(s, QStringLiteral("COMName"), QStringLiteral("COM1"));
        r.NetProtocol = ini.ReadString(s, QStringLiteral("NetProtocol"), QStringLiteral("TCP Client"));
        r.RemoteIP = ini.ReadString(s, QStringLiteral("RemoteIP"), QStringLiteral("192.168.0.103"));
        r.RemotePort = ini.ReadString(s, QStringLiteral("RemotePort"), QStringLiteral("8234"));
        r.LocalPort = ini.ReadString(s, QStringLiteral("LocalPort"), QStringLiteral("8234"));
        r.RegID = ini.ReadString(s, QStringLiteral("RegID"), QStringLiteral("0"));
        r.CloudId = ini.ReadString(s, QStringLiteral("CloudId"), QString());
        r.CloudPw = ini.ReadString(s, QStringLiteral("CloudPw"), QString());
        PortRecList.append(r);
        sections.append(i);
        if (!ini.ValueExists(s, QStringLiteral("COMName")))
            noNameKey.insert(i);
        const QList<TNote> notes = entryNotes(ini, s, r);
        if (!notes.isEmpty())
            g_madeAs.append({i, r.COMName, notes});
    }
    if (PortRecList.isEmpty()) {
        g_portListLoaded = true;
        return;
    }

    LoadingPortList = true;
    if (!g_ports)
        return;
    QSet<int> leftOut; // sections whose entry got no port: what they say of it is moot
    for (qsizetype k = 0; k < PortRecList.size(); ++k) {
        TPortFields port;
        port.Record = PortRecList.at(k);
        port.TCPClntKeepAlive = checked(TIniOption::CPClient1);
        port.TCPSvrKeepAlive = checked(TIniOption::CPServer1);
        port.RFC2217 = checked(TIniOption::RFC22171);
        port.StrictBaudrate = checked(TIniOption::N_StrictBaudrate);
        port.PacketTimeOut = ComPktTimeOut;
        TPortResult made = TPortResult::Error;
        // A port that throws is kept as saved, as one the window turns down is.
        loadStep([&] { made = g_ports->RestorePort(port); });
        TLeftOut why = TLeftOut::None;
        if (made == TPortResult::NoPortName)
            why = TLeftOut::NoPortName;
        else if (made == TPortResult::PortTaken)
            why = TLeftOut::SamePort;
        else if (made != TPortResult::Done)
            why = TLeftOut::NotMade;
        if (why != TLeftOut::None) {
            LeftOutPortRecs.append(port.Record);
            g_leftOut.append({sections.at(k), port.Record.COMName, why, noNameKey.contains(sections.at(k))});
            leftOut.insert(sections.at(k));
        }
        if (g_host)
            loadStep([] { g_host->ProcessEvents(); });
    }
    g_madeAs.removeIf([&](const TEntryNotes &e) { return leftOut.contains(e.Section); });
    g_portListLoaded = true;
}

bool SavePortList()
{
    if (LoadingPortList)
        return true;
    // Without the main window there are no rows to save; writing an empty list would lose the
    // saved one.
    if (!g_ports || !g_portListLoaded) {
        QMutexLocker lock(&g_iniMutex);
        g_lastError = ExtraText("lang_Ini_ListNotLoaded").arg(IniFilePath());
        g_lastErrorNew = true;
        return false;
    }
    g_portListUnsaved = true;
    return writeKeys({});
}

namespace {

QList<TIniEntry> portListEntries()
{
    const QList<TRcd_CN> rows = g_ports->PortRows();
    // The whole list goes into one replacement of the file, so that a crash never leaves a
    // "Count" that disagrees with the sections. Keys of a port section that the program does not
    // write are kept as they are. Sections of ports beyond the new count go: they would never be
    // read again, yet keep a deleted port's addresses and codes in the file.
    QList<TIniEntry> e;
    for (const QString &name : settingsIni()->SectionNames()) {
        bool isNumber = false;
        const uint k = name.toUInt(&isNumber);
        if (isNumber && k >= uint(rows.size()) && name == QString::number(k))
            e.append({name, QString(), QString(), true});
    }
    e.reserve(1 + rows.size() * 9);
    e.append({QStringLiteral("VSCount"), QStringLiteral("Count"), QString::number(rows.size())});
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString s = QString::number(i);
        const TRcd_CN &r = rows.at(i);
        e.append({s, QStringLiteral("Remarks"), r.Remarks});
        e.append({s, QStringLiteral("COMName"), r.COMName});
        e.append({s, QStringLiteral("NetProtocol"), r.NetProtocol});
        e.append({s, QStringLiteral("RemoteIP"), r.RemoteIP});
        e.append({s, QStringLiteral("RemotePort"), r.RemotePort});
        e.append({s, QStringLiteral("LocalPort"), r.LocalPort});
        e.append({s, QStringLiteral("RegID"), r.RegID});
        e.append({s, QStringLiteral("CloudId"), r.CloudId});
        e.append({s, QStringLiteral("CloudPw"), r.CloudPw});
    }
    return e;
}

} // namespace

namespace {

// Why a readable program.ini cannot take a change; empty when it can.
QString unwritableReason()
{
    const QByteArray path = QFile::encodeName(IniFilePath());
    struct stat st{};
    if (::stat(path.constData(), &st) != 0)
        return QString();
    if (!(st.st_mode & S_IWUSR))
        return ExtraText("lang_Ini_ItIsReadOnly");
    if (::access(path.constData(), W_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // The new file is made beside the one it replaces, the target of a link.
    const QString folder = QFileInfo(QFileInfo(IniFilePath()).canonicalFilePath()).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return ExtraText("lang_Ini_FolderUnwritable")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

} // namespace

QString LeftOutPortsProblem()
{
    QStringList said;
    if (!g_leftOut.isEmpty()) {
        QStringList items;
        for (const TLeftOutEntry &e : std::as_const(g_leftOut)) {
            QString why;
            switch (e.Why) {
            case TLeftOut::NoPortName:
                why = ExtraText("lang_Ini_NoPortName");
                break;
            case TLeftOut::SamePort:
                why = ExtraText("lang_Ini_SamePort");
                break;
            default:
                why = ExtraText("lang_Ini_PortNotMade");
                break;
            }
            if (e.NoNameKey)
                why += ExtraText("lang_Ini_NoteSeparator")
                    + ExtraText("lang_Ini_KeyDefault").arg(QStringLiteral("COMName"), e.COMName);
            items << ExtraText("lang_Ini_LeftOutItem").arg(shown(e.COMName)).arg(e.Section).arg(why);
        }
        said << ExtraText("lang_Ini_LeftOut").arg(IniFilePath(), items.join(ExtraText("lang_Ini_LeftOutSeparator")));
    }
    if (!g_madeAs.isEmpty()) {
        QStringList items;
        for (const TEntryNotes &e : std::as_const(g_madeAs)) {
            QStringList notes;
            for (const TNote &n : e.Notes)
                notes << n.Text();
            items << ExtraText("lang_Ini_LeftOutItem")
                         .arg(shown(e.COMName))
                         .arg(e.Section)
                         .arg(notes.join(ExtraText("lang_Ini_NoteSeparator")));
        }
        said << ExtraText("lang_Ini_MadeAs").arg(IniFilePath(), items.join(ExtraText("lang_Ini_LeftOutSeparator")));
    }
    return said.join(u'\n');
}

QString IniAccessProblem()
{
    const TIniRefusal refusal = settingsIni()->Refusal();
    if (refusal.Kind != TIniRefusal::None)
        return ExtraText("lang_Ini_Unreadable")
            .arg(IniFilePath(), IniRefusalText(refusal));
    const QString why = unwritableReason();
    if (why.isEmpty())
        return QString();
    return ExtraText("lang_Ini_Unchangeable")
        .arg(IniFilePath(), why);
}

bool IniOptionChecked(TIniOption Option)
{
    return checked(Option);
}

TIniHost *IniHost()
{
    return g_host;
}

bool SaveAutoRun()
{
    const bool ok = writeOption(QStringLiteral("AutoRun"), TIniOption::N38);
    if (g_host) {
        if (checked(TIniOption::N38))
            g_host->SetAutoRun();
        else
            g_host->DelAutoRun();
    }
    return ok;
}

bool SaveKeepAlive()
{
    return writeKeys({TIniEntry{SysSection, QStringLiteral("TCPClntKeepAlive"), boolText(checked(TIniOption::CPClient1))},
                      TIniEntry{SysSection, QStringLiteral("TCPSvrKeepAlive"), boolText(checked(TIniOption::CPServer1))}});
}

bool SaveFormMini() { return writeOption(QStringLiteral("FormMini"), TIniOption::N7); }
bool SaveRFC2217() { return writeOption(QStringLiteral("RFC2217"), TIniOption::RFC22171); }
bool SaveStrictBaudrate() { return writeOption(QStringLiteral("StrictBaudrate"), TIniOption::N_StrictBaudrate); }

QString ComPacketTimeOutCaption(const QString &Value)
{
    return GetLangText(QStringLiteral("lang_Menu_ComPacketTimeOut")) + Value;
}

bool SaveComPacketTimeOut()
{
    return writeKeys({TIniEntry{SysSection, QStringLiteral("ComPacketTimeOut"), QString::number(ComPktTimeOut)}});
}

bool SaveLanguage()
{
    return writeKeys({TIniEntry{SysSection, QStringLiteral("Language"), boolText(LangList && LangList->IsChinese)}});
}

quint16 ReadSmartLumportPort()
{
    const int v = settingsIni()->ReadInteger(SysSection, QStringLiteral("SmartLumportPort"), 7108);
    const quint16 p = quint16(uint(v) & 0xFFFFu);
    return p == 65535 ? quint16(7108) : p;
}

bool WriteSmartLumportPort(quint16 Port)
{
    return writeKeys({TIniEntry{SysSection, QStringLiteral("SmartLumportPort"), QString::number(Port)}});
}

void FreeIni()
{
    delete ProgramIni;
    ProgramIni = nullptr;
    PortRecList.clear();
    LeftOutPortRecs.clear();
    g_leftOut.clear();
    g_madeAs.clear();
    g_portListUnsaved = false;
    g_portListLoaded = false;
    g_host = nullptr;
    g_ports = nullptr;
}
