// LumportDriver7 run from a folder with blanks in its name, with its companions beside it, the
// machine-wide places moved into a sandbox, and stand-in programs that log how they were started.

#include "ProgramRun.h"
#include "TVSPortAx.h"
#include "LumportPaths.h"
#include "TestSandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

namespace {

// The program's standard output for a successful run: a blank line, the driver heading and result,
// the control heading and result, and a blank line; the results sit at indexes 2 and 4, which
// withLine replaces.
const QStringList kInstallOk{"", "Driver installation: (may be long time)", "Driver installation succeed",
                             "Control installation:", "Control installation succeed", ""};
const QStringList kUninstallOk{"", "Driver uninstallation:", "Driver uninstallation succeed",
                               "Control uninstallation:", "Control uninstallation succeed", ""};

// Every line, including the last, ends in a newline, and the result is 8-bit text to match the raw
// output bytes.
QByteArray linesOf(const QStringList &lines)
{
    return (lines.join('\n') + '\n').toLocal8Bit();
}

// Takes the list by value, so the shared constants are left unchanged.
QStringList withLine(QStringList lines, int index, const QString &line)
{
    lines[index] = line;
    return lines;
}

// Builds a temporary tree with the program folder (its name contains blanks), a "stub bin" folder
// put first on PATH, and the sandbox; the program, the driver installer and the control copied in
// as vsport.so all sit beside each other.
class Installation
{
public:
    Installation()
    {
        // The chain stops at the first failure, leaving m_ok false; every test checks ok() before
        // using the installation.
        m_ok = m_root.isValid() && QDir().mkpath(dir()) && QDir().mkpath(stubDir()) && QDir().mkpath(sandbox())
            && QFile::copy(TestSandbox::binDir() + "/LumportDriver7", dir() + "/LumportDriver7")
            && QFile::copy(TestSandbox::binDir() + "/vspdxp_install", dir() + "/vspdxp_install")
            && QFile::copy(LUMPORT_FAKE_CONTROL, control());
        // The real regsvr32 behind a stand-in on PATH that logs each call.
        m_ok = m_ok && stubRegsvr32("exec " + shellQuoted(TestSandbox::binDir() + "/regsvr32") + " \"$@\"");
    }

    bool ok() const { return m_ok; }
    QString dir() const { return m_root.filePath("Lumport Driver 7"); }
    QString stubDir() const { return m_root.filePath("stub bin"); }
    QString sandbox() const { return m_root.filePath("sandbox"); }
    QString control() const { return dir() + "/vsport.so"; }
    // The same path the control's registration export writes, under LUMPORT_SANDBOX.
    QString registration() const { return sandbox() + "/registration/vsport.reg"; }
    QString portDir() const { return sandbox() + "/ports"; }
    QString file(const QString &name) const { return m_root.filePath(name); }

    bool stubRegsvr32(const QByteArray &then) { return stub(stubDir() + "/regsvr32", "regsvr32", then); }
    bool stubDriver(const QByteArray &then) { return stub(dir() + "/vspdxp_install", "vspdxp_install", then); }

