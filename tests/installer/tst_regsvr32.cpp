// regsvr32 run as LumportDriver7 starts it: the library's registration exports are called, their
// result becomes the exit code, and /s silences every message.

#include "ProgramRun.h"
#include "TestSandbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_regsvr32 : public QObject
{
    Q_OBJECT

private slots:
    void calls_data();
    void calls();
};

// Each row gives the arguments, whether a registration file exists beforehand, a result forced on
// the control's export (empty for its default), the expected exit code, whether anything is
// printed, and whether the registration file exists afterwards.
void tst_regsvr32::calls_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("registeredBefore");
    QTest::addColumn<QString>("forcedResult");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("writes");
    QTest::addColumn<bool>("registeredAfter");

    // CONTROL, NOEXPORT, TEXT and MISSING stand for the files the test prepares.
    QTest::newRow("register") << QStringList{"CONTROL"} << false << "" << 0 << true << true;
    // The /s switch changes only the output: exit code and registration match the "register" row.
    QTest::newRow("register-silent") << QStringList{"CONTROL", "/s"} << false << "" << 0 << false << true;
    // Switch position does not matter; the library may come after /s.
    QTest::newRow("switches-first") << QStringList{"/s", "CONTROL"} << false << "" << 0 << false << true;
    QTest::newRow("unregister") << QStringList{"CONTROL", "/u"} << true << "" << 0 << true << false;
    QTest::newRow("unregister-silent") << QStringList{"CONTROL", "/u", "/s"} << true << "" << 0 << false << false;
    // Switches are matched without regard to case, so /U and /S act as /u and /s.
    QTest::newRow("switches-upper-case") << QStringList{"/U", "/S", "CONTROL"} << true << "" << 0 << false << false;
    // With the forced result "7" the export fails: the exit code is 5 and no registration file is
    // written.
    QTest::newRow("export-fails") << QStringList{"CONTROL"} << false << "7" << 5 << true << false;
    // A failing unregistration leaves the existing registration file in place.
    QTest::newRow("unregister-export-fails") << QStringList{"CONTROL", "/u", "/s"} << true << "7" << 5 << false << true;
    // The NOEXPORT library gives exit code 4 whether registering or, in the next row,
    // unregistering.
    QTest::newRow("no-export") << QStringList{"NOEXPORT"} << false << "" << 4 << true << false;
    QTest::newRow("no-export-silent") << QStringList{"NOEXPORT", "/u", "/s"} << false << "" << 4 << false << false;
    // A file that is not a library and a file that does not exist both give exit code 3.
    QTest::newRow("not-a-library") << QStringList{"TEXT"} << false << "" << 3 << true << false;
    QTest::newRow("missing-file-silent") << QStringList{"MISSING", "/s"} << false << "" << 3 << false << false;
    // Naming no library, or two, is a command-line error with exit code 1; the second case still
    // prints because /s is absent.
    QTest::newRow("no-library") << QStringList{"/s"} << false << "" << 1 << false << false;
    QTest::newRow("two-libraries") << QStringList{"CONTROL", "CONTROL"} << false << "" << 1 << true << false;
}

// Builds the files, optionally pre-registers the control, runs regsvr32 against the sandbox and
// compares exit code, output and registration with the row.
void tst_regsvr32::calls()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, registeredBefore);
    QFETCH(QString, forcedResult);
    QFETCH(int, exitCode);
    QFETCH(bool, writes);
    QFETCH(bool, registeredAfter);

    // The sandbox path reaches the program through LUMPORT_SANDBOX, so the registration file lands
    // under it.
    TestSandbox sandbox(false);
    QTemporaryDir files;
    QVERIFY(files.isValid());
    // A folder with a blank, to see the name arrive as one argument.
    const QString dir = files.filePath("control files");
    QVERIFY(QDir().mkpath(dir));
    const QString control = dir + "/vsport.so";
    // The control is copied into the folder with a blank, so a registered path must match this
    // copy exactly.
    QVERIFY(QFile::copy(LUMPORT_FAKE_CONTROL, control));
    // notes.so has a library's name but text content, so loading it must fail on its content, not
    // its name.
    const QString text = dir + "/notes.so";
    {
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is no library\n");
    }
    const QString registration = sandbox.path() + "/registration/vsport.reg";
    // The pre-registration uses the same form, path plus newline, that a fresh registration is
    // checked against further down.
    if (registeredBefore) {
        QVERIFY(QDir().mkpath(sandbox.path() + "/registration"));
        QFile f(registration);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(control.toLocal8Bit() + '\n');
    }

    // Arguments other than the four names handled here, such as the switches, pass through
    // unchanged.
    for (QString &arg : arguments) {
        if (arg == "CONTROL")
            arg = control;
        else if (arg == "NOEXPORT")
            arg = LUMPORT_FAKE_NOEXPORT;
        else if (arg == "TEXT")
            arg = text;
        else if (arg == "MISSING")
            arg = dir + "/missing.so";
    }

    QProcessEnvironment env = environmentWith("LUMPORT_SANDBOX", sandbox.path());
    // Only rows with a value set the variable; the others run the control with its default result.
    if (!forcedResult.isEmpty())
        env.insert("LUMPORT_FAKE_CONTROL_RESULT", forcedResult);
    const ProgramResult run = runProgram(TestSandbox::binDir() + "/regsvr32", arguments, env);
    QVERIFY(run.finished);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    // Output on either stream counts; "writes" only says whether anything at all appeared.
    QCOMPARE(!(run.out + run.err).isEmpty(), writes);
    QCOMPARE(QFile::exists(registration), registeredAfter);
    // Content is checked only for a fresh registration; when the file existed before, it holds
    // what this test wrote.
    if (registeredAfter && !registeredBefore) {
        QFile f(registration);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().trimmed(), control.toLocal8Bit());
    }
}

QTEST_GUILESS_MAIN(tst_regsvr32)
#include "tst_regsvr32.moc"
