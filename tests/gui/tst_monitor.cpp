// The data monitor driven through its real widgets: rows of every kind, the cap, the running
// numbers, the buttons, the memo and the saved file.

#include "TestHelpers.h"
#include "TestSandbox.h"

#include "LumportPaths.h"

#include "Unit_Monitor.h"
#include "Unit_lang_Pro.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <climits>
#include <functional>
#include <memory>

namespace {

// A lang.txt that gives every built-in key the same text in both languages (line breaks as the
// file writes them).
void reloadTableWithUniformTexts(const QString &text)
{
    // The table is loaded first only to learn the built-in keys; the file written below replaces
    // whatever lang.txt held in the program directory.
    LoadLangList();
    const QStringList keys = LangList->BuiltinKeys;
    const QString path = QDir(LumportPaths::ProgramDir()).filePath(QStringLiteral("lang.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QString field = text;
    field.replace(QLatin1Char('\n'), QStringLiteral("///"));
    // Each key gets one line: the key, then the same text twice, separated by '|' and ended by
    // CRLF, so both languages read back identical.
    for (const QString &key : keys)
        f.write((key + QLatin1Char('|') + field + QLatin1Char('|') + field + QStringLiteral("\r\n")).toUtf8());
    f.close();
    // Loaded again so the table now holds the texts just written rather than the built-in ones.
    LoadLangList();
}

} // namespace

class TestMonitor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowOfEachKind_data();
    void rowOfEachKind();
    void gapRowSaysWhatIsMissing();
    void timesCountFromFirstRowAndFromStart();
    void numbersWrapAfterLargest();
    void capKeepsNewestTenThousand();
    void byteBoundKeepsNewestWholeRows();
    void viewLearnsOfRowsAndScrollsToNewest();
    void clearAndCloseEmptyEverything();
    void memoShowsSelectedRow();
    void savedFileHoldsFiveColumnsAndCrLf();
    void saveThroughDialogAndFailure();
    void textsInBothLanguages();
    void extremeTextsKeepWindowUsable_data();
    void extremeTextsKeepWindowUsable();

private:
    // Recreated in init for each test function and each data row, so files written by one test
    // never reach the next.
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<Tfrm_Monitor> m_mon;
    // The value the monitor's TickCount hook returns, so each test sets the clock by hand instead
    // of waiting.
    quint32 m_tick = 0;

    // Widgets are found by object name; a renamed widget makes these return null and the test
    // crash on use rather than fail cleanly.
    QTreeView *list() const { return m_mon->findChild<QTreeView *>(QStringLiteral("lv_Monitor")); }
    QPlainTextEdit *memo() const { return m_mon->findChild<QPlainTextEdit *>(QStringLiteral("mmo_Parm")); }
    QPushButton *button(const char *name) const
    {
        return m_mon->findChild<QPushButton *>(QString::fromLatin1(name));
    }
};

// Runs before every test function and every data row, giving each a fresh monitor with the globals
// reset.
void TestMonitor::init()
{
    m_sandbox = std::make_unique<TestSandbox>(false);
    LoadLangList();
    // MonitorRowNo and MonitorPort are globals that outlive the form, so a test that changed them
    // would otherwise leak its numbering or active flag into the next.
    MonitorRowNo = 0;
    MonitorPort = TMonitorPort();
    m_tick = 5000;
    m_mon = std::make_unique<Tfrm_Monitor>();
    // Replaced before any row is added, since the first row's tick is the baseline every later
    // time is measured from.
    m_mon->TickCount = [this] { return m_tick; };
    // The constructor is expected to publish itself through the global frm_Monitor pointer.
    QCOMPARE(frm_Monitor, m_mon.get());
}

void TestMonitor::cleanup()
{
    // The form goes first, and its destructor must clear frm_Monitor; the language table and
    // sandbox are freed only after, as the form may still read them while closing.
    m_mon.reset();
    QCOMPARE(frm_Monitor, nullptr);
    FreeLangList();
    m_sandbox.reset();
}

void TestMonitor::rowOfEachKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("shownKind");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("ascii");
    QTest::addColumn<QString>("shownAscii");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QColor>("colour");