    // Every start of a stand-in, one line each: its name, then each argument in brackets.
    QStringList calls() const
    {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the final newline.
        return QString::fromLocal8Bit(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QProcessEnvironment environment(const QString &path) const
    {
        QProcessEnvironment env = environmentWith("LUMPORT_SANDBOX", sandbox());
        // PATH is replaced, not extended, so only the folders given here are searched.
        env.insert("PATH", path);
        return env;
    }
    // The stub folder comes first, so its regsvr32 is found before any system copy.
    QString defaultPath() const { return stubDir() + ":/usr/bin:/bin"; }

    ProgramResult run(const QStringList &arguments) const { return run(arguments, defaultPath()); }
    ProgramResult run(const QStringList &arguments, const QString &path) const
    {
        // After handTo, setpriv sets the real and effective user and group ids to that number and
        // clears extra groups before starting the program.
        if (m_asUid >= 0) {
            const QString id = QString::number(m_asUid);
            return runProgram("setpriv", QStringList{"--reuid=" + id, "--regid=" + id, "--clear-groups", "--",
                                                     dir() + "/LumportDriver7"} + arguments,
                              environment(path));
        }
        return runProgram(dir() + "/LumportDriver7", arguments, environment(path));
    }

    // From now on the installation belongs to uid (and its group of the same number) and the
    // program runs as that user, as an unprivileged user would start it.
    bool handTo(uid_t uid)
    {
        // The root folder is changed first, then every entry under it, hidden ones included;
        // lchown changes links themselves rather than what they point to.
        bool ok = ::chown(QFile::encodeName(m_root.path()).constData(), uid, uid) == 0;
        QDirIterator it(m_root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, uid) == 0 && ok;
        // Set even when a change failed; the return value reports that.
        m_asUid = int(uid);
        return ok;
    }

    QByteArray registeredPath() const
    {
        QFile f(registration());
        // trimmed drops the trailing newline; a missing file gives an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }

private:
    QString logPath() const { return m_root.filePath("calls.log"); }

    bool stub(const QString &path, const QByteArray &name, const QByteArray &then)
    {
        // Removing first replaces an earlier stub or a copied program instead of writing through
        // it.
        QFile::remove(path);
        // The script appends one log line, for example "regsvr32 [<control path>] [/s]", and then
        // runs the given commands.
        return writeShellScript(path, "{ printf '%s' " + name
                                          + "; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; printf '\\n'; } >> "
                                          + shellQuoted(logPath()) + "\n" + then + "\n");
    }

    // Removed with everything in it when the Installation is destroyed.
    QTemporaryDir m_root;
    bool m_ok = false;
    // -1 means the program runs as the current user, without setpriv.
    int m_asUid = -1;
};

// Points this process's machine-wide places at the installation's sandbox, as the programs see them.
class SandboxForThisProcess
{
public:
    explicit SandboxForThisProcess(const QString &dir)
        : m_old(qgetenv("LUMPORT_SANDBOX"))
    {
        // Set in this process so TVSPortAx and LumportPaths use the installation's sandbox.
        qputenv("LUMPORT_SANDBOX", dir.toLocal8Bit());
    }
    ~SandboxForThisProcess()
    {
        // As root, ports left at the end had their terminal instance mounted in the port folder.
        LumportPaths::DetachPrivatePts(QFile::encodeName(LumportPaths::PortDir()).constData());
        // qgetenv cannot tell an unset variable from an empty one, so both cases end unset.
        if (m_old.isEmpty())
            qunsetenv("LUMPORT_SANDBOX");
        else
            qputenv("LUMPORT_SANDBOX", m_old);
    }

private:
    QByteArray m_old;
};

// The do/while(0) makes the macro one statement; each check returns from the test function on
// failure.
#define VERIFY_RUN(result, expectedLines)                                                                              \
    do {                                                                                                               \
        QVERIFY((result).finished);                                                                                    \
        QCOMPARE((result).exitStatus, QProcess::NormalExit);                                                           \
        QCOMPARE((result).exitCode, 0);                                                                                \
        QCOMPARE((result).out, linesOf(expectedLines));                                                                \
    } while (0)

} // namespace

// Runs LumportDriver7 as a separate process for every case; the only argument it treats as
// uninstall is exactly "u", and it reports each of its two steps by the lines of kInstallOk or
// kUninstallOk.
class tst_LumportDriver7 : public QObject
{
    Q_OBJECT

private slots:
    void installUninstallInstall();
    void portsOnlyWhileInstalled();
    void uninstallKeepsLivePorts();
    void commandLinesThatStartNothing_data();
    void commandLinesThatStartNothing();
    void failedStepsSayFailure_data();
    void failedStepsSayFailure();
    void foreignPortFolderFailsTheDriverStep();
    void failedRegistrationWriteKeepsTheOldOne_data();
    void failedRegistrationWriteKeepsTheOldOne();
    void driverInstallerMissingOrUnstartable_data();
    void driverInstallerMissingOrUnstartable();
    void unusableControlFile_data();
    void unusableControlFile();
    void regsvr32BesideTheExecutable();
    void terminationStopsTheWait_data();
    void terminationStopsTheWait();
};

void tst_LumportDriver7::installUninstallInstall()
{
    Installation inst;
    QVERIFY(inst.ok());
    const QString registerCall = "regsvr32 [" + inst.control() + "] [/s]";
    const QString unregisterCall = "regsvr32 [" + inst.control() + "] [/u] [/s]";

    ProgramResult result = inst.run({});
    VERIFY_RUN(result, kInstallOk);
    // The real driver installer is not a stub and writes no log line, so only the regsvr32 call
    // appears.
    QCOMPARE(inst.calls(), QStringList{registerCall});
    QVERIFY(QFileInfo(inst.portDir()).isDir());
    QCOMPARE(inst.registeredPath(), inst.control().toLocal8Bit());

    result = inst.run({"u"});
    VERIFY_RUN(result, kUninstallOk);
    // The log collects lines from every run, so the calls from earlier runs stay in it.
    QCOMPARE(inst.calls(), (QStringList{registerCall, unregisterCall}));
    QVERIFY(!QFileInfo::exists(inst.portDir()));
    QVERIFY(!QFileInfo::exists(inst.registration()));

    // A second install after an uninstall recreates both the port folder and the registration.
    result = inst.run({});
    VERIFY_RUN(result, kInstallOk);
    QVERIFY(QFileInfo(inst.portDir()).isDir());
    QCOMPARE(inst.registeredPath(), inst.control().toLocal8Bit());
}

void tst_LumportDriver7::portsOnlyWhileInstalled()
{
    Installation inst;
    QVERIFY(inst.ok());
    QVERIFY(QFile::remove(inst.control()));
    // The real plugin replaces the control so TVSPortAx can load it and create ports.
    QVERIFY(QFile::copy(TestSandbox::pluginPath(), inst.control()));
    SandboxForThisProcess sandbox(inst.sandbox());
    const QString link = inst.portDir() + "/COM7";

    // Before any install there is no registration, so the control is not usable.
    QVERIFY(!TVSPortAx().IsValid());
    // Two rounds show that an install after an uninstall makes ports available again.
    for (int round = 0; round < 2; ++round) {
        ProgramResult result = inst.run({});
        VERIFY_RUN(result, kInstallOk);
        {
            // Scoped so this control is destroyed before the uninstall runs.
            TVSPortAx control;
            QVERIFY2(control.IsValid(), qPrintable(control.ErrorText()));
            QVERIFY(control.CreatePortByName("COM7"));
            QVERIFY(QFileInfo(link).isSymLink());
            QVERIFY(control.DeleteCurrentPort());
        }

        result = inst.run({"u"});
        VERIFY_RUN(result, kUninstallOk);
        QVERIFY(!QFileInfo::exists(inst.registration()));
        QVERIFY(!QFileInfo::exists(inst.portDir()));
        // After uninstall a new control is unusable and creates no port link.
        TVSPortAx control;
        QVERIFY(!control.IsValid());
        QVERIFY(!control.CreatePortByName("COM7"));
        QVERIFY(!QFileInfo(link).isSymLink());
    }
}

void tst_LumportDriver7::uninstallKeepsLivePorts()
{
    Installation inst;
    QVERIFY(inst.ok());
    QVERIFY(QFile::remove(inst.control()));
    QVERIFY(QFile::copy(TestSandbox::pluginPath(), inst.control()));
    SandboxForThisProcess sandbox(inst.sandbox());

    ProgramResult result = inst.run({});
    VERIFY_RUN(result, kInstallOk);
    // Kept alive through the uninstall, so COM9 is still a live port then.
    TVSPortAx control;
    QVERIFY2(control.IsValid(), qPrintable(control.ErrorText()));
    QVERIFY(control.CreatePortByName("COM9"));

    // The driver installer refuses to remove a live port, and says so by its exit code.
    result = inst.run({"u"});
    VERIFY_RUN(result, withLine(kUninstallOk, 2, "Driver uninstallation failure"));
    QVERIFY(QFileInfo(inst.portDir() + "/COM9").isSymLink());
    // The control step still ran and removed the registration.
    QVERIFY(!QFileInfo::exists(inst.registration()));
    // Removes the port that survived the uninstall.
    QVERIFY(control.DeleteCurrentPort());
}

void tst_LumportDriver7::commandLinesThatStartNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Any case, prefix, extra argument, extra blank or other word counts as neither install nor
    // uninstall.
    QTest::newRow("upper-case-U") << QStringList{"U"};
    QTest::newRow("dash-u") << QStringList{"-u"};
    QTest::newRow("slash-u") << QStringList{"/u"};
    QTest::newRow("u-and-x") << QStringList{"u", "x"};
    QTest::newRow("u-twice") << QStringList{"u", "u"};
    QTest::newRow("u-with-blank") << QStringList{"u "};
    QTest::newRow("empty-argument") << QStringList{""};
    QTest::newRow("other-word") << QStringList{"install"};
}

void tst_LumportDriver7::commandLinesThatStartNothing()
{
    QFETCH(QStringList, arguments);
    Installation inst;
    QVERIFY(inst.ok());
    // The driver is stubbed so that starting it would leave a log line; the list stays empty.
    QVERIFY(inst.stubDriver("exit 0"));

    const ProgramResult result = inst.run(arguments);
    // Only the two blank lines are printed.
    VERIFY_RUN(result, (QStringList{"", ""}));
    QCOMPARE(inst.calls(), QStringList{});
}

void tst_LumportDriver7::failedStepsSayFailure_data()
{
    QTest::addColumn<QByteArray>("driver");
    QTest::addColumn<QByteArray>("regsvr32");
    QTest::addColumn<QStringList>("install");
    QTest::addColumn<QStringList>("uninstall");
    QTest::newRow("driver-exit-7") << QByteArray("exit 7") << QByteArray("exit 0")
                                   << withLine(kInstallOk, 2, "Driver installation failure")
                                   << withLine(kUninstallOk, 2, "Driver uninstallation failure");
    QTest::newRow("regsvr32-exit-5") << QByteArray("exit 0") << QByteArray("exit 5")
                                     << withLine(kInstallOk, 4, "Control installation failure")
                                     << withLine(kUninstallOk, 4, "Control uninstallation failure");
    // kill -9 $$ ends the stub's own shell, so it exits by a signal rather than with a code.
    QTest::newRow("driver-killed") << QByteArray("kill -9 $$") << QByteArray("exit 0")
                                   << withLine(kInstallOk, 2, "Driver installation failure")
                                   << withLine(kUninstallOk, 2, "Driver uninstallation failure");
}

void tst_LumportDriver7::failedStepsSayFailure()
{
    QFETCH(QByteArray, driver);
    QFETCH(QByteArray, regsvr32);
    QFETCH(QStringList, install);
    QFETCH(QStringList, uninstall);
    Installation inst;
    QVERIFY(inst.ok());
    QVERIFY(inst.stubDriver(driver));
    QVERIFY(inst.stubRegsvr32(regsvr32));

    ProgramResult result = inst.run({});
    VERIFY_RUN(result, install);
    result = inst.run({"u"});
    VERIFY_RUN(result, uninstall);
    // A failed driver step does not keep the control step from running.
    QCOMPARE(inst.calls(), (QStringList{"vspdxp_install", "regsvr32 [" + inst.control() + "] [/s]",
                                        "vspdxp_install [/u]", "regsvr32 [" + inst.control() + "] [/u] [/s]"}));
}

void tst_LumportDriver7::foreignPortFolderFailsTheDriverStep()
{
    Installation inst;
    QVERIFY(inst.ok());
    QVERIFY(QDir().mkpath(inst.portDir()));
    // 0x7777 sets all of Qt's permission flags, for owner, user, group and other, so the folder is
    // writable by everyone; the driver step then reports failure.
    QVERIFY(QFile::setPermissions(inst.portDir(), QFileDevice::Permissions(0x7777)));
    const ProgramResult result = inst.run({});
    VERIFY_RUN(result, withLine(kInstallOk, 2, "Driver installation failure"));
}

void tst_LumportDriver7::failedRegistrationWriteKeepsTheOldOne_data()
{
    QTest::addColumn<QByteArray>("signal");
    // An ignored SIGXFSZ makes the write fail with an error; the empty row leaves the default,
    // which ends regsvr32 by the signal.
    QTest::newRow("size-signal-ignored") << QByteArray("trap '' XFSZ; ");
    QTest::newRow("size-signal-default") << QByteArray();
}

void tst_LumportDriver7::failedRegistrationWriteKeepsTheOldOne()
{
    Installation inst;
    QVERIFY(inst.ok());
    QVERIFY(QFile::remove(inst.control()));
    QVERIFY(QFile::copy(TestSandbox::pluginPath(), inst.control()));
    QVERIFY(QDir().mkpath(QFileInfo(inst.registration()).absolutePath()));
    {
        QFile old(inst.registration());
        QVERIFY(old.open(QIODevice::WriteOnly));
        // A registration from earlier that the failed write must leave as it was.
        old.write("/opt/lumport/vsport.so\n");
    }
    // No file may grow (as on a full disk): every write of the registration fails, whether the
    // limit's signal is ignored or left to end the process.
    QFETCH(QByteArray, signal);
    // The ulimit in the stub shell carries over through exec to regsvr32 and the control it loads.
    QVERIFY(inst.stubRegsvr32("ulimit -f 0; " + signal + "exec " + shellQuoted(TestSandbox::binDir() + "/regsvr32")
                              + " \"$@\""));
    const ProgramResult result = inst.run({});
    VERIFY_RUN(result, withLine(kInstallOk, 4, "Control installation failure"));
    QCOMPARE(inst.registeredPath(), QByteArray("/opt/lumport/vsport.so"));
    // Only vsport.reg remains, hidden files included, so no partly written file is left beside it.
    QCOMPARE(QDir(QFileInfo(inst.registration()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"vsport.reg"});
}

void tst_LumportDriver7::driverInstallerMissingOrUnstartable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("uninstall");
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("missing-uninstall") << "missing" << true;
    QTest::newRow("not-executable") << "not-executable" << false;
    QTest::newRow("directory-uninstall") << "directory" << true;
}

void tst_LumportDriver7::driverInstallerMissingOrUnstartable()
{
    QFETCH(QString, kind);
    QFETCH(bool, uninstall);
    Installation inst;
    QVERIFY(inst.ok());
    const QString driver = inst.dir() + "/vspdxp_install";
    QVERIFY(QFile::remove(driver));
    if (kind == "not-executable") {
        QVERIFY(QFile::copy(TestSandbox::binDir() + "/vspdxp_install", driver));
        QVERIFY(QFile::setPermissions(driver, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    } else if (kind == "directory") {
        QVERIFY(QDir().mkpath(driver));
    }

    const ProgramResult result = inst.run(uninstall ? QStringList{"u"} : QStringList{});
    VERIFY_RUN(result, uninstall ? withLine(kUninstallOk, 2, "Driver uninstallation failure")
                                 : withLine(kInstallOk, 2, "Driver installation failure"));
    // The control step runs all the same.
    QCOMPARE(inst.calls().size(), 1);
    // Install creates the registration; uninstall leaves none.
    QCOMPARE(QFileInfo::exists(inst.registration()), !uninstall);
}

void tst_LumportDriver7::unusableControlFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("uninstall");
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("missing-uninstall") << "missing" << true;
    QTest::newRow("no-export") << "no-export" << false;
    QTest::newRow("no-export-uninstall") << "no-export" << true;
    QTest::newRow("empty") << "empty" << false;
    QTest::newRow("text") << "text" << true;
    QTest::newRow("directory") << "directory" << false;
    QTest::newRow("unreadable") << "unreadable" << false;
}

void tst_LumportDriver7::unusableControlFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, uninstall);
    Installation inst;
    QVERIFY(inst.ok());
    // Root reads every file: the row runs the program as an unprivileged user instead.
    if (kind == "unreadable" && ::geteuid() == 0) {
        if (QStandardPaths::findExecutable("setpriv").isEmpty()) {
            // Under CI a missing setpriv fails the row rather than skipping it.
            if (qgetenv("CI") == "true")
                QFAIL("setpriv is missing, so the program cannot run as an unprivileged user");
            QSKIP("setpriv is missing, so the program cannot run as an unprivileged user");
        }
        QVERIFY(inst.handTo(65534)); // nobody
    }
    QVERIFY(QFile::remove(inst.control()));
    if (kind == "no-export") {
        QVERIFY(QFile::copy(LUMPORT_FAKE_NOEXPORT, inst.control()));
    } else if (kind == "unreadable") {
        QVERIFY(QFile::copy(LUMPORT_FAKE_CONTROL, inst.control()));
        // WriteOwner alone: nobody can read the file, the owner included.
        QVERIFY(QFile::setPermissions(inst.control(), QFile::WriteOwner));
    } else if (kind == "directory") {
        QVERIFY(QDir().mkpath(inst.control()));
    } else if (kind != "missing") {
        QFile f(inst.control());
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind == "text")
            f.write("\x7f" "ELF is what it is not\n");
    }

