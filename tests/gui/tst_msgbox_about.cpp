// The quit box, the About window and the version text, through their real widgets.

#include "TestSandbox.h"

#include "LumportPaths.h"
#include "Unit_About.h"
#include "Unit_MsgBox.h"
#include "Unit_Version.h"
#include "Unit_lang_Pro.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

// A lang.txt that gives every built-in key the same text in both languages (line breaks as the
// file writes them).
void reloadTableWithUniformTexts(const QString &text)
{
    LoadLangList();
    const QStringList keys = LangList->BuiltinKeys;
    QFile f(QDir(LumportPaths::ProgramDir()).filePath(QStringLiteral("lang.txt")));
    // Truncate drops whatever lang.txt held before, so the table read back holds only the lines
    // written below.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QString field = text;
    // A record must stay on one line, so each line break is written as "///"; for example "line\n"
    // repeated 400 times is stored as "line///line///…".
    field.replace(QLatin1Char('\n'), QStringLiteral("///"));
    // Each record is key|first text|second text, and the same field goes in both places so either
    // language shows it.
    for (const QString &key : keys)
        f.write((key + QLatin1Char('|') + field + QLatin1Char('|') + field + QStringLiteral("\r\n")).toUtf8());
    f.close();
    // The first LoadLangList only supplies BuiltinKeys; this second load reads the file just
    // written.
    LoadLangList();
}

// Runs Action on the box once it is up, then lets exec() return.
void whenShown(QDialog *box, std::function<void()> action)
{
    // A zero-delay timer runs only once an event loop turns, which here is the one inside exec(),
    // so the action happens after the dialog has been opened; with box as context the call is
    // dropped if box is destroyed first.
    QTimer::singleShot(0, box, [box, action] {
        // The wait processes events until the dialog is actually visible, so the click or key
        // below reaches a shown window.
        QTRY_VERIFY(box->isVisible());
        // Each action closes the box by a click or a key, which makes exec() return.
        action();
    });
}

// Sees the addresses the program asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Filled in the order the desktop requests arrive, which the website test compares as a list.
    QList<QUrl> urls;
public slots:
    // Found by its name "open", which setUrlHandler is given, and called with the requested
    // address.
    void open(const QUrl &url) { urls << url; }
};

// The room a caption needs, without its shortcut mark.
int captionWidth(const QPushButton *b)
{
    QString t = b->text();
    // Removes every "&" that is not followed by another "&": "Yes(&Y)" becomes "Yes(Y)", and "&&"
    // becomes "&".
    t.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    // Measured with the button's own font, so the result compares directly with the button width.
    return b->fontMetrics().horizontalAdvance(t);
}

} // namespace

// Each test builds the real Tfrm_MsgBox or Tfrm_About; init and cleanup run around every test
// function and every data row, so each one gets a fresh sandbox and a freshly loaded language
// table.
class TestMsgBoxAbout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void quitBoxLayoutAndTexts();
    void enterChoosesMinimize();
    void quitBoxAnswers_data();
    void quitBoxAnswers();
    void escapeKeepsEarlierAnswer();

    void aboutWithBuiltInPicture();
    void aboutJpgReplacesPicture();
    void aboutTextsInBothLanguages();
    void websiteLabelOpensItsAddress();

    void versionText_data();
    void versionText();
    void versionFromBuild();

    void extremeTextsKeepWindowsUsable_data();
    void extremeTextsKeepWindowsUsable();

private:
    // Created in init and released in cleanup, after FreeLangList, so the table is freed while the
    // sandbox still exists.
    std::unique_ptr<TestSandbox> m_sandbox;
    // findChild searches all descendants by objectName.
    QPushButton *button(QWidget *w, const char *name)
    {
        return w->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    QLabel *label(QWidget *w, const char *name) { return w->findChild<QLabel *>(QString::fromLatin1(name)); }
};

void TestMsgBoxAbout::init()
{
    m_sandbox = std::make_unique<TestSandbox>(false);
    LoadLangList();
    // MsgBoxResult is a global that the quit box writes; it is reset so no answer carries over
    // from an earlier test.
    MsgBoxResult = false;
}

void TestMsgBoxAbout::cleanup()
{
    FreeLangList();
    m_sandbox.reset();
}

