/*
 * Tests the INI settings layer end to end: each test builds a TestSandbox, writes or omits a
 * program.ini, drives LoadIni, the Save* and IniWrite* functions, then checks the file's bytes,
 * mode and inode along with what the FakeHost recorded. FakeHost implements both host interfaces,
 * keeping check marks in a hash and logging each main step, so the order of the load is visible.
 * Global state shared with the code under test (LoadingPortList, ComPktTimeOut, ComPktBufferSize,
 * LangList, the loaded ini) is reset in init and cleanup. When LUMPORT_TST_INI_WRITER is set, main
 * runs the same binary as a writer child that saves two alternating port lists until killed;
 * killedSaveNeverTearsTheFile uses it to show that every interrupted save leaves one whole state.
 */
#include "LumportFiles.h"
#include "TestSandbox.h"
#include "Unit_Ini.h"
#include "Unit_lang_Pro.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Stands in for the main window: holds the check marks and records every call.
class FakeHost : public TIniHost, public TSavedPortsHost
{
public:
    // Keyed by int(TIniOption); value() yields false for an option never set, so tests that must
    // tell "set to false" from "never set" pass true as the default.
    QHash<int, bool> checks;
    bool minimized = true; // so that the load must set it
    // Counters rather than flags, so a test can demand exactly one call, as firstStartDefaults
    // does.
    int autoRunSet = 0;
    int autoRunDeleted = 0;
    QString caption;
    int setLangCalls = 0;
    // Taken at the moment the texts routine runs, which shows whether the language had already
    // been read by then.
    bool chineseWhenTextsApplied = false;
    // Counts ProcessEvents calls; RestorePort compares it with the number of ports already
    // accepted.
    int events = 0;
    bool eventsOutOfOrder = false;
    QStringList calls; // order of the main steps
    // One restored port as the host received it.
    struct Add
    {
        // Order is TCPClntKeepAlive, TCPSvrKeepAlive, RFC2217, StrictBaudrate; restoreRecordValues
        // compares against this order.
        QList<bool> flags;
        TRcd_CN rec;
        int timeOut;
    };
    // Holds only accepted ports: a refused COM name returns before anything is appended.
    QList<Add> adds;
    // What PortRows hands back; tests fill it to play the window's table before calling
    // SavePortList.
    QList<TRcd_CN> rows;

    bool OptionChecked(TIniOption o) const override { return checks.value(int(o), false); }
    void SetOptionChecked(TIniOption o, bool c) override { checks[int(o)] = c; }
    void SetMinimized(bool m) override { minimized = m; calls << QStringLiteral("minimized"); }
    // Set and delete both log "autorun", so the calls list shows where the step falls, and the two
    // counters show which one happened.
    void SetAutoRun() override { ++autoRunSet; calls << QStringLiteral("autorun"); }
    void DelAutoRun() override { ++autoRunDeleted; calls << QStringLiteral("autorun"); }
    void SetComPacketTimeOutCaption(const QString &c) override { caption = c; calls << QStringLiteral("caption"); }
    // Reads LangList at call time; a null LangList counts as not Chinese.
    void SetLang_frm_Main() override
    {
        ++setLangCalls;
        chineseWhenTextsApplied = LangList && LangList->IsChinese;
        calls << QStringLiteral("texts");
    }
    void ProcessEvents() override { ++events; }
    QStringList refused; // COM names the window turns down
    // Refusal returns Error before any logging, so a refused entry neither adds "ports" nor counts
    // against the order check.
    TPortResult RestorePort(const TPortFields &Port) override
    {
        if (refused.contains(Port.Record.COMName))
            return TPortResult::Error;
        // "ports" is logged once, on the first accepted port, marking where the restore falls
        // among the main steps.
        if (adds.isEmpty())
            calls << QStringLiteral("ports");
        // Each port is handed over only after the previous one had its events handled.
        if (events != adds.size())
            eventsOutOfOrder = true;
        // Example: for the third accepted port, events must already be 2, otherwise
        // eventsOutOfOrder was set just above.
        adds.append({{Port.TCPClntKeepAlive, Port.TCPSvrKeepAlive, Port.RFC2217, Port.StrictBaudrate},
                     Port.Record,
                     Port.PacketTimeOut});
        return TPortResult::Done;
    }
    // Returned by value, so the code under test sees the rows as they were at the call.
    QList<TRcd_CN> PortRows() const override { return rows; }
};

TRcd_CN rec(const QString &n)
{
    return {QStringLiteral("remark ") + n, QStringLiteral("COM") + n, QStringLiteral("UDP"),
            QStringLiteral("10.0.0.") + n, QStringLiteral("40") + n, QStringLiteral("50") + n, n,
            QStringLiteral("cloud") + n, QStringLiteral("pw") + n};
}

// Flattens the nine fields into a list so QCOMPARE can print which field differs.
QStringList fields(const TRcd_CN &r)
{
    return {r.Remarks, r.COMName, r.NetProtocol, r.RemoteIP, r.RemotePort, r.LocalPort, r.RegID, r.CloudId, r.CloudPw};
}

