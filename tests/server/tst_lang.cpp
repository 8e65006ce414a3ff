/*
 * Tests the language text table, a built-in list of keys with a Chinese and an English text each,
 * with an optional lang.txt layered over it, and GetLangText, which answers by key or by either
 * language's text while ignoring case. Each test builds the global LangList, either by hand (new
 * TLangList plus AddBuiltinTexts) or through LoadLangList inside a TestSandbox, and cleanup frees
 * it after every test and data row, so each one starts with no table. The file tests cover the
 * default file written when none exists, the '|'-separated line format with "///" as a line-break
 * mark, damaged and hostile files, and the case folding that the index relies on. main also has a
 * helper mode: with LUMPORT_TST_PRINT_LANGUAGE set, it prints the system-language verdict and
 * exits, and systemLanguage runs it in a child process.
 */
#include "TestSandbox.h"
#include "Unit_Lang.h"
#include "Unit_lang_Pro.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

// The text table over real lang.txt files in a sandboxed program folder.
class TstLang : public QObject
{
    Q_OBJECT

private:
    // A failed QVERIFY or QCOMPARE here returns only from this helper, not from the calling test,
    // which goes on with the failure already recorded.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }

private slots:
    // Runs after every test function and every data row, so no table survives between rows;
    // lookupWithoutTable relies on this to find LangList null.
    void cleanup() { FreeLangList(); }

    void builtinTable()
    {
        TestSandbox box(false);
        LangList = new TLangList;
        AddBuiltinTexts();
        // The three lists run in parallel by index, so all must have the same length.
        QCOMPARE(LangList->BuiltinKeys.size(), 301);
        QCOMPARE(LangList->BuiltinChinese.size(), 301);
        QCOMPARE(LangList->BuiltinEnglish.size(), 301);
        QSet<QString> distinct;
        for (const QString &k : std::as_const(LangList->BuiltinKeys)) {
            QVERIFY2(k.startsWith(QLatin1String("lang_")), qPrintable(k));
            distinct.insert(k.toLower());
        }
        // The count is 300 rather than 301 because lang_Add_Cancel sits at both index 89 and index
        // 91, as checked below.
        QCOMPARE(distinct.size(), 300);
        QCOMPARE(LangList->BuiltinKeys.at(0), QStringLiteral("lang_Main_Title"));
        QCOMPARE(LangList->BuiltinKeys.at(89), QStringLiteral("lang_Add_Cancel"));
        QCOMPARE(LangList->BuiltinKeys.at(91), QStringLiteral("lang_Add_Cancel"));
        QCOMPARE(LangList->BuiltinKeys.at(300), QStringLiteral("lang_Auto_Exist"));
        for (int i = 0; i < 301; ++i) {
            QVERIFY2(!LangList->BuiltinEnglish.at(i).isEmpty(), qPrintable(LangList->BuiltinKeys.at(i)));
            QVERIFY2(!LangList->BuiltinChinese.at(i).isEmpty(), qPrintable(LangList->BuiltinKeys.at(i)));
            // Only the one documented text holds a line break.
            const bool breaks = LangList->BuiltinChinese.at(i).contains(u'\r')
                                || LangList->BuiltinChinese.at(i).contains(u'\n')
                                || LangList->BuiltinEnglish.at(i).contains(u'\r')
                                || LangList->BuiltinEnglish.at(i).contains(u'\n');
            QCOMPARE(breaks, LangList->BuiltinKeys.at(i) == QLatin1String("lang_Hint_COMAddErr"));
        }
        // The language items name the other language.
        QCOMPARE(LangList->LookupText(QStringLiteral("lang_Menu_lang")), QStringLiteral("Chinese"));
        // IsChinese is read at each lookup, so flipping it changes later answers without reloading
        // anything.
        LangList->IsChinese = true;
        QCOMPARE(LangList->LookupText(QStringLiteral("lang_PmTray_Lang")), QStringLiteral("English"));
        QCOMPARE(LangList->LookupText(QStringLiteral("lang_Add_xLocal")), QStringLiteral("*本机"));
        QCOMPARE(LangList->LookupText(QStringLiteral("lang_Add_Cancel")), QStringLiteral("取 消"));
    }