    // The length is given explicitly because the literal holds a zero byte that would otherwise
    // end it at one byte.
    const QByteArray withZero("A\0\r\xff", 4);
    QTest::newRow("com-chunk-with-zero-byte")
        << "COM" << withZero << "COM" << "4" << QString::fromLatin1(withZero)
        << QStringLiteral("A\u00B7\u00B7\u00FF") << "41 00 0D FF " << QColor();
    QTest::newRow("net-chunk-blue")
        << "NET" << QByteArray("ok") << "NET" << "2" << "ok" << "ok" << "6F 6B " << QColor(0, 0, 255);
    const QByteArray sync("\x55\xaa\x55\x00\x25\x80\x08\x01", 8);
    // The raw bytes are not shown for this kind; the row carries a fixed description in both the
    // ASCII and shown columns.
    QTest::newRow("sys-packet-red")
        << "Sys" << sync << "Sys" << "8" << "RFC2217 function byte" << "RFC2217 function byte"
        << "55 AA 55 00 25 80 08 01 " << QColor(255, 0, 0);
    // Open and close events are stored under their own kind names but shown as "Com", with an
    // empty length rather than "0" and a fixed text in place of data.
    QTest::newRow("open-red-no-length")
        << "Com1" << QByteArray() << "Com" << "" << "COM Open" << "COM Open" << "" << QColor(255, 0, 0);
    QTest::newRow("close-red-no-length")
        << "Com0" << QByteArray() << "Com" << "" << "COM Close" << "COM Close" << "" << QColor(255, 0, 0);
    // Unlike an open or close event, an empty data chunk still shows a length of 0.
    QTest::newRow("empty-com-chunk")
        << "COM" << QByteArray() << "COM" << "0" << "" << "" << "" << QColor();
}

void TestMonitor::rowOfEachKind()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, data);
    m_mon->AddToLvMonitor(kind, data);
    QCOMPARE(m_mon->RowCount(), 1);
    // Both the first row number and the first row's time are 0, since times count from the first
    // row.
    QCOMPARE(m_mon->ItemText(0, 0), QStringLiteral("0"));
    QCOMPARE(m_mon->ItemText(0, 1), QStringLiteral("0"));
    QTEST(m_mon->ItemText(0, 2), "shownKind");
    QTEST(m_mon->ItemText(0, 3), "length");
    QTEST(m_mon->ItemText(0, 4), "ascii");
    QTEST(m_mon->ItemText(0, 5), "hex");
    // Checked only for data chunks; system and port-event rows carry fixed texts whose length has
    // nothing to do with the byte count.
    if (kind == QLatin1String("COM") || kind == QLatin1String("NET"))
        QCOMPARE(m_mon->ItemText(0, 4).size(), data.size()); // one character per byte

    // What the view shows: readable characters, one per byte, and the row's colour in every cell.
    QAbstractItemModel *model = list()->model();
    QTEST(model->index(0, 4).data().toString(), "shownAscii");
    QFETCH(QColor, colour);
    // All six columns are checked, so a colour set on only some cells fails here.
    for (int col = 0; col < 6; ++col) {
        const QVariant fg = model->index(0, col).data(Qt::ForegroundRole);
        if (colour.isValid())
            QCOMPARE(fg.value<QColor>(), colour);
        else
            QVERIFY(!fg.isValid());
    }
}