// A file that cannot be opened reads as empty, the same as an empty file; callers avoid it for
// pipes and devices, where reading would block or never end.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE inside this helper only return from the helper; the failure is recorded,
// but the calling test carries on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Uses stat, so a link reports its target's mode; the 07777 mask keeps permission, setuid, setgid
// and sticky bits, and a failed stat gives 0, which never equals 0600.
mode_t fileMode(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// The two states the writer child alternates between, and whether a file shows exactly one of them.
QList<TRcd_CN> stateRows(int which)
{
    // State 0 has 2 rows and state 1 has 3, so the count alone tells the states apart and a mix
    // fails the per-field check.
    QList<TRcd_CN> rows;
    const int n = which == 0 ? 2 : 3;
    for (int i = 0; i < n; ++i) {
        TRcd_CN r = rec(QString::number(i + 1));
        // u'x' + which gives 'x' for state 0 and 'y' for state 1; with 500 padding characters per
        // remark the two saves differ in size and in most of their bytes.
        r.Remarks = (which == 0 ? QStringLiteral("old ") : QStringLiteral("new ")) + r.Remarks
                    + QString(500, QChar(u'x' + which));
        rows.append(r);
    }
    return rows;
}

// Returns 0 or 1 only when the file matches one state in full, and -1 otherwise, including when
// the [Keep] marker from the initial file was lost.
int whichState(const QString &path)
{
    TIniFile ini(path);
    if (ini.ReadString(QStringLiteral("Keep"), QStringLiteral("Me"), QString()) != QLatin1String("yes"))
        return -1;
    // Default -1 never equals either row count, so a missing count gives -1.
    const int count = ini.ReadInteger(QStringLiteral("VSCount"), QStringLiteral("Count"), -1);
    for (int which = 0; which < 2; ++which) {
        const QList<TRcd_CN> rows = stateRows(which);
        if (count != rows.size())
            continue;
        bool all = true;
        // Stops at the first section that differs; sections are numbered from 0.
        for (int i = 0; i < rows.size() && all; ++i) {
            const QString s = QString::number(i);
            TRcd_CN r;
            r.Remarks = ini.ReadString(s, QStringLiteral("Remarks"), QString());
            r.COMName = ini.ReadString(s, QStringLiteral("COMName"), QString());
            r.NetProtocol = ini.ReadString(s, QStringLiteral("NetProtocol"), QString());
            r.RemoteIP = ini.ReadString(s, QStringLiteral("RemoteIP"), QString());
            r.RemotePort = ini.ReadString(s, QStringLiteral("RemotePort"), QString());
            r.LocalPort = ini.ReadString(s, QStringLiteral("LocalPort"), QString());
            r.RegID = ini.ReadString(s, QStringLiteral("RegID"), QString());
            r.CloudId = ini.ReadString(s, QStringLiteral("CloudId"), QString());
            r.CloudPw = ini.ReadString(s, QStringLiteral("CloudPw"), QString());
            all = fields(r) == fields(rows.at(i));
        }
        if (all)
            return which;
    }
    return -1;
}

// Child mode: save the two states in turns until killed.
int runWriter()
{
    // Never outlive the test that started this writer.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent of 1 means the test had already exited before the death signal was armed, so the
    // child stops at once.
    if (::getppid() == 1)
        return 1;
    FakeHost host;
    LoadingPortList = false;
    // Endless on purpose; the loop only ends by SIGKILL or by a failed save.
    for (int i = 0;; ++i) {
        // Clears both so RestorePort's order check (events against adds.size()) starts again from
        // zero on every round.
        host.adds.clear();
        host.events = 0;
        // Alternates: i = 0 saves state 0, i = 1 saves state 1, i = 2 saves state 0 again.
        host.rows = stateRows(i % 2);
        LoadIni(&host, &host); // re-targets the host; the file is rewritten by SavePortList only
        // LoadIni sets the switch when ports were restored, and SavePortList leaves the file alone
        // while it is set (see saveRenumbersAndKeeps), so it is cleared before every save.
        LoadingPortList = false;
        if (!SavePortList())
            return 1;
        FreeIni();
        // "ready" is printed only after the first full save, so the parent's kill cannot land
        // before one state has been written by this child.
        if (i == 0) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
}

} // namespace

// One test case per slot; each works in its own TestSandbox, and the slots depend on one another
// only through the globals that init and cleanup reset.
class TstIni : public QObject
{
    Q_OBJECT

private slots:
    // Restores the defaults the tests expect (1 ms, 10240 bytes), so a value left by an earlier
    // test, such as the 250 from optionWriters, cannot pass as a default.
    void init()
    {
        LoadingPortList = false;
        ComPktTimeOut = 1;
        ComPktBufferSize = 10240;
    }
    // Drops the loaded ini and the language list, so the next test starts from a first load.
    void cleanup()
    {
        FreeIni();
        FreeLangList();
    }

    // Runs with no program.ini at all, which is the first start.
    void firstStartDefaults()
    {
        TestSandbox box(false);
        LoadLangList();
        FakeHost host;
        LoadIni(&host, &host);
        QCOMPARE(host.checks.value(int(TIniOption::N38)), true);
        QCOMPARE(host.autoRunSet, 1);
        QCOMPARE(host.autoRunDeleted, 0);
        QCOMPARE(host.checks.value(int(TIniOption::CPClient1)), true);
        QCOMPARE(host.checks.value(int(TIniOption::CPServer1)), true);
        QCOMPARE(host.checks.value(int(TIniOption::RFC22171)), true);
        // The default of true makes an option the load never set fail; only an explicit false
        // passes.
        QCOMPARE(host.checks.value(int(TIniOption::N_StrictBaudrate), true), false);
        QCOMPARE(host.checks.value(int(TIniOption::N7), true), false);
        QCOMPARE(host.minimized, false);
        QCOMPARE(ComPktTimeOut, 1);
        QCOMPARE(host.caption, QStringLiteral("Lumport Packet TimeOut(ms):1"));
        QCOMPARE(ComPktBufferSize, 10240);
        QCOMPARE(IsCustom, false);
        QCOMPARE(LangList->IsChinese, IsChineseSystem());
        QCOMPARE(host.setLangCalls, 1);
        // The load is expected to do its steps in this order, and with no ports there is no
        // "ports" step.
        QCOMPARE(host.calls, (QStringList{"autorun", "minimized", "caption", "texts"}));
        QVERIFY(host.adds.isEmpty());
        QCOMPARE(LoadingPortList, false);
        QCOMPARE(ReadSmartLumportPort(), quint16(7108));
        // Nothing is written until an option or the port list changes.
        QVERIFY(!QFile::exists(IniFilePath()));
        // Checking the minimize option and saving creates the file with only that key, in a
        // [System] section, with mode 0600.
        host.checks[int(TIniOption::N7)] = true;
        QVERIFY(SaveFormMini());
        QCOMPARE(readAll(IniFilePath()), QByteArray("[System]\nFormMini=1\n"));
        QCOMPARE(fileMode(IniFilePath()), mode_t(0600));
    }

    // The file uses a lowercase [system] section and key names, so lookups must ignore case.
    void storedOptionsApplied()
    {
        TestSandbox box(false);
        LoadLangList();
        writeAll(box.filePath(QStringLiteral("program.ini")),
                 "[system]\ncustom=1\nAutoRun=0\nFormMini=1\nTCPClntKeepAlive=0\nTCPSvrKeepAlive=0\n"
                 "RFC2217=0\nStrictBaudrate=1\nComPacketTimeOut=10\nComPacketBufferSize=512\nLanguage=1\n");
        FakeHost host;
        LoadIni(&host, &host);
        QCOMPARE(IsCustom, true);
        // AutoRun=0 must remove auto-start, not merely leave it out.
        QCOMPARE(host.autoRunDeleted, 1);
        QCOMPARE(host.autoRunSet, 0);
        QCOMPARE(host.minimized, true);
        QCOMPARE(host.checks.value(int(TIniOption::CPClient1), true), false);
        QCOMPARE(host.checks.value(int(TIniOption::CPServer1), true), false);
        QCOMPARE(host.checks.value(int(TIniOption::RFC22171), true), false);
        QCOMPARE(host.checks.value(int(TIniOption::N_StrictBaudrate)), true);
        QCOMPARE(ComPktTimeOut, 10);
        QCOMPARE(ComPktBufferSize, 512);
        // The caption is composed before the language is read; the texts routine redoes it.
        QCOMPARE(host.caption, QStringLiteral("Lumport Packet TimeOut(ms):10"));
        // Language=1 selects Chinese, and the texts routine already saw it.
        QCOMPARE(LangList->IsChinese, true);
        QCOMPARE(host.chineseWhenTextsApplied, true);
    }

    void integerAndBooleanRules_data()
    {
        QTest::addColumn<QString>("key");
        // A null array means the key is left out entirely, while an empty but non-null array
        // writes "Key=" with no value.
        QTest::addColumn<QByteArray>("stored"); // null: key missing
        QTest::addColumn<int>("expected");

        QTest::newRow("hex") << "ComPacketTimeOut" << QByteArray("0x10") << 16;
        QTest::newRow("hex-capital-x") << "ComPacketTimeOut" << QByteArray("0X1f") << 31;
        // Hexadecimal covers the full 32 bits (the low 16 of this are 16).
        QTest::newRow("hex-full-32-bits") << "SmartLumportPort" << QByteArray("0xFFFF0010") << 16;
        // 0x100000000 needs 33 bits, so it is refused and the default of 1 stays.
        QTest::newRow("hex-too-long") << "ComPacketTimeOut" << QByteArray("0x100000000") << 1;
        QTest::newRow("bare-0x") << "ComPacketTimeOut" << QByteArray("0x") << 1;
        QTest::newRow("hex-bad-digit") << "ComPacketTimeOut" << QByteArray("0x1G") << 1;
        QTest::newRow("letters-only") << "ComPacketTimeOut" << QByteArray("abc") << 1;
        // The option takes 0 to 1000 ms; anything else found in the file is the default.
        QTest::newRow("negative") << "ComPacketTimeOut" << QByteArray("-5") << 1;
        // Both ends of 0 to 1000 are accepted; 1001 is one past the range.
        QTest::newRow("timeout-0") << "ComPacketTimeOut" << QByteArray("0") << 0;
        QTest::newRow("timeout-1000") << "ComPacketTimeOut" << QByteArray("1000") << 1000;
        QTest::newRow("timeout-1001") << "ComPacketTimeOut" << QByteArray("1001") << 1;
        QTest::newRow("timeout-hex-all-ones") << "ComPacketTimeOut" << QByteArray("0xFFFFFFFF") << 1;
        QTest::newRow("plus-sign") << "ComPacketTimeOut" << QByteArray("+7") << 7;
        QTest::newRow("blanks-around") << "ComPacketTimeOut" << QByteArray("  12  ") << 12;
        // Eleven digits overflow a 32-bit int, and the value is refused rather than wrapped.
        QTest::newRow("overflow") << "ComPacketTimeOut" << QByteArray("99999999999") << 1;
        QTest::newRow("empty") << "ComPacketTimeOut" << QByteArray("") << 1;
        QTest::newRow("missing") << "ComPacketTimeOut" << QByteArray() << 1;
        QTest::newRow("autorun-2") << "AutoRun" << QByteArray("2") << 1;
        QTest::newRow("autorun-empty") << "AutoRun" << QByteArray("") << 1;
        QTest::newRow("autorun-0") << "AutoRun" << QByteArray("0") << 0;
        // Hexadecimal zero counts as false, like plain 0.
        QTest::newRow("autorun-hex-0") << "AutoRun" << QByteArray("0x0") << 0;
        // 65535 and -1 both fall back to 7108.
        QTest::newRow("smart-65535") << "SmartLumportPort" << QByteArray("65535") << 7108;
        QTest::newRow("smart-minus-1") << "SmartLumportPort" << QByteArray("-1") << 7108;
        // 70000 gives 4464, which is 70000 - 65536, the low 16 bits, the same rule as the
        // 0xFFFF0010 case.
        QTest::newRow("smart-70000") << "SmartLumportPort" << QByteArray("70000") << 4464;
        QTest::newRow("smart-0") << "SmartLumportPort" << QByteArray("0") << 0;
        QTest::newRow("smart-missing") << "SmartLumportPort" << QByteArray() << 7108;
        QTest::newRow("smart-text") << "SmartLumportPort" << QByteArray("port") << 7108;
        // Every port allocates this much: a damaged value near 2^31 falls back to the default.
        QTest::newRow("buffer-1-mib") << "ComPacketBufferSize" << QByteArray("1048576") << 1048576;
        QTest::newRow("buffer-above-1-mib") << "ComPacketBufferSize" << QByteArray("1048577") << 10240;
        QTest::newRow("buffer-near-2^31") << "ComPacketBufferSize" << QByteArray("2147483000") << 10240;
        // Zero is refused for the buffer, unlike the timeout, where 0 is valid.
        QTest::newRow("buffer-0") << "ComPacketBufferSize" << QByteArray("0") << 10240;
        QTest::newRow("buffer-500") << "ComPacketBufferSize" << QByteArray("500") << 500;
    }

    // Writes a one-key [System] file, then checks the value through whichever path uses that key.
    void integerAndBooleanRules()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(int, expected);
        TestSandbox box(false);
        QByteArray file = "[System]\n";
        // isNull, not isEmpty, so the "empty" row still writes a key with no value.
        if (!stored.isNull())
            file += key.toUtf8() + '=' + stored + '\n';
        writeAll(IniFilePath(), file);
        // The port value is read directly, with no LoadIni and no host.
        if (key == QLatin1String("SmartLumportPort")) {
            QCOMPARE(int(ReadSmartLumportPort()), expected);
            return;
        }
        FakeHost host;
        LoadIni(&host, &host);
        if (key == QLatin1String("AutoRun")) {
            // The check mark and the number of SetAutoRun calls must both equal expected, either 1
            // or 0.
            QCOMPARE(int(host.checks.value(int(TIniOption::N38))), expected);
            QCOMPARE(host.autoRunSet, expected);
        } else if (key == QLatin1String("ComPacketBufferSize")) {
            QCOMPARE(ComPktBufferSize, expected);
        } else {
            QCOMPARE(ComPktTimeOut, expected);
        }
    }

    void textRules()
    {
        TestSandbox box(false);
        // IniFilePath is written directly and there is no LoadIni; the IniRead* and IniWrite*
        // functions read the file on their own.
        writeAll(IniFilePath(), "[S]\nEmpty=\nPlain = some text \nQuoted=\"  x  \"\nSingle='y'\n");
        // A key that is present but empty yields an empty string, not the default.
        QCOMPARE(IniReadString("S", "Empty", "default"), QString());
        QCOMPARE(IniReadString("S", "Missing", "default"), QStringLiteral("default"));
        // Section and key match regardless of case, and blanks around the value are trimmed.
        QCOMPARE(IniReadString("s", "PLAIN", "d"), QStringLiteral("some text"));
        // Double quotes are removed and the blanks inside them are kept; single quotes are removed
        // too.
        QCOMPARE(IniReadString("S", "Quoted", "d"), QStringLiteral("  x  "));
        QCOMPARE(IniReadString("S", "Single", "d"), QStringLiteral("y"));
        QCOMPARE(IniReadString("Nope", "Plain", "d"), QStringLiteral("d"));

        // What the program writes reads back as it was.
        const QStringList values{QStringLiteral(" lead"), QStringLiteral("trail "), QStringLiteral("\"q\""),
                                 QStringLiteral("'s'"), QStringLiteral("a=b;c"), QStringLiteral("中文 备注"),
                                 QStringLiteral("[not a section]"), QString(), QStringLiteral("\"")};
        // Each value goes to its own key k0, k1, and so on, then all are read back after the last
        // write.
        for (int i = 0; i < values.size(); ++i)
            QVERIFY(IniWriteString("T", QStringLiteral("k%1").arg(i), values.at(i)));
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(IniReadString("T", QStringLiteral("k%1").arg(i), "d"), values.at(i));
        // No line break can get into the file's structure.
        QVERIFY(IniWriteString("T", "Broken", "one\r\ntwo\n[Evil]\nx=1"));
        // Each \r and each \n becomes a space: "one\r\ntwo" reads as "one  two", with two spaces.
        QCOMPARE(IniReadString("T", "Broken", "d"), QStringLiteral("one  two [Evil] x=1"));
        // The text "[Evil]" stayed inside the value, so no such section exists.
        QCOMPARE(IniReadString("Evil", "x", "none"), QStringLiteral("none"));

        // At most 2047 characters come back; the file keeps the whole text.
        const QString longText(3000, u'z');
        QVERIFY(IniWriteString("T", "Long", longText));
        QCOMPARE(IniReadString("T", "Long", "d"), longText.left(2047));
        // The whole 3000 characters are on disk; only the read is cut.
        QVERIFY(readAll(IniFilePath()).contains(longText.toUtf8()));

        // A name in other case updates the existing key rather than adding one.
        QVERIFY(IniWriteString("s", "plain", "new"));
        // "lain" occurs once: the key kept its original spelling "Plain", and no lowercase
        // duplicate was added.
        QCOMPARE(readAll(IniFilePath()).count("lain"), 1);
        QVERIFY(readAll(IniFilePath()).contains("Plain=new\n"));
        // Bool and integer writers round-trip through their readers, including a negative number.
        QVERIFY(IniWriteBool("S", "Flag", true));
        QVERIFY(IniWriteInteger("S", "Num", -42));
        QCOMPARE(IniReadBool("S", "Flag", false), true);
        QCOMPARE(IniReadInteger("S", "Num", 0), -42);
    }

    // Covers CRLF line ends, bytes that are not valid UTF-8, a line without '=', a blank line and
    // a second, differently cased System section.
    void unknownContentKeptByteForByte()
    {
        TestSandbox box(false);
        const QByteArray before = "; hand-written comment\r\n"
                                  "[Other]\r\n"
                                  "Weird=\xff\xfe\xc3 bytes\r\n"
                                  "no equals sign here\r\n"
                                  "\r\n"
                                  "[System]\r\n"
                                  "AutoRun=1\r\n"
                                  "Future=option\r\n"
                                  "\r\n"
                                  "[system]\r\n"
                                  "AutoRun=0\r\n";
        writeAll(IniFilePath(), before);
        QCOMPARE(IniReadBool("System", "AutoRun", false), true); // the first section counts
        // Three kinds of write: a new key in an existing section, a replaced value, and a new
        // section.
        QVERIFY(IniWriteString("System", "Language", "1"));
        QVERIFY(IniWriteString("System", "AutoRun", "0"));
        QVERIFY(IniWriteString("New", "Key", "v"));
        QByteArray expected = before;
        // The new key goes after the last key of the first System section, ahead of its blank
        // line, and the replaced value stays in place.
        expected.replace("AutoRun=1\r\nFuture=option\r\n", "AutoRun=0\r\nFuture=option\r\nLanguage=1\r\n");
        // A new section is appended at the end of the file, using the file's CRLF line ends.
        expected += "[New]\r\nKey=v\r\n";
        QCOMPARE(readAll(IniFilePath()), expected);
    }

    void modeIs0600()
    {
        TestSandbox box(false);
        // With umask 0 a 0600 result comes from the writer itself, not from the process mask.
        const mode_t old = ::umask(0);
        QVERIFY(IniWriteString("System", "CloudKey", "secret"));
        ::umask(old);
        QCOMPARE(fileMode(IniFilePath()), mode_t(0600));
        // A file widened to 0644 by hand is brought back to 0600 by the next write.
        QVERIFY(::chmod(QFile::encodeName(IniFilePath()).constData(), 0644) == 0);
        QVERIFY(WriteSmartLumportPort(4464));
        QCOMPARE(fileMode(IniFilePath()), mode_t(0600));
        QCOMPARE(ReadSmartLumportPort(), quint16(4464));
        // No temporary file is left behind by a completed write.
        QCOMPARE(QDir(box.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"program.ini"});
    }

    void otherProcessEditsAreSeen()
    {
        TestSandbox box(false);
        QVERIFY(IniWriteString("System", "AutoRun", "1"));
        QCOMPARE(IniReadBool("System", "AutoRun", false), true);
        // An in-place edit of the same size, at once: same inode, same size, likely the same time.
        {
            QFile f(IniFilePath());
            QVERIFY(f.open(QIODevice::ReadWrite));
            const QByteArray b = f.readAll();
            f.seek(0);
            // Same length, same inode and probably the same time stamp, so only the content tells
            // the change.
            f.write(QByteArray(b).replace("AutoRun=1", "AutoRun=0"));
        }
        QCOMPARE(IniReadBool("System", "AutoRun", true), false);
        // A replacement by rename, and a removal.
        writeAll(box.filePath(QStringLiteral("other.ini")), "[System]\nAutoRun=7\n");
        // rename puts a new inode in place.
        QVERIFY(::rename(QFile::encodeName(box.filePath("other.ini")).constData(),
                         QFile::encodeName(IniFilePath()).constData()) == 0);
        QCOMPARE(IniReadInteger("System", "AutoRun", 0), 7);
        QVERIFY(QFile::remove(IniFilePath()));
        // Once the file is removed, reads return the default, not a value held from before.
        QCOMPARE(IniReadInteger("System", "AutoRun", 3), 3);
        // A write after another process's edit keeps that edit.
        writeAll(IniFilePath(), "[System]\nFromElsewhere=1\n");
        // The write starts from the file as it now is, not from the contents seen earlier.
        QVERIFY(IniWriteString("System", "Mine", "2"));
        QCOMPARE(IniReadString("System", "FromElsewhere", ""), QStringLiteral("1"));
    }

    void linkIsWrittenThrough()
    {
        TestSandbox box(false);
        QVERIFY(QDir().mkpath(box.filePath(QStringLiteral("real"))));
        const QString target = box.filePath(QStringLiteral("real/settings.ini"));
        writeAll(target, "[System]\nKept=1\n");
        // The link is relative, so it has to be resolved against the link's own folder.
        QVERIFY(QFile::link(QStringLiteral("real/settings.ini"), IniFilePath())); // relative, as users make them
        QVERIFY(IniWriteString("System", "AutoRun", "0"));
        // The link itself is kept; the write went into the target.
        QVERIFY(QFileInfo(IniFilePath()).isSymLink());
        // The new key is appended to the target's existing section.
        QCOMPARE(readAll(target), QByteArray("[System]\nKept=1\nAutoRun=0\n"));
        // The new file was made beside the target, and nothing is left there.
        QCOMPARE(QDir(box.filePath(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"settings.ini"});
        QCOMPARE(IniReadInteger("System", "AutoRun", 1), 0);
    }

    void readOnlyFileIsKeptAndSaidOnce()
    {
        TestSandbox box(false);
        writeAll(IniFilePath(), "[System]\nAutoRun=1\n");
        // 0444 on the file itself; the folder stays writable.
        QVERIFY(::chmod(QFile::encodeName(IniFilePath()).constData(), 0444) == 0);
        QVERIFY(!IniWriteString("System", "AutoRun", "0"));
        // The message text is printed when the check fails.
        QVERIFY2(IniLastError().contains(QLatin1String("read-only")), qPrintable(IniLastError()));
        // The first failure counts as new; the same failure again, on a different key, does not.
        QVERIFY(IniLastErrorIsNew());
        QVERIFY(!IniWriteString("System", "FormMini", "1"));
        QVERIFY(!IniLastErrorIsNew());
        // Mode and content are untouched: the writer did not replace the file.
        QCOMPARE(fileMode(IniFilePath()), mode_t(0444));
        QCOMPARE(readAll(IniFilePath()), QByteArray("[System]\nAutoRun=1\n"));
    }

    // What stands in program.ini's place is not used, the start says why, and nothing of ours
    // replaces it.
    void hostileFilesAreNotRead_data()
    {
        // The "kind" column chooses what is put in the file's place, and "why" is the phrase the
        // message must contain.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("fifo") << "fifo" << "it is a named pipe (FIFO), not a file";
        QTest::newRow("link-to-dev-zero") << "/dev/zero" << "it is a device, not a file";
        QTest::newRow("link-to-dev-urandom") << "/dev/urandom" << "it is a device, not a file";
        QTest::newRow("folder") << "folder" << "it is a folder, not a file";
        // Valid port sections come first, so a reader that stopped early would still find ports.
        QTest::newRow("100-MB-with-ports-first") << "big" << "it is 100 MiB, and a settings file is at most 16 MiB";
        QTest::newRow("random-bytes") << "random" << "it holds binary data, not text";
        QTest::newRow("text-without-sections") << "text" << "it holds no settings section (no [...] line)";
        QTest::newRow("link-to-another-users-file") << "foreign" << "it belongs to another user (uid 65534)";
        QTest::newRow("unreadable") << "unreadable" << "it cannot be opened (Permission denied)";
    }

    // Each row sets up something other than a usable file, then checks that the load restores
    // nothing and that neither an option write nor a port-list save replaces it.
    void hostileFilesAreNotRead()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        TestSandbox box(false);
        const QByteArray path = QFile::encodeName(IniFilePath());
        // If any of this were read, two ports would be restored; zero adds proves none of it was
        // used.
        const QByteArray ports = "[VSCount]\nCount=2\n[0]\nCOMName=COM3\n[1]\nCOMName=COM4\n";
        if (kind == QLatin1String("fifo")) {
            // Opening a FIFO for reading with no writer blocks, which is what the alarm below
            // guards against.
            QVERIFY(::mkfifo(path.constData(), 0600) == 0);
        } else if (kind.startsWith(u'/')) {
            // Rows whose kind begins with '/' make program.ini a link to that device.
            QVERIFY(::symlink(QFile::encodeName(kind).constData(), path.constData()) == 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(IniFilePath()));
        } else if (kind == QLatin1String("big")) {
            writeAll(IniFilePath(), ports);
            // truncate extends the file with zero bytes to 100 MiB after the text.
            QVERIFY(::truncate(path.constData(), 100 * 1024 * 1024) == 0);
        } else if (kind == QLatin1String("random")) {
            QByteArray bytes(64 * 1024, '\0');
            // A fixed seed gives the same bytes on every run.
            QRandomGenerator rng(11);
            for (char &c : bytes)
                c = char(rng.bounded(256));
            writeAll(IniFilePath(), ports + bytes);
        } else if (kind == QLatin1String("text")) {
            writeAll(IniFilePath(), "Count=2\nCOMName=COM3\nthis is no settings file\n");
        } else if (kind == QLatin1String("unreadable")) {
            // Mode 0 does not stop root, so this row is meaningless there.
            if (::geteuid() == 0)
                QSKIP("root reads every file");
            writeAll(IniFilePath(), ports);
            QVERIFY(::chmod(path.constData(), 0) == 0);
        } else {
            if (::geteuid() != 0)
                QSKIP("only root can hand a file to another user");
            // Another user's readable program.ini, in that user's folder, reached by a link.
            const QString other = box.filePath(QStringLiteral("other"));
            QVERIFY(QDir().mkpath(other));
            writeAll(other + QStringLiteral("/program.ini"), ports);
            // Both the folder and the file go to uid and gid 65534, so the file is readable but
            // belongs to someone else.
            QVERIFY(::chown(QFile::encodeName(other).constData(), 65534, 65534) == 0);
            QVERIFY(::chown(QFile::encodeName(other + QStringLiteral("/program.ini")).constData(), 65534, 65534) == 0);
            QVERIFY(QFile::link(other + QStringLiteral("/program.ini"), IniFilePath()));
        }
        struct stat before {};
        // lstat describes the link or pipe itself, so the comparison after the calls shows that it
        // was not replaced.
        QVERIFY(::lstat(path.constData(), &before) == 0);
        // Reading /dev/zero would never end and a FIFO would block, so those rows keep no content
        // copy and skip the content check.
        const QByteArray contentBefore = kind.startsWith(u'/') || kind == QLatin1String("fifo") ? QByteArray() : readAll(IniFilePath());
        ::alarm(30); // a hang fails the test instead of the whole run's time-out
        LoadLangList();
        FakeHost host;
        LoadIni(&host, &host);
        ::alarm(0);
        QCOMPARE(host.adds.size(), 0);
        // Nothing was loaded, so the count falls back to the default.
        QCOMPARE(IniReadInteger("VSCount", "Count", -1), -1);
        const QString problem = IniAccessProblem();
        QVERIFY2(problem.startsWith(QStringLiteral("The saved settings and ports in %1 cannot be read: ").arg(IniFilePath())),
                 qPrintable(problem));
        QVERIFY2(problem.contains(why), qPrintable(problem));
        // The same problem is given in Chinese when the language flag is set.
        LangList->IsChinese = true;
        QVERIFY(IniAccessProblem().startsWith(QStringLiteral("无法读取")));
        LangList->IsChinese = false;
        // Nothing of ours replaces what is there, neither an option nor the port list.
        QVERIFY(!IniWriteString("System", "AutoRun", "0"));
        QVERIFY2(IniLastError().contains(why), qPrintable(IniLastError()));
        LoadingPortList = false;
        host.rows = {rec("5")};
        // A port-list save is refused too, even with a row to write.
        QVERIFY(!SavePortList());
        struct stat after {};
        QVERIFY(::lstat(path.constData(), &after) == 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_size, before.st_size);
        if (!contentBefore.isEmpty())
            QCOMPARE(readAll(IniFilePath()), contentBefore);
        // No temporary file named after program.ini was left in the folder.
        QCOMPARE(QDir(box.path()).entryList({QStringLiteral(".program.ini.*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // A file that can be read but not changed is used, and the start says that changes are lost.
    void unchangeableFileIsUsedAndSaidSo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("read-only-file") << "file" << "it is read-only";
        QTest::newRow("read-only-folder") << "folder" << "its folder cannot be written";
    }

    // The file is reached through a link into bin, and either the file or bin is made unwritable.
    void unchangeableFileIsUsedAndSaidSo()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        TestSandbox box(false);
        const QString folder = box.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(folder));
        writeAll(folder + QStringLiteral("/program.ini"), "[VSCount]\nCount=1\n[0]\nCOMName=COM3\n");
        QVERIFY(QFile::link(folder + QStringLiteral("/program.ini"), IniFilePath()));
        if (kind == QLatin1String("file")) {
            QVERIFY(::chmod(QFile::encodeName(folder + QStringLiteral("/program.ini")).constData(), 0444) == 0);
        } else {
            if (::geteuid() == 0)
                QSKIP("root writes into a read-only folder anyway");
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        }
        LoadLangList();
        FakeHost host;
        LoadIni(&host, &host);
        // The port is still restored from the unchangeable file.
        QCOMPARE(host.adds.size(), 1);
        const QString problem = IniAccessProblem();
        // The message begins with the path and the reason, and ends by saying that changes will
        // not be kept.
        QVERIFY2(problem.startsWith(QStringLiteral("%1 cannot be changed (%2").arg(IniFilePath(), why)), qPrintable(problem));
        QVERIFY2(problem.endsWith(QStringLiteral("the saved settings and ports are used, but no change is saved.")),
                 qPrintable(problem));
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }

    // Beyond a file-size limit (ulimit -f) a write fails as any other, the file stays as it was
    // and no temporary file is left behind; so does writing a missing lang.txt.
    void fileSizeLimitFailsTheWrite()
    {
        TestSandbox box(false);
        writeAll(IniFilePath(), "[System]\nAutoRun=1\n");
        // Going past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; the test
        // expects the write to fail with EFBIG instead.
        LumportFiles::IgnoreFileSizeSignal();
        struct rlimit old {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
        struct rlimit none = old;
        // A soft limit of 0 makes any write that extends a file fail.
        none.rlim_cur = 0;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &none) == 0);
        const bool wrote = IniWriteString("System", "AutoRun", "0");
        // Captured while the limit is still 0, directly after the failing write.
        const QString error = IniLastError();
        // Loading the language list under the limit must not create lang.txt, but the texts must
        // still be available (checked below).
        LoadLangList();
        ::setrlimit(RLIMIT_FSIZE, &old);
        // The checks come after the limit is restored, because a failed QVERIFY returns from the
        // test and would leave the limit at 0.
        QVERIFY(!wrote);
        QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(error));
        QCOMPARE(readAll(IniFilePath()), QByteArray("[System]\nAutoRun=1\n"));
        QVERIFY(!QFile::exists(box.filePath(QStringLiteral("lang.txt"))));
        QCOMPARE(LangList->LookupText(QStringLiteral("lang_Menu_Dev")).isEmpty(), false);
        QCOMPARE(QDir(box.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"program.ini"});
    }

    // A folder stands where the file should be: the load still applies the defaults, and each
    // write reports the path.
    void refusedWriteNamesTheFile()
    {
        TestSandbox box(false);
        QVERIFY(QDir().mkpath(IniFilePath())); // a folder where the file should be
        FakeHost host;
        LoadIni(&host, &host);
        QCOMPARE(host.autoRunSet, 1);
        QVERIFY(!SaveAutoRun());
        QVERIFY2(IniLastError().contains(IniFilePath()), qPrintable(IniLastError()));
        LoadingPortList = false;
        host.rows = {rec("1")};
        QVERIFY(!SavePortList());
        // The folder is still there; nothing replaced it.
        QVERIFY(QFileInfo(IniFilePath()).isDir());
    }

    void restorePorts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("adds");

        // The count says 2 but three sections follow.
        QByteArray three = "[VSCount]\nCount=2\n";
        for (int i = 0; i < 3; ++i)
            three += "[" + QByteArray::number(i) + "]\nCOMName=COM" + QByteArray::number(i + 1) + "\n";
        QTest::newRow("count-2-of-3-sections") << three << 2;
        // A huge count stops at the sections that exist: 3 adds.
        QTest::newRow("count-huge") << QByteArray(three).replace("Count=2", "Count=2000000000") << 3;
        // A lost section is skipped; the ports after it stay.
        QTest::newRow("missing-section-skipped")
            << QByteArray("[VSCount]\nCount=3\n[0]\nCOMName=COM1\n[2]\nCOMName=COM2\n") << 2;
        QTest::newRow("count-0") << QByteArray(three).replace("Count=2", "Count=0") << 0;
        QTest::newRow("count-negative") << QByteArray(three).replace("Count=2", "Count=-4") << 0;
        QTest::newRow("count-garbage") << QByteArray(three).replace("Count=2", "Count=two") << 0;
        QTest::newRow("count-missing") << QByteArray(three).replace("Count=2", "") << 0;
        // A count of 5 with no port sections restores nothing.
        QTest::newRow("count-no-sections") << QByteArray("[VSCount]\nCount=5\n") << 0;
        QByteArray many = "[VSCount]\nCount=300\n";
        for (int i = 0; i < 300; ++i)
            many += "[" + QByteArray::number(i) + "]\nCOMName=COM" + QByteArray::number(i + 1) + "\n";
        // At most 256 ports are restored, even with 300 sections.
        QTest::newRow("more-than-256") << many << 256;
    }

    // Each restored port gets one ProcessEvents call, and the switch stays set only when at least
    // one port was restored.
    void restorePorts()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, adds);
        TestSandbox box(false);
        writeAll(IniFilePath(), file);
        FakeHost host;
        LoadIni(&host, &host);
        QCOMPARE(host.adds.size(), adds);
        QCOMPARE(host.events, adds);
        QCOMPARE(PortRecList.size(), adds);
        QCOMPARE(LoadingPortList, adds > 0);
        QVERIFY(!host.eventsOutOfOrder);
        for (int i = 0; i < adds; ++i)
            QCOMPARE(host.adds.at(i).rec.COMName, QStringLiteral("COM%1").arg(i + 1));
        if (adds > 0)
            QCOMPARE(host.calls.last(), QStringLiteral("ports"));
        // Nothing of the restore rewrites the file.
        QCOMPARE(readAll(IniFilePath()), file);
    }

    void restoreRecordValues()
    {
        TestSandbox box(false);
        // Keys and sections are lowercase, and section [0] has no keys.
        writeAll(IniFilePath(),
                 "[System]\nComPacketTimeOut=25\nTCPSvrKeepAlive=0\nStrictBaudrate=1\n"
                 "[vscount]\ncount=2\n"
                 "[0]\n"
                 "[1]\nremarks=Line 4\ncomname=COM9\nNetProtocol=TCP Server\nRemoteIP=--\nRemotePort=--\n"
                 "LocalPort=9000\nRegID=77\nCloudId=abc\nCloudPw=12345678\n");
        FakeHost host;
        LoadIni(&host, &host);
        QCOMPARE(host.adds.size(), 2);
        // A section without keys: a TCP client port on COM1 with the default addresses.
        QCOMPARE(fields(host.adds.at(0).rec),
                 (QStringList{"", "COM1", "TCP Client", "192.168.0.103", "8234", "8234", "0", "", ""}));
        QCOMPARE(fields(host.adds.at(1).rec),
                 (QStringList{"Line 4", "COM9", "TCP Server", "--", "--", "9000", "77", "abc", "12345678"}));
        // TCPSvrKeepAlive=0 clears the second flag, StrictBaudrate=1 sets the fourth, and the
        // other two stay at their default of true.
        QCOMPARE(host.adds.at(1).flags, (QList<bool>{true, false, true, true}));
        QCOMPARE(host.adds.at(1).timeOut, 25);

        // A save with no main window behind it must not replace the list by an empty one.
        const QByteArray before = readAll(IniFilePath());
        // After FreeIni there is no host, so the save has nothing to take rows from and must fail
        // without touching the file.
        FreeIni();
        LoadingPortList = false;
        QVERIFY(!SavePortList());
        QCOMPARE(readAll(IniFilePath()), before);
    }

    void saveRenumbersAndKeeps()
    {
        TestSandbox box(false);
        QByteArray file = "[Other]\nUnknown=1\n[VSCount]\nCount=3\n";
        for (int i = 0; i < 3; ++i)
            file += "[" + QByteArray::number(i) + "]\nCOMName=COM" + QByteArray::number(10 + i)
                    + "\nCloudPw=old" + QByteArray::number(i) + "\nExtra=keep" + QByteArray::number(i) + "\n";
        writeAll(IniFilePath(), file);
        FakeHost host;
        LoadIni(&host, &host);
        QCOMPARE(host.adds.size(), 3);
        // Three ports were restored, so the switch is set.
        QVERIFY(LoadingPortList);

        // While the switch is set, late rows do not rewrite the file.
        host.rows = {rec("10"), rec("12")};
        // The save reports success yet leaves the bytes as they were.
        QVERIFY(SavePortList());
        QCOMPARE(readAll(IniFilePath()), file);

        // Deleting the middle port: the list is written again, renumbered.
        LoadingPortList = false;
        QVERIFY(SavePortList());
        TIniFile ini(IniFilePath());
        QCOMPARE(ini.ReadInteger("VSCount", "Count", 0), 2);
        for (int i = 0; i < 2; ++i) {
            const QString s = QString::number(i);
            // Row i is written to section i: rec("10") goes to [0] and rec("12") to [1].
            const TRcd_CN &r = host.rows.at(i);
            QCOMPARE(ini.ReadString(s, "Remarks", "?"), r.Remarks);
            QCOMPARE(ini.ReadString(s, "COMName", "?"), r.COMName);
            QCOMPARE(ini.ReadString(s, "NetProtocol", "?"), r.NetProtocol);
            QCOMPARE(ini.ReadString(s, "RemoteIP", "?"), r.RemoteIP);
            QCOMPARE(ini.ReadString(s, "RemotePort", "?"), r.RemotePort);
            QCOMPARE(ini.ReadString(s, "LocalPort", "?"), r.LocalPort);
            QCOMPARE(ini.ReadString(s, "RegID", "?"), r.RegID);
            QCOMPARE(ini.ReadString(s, "CloudId", "?"), r.CloudId);
            QCOMPARE(ini.ReadString(s, "CloudPw", "?"), r.CloudPw);
            // Unknown keys stay with the section number, not the port: [1] now holds COM12 but
            // keeps "keep1", which was there before.
            QCOMPARE(ini.ReadString(s, "Extra", "?"), QStringLiteral("keep") + s);
        }
        // The deleted port's section beyond the count goes; the unknown section stays.
        QVERIFY(!ini.SectionExists("2"));
        QCOMPARE(ini.ReadString("Other", "Unknown", "?"), QStringLiteral("1"));
        // The renumbered file is still written with mode 0600.
        QCOMPARE(fileMode(IniFilePath()), mode_t(0600));

        // A new start restores exactly the saved list.
        FreeIni();
        FakeHost again;
        LoadIni(&again, &again);
        QCOMPARE(again.adds.size(), 2);
        QCOMPARE(fields(again.adds.at(0).rec), fields(host.rows.at(0)));
        QCOMPARE(fields(again.adds.at(1).rec), fields(host.rows.at(1)));
    }

    void refusedEntriesDroppedAtTheNextSave()
    {
        // An entry the window cannot turn into a port is told at start and not written back: the
        // file holds only what the rows show, and the entry never takes a row's place.
        TestSandbox box(false);
        writeAll(IniFilePath(), "[VSCount]\nCount=2\n[0]\nCOMName=COMx\nRemarks=odd\nRemoteIP=10.1.1.1\n"
                                "[1]\nCOMName=COM4\n");
        FakeHost host;
        // COMx is refused by the host, so only COM4 is restored.
        host.refused = {QStringLiteral("COMx")};
        LoadIni(&host, &host);
        QCOMPARE(host.adds.size(), 1);
        // The left-out entry is named in the start-up message.
        QVERIFY(LeftOutPortsProblem().contains(QStringLiteral("COMx")));
        LoadingPortList = false;
        host.rows = {rec("4")};
        QVERIFY(SavePortList());
        TIniFile ini(IniFilePath());
        QCOMPARE(ini.ReadInteger("VSCount", "Count", 0), 1);
        QCOMPARE(ini.ReadString("0", "COMName", "?"), QStringLiteral("COM4"));
        QCOMPARE(ini.ReadString("0", "Remarks", "?"), QStringLiteral("remark 4"));
        QVERIFY(!ini.SectionExists("1"));
        // Nothing of the refused entry stays, not even its remote address.
        QVERIFY(!readAll(IniFilePath()).contains("10.1.1.1"));
    }

    void failedListSaveRepeatedByNextWrite()
    {
        // A port added while the file could not be written is saved with the next write that
        // succeeds, whatever that write is about.
        TestSandbox box(false);
        writeAll(IniFilePath(), "[VSCount]\nCount=1\n[0]\nCOMName=COM1\n");
        FakeHost host;
        LoadIni(&host, &host);
        LoadingPortList = false;
        host.rows = {rec("1"), rec("2")};
        // A folder with mode 0500 cannot take a new file, so the save fails for a non-root user.
        QVERIFY(::chmod(QFile::encodeName(box.path()).constData(), 0500) == 0);
        const bool refused = ::geteuid() != 0; // root writes into a read-only folder anyway
        if (refused) {
            QVERIFY(!SavePortList());
            QVERIFY(IniLastError().contains(IniFilePath()));
        } else {
            // Root ignores the folder mode, so a folder at the file's path forces the failure
            // instead; afterwards the original file is put back.
            QVERIFY(QFile::remove(IniFilePath()));
            QVERIFY(QDir().mkpath(IniFilePath())); // a folder where the file should be
            QVERIFY(!SavePortList());
            QVERIFY(QDir().rmdir(IniFilePath()));
            writeAll(IniFilePath(), "[VSCount]\nCount=1\n[0]\nCOMName=COM1\n");
        }
        // The folder is writable again before the retry.
        QVERIFY(::chmod(QFile::encodeName(box.path()).constData(), 0700) == 0);
        // The failed save left the old count of 1 on disk.
        QCOMPARE(TIniFile(IniFilePath()).ReadInteger("VSCount", "Count", 0), 1);
        // A write about another option also saves the pending list: count 2, with COM2 in [1].
        QVERIFY(SaveFormMini());
        TIniFile ini(IniFilePath());
        QCOMPARE(ini.ReadInteger("VSCount", "Count", 0), 2);
        QCOMPARE(ini.ReadString("1", "COMName", "?"), QStringLiteral("COM2"));
    }

    void rootWriteKeepsTheOwner()
    {
        if (::geteuid() != 0)
            QSKIP("only root can hand a file to another user");
        TestSandbox box(false);
        QVERIFY(IniWriteString("System", "AutoRun", "1"));
        const QByteArray path = QFile::encodeName(IniFilePath());
        // The user's file in the user's program folder, as after a start with sudo.
        QVERIFY(::chown(path.constData(), 65534, 65534) == 0);
        QVERIFY(::chown(QFile::encodeName(box.path()).constData(), 65534, 65534) == 0);
        QVERIFY(IniWriteString("System", "AutoRun", "0"));
        struct stat st {};
        QVERIFY(::stat(path.constData(), &st) == 0);
        // The replaced file keeps the previous owner, group and mode 0600.
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_gid, gid_t(65534));
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(IniReadBool("System", "AutoRun", true), false);
    }

    void optionWriters()
    {
        TestSandbox box(false);
        LoadLangList();
        FakeHost host;
        LoadIni(&host, &host);
        // These values differ from the first-start defaults, so each writer has something to
        // change.
        host.checks[int(TIniOption::N38)] = false;
        host.checks[int(TIniOption::CPClient1)] = false;
        host.checks[int(TIniOption::CPServer1)] = true;
        host.checks[int(TIniOption::RFC22171)] = false;
        host.checks[int(TIniOption::N_StrictBaudrate)] = true;
        host.checks[int(TIniOption::N7)] = true;
        QVERIFY(SaveAutoRun());
        QCOMPARE(host.autoRunDeleted, 1);
        QVERIFY(SaveKeepAlive());
        QVERIFY(SaveRFC2217());
        QVERIFY(SaveStrictBaudrate());
        QVERIFY(SaveFormMini());
        ComPktTimeOut = 250;
        QVERIFY(SaveComPacketTimeOut());
        // The opposite of the system language, so the value read back cannot come from the
        // default.
        LangList->IsChinese = !IsChineseSystem();
        QVERIFY(SaveLanguage());
        QVERIFY(WriteSmartLumportPort(65534));
        // Keys appear in the order the writers ran, each on its own line in one [System] section.
        QCOMPARE(readAll(IniFilePath()),
                 QByteArray("[System]\nAutoRun=0\nTCPClntKeepAlive=0\nTCPSvrKeepAlive=1\nRFC2217=0\n"
                            "StrictBaudrate=1\nFormMini=1\nComPacketTimeOut=250\nLanguage=")
                     + (IsChineseSystem() ? "0" : "1") + "\nSmartLumportPort=65534\n");
        FreeIni();

        LoadLangList(); // a new start begins in English
        FakeHost next;
        LoadIni(&next, &next);
        // A new load applies every saved option: auto-start removed, started minimized, timeout
        // 250, language flipped.
        QCOMPARE(next.autoRunDeleted, 1);
        QCOMPARE(next.minimized, true);
        QCOMPARE(ComPktTimeOut, 250);
        QCOMPARE(next.caption, QStringLiteral("Lumport Packet TimeOut(ms):250"));
        QCOMPARE(LangList->IsChinese, !IsChineseSystem());
        QCOMPARE(ReadSmartLumportPort(), quint16(65534));
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        // 1 MiB of random bytes with a fixed seed; whether it holds a NUL is checked at run time
        // by the test.
        QByteArray garbage(1024 * 1024, '\0');
        QRandomGenerator rng(7);
        for (char &c : garbage)
            c = char(rng.bounded(256));
        QTest::newRow("binary-garbage") << garbage;
        // The second 1 MiB line opens a section with '[' and never closes it.
        QTest::newRow("megabyte-lines") << ("[System]\nRemark=" + QByteArray(1024 * 1024, 'a') + "\n["
                                            + QByteArray(1024 * 1024, 'b') + "\n[VSCount]\nCount=1\n[0]\nCOMName=COM3\n");
        // Invalid UTF-8 in a section name and in a value.
        QTest::newRow("invalid-utf8") << QByteArray("[Sys\xfftem]\n[VSCount]\nCount=1\n[0]\nRemarks=\xc3\x28\xa0\nCOMName=COM3\n");
        QByteArray wide = "[VSCount]\nCount=1\n[0]\n";
        for (int i = 0; i < 10000; ++i)
            wide += "K" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
        wide += "COMName=COM3\n";
        // The COMName key comes after 10000 other keys in the same section.
        QTest::newRow("10000-keys") << wide;
        // The length is given as 37 because the embedded NUL bytes would end a length taken from
        // the C string.
        QTest::newRow("nul-bytes") << QByteArray::fromRawData("[VSCount]\0\nCount=1\n[0]\nCOMName=COM3\0\n", 37);
    }

    void damagedFiles()
    {
        QFETCH(QByteArray, file);
        TestSandbox box(false);
        writeAll(IniFilePath(), file);
        LoadLangList();
        FakeHost host;
        LoadIni(&host, &host);
        // The case is chosen by the content: any NUL byte makes the file binary.
        const bool binary = file.contains('\0');
        // A file with NUL bytes is no settings file: nothing of it is used, and it is not replaced.
        QCOMPARE(host.adds.size(), binary ? 0 : 1);
        if (!binary)
            QCOMPARE(host.adds.at(0).rec.COMName, QStringLiteral("COM3"));
        LoadingPortList = false;
        host.rows = {rec("5")};
        if (binary) {
            QVERIFY(!SavePortList());
            // The binary file is not replaced by the save.
            QCOMPARE(readAll(IniFilePath()), file);
            return;
        }
        // A save keeps everything the program does not understand.
        QVERIFY(SavePortList());
        const QByteArray after = readAll(IniFilePath());
        if (QTest::currentDataTag() == QLatin1String("10000-keys")) {
            // Saving rec("5") into [0] adds 8 lines: COMName already exists and is replaced, and
            // Remarks, NetProtocol, RemoteIP, RemotePort, LocalPort, RegID, CloudId and CloudPw
            // are new.
            QCOMPARE(after.count('\n'), file.count('\n') + 8);
            QCOMPARE(IniReadString("0", "K9999", "?"), QStringLiteral("9999"));
        }
        // The first port now holds COM5 in every damaged-text case.
        QCOMPARE(TIniFile(IniFilePath()).ReadString("0", "COMName", "?"), QStringLiteral("COM5"));
    }

    // A save killed at any moment leaves either the old file or the new one, never a mixture.
    void killedSaveNeverTearsTheFile()
    {
        TestSandbox box(false);
        // The [Keep] marker must survive every save; whichState requires it.
        writeAll(IniFilePath(), "[Keep]\nMe=yes\n");
        {
            // Saves state 0 through the normal path before any child runs.
            FakeHost host;
            host.rows = stateRows(0);
            LoadIni(&host, &host);
            LoadingPortList = false;
            QVERIFY(SavePortList());
            FreeIni();
        }
        QCOMPARE(whichState(IniFilePath()), 0);
        // A fixed seed makes the kill delays the same on every run.
        QRandomGenerator rng(1234);
        QSet<int> seen;
        // Until both states have been caught, within a bound.
        for (int round = 0; round < 60 && (round < 20 || seen.size() < 2); ++round) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The variable makes the child run runWriter instead of the tests.
            env.insert(QStringLiteral("LUMPORT_TST_INI_WRITER"), QStringLiteral("1"));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted());
            // Waits for "ready", so at least one full save by the child has finished.
            QVERIFY(child.waitForReadyRead(20000));
            ::usleep(rng.bounded(30000));
            // QProcess::kill sends SIGKILL, which the child cannot catch.
            child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished(20000));
            const int which = whichState(IniFilePath());
            // -1 means the file matched neither state in full.
            QVERIFY2(which >= 0, qPrintable(QStringLiteral("round %1: torn file").arg(round)));
            seen.insert(which);
            // Every surviving file still has mode 0600.
            QCOMPARE(fileMode(IniFilePath()), mode_t(0600));
        }
        QCOMPARE(seen.size(), 2);

        // Temporary files of killed writers are removed at the next start once they are old.
        const QString young = box.filePath(QStringLiteral(".program.ini.young1"));
        // Both names start with ".program.ini.", the pattern the temporary files follow.
        const QString old = box.filePath(QStringLiteral(".program.ini.old123"));
        writeAll(young, "x");
        writeAll(old, "x");
        // Access and modification times are both set one hour back.
        const timeval past[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        QVERIFY(::utimes(QFile::encodeName(old).constData(), past) == 0);
        FakeHost host;
        LoadIni(&host, &host);
        // Only the hour-old file is removed; the fresh one and program.ini stay.
        QVERIFY(!QFile::exists(old));
        QVERIFY(QFile::exists(young));
        QVERIFY(QFile::exists(IniFilePath()));
    }
};

// The QCoreApplication is created first, because both branches need it: the writer uses the
// program's state, and the parent launches a child through QProcess and applicationFilePath.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Checked before qExec, so a writer child never runs the test slots.
    if (qEnvironmentVariableIsSet("LUMPORT_TST_INI_WRITER"))
        return runWriter();
    TstIni t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_ini.moc"