    void missingFileIsWrittenThenRead()
    {
        TestSandbox box(false);
        const QString path = box.filePath(QStringLiteral("lang.txt"));
        QVERIFY(!QFile::exists(path));
        LoadLangList();
        QVERIFY(QFile::exists(path));

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.endsWith("\r\n"));
        QList<QByteArray> lines = bytes.split('\n');
        // Splitting on '\n' leaves an empty piece after the final LF, which is dropped before
        // counting.
        lines.removeLast();
        // That is 302 lines: one comment line plus all 301 built-in entries, the duplicate key
        // included, and the file line for built-in index i is i + 1 (89 becomes 90, 162 becomes
        // 163).
        QCOMPARE(lines.size(), 302);
        for (const QByteArray &l : std::as_const(lines))
            QVERIFY(l.endsWith('\r'));
        QCOMPARE(lines.at(0), LangFileCommentLine().toUtf8() + '\r');
        QVERIFY(lines.at(90).startsWith("lang_Add_Cancel|"));
        QVERIFY(lines.at(92).startsWith("lang_Add_Cancel|"));
        QVERIFY(lines.at(1).startsWith("lang_Main_Title|"));
        // The lone CR of that text is a line break: written as "///", read back as LF.
        const QByteArray comAddErr = lines.at(163);
        QVERIFY(comAddErr.startsWith("lang_Hint_COMAddErr|"));
        // One '\r' is the line ending, and a single "///" means exactly one break across both
        // texts, in the Chinese one that is checked further down.
        QCOMPARE(comAddErr.count('\r'), 1);
        QCOMPARE(comAddErr.count("///"), 1);
        // The unused keys are written too.
        QVERIFY(bytes.contains("\r\nlang_Lv_CltConnectionErr|"));
        QVERIFY(bytes.contains("\r\nlang_Auto_NoDevice|"));

        // From now on the file layer answers, and the break survived.
        QCOMPARE(LangList->FileKeys.size(), 301);
        // The file keeps the built-in order and the duplicate, so the keys read back match the
        // built-in list element for element.
        QCOMPARE(LangList->FileKeys, LangList->BuiltinKeys);
        LangList->IsChinese = true;
        const QString cn = GetLangText(QStringLiteral("lang_Hint_COMAddErr"));
        // Reading turns "///" into LF, so the built-in CR comes back as LF, not CR.
        QCOMPARE(cn, QString(LangList->BuiltinChinese.at(162)).replace(u'\r', u'\n'));
        QCOMPARE(cn.count(u'\n'), 1);
        QCOMPARE(GetLangText(QStringLiteral("lang_Auto_Exist")), QStringLiteral("已存在->"));