    const ProgramResult result = inst.run(uninstall ? QStringList{"u"} : QStringList{});
    VERIFY_RUN(result, uninstall ? withLine(kUninstallOk, 4, "Control uninstallation failure")
                                 : withLine(kInstallOk, 4, "Control installation failure"));
    // No regsvr32 start is logged: the program rejects each of these files before calling
    // regsvr32.
    QCOMPARE(inst.calls(), QStringList{});
    QVERIFY(!QFileInfo::exists(inst.registration()));
}

void tst_LumportDriver7::regsvr32BesideTheExecutable()
{
    const QString systemPath = "/usr/bin:/bin";
    // A system regsvr32 would make the first run below succeed.
    if (!QStandardPaths::findExecutable("regsvr32", systemPath.split(':')).isEmpty())
        QSKIP("this machine has a regsvr32 of its own on the system path");
    Installation inst;
    QVERIFY(inst.ok());

    // None on PATH and none beside: the control step cannot start it.
    ProgramResult result = inst.run({}, systemPath);
    VERIFY_RUN(result, withLine(kInstallOk, 4, "Control installation failure"));
    QVERIFY(!QFileInfo::exists(inst.registration()));

    // The real regsvr32 is copied beside the program, not on PATH.
    QVERIFY(QFile::copy(TestSandbox::binDir() + "/regsvr32", inst.dir() + "/regsvr32"));
    result = inst.run({}, systemPath);
    VERIFY_RUN(result, kInstallOk);
    QCOMPARE(inst.registeredPath(), inst.control().toLocal8Bit());

    // One on PATH wins over the one beside.
    result = inst.run({"u"});
    VERIFY_RUN(result, kUninstallOk);
    // The earlier runs used systemPath and never reached the logging stub, so only the uninstall
    // call is listed.
    QCOMPARE(inst.calls(), QStringList{"regsvr32 [" + inst.control() + "] [/u] [/s]"});
    QVERIFY(!QFileInfo::exists(inst.registration()));
}