// Bytes the monitor never got (it fell behind a busy port) are a row of their own, in red,
// where they were: the list does not read as complete.
void TestMonitor::gapRowSaysWhatIsMissing()
{
    // A normal row first, so the gap rows are numbered in sequence with data and not apart from
    // it.
    m_mon->AddToLvMonitor(QStringLiteral("NET"), QByteArray("before"));
    m_mon->AddGapToLvMonitor(QStringLiteral("NET"), 12345678);
    // The language is switched between the two gaps to show that each gap's text is fixed in the
    // language current when it was added.
    LangList->IsChinese = true;
    m_mon->AddGapToLvMonitor(QStringLiteral("COM"), 7);
    QCOMPARE(m_mon->RowCount(), 3);
    QCOMPARE(m_mon->ItemText(1, 0), QStringLiteral("1"));
    QCOMPARE(m_mon->ItemText(1, 2), QStringLiteral("NET"));
    // A gap has no length or hex, only the sentence with the missing byte count.
    QCOMPARE(m_mon->ItemText(1, 3), QString());
    QCOMPARE(m_mon->ItemText(1, 4), QStringLiteral("12345678 bytes not shown: the monitor fell behind the port"));
    QCOMPARE(m_mon->ItemText(1, 5), QString());
    QCOMPARE(m_mon->ItemText(2, 2), QStringLiteral("COM"));
    QCOMPARE(m_mon->ItemText(2, 4), QStringLiteral("7 字节未显示：监控跟不上端口的数据"));
    QAbstractItemModel *model = list()->model();
    for (int row : {1, 2})
        QCOMPARE(model->index(row, 4).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
}

void TestMonitor::timesCountFromFirstRowAndFromStart()
{
    // Showing the window is what starts watching, and it swaps which of Start and Stop is enabled.
    m_mon->show();
    QVERIFY(MonitorPort.Active);
    QVERIFY(!button("btn_Start")->isEnabled());
    QVERIFY(button("btn_Stop")->isEnabled());

    // Times are unsigned differences: 0xFFFFFFF0 plus 0x30 wraps to 0x20, and 0x20 minus
    // 0xFFFFFFF0 modulo 2^32 is 0x30, so the second row shows 48 and not a huge number.
    m_tick = 0xFFFFFFF0u; // the tick count wraps while the monitor runs
    m_mon->AddToLvMonitor(QStringLiteral("COM"), "a");
    m_tick += 0x30;
    m_mon->AddToLvMonitor(QStringLiteral("NET"), "b");

    QTest::mouseClick(button("btn_Stop"), Qt::LeftButton);
    QVERIFY(!MonitorPort.Active);
    QVERIFY(button("btn_Start")->isEnabled());
    QVERIFY(!button("btn_Stop")->isEnabled());

    // Start takes a new baseline, so the row at 90040 shows 40, while the row number carries on
    // from 2.
    m_tick = 90000;
    QTest::mouseClick(button("btn_Start"), Qt::LeftButton);
    QVERIFY(MonitorPort.Active);
    QVERIFY(!button("btn_Start")->isEnabled());
    m_tick = 90040;
    m_mon->AddToLvMonitor(QStringLiteral("COM"), "c");

    QCOMPARE(m_mon->RowCount(), 3);
    QCOMPARE(m_mon->ItemText(0, 1), QStringLiteral("0"));
    QCOMPARE(m_mon->ItemText(1, 1), QStringLiteral("48"));
    QCOMPARE(m_mon->ItemText(2, 1), QStringLiteral("40"));
    QCOMPARE(m_mon->ItemText(2, 0), QStringLiteral("2")); // no gap across Stop and Start
}

void TestMonitor::numbersWrapAfterLargest()
{
    // Starting at INT_MAX-1: the rows get 2147483646 and 2147483647, the third wraps to 0, and the
    // counter is left at 1 for the next row.
    MonitorRowNo = INT_MAX - 1;
    for (int i = 0; i < 3; ++i)
        m_mon->AddToLvMonitor(QStringLiteral("COM"), "x");
    QCOMPARE(m_mon->ItemText(0, 0), QStringLiteral("2147483646"));
    QCOMPARE(m_mon->ItemText(1, 0), QStringLiteral("2147483647"));
    QCOMPARE(m_mon->ItemText(2, 0), QStringLiteral("0"));
    QCOMPARE(MonitorRowNo, 1);
}

void TestMonitor::capKeepsNewestTenThousand()
{
    // Once in one batch, once across batches: the oldest rows go, the numbers go on.
    for (int i = 0; i < 10001; ++i)
        m_mon->AddToLvMonitor(QStringLiteral("COM"), QByteArray::number(i));
    // 10001 rows into a cap of 10000: only number 0 goes, so the list runs from 1 to 10000.
    QCOMPARE(m_mon->RowCount(), 10000);
    QCOMPARE(m_mon->ItemText(0, 0), QStringLiteral("1"));
    QCOMPARE(m_mon->ItemText(9999, 0), QStringLiteral("10000"));

    for (int i = 0; i < 25; ++i)
        m_mon->AddToLvMonitor(QStringLiteral("NET"), "y");
    QCOMPARE(m_mon->RowCount(), 10000);
    // 25 more rows (10001 to 10025) push out numbers 1 to 25, so the first kept is 26.
    QCOMPARE(m_mon->ItemText(0, 0), QStringLiteral("26"));
    QCOMPARE(m_mon->ItemText(9999, 0), QStringLiteral("10025"));
    QCOMPARE(m_mon->ItemText(9999, 2), QStringLiteral("NET"));

    // Far more than the cap before the view hears of any of it.
    for (int i = 0; i < 25000; ++i)
        m_mon->AddToLvMonitor(QStringLiteral("COM"), "z");
    QCOMPARE(m_mon->RowCount(), 10000);
    // After 25000 more, the newest is 10025+25000 = 35025, and the oldest of 10000 kept is
    // 35025-9999 = 25026, the value written here.
    QCOMPARE(m_mon->ItemText(0, 0), QString::number(10026 + 25000 - 10000));
    // The view's model must agree with the form's count even when a single batch overran the cap
    // before the view was told of any rows.
    QCOMPARE(list()->model()->rowCount(), 10000);
}

void TestMonitor::byteBoundKeepsNewestWholeRows()
{
    // Large chunks, in one batch and then across batches: what the list keeps stays within the
    // byte bound, the newest rows stay whole, and no more rows go than needed.
    const qsizetype chunk = 1 << 20;
    // QVERIFY inside the lambda only returns from the lambda, so each caller checks
    // currentTestFailed itself.
    const auto shown = [&] {
        const int rows = m_mon->RowCount();
        QVERIFY(rows >= 1);
        QVERIFY2(m_mon->Model()->KeptBytes() <= TMonitorModel::MaxBytes,
                 qPrintable(QString::number(m_mon->Model()->KeptBytes())));
        // Rows are dropped only as far as needed: one more row of the same size would have passed
        // the bound.
        QVERIFY(qint64(rows + 1) * chunk >= TMonitorModel::MaxBytes);
        for (int r = 0; r < rows; ++r)
            QCOMPARE(m_mon->ItemText(r, 3), QString::number(chunk));
    };
    for (int i = 0; i < 20; ++i)
        m_mon->AddToLvMonitor(QStringLiteral("COM"), QByteArray(chunk, char('a' + i)));
    shown();
    if (QTest::currentTestFailed())
        return;
    // Rows are numbered 0 to 19 here, so the newest is always kept whatever the bound lets
    // through.
    QCOMPARE(m_mon->ItemText(m_mon->RowCount() - 1, 0), QStringLiteral("19"));
    for (int i = 20; i < 26; ++i) {
        m_mon->AddToLvMonitor(QStringLiteral("NET"), QByteArray(chunk, char('a' + i)));
        shown();
        if (QTest::currentTestFailed())
            return;
    }
    const int rows = m_mon->RowCount();
    // The chunks are numbered 0 to 25 and only the newest stay, so the oldest kept is 26 minus the
    // number kept.
    QCOMPARE(m_mon->ItemText(0, 0), QString::number(26 - rows));

    // The saved file holds every row the list shows, each with all its bytes.
    const QString path = m_sandbox->filePath(QStringLiteral("big.txt"));
    QVERIFY(m_mon->SaveToFile(path));
    const QList<QByteArray> lines = readFile(path).split('\n');
    // Splitting on '\n' gives one piece per row plus an empty one after the final line break.
    QCOMPARE(lines.size(), rows + 1); // the last line break ends the file
    for (int r = 0; r < rows; ++r) {
        // Chunk number n was filled with 'a'+n, and row r holds number 26-rows+r.
        const char letter = char('a' + 26 - rows + r);
        QVERIFY(lines[r].contains(QByteArray(chunk, letter)));
    }

    // One row larger than the bound on its own still shows; small rows after it push it out.
    m_mon->AddToLvMonitor(QStringLiteral("COM"), QByteArray(TMonitorModel::MaxBytes + 1, 'L'));
    QCOMPARE(m_mon->RowCount(), 1);
    QCOMPARE(m_mon->ItemText(0, 3), QString::number(TMonitorModel::MaxBytes + 1));
    m_mon->AddToLvMonitor(QStringLiteral("COM"), "s");
    QCOMPARE(m_mon->RowCount(), 1);
    QCOMPARE(m_mon->ItemText(0, 4), QStringLiteral("s"));
}

void TestMonitor::viewLearnsOfRowsAndScrollsToNewest()
{
    // Shown at a fixed size and waited on, so the scroll bar range reflects a real layout.
    m_mon->resize(700, 400);
    m_mon->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_mon.get()));
    for (int i = 0; i < 500; ++i)
        m_mon->AddToLvMonitor(QStringLiteral("COM"), "row");
    // No call that forces it: the batch reaches the view by itself.
    QTRY_COMPARE(list()->model()->rowCount(), 500);
    QScrollBar *bar = list()->verticalScrollBar();
    // The range must be non-zero, or being at its maximum would prove nothing about scrolling.
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    const QRect last = list()->visualRect(list()->model()->index(499, 0));
    // Besides the bar being at its end, the last row's rectangle must actually meet the visible
    // area.
    QVERIFY(list()->viewport()->rect().intersects(last));
}

