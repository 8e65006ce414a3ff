// vspdxp_install run as LumportDriver7 starts it: it creates the port directory, and with /u
// removes it unless a port in it is live (its lock file held by some process).

#include "ProgramRun.h"
#include "TestSandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Points LUMPORT_SANDBOX at the sandbox, so the installer's port directory is sandbox.portDir().
ProgramResult runInstaller(const TestSandbox &sandbox, const QStringList &arguments)
{
    return runProgram(TestSandbox::binDir() + "/vspdxp_install", arguments,
                      environmentWith("LUMPORT_SANDBOX", sandbox.path()));
}

// Holds a lock file's flock as a live port's owner does.
class HeldLock
{
public:
    // Opens or creates the file and takes a non-blocking exclusive flock; if the lock cannot be
    // had, the descriptor is closed and held() reports false. O_CLOEXEC keeps the descriptor out
    // of the installer process the test starts.
    explicit HeldLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    // Closing the descriptor releases the lock, making the port stale for any later check.
    ~HeldLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool held() const { return m_fd >= 0; }

private:
    // Descriptor that carries the lock, or -1 when none is held.
    int m_fd;
};

} // namespace

class tst_vspdxp_install : public QObject
{
    Q_OBJECT

private slots:
    void installCreatesPortDirectory();
    void installRefusesWhatIsNoDirectory_data();
    void installRefusesWhatIsNoDirectory();
    void uninstall_data();
    void uninstall();
    void badCommandLine_data();
    void badCommandLine();
};

// The directory is removed first. The second run finds it already there and must still exit 0 and
// leave a directory.
void tst_vspdxp_install::installCreatesPortDirectory()
{
    TestSandbox sandbox(false);
    QVERIFY(QDir(sandbox.portDir()).removeRecursively());

    for (int run = 0; run < 2; ++run) {
        const ProgramResult result = runInstaller(sandbox, {});
        QVERIFY(result.finished);
        QCOMPARE(result.exitCode, 0);
        // The installer's stderr is shown if the check fails.
        QVERIFY2(QFileInfo(sandbox.portDir()).isDir(), result.err.constData());
    }
}

void tst_vspdxp_install::installRefusesWhatIsNoDirectory_data()
{
    QTest::addColumn<bool>("symlink");
    QTest::newRow("plain-file") << false;
    QTest::newRow("link-to-directory") << true;
}