void TestMsgBoxAbout::quitBoxLayoutAndTexts()
{
    Tfrm_MsgBox box;
    // Constructing the box makes it the global frm_MsgBox.
    QCOMPARE(frm_MsgBox, &box);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.size(), QSize(310, 176));
    // Equal minimum and maximum sizes mean the 310 by 176 box cannot be resized.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    const QRect screen = box.screen()->availableGeometry();
    // The frame, not only the client area, is centred on the screen's available area.
    QCOMPARE(box.frameGeometry().center(), screen.center());
    QVERIFY(screen.contains(box.frameGeometry()));
    QVERIFY(!(box.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(box.windowFlags() & Qt::WindowSystemMenuHint));

    QWidget *band = box.findChild<QWidget *>(QStringLiteral("pnl_Top"));
    QVERIFY(band);
    QCOMPARE(band->geometry(), QRect(0, 0, 310, 89));
    const QImage shot = band->grab().toImage();
    // The pixel three points in from the band's bottom-right corner must be white, which checks
    // the band's background colour.
    QCOMPARE(QColor(shot.pixel(shot.width() - 3, shot.height() - 3)), QColor(Qt::white));
    QCOMPARE(label(&box, "img_Info")->size(), QSize(32, 32));
    QVERIFY(!label(&box, "img_Info")->pixmap().isNull());
    QVERIFY(band->geometry().contains(label(&box, "lbl_Info")->geometry()));
    // All three buttons lie below the 89-pixel band.
    for (const char *name : {"btn_Yes", "btn_No", "btn_Min"})
        QVERIFY(button(&box, name)->y() >= 89);

    QCOMPARE(box.windowTitle(), QStringLiteral("Tips"));
    QCOMPARE(label(&box, "lbl_Info")->text(), QStringLiteral("Do you want to quit?"));
    QCOMPARE(button(&box, "btn_Yes")->text(), QStringLiteral("Yes(&Y)"));
    QCOMPARE(button(&box, "btn_No")->text(), QStringLiteral("No(&N)"));
    QCOMPARE(button(&box, "btn_Min")->text(), QStringLiteral("Minimize(&M)"));

    // SetLang_frm_MsgBox only applies the current language, so the flag has to be switched first.
    LangList->IsChinese = true;
    SetLang_frm_MsgBox();
    QCOMPARE(box.windowTitle(), QStringLiteral("提示"));
    QCOMPARE(label(&box, "lbl_Info")->text(), QStringLiteral("确定退出？"));
    QCOMPARE(button(&box, "btn_Yes")->text(), QStringLiteral("是(&Y)"));
    QCOMPARE(button(&box, "btn_No")->text(), QStringLiteral("否(&N)"));
    QCOMPARE(button(&box, "btn_Min")->text(), QStringLiteral("最小化(&M)"));
}

void TestMsgBoxAbout::enterChoosesMinimize()
{
    Tfrm_MsgBox box;
    QSignalSpy minimize(&box, &Tfrm_MsgBox::MinimizeRequested);
    // Starting from true shows that Minimize writes false rather than merely leaving the value
    // alone.
    MsgBoxResult = true;
    QWidget *focused = nullptr;
    whenShown(&box, [&] {
        // Waiting for a focus widget means Return goes to whatever the box focuses first, which
        // must be Minimize.
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        focused = QApplication::focusWidget();
        QTest::keyClick(focused, Qt::Key_Return);
    });
    box.exec();
    QCOMPARE(focused, button(&box, "btn_Min"));
    QCOMPARE(minimize.count(), 1);
    // Minimize answers "do not quit" as well as emitting its signal.
    QCOMPARE(MsgBoxResult, false);
    QVERIFY(!box.isVisible());
}

void TestMsgBoxAbout::quitBoxAnswers_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("after");
    QTest::addColumn<int>("minimizeSignals");
    // Yes changes false to true; No and Minimize change true to false; only Minimize emits
    // MinimizeRequested, once.
    QTest::newRow("yes-quits") << "btn_Yes" << false << true << 0;
    QTest::newRow("no-after-minimize-stays") << "btn_No" << true << false << 0;
    QTest::newRow("minimize-stays-and-hides") << "btn_Min" << true << false << 1;
}

void TestMsgBoxAbout::quitBoxAnswers()
{
    QFETCH(QString, buttonName);
    QFETCH(bool, before);
    Tfrm_MsgBox box;
    QSignalSpy minimize(&box, &Tfrm_MsgBox::MinimizeRequested);
    MsgBoxResult = before;
    whenShown(&box, [&] {
        QTest::mouseClick(box.findChild<QPushButton *>(buttonName), Qt::LeftButton);
    });
    box.exec();
    QTEST(MsgBoxResult, "after");
    // count() returns qsizetype; the cast matches the int column.
    QTEST(int(minimize.count()), "minimizeSignals");
    QVERIFY(!box.isVisible());
}

void TestMsgBoxAbout::escapeKeepsEarlierAnswer()
{
    Tfrm_MsgBox box;
    QSignalSpy minimize(&box, &Tfrm_MsgBox::MinimizeRequested);
    // The same box is opened twice, once with each earlier answer.
    for (const bool before : {false, true}) {
        MsgBoxResult = before;
        // Escape closes the box without choosing, so MsgBoxResult must keep its value.
        whenShown(&box, [&] { QTest::keyClick(&box, Qt::Key_Escape); });
        box.exec();
        QCOMPARE(MsgBoxResult, before);
        QVERIFY(!box.isVisible());
    }
    // Checked over both rounds together.
    QCOMPARE(minimize.count(), 0);
}