void TestMonitor::clearAndCloseEmptyEverything()
{
    m_mon->show();
    m_mon->AddToLvMonitor(QStringLiteral("COM"), "a");
    // The second row gets a non-zero time, so the 0 after Clear shows the baseline was reset and
    // not merely unchanged.
    m_tick += 700;
    m_mon->AddToLvMonitor(QStringLiteral("COM"), "b");
    QCOMPARE(m_mon->RowCount(), 2);
    list()->setCurrentIndex(list()->model()->index(1, 0));
    QVERIFY(!memo()->toPlainText().isEmpty());

    QTest::mouseClick(button("btn_Clear"), Qt::LeftButton);
    QCOMPARE(m_mon->RowCount(), 0);
    QVERIFY(memo()->toPlainText().isEmpty());
    // Clear restarts the numbering as well as emptying the list and the memo.
    QCOMPARE(MonitorRowNo, 0);
    QVERIFY(MonitorPort.Active); // clearing does not stop watching

    m_tick += 300;
    m_mon->AddToLvMonitor(QStringLiteral("NET"), "c");
    // The clock has moved on 300 since Clear, yet the first new row again shows number 0 and time
    // 0.
    QCOMPARE(m_mon->ItemText(0, 0), QStringLiteral("0"));
    QCOMPARE(m_mon->ItemText(0, 1), QStringLiteral("0"));

    // The Close button and the window's own close both end watching and empty the list.
    for (int viaButton = 1; viaButton >= 0; --viaButton) {
        m_mon->show();
        m_mon->AddToLvMonitor(QStringLiteral("COM"), "d");
        QVERIFY(MonitorPort.Active);
        if (viaButton)
            QTest::mouseClick(button("btn_Close"), Qt::LeftButton);
        else
            m_mon->close();
        QVERIFY(!m_mon->isVisible());
        QVERIFY(!MonitorPort.Active);
        QCOMPARE(m_mon->RowCount(), 0);
        QCOMPARE(MonitorRowNo, 0);
    }
}