// The port path is made either a plain file or a symlink to a real directory; the installer must
// refuse both with a non-zero exit and a message on stderr.
void tst_vspdxp_install::installRefusesWhatIsNoDirectory()
{
    QFETCH(bool, symlink);
    TestSandbox sandbox(false);
    QVERIFY(QDir(sandbox.portDir()).removeRecursively());
    if (symlink) {
        QVERIFY(QDir().mkpath(sandbox.filePath("elsewhere")));
        // Although the link leads to a directory, the installer must not accept it as the port
        // directory.
        QVERIFY(QFile::link(sandbox.filePath("elsewhere"), sandbox.portDir()));
    } else {
        QFile f(sandbox.portDir());
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    const ProgramResult result = runInstaller(sandbox, {});
    QVERIFY(result.finished);
    QVERIFY(result.exitCode != 0);
    QVERIFY(!result.err.isEmpty());
}

void tst_vspdxp_install::uninstall_data()
{
    QTest::addColumn<QStringList>("links");      // COM links in the port directory
    QTest::addColumn<QStringList>("lockFiles");  // lock files nobody holds
    QTest::addColumn<QStringList>("heldLocks");  // lock files this test holds
    QTest::addColumn<QStringList>("otherFiles");
    QTest::addColumn<bool>("removed");

    // Rows in order: empty folder and stale ports are removed, as is a link with no lock; a held
    // lock, with or without its link, or any unknown file blocks removal.
    QTest::newRow("empty") << QStringList{} << QStringList{} << QStringList{} << QStringList{} << true;
    QTest::newRow("stale-ports") << QStringList{"COM3", "COM12"} << QStringList{".COM3.lock", ".COM12.lock"}
                                 << QStringList{} << QStringList{} << true;
    QTest::newRow("link-without-lock") << QStringList{"COM4"} << QStringList{} << QStringList{} << QStringList{}
                                       << true;
    QTest::newRow("live-port") << QStringList{"COM3", "COM5"} << QStringList{".COM3.lock"}
                               << QStringList{".COM5.lock"} << QStringList{} << false;
    QTest::newRow("port-being-created") << QStringList{} << QStringList{} << QStringList{".COM6.lock"}
                                        << QStringList{} << false;
    QTest::newRow("foreign-file") << QStringList{"COM3"} << QStringList{".COM3.lock"} << QStringList{}
                                  << QStringList{"notes.txt"} << false;
}

void tst_vspdxp_install::uninstall()
{
    QFETCH(QStringList, links);
    QFETCH(QStringList, lockFiles);
    QFETCH(QStringList, heldLocks);
    QFETCH(QStringList, otherFiles);
    QFETCH(bool, removed);

    TestSandbox sandbox(false);
    const QDir ports(sandbox.portDir());
    // The links point at /dev/null because only the locks decide whether a port is live.
    for (const QString &name : links)
        QVERIFY(QFile::link("/dev/null", ports.filePath(name)));
    for (const QString &name : lockFiles + otherFiles) {
        QFile f(ports.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The locks are kept through pointers, so growing the vector never copies a HeldLock and each
    // descriptor is closed once, at the end of the function, after both installer runs.
    std::vector<std::unique_ptr<HeldLock>> held;
    for (const QString &name : heldLocks) {
        held.push_back(std::make_unique<HeldLock>(ports.filePath(name)));
        QVERIFY(held.back()->held());
    }

    const ProgramResult result = runInstaller(sandbox, {"/u"});
    QVERIFY(result.finished);
    // Exit code 0 exactly when the directory is gone.
    QCOMPARE(result.exitCode == 0, removed);
    QCOMPARE(QFileInfo::exists(sandbox.portDir()), !removed);
    if (!removed) {
        QVERIFY(!result.err.isEmpty());
        // A refused uninstall leaves the live ports usable.
        for (const QString &lock : heldLocks) {
            QVERIFY(QFileInfo::exists(ports.filePath(lock)));
            // Strips the leading dot and the ".lock" suffix: ".COM5.lock" has 10 characters, so
            // mid(1, 4) gives "COM5".
            const QString link = lock.mid(1, lock.size() - 6);
            if (links.contains(link))
                QVERIFY2(QFileInfo(ports.filePath(link)).isSymLink(), qPrintable(link));
        }
    }

    // Nothing left to remove is no failure either.
    if (removed) {
        // A second /u finds no directory and must still exit 0.
        const ProgramResult again = runInstaller(sandbox, {"/u"});
        QVERIFY(again.finished);
        QCOMPARE(again.exitCode, 0);
    }
}

void tst_vspdxp_install::badCommandLine_data()
{
    // Only a lone lower-case "/u" is accepted, unlike regsvr32, which takes /U.
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("upper-case") << QStringList{"/U"};
    QTest::newRow("bare-u") << QStringList{"u"};
    QTest::newRow("extra-argument") << QStringList{"/u", "x"};
}

void tst_vspdxp_install::badCommandLine()
{
    QFETCH(QStringList, arguments);
    TestSandbox sandbox(false);
    // The port directory is removed first, so it existing after the run would show the install had
    // gone ahead despite the bad arguments.
    QVERIFY(QDir(sandbox.portDir()).removeRecursively());

    const ProgramResult result = runInstaller(sandbox, arguments);
    QVERIFY(result.finished);
    QVERIFY(result.exitCode != 0);
    QVERIFY(!QFileInfo::exists(sandbox.portDir()));
}

QTEST_GUILESS_MAIN(tst_vspdxp_install)
#include "tst_vspdxp_install.moc"