        // An existing file is not written again.
        LangList->IsChinese = false;
        // This LF-only file with one entry is read as it stands: a FileKeys size of 1 shows it was
        // not rewritten from the built-ins.
        writeFile(path, "lang_Menu_Dev|甲|Alpha\n");
        LoadLangList();
        QCOMPARE(LangList->FileKeys.size(), 1);
        QCOMPARE(GetLangText(QStringLiteral("lang_Menu_Dev")), QStringLiteral("Alpha"));
    }

    void lookup_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");

        // Each row is traced against the file that lookup() writes; a key matches whatever its
        // case, and IsChinese picks the column of the answer.
        QTest::newRow("capital-key") << false << "LANG_MENU_DEV" << "File Device";
        QTest::newRow("file-over-builtin") << true << "lang_Menu_Dev" << "文件设备";
        QTest::newRow("builtin-key-any-case") << true << "LANG_add_cancel" << "取 消";
        // An English text, matched without regard to case, answers with the Chinese text of the
        // same entry.
        QTest::newRow("english-text-to-chinese") << true << "cancel" << "取 消";
        QTest::newRow("chinese-text-to-english") << false << "端口被占用！" << "Port is in Use!";
        QTest::newRow("state-text-retranslated") << true << "Connected" << "已连接";
        QTest::newRow("unknown-stays") << false << "no such key" << "no such key";
        // With one separator the second field is English and the Chinese field is empty, so the
        // answer is empty, not the query.
        QTest::newRow("one-separator-chinese-empty") << true << "onlyone" << "";
        QTest::newRow("one-separator-english") << false << "onlyone" << "English only";
        // With three separators the Chinese text is the second field and the English text the
        // last, so "ignored" in the middle is dropped and, as the next row shows, a query for it
        // stays as it is.
        QTest::newRow("three-separators-chinese") << true << "k3" << "中";
        QTest::newRow("three-separators-english") << false << "k3" << "English3";
        QTest::newRow("three-separators-middle-lost") << false << "ignored" << "ignored";
        QTest::newRow("line-break-mark") << false << "multi" << "one\ntwo";
        QTest::newRow("line-break-mark-chinese") << true << "multi" << "一\n二";
        // The leading blank belongs to the key, so only the query with the blank finds it.
        QTest::newRow("leading-blank-is-key") << false << " lang_Blank" << "Blank";
        QTest::newRow("key-not-trimmed") << false << "lang_Blank" << "lang_Blank";
        QTest::newRow("comment-adds-nothing") << false << ";comment|x|y" << ";comment|x|y";
        // The second spelling, lang_menu_dev, is the same key under folding, and the first line
        // read wins.
        QTest::newRow("first-duplicate-wins") << false << "lang_Menu_Dev" << "File Device";
        // mykey's English text equals a built-in key, and that file text match answers ahead of
        // the built-in entry of that name.
        QTest::newRow("file-text-beats-builtin-key") << true << "lang_Hint_Yes" << "文件是";
        QTest::newRow("no-separator-answers-empty") << false << "" << "";
        // The CRLF ends the line, while each lone CR inside the text becomes LF.
        QTest::newRow("crlf-and-lone-cr") << false << "crkey" << "a\nb\nc";
    }

    void lookup()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, query);
        QFETCH(QString, expected);
        TestSandbox box(false);
        // The file mixes LF and CRLF endings and holds a comment line, a blank line and a line
        // with no separator, which must not break the lines after them.
        writeFile(box.filePath(QStringLiteral("lang.txt")),
                  ";comment|x|y\n"
                  "\n"
                  "lang_Menu_Dev|文件设备|File Device\r\n"
                  "lang_menu_dev|第二|Second\n"
                  "onlyone|English only\n"
                  "k3|中|ignored|English3\n"
                  "nosep\n"
                  " lang_Blank|空|Blank\n"
                  "multi|一///二|one///two\n"
                  "mykey|文件是|lang_Hint_Yes\n"
                  "crkey|c|a\rb\rc\r\n");
        // IsChinese is set after loading, so a load does not have to keep it.
        LoadLangList();
        LangList->IsChinese = chinese;
        QCOMPARE(GetLangText(query), expected);
    }

    // The sandbox has no lang.txt, so the default file is written and read. An empty query stays
    // empty, and an English text asked for in English mode comes back as itself.
    void emptyTextWithoutEmptyEntry()
    {
        TestSandbox box(false);
        LoadLangList();
        QCOMPARE(GetLangText(QString()), QString());
        QCOMPARE(GetLangText(QStringLiteral("Port is in Use!")), QStringLiteral("Port is in Use!"));
    }

    void lookupWithoutTable()
    {
        // Relies on cleanup having freed the previous table: with no table the query comes back
        // unchanged.
        QVERIFY(!LangList);
        QCOMPARE(GetLangText(QStringLiteral("lang_Add_OK")), QStringLiteral("lang_Add_OK"));
    }

    void unwritableFileKeepsBuiltins()
    {
        TestSandbox box(false);
        // A regular file in the way of the folder: not even root can create lang.txt there.
        writeFile(box.filePath(QStringLiteral("blocker")), "x");
        LangList = new TLangList;
        AddBuiltinTexts();
        // LoadLangFile reports the failure as false and leaves the file layer empty, so lookups
        // fall through to the built-in texts.
        QVERIFY(!LangList->LoadLangFile(box.filePath(QStringLiteral("blocker/lang.txt"))));
        QCOMPARE(LangList->FileKeys.size(), 0);
        QCOMPARE(GetLangText(QStringLiteral("lang_Hint_IsQuit")), QStringLiteral("Do you want to quit?"));
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QByteArray garbage(256 * 1024, '\0');
        // The fixed seed 42 makes the garbage the same bytes on every run, so a failure can be
        // repeated.
        QRandomGenerator rng(42);
        for (char &c : garbage)
            c = char(rng.bounded(256));
        QTest::newRow("binary-garbage") << garbage;
        // One line past a megabyte, followed by a normal line that must still be read.
        QTest::newRow("megabyte-line") << (QByteArray("lang_Menu_Dev|") + QByteArray(1024 * 1024, 'x')
                                           + "|long\nlang_Add_OK|好|Fine\n");
        QTest::newRow("invalid-utf8") << QByteArray("lang_Add_OK|\xff\xfe\xc3|Fine\xed\xa0\x80\n");
        QByteArray many;
        for (int i = 0; i < 200000; ++i)
            many += "k" + QByteArray::number(i) + "|c|e\n";
        QTest::newRow("200000-lines") << many;
        QTest::newRow("only-separators") << QByteArray(100000, '|');
        // The UTF-8 byte order mark must not hide the ';', so the comment line is still skipped
        // and lang_Add_OK is the only file key.
        QTest::newRow("bom") << QByteArray("\xef\xbb\xbf;comment\nlang_Add_OK|好|Fine\n");
    }

    void damagedFiles()
    {
        QFETCH(QByteArray, content);
        TestSandbox box(false);
        writeFile(box.filePath(QStringLiteral("lang.txt")), content);
        LoadLangList();
        QVERIFY(LangList);
        // Keys the damaged file does not hold still come from the built-in entries.
        QCOMPARE(GetLangText(QStringLiteral("lang_Hint_IsQuit")), QStringLiteral("Do you want to quit?"));
        if (QTest::currentDataTag() == QLatin1String("bom"))
            QCOMPARE(LangList->FileKeys, QStringList{QStringLiteral("lang_Add_OK")});
        if (QTest::currentDataTag() == QLatin1String("megabyte-line")) {
            // The overlong line is skipped whole; the key keeps its built-in text.
            QCOMPARE(GetLangText(QStringLiteral("lang_Menu_Dev")), QStringLiteral("Device(&D)"));
            QCOMPARE(GetLangText(QStringLiteral("lang_Add_OK")), QStringLiteral("Fine"));
        }
        // The last of the 200000 lines is still read, and the upper-case query finds the
        // lower-case key "k199999".
        if (QTest::currentDataTag() == QLatin1String("200000-lines"))
            QCOMPARE(GetLangText(QStringLiteral("K199999")), QStringLiteral("e"));
    }

    // None of these may hold the start up: a FIFO nobody writes, a device that never ends, a
    // regular file far beyond any real one (its start is still read).
    void hostileFilesAreNotRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("link-to-dev-zero") << "zero";
        QTest::newRow("oversized") << "oversized";
    }

    void hostileFilesAreNotRead()
    {
        QFETCH(QString, kind);
        TestSandbox box(false);
        const QString path = box.filePath(QStringLiteral("lang.txt"));
        if (kind == QLatin1String("fifo")) {
            // A FIFO with no writer: opening it to read would block, so the loader must not wait
            // on it.
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else {
            // A first line that is read, then 5 MiB of one line, then an entry that must not be
            // reached, so lang_Add_OK keeps its built-in "OK".
            QByteArray big = "lang_Menu_Dev|D|First\n";
            big += QByteArray(5 * 1024 * 1024, 'x') + "\nlang_Add_OK|O|Never\n";
            writeFile(path, big);
        }
        ::alarm(30); // a hang fails the test instead of the whole run's time-out
        LoadLangList();
        ::alarm(0);
        QVERIFY(LangList);
        QCOMPARE(GetLangText(QStringLiteral("lang_Hint_IsQuit")), QStringLiteral("Do you want to quit?"));
        if (kind == QLatin1String("oversized")) {
            QCOMPARE(GetLangText(QStringLiteral("lang_Menu_Dev")), QStringLiteral("First"));
            QCOMPARE(GetLangText(QStringLiteral("lang_Add_OK")), QStringLiteral("OK"));
        } else {
            // For the FIFO and the endless device nothing reaches the file layer; only the
            // built-in texts answer.
            QCOMPARE(LangList->FileKeys.size(), 0);
        }
    }

    // The hash index must find exactly what a case-insensitive scan finds.
    void foldedKeyMatchesCaseInsensitiveCompare()
    {
        LangList = new TLangList;
        AddBuiltinTexts();
        QStringList texts = LangList->BuiltinKeys + LangList->BuiltinChinese + LangList->BuiltinEnglish;
        // Characters whose case forms are irregular: ß beside SS and capital ß, three sigmas,
        // dotted and dotless i, a ligature, titlecase letters, letters outside the BMP, and the
        // micro sign beside Greek mu, plus a null string.
        texts << QStringLiteral("ß") << QStringLiteral("SS") << QStringLiteral("ss") << QStringLiteral("ẞ")
              << QStringLiteral("Σ") << QStringLiteral("σ") << QStringLiteral("ς") << QStringLiteral("İ")
              << QStringLiteral("i") << QStringLiteral("ı") << QStringLiteral("I") << QStringLiteral("ﬀ")
              << QStringLiteral("ff") << QStringLiteral("Ǆ") << QStringLiteral("ǅ") << QStringLiteral("ǆ")
              << QStringLiteral("𐐀") << QStringLiteral("𐐨") << QStringLiteral("K") << QStringLiteral("k")
              << QStringLiteral("Å") << QStringLiteral("å") << QString() << QStringLiteral("µ")
              << QStringLiteral("μ") << QStringLiteral("Μ");
        // Every ordered pair is tried, so any pair that folds together but does not compare equal,
        // or compares equal but folds apart, fails with both texts named.
        for (const QString &a : std::as_const(texts))
            for (const QString &b : std::as_const(texts)) {
                const bool equal = QString::compare(a, b, Qt::CaseInsensitive) == 0;
                if (equal != (FoldedKey(a) == FoldedKey(b)))
                    QFAIL(qPrintable(QStringLiteral("'%1' vs '%2'").arg(a, b)));
            }
    }

    // The texts beside the table: complete in both languages with the same arguments, keys of
    // their own (a lookup ignores case, so a key differing only in case from a built-in one would
    // read as that entry), and in the language of the moment.
    void extraTexts()
    {
        TestSandbox box(false);
        LangList = new TLangList;
        AddBuiltinTexts();
        QSet<QString> builtin;
        for (const QString &k : std::as_const(LangList->BuiltinKeys))
            builtin.insert(k.toLower());
        QSet<QString> seen;
        // Captures the number of each %n placeholder, so that both languages are checked to use
        // the same set of arguments.
        const QRegularExpression arg(QStringLiteral("%(\\d+)"));
        auto args = [&](const QString &s) {
            QSet<QString> found;
            for (auto it = arg.globalMatch(s); it.hasNext();)
                found.insert(it.next().captured(1));
            return found;
        };
        QVERIFY(ExtraTexts().size() >= 30);
        for (const TExtraText &e : ExtraTexts()) {
            const QString key = QString::fromLatin1(e.Key);
            const QString zh = QString::fromUtf8(e.Chinese);
            const QString en = QString::fromUtf8(e.English);
            QVERIFY2(key.startsWith(QLatin1String("lang_")), e.Key);
            // Keys are compared lower-cased, so two entries differing only in case count as one
            // and fail the check.
            QVERIFY2(!seen.contains(key.toLower()), e.Key);
            seen.insert(key.toLower());
            QVERIFY2(!builtin.contains(key.toLower()), e.Key);
            QVERIFY2(!zh.isEmpty() && !en.isEmpty() && zh != en, e.Key);
            QVERIFY2(!zh.contains(QChar::ReplacementCharacter), e.Key);
            QCOMPARE(args(zh), args(en));
        }

        LangList->IsChinese = false;
        QCOMPARE(ExtraText("lang_Ini_CannotWrite"), QStringLiteral("Cannot write %1: %2"));
        LangList->IsChinese = true;
        QCOMPARE(ExtraText("lang_Ini_CannotWrite"), QStringLiteral("无法写入 %1：%2"));
        // The second argument picks the language and overrides IsChinese.
        QCOMPARE(ExtraText("lang_Ini_CannotWrite", false), QStringLiteral("Cannot write %1: %2"));
        // An unknown key comes back as the key itself.
        QCOMPARE(ExtraText("lang_Nothing_Such"), QStringLiteral("lang_Nothing_Such"));
        // The table and lang.txt keep their fixed set: they neither hold nor answer these keys.
        QCOMPARE(GetLangText(QStringLiteral("lang_Ini_CannotWrite")), QStringLiteral("lang_Ini_CannotWrite"));
        FreeLangList();
        // With no table the default is English, and an explicit true still gives the Chinese text.
        QCOMPARE(ExtraText("lang_Ini_CannotWrite"), QStringLiteral("Cannot write %1: %2"));
        QCOMPARE(ExtraText("lang_Ini_CannotWrite", true), QStringLiteral("无法写入 %1：%2"));
    }

    void fieldRoutines()
    {
        QCOMPARE(GetKeyField(QStringLiteral("a|b|c|d")), QStringLiteral("a"));
        QCOMPARE(GetChineseField(QStringLiteral("a|b|c|d")), QStringLiteral("b"));
        QCOMPARE(GetEnglishField(QStringLiteral("a|b|c|d")), QStringLiteral("d"));
        QCOMPARE(GetKeyField(QStringLiteral("abc")), QString());
        QCOMPARE(GetChineseField(QStringLiteral("a|b")), QString());
        QCOMPARE(GetEnglishField(QStringLiteral("abc")), QString());
        // CRLF and a lone CR each become "///", while a lone LF stays as it is.
        QCOMPARE(EncodeLineBreaks(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("a///b///c\nd"));
        // Matches are taken from the left, so "////" is read as "///", giving a break, and then a
        // plain '/'.
        QCOMPARE(DecodeLineBreaks(QStringLiteral("a///b////c")), QStringLiteral("a\nb\n/c"));
    }

    void systemLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("chinese") << "zh_CN.UTF-8" << "1";
        QTest::newRow("taiwan") << "zh_TW.UTF-8" << "1";
        QTest::newRow("english") << "en_US.UTF-8" << "0";
        QTest::newRow("german") << "de_DE.UTF-8" << "0";
    }

    void systemLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // The system locale is fixed for the life of a process, so ask a fresh one.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMPORT_TST_PRINT_LANGUAGE"), QStringLiteral("1"));
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("LANG"), locale);
        // LANGUAGE is emptied so that it cannot override LC_ALL and LANG in the child's choice.
        env.insert(QStringLiteral("LANGUAGE"), QString());
        p.setProcessEnvironment(env);
        // Runs this same test binary again; main sees the variable and prints its verdict instead
        // of running the tests.
        p.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(p.waitForFinished(20000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        // The output is "1 name" or "0 name", and only the digit and the space after it are
        // checked.
        QVERIFY2(out.startsWith(expected + u' '), qPrintable(out));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Checked before any test runs, so the child started by systemLanguage does nothing but print
    // and exit.
    if (qEnvironmentVariableIsSet("LUMPORT_TST_PRINT_LANGUAGE")) {
        std::printf("%d %s\n", IsChineseSystem() ? 1 : 0, GetSystemLanguageName().toUtf8().constData());
        return 0;
    }
    TstLang t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_lang.moc"