void TestMonitor::memoShowsSelectedRow()
{
    m_mon->AddToLvMonitor(QStringLiteral("COM"), QByteArray("A\0", 2));
    m_mon->AddToLvMonitor(QStringLiteral("Sys"), QByteArray(8, '\x55'));
    m_mon->AddToLvMonitor(QStringLiteral("Com1"), QByteArray());
    QCOMPARE(m_mon->RowCount(), 3);

    // Row 0 is selected through column 3; any column of a row fills the memo.
    list()->setCurrentIndex(list()->model()->index(0, 3));
    // The memo holds the hex line, then the ASCII line with unprintable bytes drawn as dots, each
    // under its own heading.
    QCOMPARE(memo()->toPlainText(), QStringLiteral("HEX:\n41 00 \nASCII:\nA\u00B7"));
    list()->setCurrentIndex(list()->model()->index(1, 0));
    // A system row shows the explanation text from the language table instead of its bytes.
    QCOMPARE(memo()->toPlainText(), GetLangText(QStringLiteral("lang_Monitor_SysInfo")));
    QVERIFY(memo()->toPlainText().startsWith(QLatin1String("Synchronize baudrate")));
    list()->setCurrentIndex(list()->model()->index(2, 0));
    QCOMPARE(memo()->toPlainText(), QStringLiteral("HEX:\n\nASCII:\nCOM Open"));
}