void TestMsgBoxAbout::aboutWithBuiltInPicture()
{
    Tfrm_About about;
    // Constructing the window makes it the global frm_About.
    QCOMPARE(frm_About, &about);
    QLabel *img = label(&about, "img_About");
    QCOMPARE(img->size(), QSize(100, 100));
    QCOMPARE(img->pixmap().size(), QSize(100, 100));
    // The version label is set at construction: " V" followed by the build's version text.
    QCOMPARE(label(&about, "lbl_version")->text(), QStringLiteral(" V") + QStringLiteral(LUMPORT_VERSION_TEXT));

    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.minimumSize(), about.size()); // a fixed border
    QTest::mouseClick(button(&about, "btn_About_Yes"), Qt::LeftButton);
    QVERIFY(!about.isVisible());
}

void TestMsgBoxAbout::aboutJpgReplacesPicture()
{
    // 123 by 77 differs from the built-in 100 by 100, so the label's size shows which picture was
    // used.
    QImage picture(123, 77, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    QVERIFY(picture.save(QDir(LumportPaths::ProgramDir()).filePath(QStringLiteral("About.jpg")), "JPG"));
    {
        // Scoped so this window is destroyed before About.jpg is overwritten below.
        Tfrm_About about;
        QLabel *img = label(&about, "img_About");
        // The label takes the size of the loaded picture.
        QCOMPARE(img->size(), QSize(123, 77));
        const QImage shown = img->pixmap().toImage();
        // JPEG is lossy, so the red channel at (60, 40) is only required to be within 16 of 200.
        QVERIFY(qAbs(QColor(shown.pixel(60, 40)).red() - 200) < 16);
    }

    // A file that is no picture keeps the built-in one.
    QFile broken(QDir(LumportPaths::ProgramDir()).filePath(QStringLiteral("About.jpg")));
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a picture");
    broken.close();
    Tfrm_About about;
    // A file that cannot be decoded falls back to the 100 by 100 built-in picture.
    QCOMPARE(label(&about, "img_About")->size(), QSize(100, 100));
}

void TestMsgBoxAbout::aboutTextsInBothLanguages()
{
    Tfrm_About about;
    // Pairs each label's objectName with the key of the text it must show.
    const struct { const char *name; const char *key; } rows[] = {
        {"lbl_SoftName", "lang_About_SoftName"},
        {"lbl_About_version", "lang_About_Version"},
        {"lbl_Aboutl_Description", "lang_About_Description"},
        {"lbl_About_Contact", "lang_About_Contact"},
        {"lbl_About_Website", "lang_About_Website"},
        {"lbl_About_Tel", "lang_About_Tel"},
        {"lbl_About_Email", "lang_About_Email"},
    };
    for (const bool chinese : {false, true}) {
        LangList->IsChinese = chinese;
        SetLang_frm_About();
        QCOMPARE(about.windowTitle(), chinese ? QStringLiteral("关于") : QStringLiteral("About"));
        QCOMPARE(button(&about, "btn_About_Yes")->text(), chinese ? QStringLiteral("确 认") : QStringLiteral("OK"));
        for (const auto &r : rows) {
            QLabel *l = label(&about, r.name);
            QVERIFY2(l, r.name);
            // \s also matches line breaks, so added wrapping does not affect the comparison.
            const QRegularExpression blanks(QStringLiteral("\\s"));
            // The expected text comes from the loaded table for the language set just above.
            const QString expected = GetLangText(QString::fromLatin1(r.key));
            QVERIFY(!expected.isEmpty());
            // The description wraps; every character is still there, nothing is cut.
            QCOMPARE(l->text().remove(blanks), QString(expected).remove(blanks));
            // No label moves its text into a tooltip.
            QVERIFY(l->toolTip().isEmpty());
        }
        // The version label belongs to the creation, not to the language.
        QCOMPARE(label(&about, "lbl_version")->text(), QStringLiteral(" V") + GetVersionText());
    }
    // Checked after the loop, so this applies to the last language set, Chinese.
    QVERIFY(label(&about, "lbl_Aboutl_Description")->text().contains(QLatin1Char('\n')));
}

void TestMsgBoxAbout::websiteLabelOpensItsAddress()
{
    UrlCatcher catcher;
    // Both schemes are caught so the click never reaches a real browser; the handlers are removed
    // before catcher goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    Tfrm_About about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QLabel *web = label(&about, "lbl_About_Website");
    QCOMPARE(web->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(web->font().underline());
    // Pure blue, together with the underline and the hand cursor, gives the label a link's look.
    QCOMPARE(web->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // One click in each language, so exactly two addresses are expected, English first.
    QTest::mouseClick(web, Qt::LeftButton);
    LangList->IsChinese = true;
    SetLang_frm_About();
    QTest::mouseClick(web, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

    // The address follows the language, as the label shows it.
    QCOMPARE(catcher.urls, (QList<QUrl>{QUrl(QStringLiteral("https://www.lumport.example/en/")),
                                        QUrl(QStringLiteral("https://www.lumport.example/cn/"))}));
}

void TestMsgBoxAbout::versionText_data()
{
    QTest::addColumn<quint32>("ms");
    QTest::addColumn<quint32>("ls");
    QTest::addColumn<QString>("text");
    QTest::newRow("no-leading-zeros") << quint32(0x00030007) << quint32(0x0000000C) << "3.7.0.12";
    QTest::newRow("all-zero") << quint32(0) << quint32(0) << "0.0.0.0";
    // Each part is a 16-bit word, so its largest value is 65535.
    QTest::newRow("largest-words") << quint32(0xFFFFFFFF) << quint32(0xFFFFFFFF) << "65535.65535.65535.65535";
    // Shows the high word of each value goes before its low word: 0x00010002 gives 1.2 and
    // 0x00030004 gives 3.4.
    QTest::newRow("high-and-low-words-apart") << quint32(0x00010002) << quint32(0x00030004) << "1.2.3.4";
}

void TestMsgBoxAbout::versionText()
{
    QFETCH(quint32, ms);
    QFETCH(quint32, ls);
    QTEST(VersionTextFromFileVersion(ms, ls), "text");
}

void TestMsgBoxAbout::versionFromBuild()
{
    QString text = QStringLiteral("left over");
    // The out-parameter form replaces the earlier contents rather than appending to them.
    GetVersionText(text);
    QCOMPARE(text, QStringLiteral(LUMPORT_VERSION_TEXT));
    // The build version is pinned here, so changing it means changing this line too.
    QCOMPARE(GetVersionText(), QStringLiteral("7.0.1.0"));
}

void TestMsgBoxAbout::extremeTextsKeepWindowsUsable_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("2000-characters") << QString(2000, QLatin1Char('W'));
    // "Wide words " is 11 characters, so 182 copies come to 2002 characters with blanks between
    // words.
    QTest::newRow("2000-characters-with-blanks") << QStringLiteral("Wide words ").repeated(182);
    // 400 lines of five characters each is 2000 characters, and every one of them is a break
    // point.
    QTest::newRow("line-breaks") << QStringLiteral("line\n").repeated(400);
    QTest::newRow("empty") << QString();
}

void TestMsgBoxAbout::extremeTextsKeepWindowsUsable()
{
    QFETCH(QString, text);
    reloadTableWithUniformTexts(text);
    // Shows that loading turns "///" back into line breaks, so the box sees exactly the row's
    // text.
    QCOMPARE(GetLangText(QStringLiteral("lang_Hint_IsQuit")), text);

    Tfrm_MsgBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The box keeps its fixed size whatever the text.
    QCOMPARE(box.size(), QSize(310, 176));
    QLabel *info = label(&box, "lbl_Info");
    // The space the text needs when laid out in the label's own rectangle with its alignment and
    // wrapping flags.
    const QRect need = info->fontMetrics().boundingRect(info->rect(), int(info->alignment()), info->text());
    QVERIFY2(need.height() <= info->height(), qPrintable(QString::number(need.height())));
    // Up to two pixels of overhang are tolerated.
    QVERIFY(need.width() <= info->width() + 2);
    for (const char *name : {"btn_Yes", "btn_No", "btn_Min"}) {
        QPushButton *b = button(&box, name);
        QVERIFY2(captionWidth(b) <= b->width(), name);
        QVERIFY(box.rect().contains(b->geometry()));
    }
    // Still answers.
    whenShown(&box, [&] { QTest::mouseClick(button(&box, "btn_Yes"), Qt::LeftButton); });
    box.exec();
    // Yes still records the answer when every text is extreme.
    QVERIFY(MsgBoxResult);

    Tfrm_About about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QRect screen = about.screen()->availableGeometry();
    // The About window may grow with its texts, but it must not grow beyond the screen's available
    // area.
    QVERIFY2(about.width() <= screen.width() && about.height() <= screen.height(),
             qPrintable(QStringLiteral("%1x%2").arg(about.width()).arg(about.height())));
    QPushButton *ok = button(&about, "btn_About_Yes");
    QVERIFY(ok->isVisible());
    // mapTo gives the button's position in the window, as it may sit inside nested layouts.
    QVERIFY(about.rect().contains(QRect(ok->mapTo(&about, QPoint(0, 0)), ok->size())));
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!about.isVisible());
}

QTEST_MAIN(TestMsgBoxAbout)
#include "tst_msgbox_about.moc"