void tst_LumportDriver7::terminationStopsTheWait_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void tst_LumportDriver7::terminationStopsTheWait()
{
    QFETCH(int, signal);
    Installation inst;
    QVERIFY(inst.ok());
    const QString pidFile = inst.file("driver.pid");
    // exec keeps the shell's process id, so the written number is also the id of the sleep.
    QVERIFY(inst.stubDriver("echo $$ > " + shellQuoted(pidFile) + "\nexec sleep 60"));
    // Slower than the installer's own end: a quick stub can be done before the installer looks,
    // and a step that did end well is rightly told as done.
    QVERIFY(inst.stubRegsvr32("sleep 3\nexit 0"));

    QProcess installer;
    installer.setProcessEnvironment(inst.environment(inst.defaultPath()));
    installer.start(inst.dir() + "/LumportDriver7", QStringList{});
    QVERIFY(installer.waitForStarted());
    // The installer now waits for the driver installer, which would take a minute.
    QTRY_VERIFY(QFileInfo(pidFile).size() > 0);
    QFile pidText(pidFile);
    QVERIFY(pidText.open(QIODevice::ReadOnly));
    const pid_t driverPid = pidText.readAll().trimmed().toInt();
    QVERIFY(driverPid > 0);
    // Kills the sleeping driver installer whenever the test returns, including early returns from
    // a failed check.
    struct KillDriver {
        pid_t pid;
        ~KillDriver() { ::kill(pid, SIGKILL); }
    } killDriver{driverPid};

    // Sent to the program itself, not to the driver installer.
    QCOMPARE(::kill(installer.processId(), signal), 0);
    QVERIFY(installer.waitForFinished(10000));
    // The program handles the signal itself and exits normally with code 0.
    QCOMPARE(installer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(installer.exitCode(), 0);
    // Neither step was waited for to its end (the control step no longer waits), so nothing says
    // either was done.
    QCOMPARE(installer.readAllStandardOutput(),
             linesOf(withLine(withLine(kInstallOk, 2, "Driver installation failure"), 4, "Control installation failure")));
    // The driver installer was left to finish on its own.
    QCOMPARE(::kill(driverPid, 0), 0);
}

QTEST_GUILESS_MAIN(tst_LumportDriver7)
#include "tst_LumportDriver7.moc"