void TestMonitor::savedFileHoldsFiveColumnsAndCrLf()
{
    const QString empty = m_sandbox->filePath(QStringLiteral("empty.txt"));
    // Saving an empty list still creates the file, with no bytes at all.
    QVERIFY(m_mon->SaveToFile(empty));
    QVERIFY(QFile::exists(empty));
    QCOMPARE(readFile(empty), QByteArray());

    m_mon->AddToLvMonitor(QStringLiteral("COM"), QByteArray("A\0B", 3));
    m_tick += 12;
    m_mon->AddToLvMonitor(QStringLiteral("NET"), QByteArray("x\r\n\xe9", 4));
    m_mon->AddToLvMonitor(QStringLiteral("Com1"), QByteArray());
    m_mon->AddToLvMonitor(QStringLiteral("Sys"), QByteArray(8, '\x01'));

    const QString path = m_sandbox->filePath(QStringLiteral("log.txt"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // A longer file is put there first so a save that did not truncate would leave its tail
    // behind.
    old.write("an older, longer file that must be replaced completely\r\n");
    old.close();
    QVERIFY(m_mon->SaveToFile(path));
    const QByteArray expected =
        QByteArray("0   0   COM   3   A\0B   \r\n", 26)
        + "1   12   NET   4   x\r\n\xe9   \r\n" // the bytes as they passed, whatever their encoding
        + "2   12   Com      COM Open   \r\n"
        + "3   12   Sys   8   RFC2217 function byte   \r\n";
    QCOMPARE(readFile(path), expected);
    // Saving leaves the list as it was.
    QCOMPARE(m_mon->RowCount(), 4);
}

void TestMonitor::saveThroughDialogAndFailure()
{
    m_mon->show();
    m_mon->AddToLvMonitor(QStringLiteral("COM"), "hi");

    const QString target = m_sandbox->filePath(QStringLiteral("mylog"));
    QString suggested;
    // The callback is handed the modal dialog that the following Save click opens, and answers it
    // from inside that click.
    whenModal([&](QWidget *w) {
        auto *dlg = qobject_cast<QFileDialog *>(w);
        QVERIFY(dlg);
        QCOMPARE(dlg->objectName(), QStringLiteral("dlgSave1"));
        QCOMPARE(dlg->defaultSuffix(), QStringLiteral("txt"));
        // One filter, of every text file (not only those named log.txt).
        QCOMPARE(dlg->nameFilters(), QStringList{QStringLiteral("Text files (*.txt)")});
        auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        suggested = name->text();
        // The name typed has no extension; defaultSuffix adds ".txt", which is why the file is
        // read back under that name.
        name->setText(target);
        QMetaObject::invokeMethod(dlg, "accept");
    });
    QTest::mouseClick(button("btn_Save"), Qt::LeftButton);
    QCOMPARE(suggested, QStringLiteral("log.txt"));
    QCOMPARE(readFile(target + QStringLiteral(".txt")), QByteArray("0   0   COM   2   hi   \r\n"));

    // Cancel writes nothing.
    whenModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    QTest::mouseClick(button("btn_Save"), Qt::LeftButton);

    // A file that cannot be created: the error box, and the list as it was.
    const QString bad = m_sandbox->filePath(QStringLiteral("no-such-folder/log.txt"));
    bool errorShown = false;
    whenModal([&](QWidget *w) {
        auto *dlg = qobject_cast<QFileDialog *>(w);
        QVERIFY(dlg);
        dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(bad);
        QMetaObject::invokeMethod(dlg, "accept");
    });
    // The error box is modal and opens inside the Save click, so a timer polling every 10 ms is
    // what finds and dismisses it while the click is still running.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            errorShown = box->icon() == QMessageBox::Critical && box->text().contains(QLatin1String("log.txt"))
                         && box->text().startsWith(QLatin1String("The list cannot be saved to this file:"));
            box->accept();
        }
    });
    poll.start(10);
    QTest::mouseClick(button("btn_Save"), Qt::LeftButton);
    poll.stop();
    QString error;
    // Saving directly to the same path must fail, report a message and leave no file behind.
    QVERIFY(!m_mon->SaveToFile(bad, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(bad));
    QCOMPARE(m_mon->RowCount(), 1);
    QVERIFY(m_mon->isVisible());
    QVERIFY(errorShown);
}

void TestMonitor::textsInBothLanguages()
{
    // Header texts are read from the view's model, where the columns get their captions.
    auto header = [this](int col) {
        return list()->model()->headerData(col, Qt::Horizontal).toString();
    };
    // A row added in English before the switch, so the end of the test can show it keeps its
    // English text.
    m_mon->AddToLvMonitor(QStringLiteral("Com1"), QByteArray());
    QCOMPARE(m_mon->windowTitle(), QStringLiteral("Data Monitor"));
    QCOMPARE(button("btn_Start")->text(), QStringLiteral("Start"));
    QCOMPARE(header(1), QStringLiteral("Time(ms)"));
    QCOMPARE(header(3), QStringLiteral("Length"));

    LangList->IsChinese = true;
    SetLang_frm_Monitor();
    QCOMPARE(m_mon->windowTitle(), QStringLiteral("数据监控"));
    const QStringList captions{QStringLiteral("开始"), QStringLiteral("停止"), QStringLiteral("清空"),
                               QStringLiteral("保存"), QStringLiteral("关闭")};
    const char *names[] = {"btn_Start", "btn_Stop", "btn_Clear", "btn_Save", "btn_Close"};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(button(names[i])->text(), captions[i]);
    QCOMPARE(header(1), QStringLiteral("时间(ms)"));
    QCOMPARE(header(3), QStringLiteral("字节"));
    QCOMPARE(MonitorSaveFilter(), QStringLiteral("文本文件 (*.txt)"));
    const QStringList fixed{QStringLiteral("#"), QStringLiteral("COM/NET"), QStringLiteral("ASCII"),
                            QStringLiteral("Hex")};
    // These four captions are the same in both languages and do not change with the switch.
    QCOMPARE((QStringList{header(0), header(2), header(4), header(5)}), fixed);
    // The ASCII and Hex columns keep these widths after the language change.
    QCOMPARE(list()->header()->sectionSize(4), 200);
    QCOMPARE(list()->header()->sectionSize(5), 280);

    // Rows keep the language they were written in; new rows take the current one.
    m_mon->AddToLvMonitor(QStringLiteral("Com0"), QByteArray());
    QCOMPARE(m_mon->ItemText(0, 4), QStringLiteral("COM Open"));
    QCOMPARE(m_mon->ItemText(1, 4), QStringLiteral("串口关闭"));
}

void TestMonitor::extremeTextsKeepWindowUsable_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("2000-characters") << QString(2000, QLatin1Char('W'));
    // 11 characters times 182 gives 2002, about as long as the first row but breakable at blanks.
    QTest::newRow("2000-characters-with-blanks") << QStringLiteral("Wide words ").repeated(182);
    QTest::newRow("line-breaks") << QStringLiteral("line\n").repeated(400);
    QTest::newRow("empty") << QString();
}

void TestMonitor::extremeTextsKeepWindowUsable()
{
    QFETCH(QString, text);
    reloadTableWithUniformTexts(text);
    // The text must survive the trip through lang.txt unchanged, line breaks included.
    QCOMPARE(GetLangText(QStringLiteral("lang_Monitor_Start")), text);
    SetLang_frm_Monitor();
    m_mon->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_mon.get()));
    const QRect screen = m_mon->screen()->availableGeometry();
    // The minimum size hint is checked apart from the actual width, since a window could be
    // clamped to the screen while its layout still asks for more.
    QVERIFY2(m_mon->minimumSizeHint().width() <= screen.width(),
             qPrintable(QString::number(m_mon->minimumSizeHint().width())));
    QVERIFY(m_mon->width() <= screen.width());
    QVERIFY(m_mon->height() <= screen.height());
    for (const char *name : {"btn_Start", "btn_Stop", "btn_Clear", "btn_Save", "btn_Close"}) {
        QPushButton *b = button(name);
        QVERIFY(b->isVisible());
        QVERIFY(b->width() >= 20);
        // Each button must lie wholly inside the window, not merely exist, however long its
        // caption.
        QVERIFY(m_mon->rect().contains(QRect(b->mapTo(m_mon.get(), QPoint(0, 0)), b->size())));
    }
    // Still works: a click on Stop stops.
    QTest::mouseClick(button("btn_Stop"), Qt::LeftButton);
    QVERIFY(!MonitorPort.Active);
}

// Builds the application object and runs every private slot, with init and cleanup around each one
// and each data row.
QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
