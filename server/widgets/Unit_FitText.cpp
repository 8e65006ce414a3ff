/*
 * Fits captions into fixed widths by wrapping and eliding. FitTextToBox wraps text over at most
 * MaxLines lines of the given width and ends the last line with an ellipsis when text is left
 * over. SetFittedText applies this to labels and buttons, stores the uncut text in the "fullText"
 * property read by FullText, and puts the full text in the tooltip only when something was cut.
 * FitCaption elides a single line measured with the menu font.
 */
#include "Unit_FitText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTextLayout>
#include <QTextOption>
#include <QVariant>

namespace {

// Property name shared by both SetFittedText overloads and FullText.
const char *const FullTextProperty = "fullText";

// One line of the text, separators and trailing breaks removed.
QString Flattened(const QString &Text)
{
    // Works on a copy; "\r\n" becomes two spaces.
    QString s = Text;
    s.replace(QChar::LineSeparator, QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

// The caption as shown, without the "&" that only marks the shortcut.
QString WithoutMnemonic(const QString &Text)
{
    // "&&" becomes one "&" and a single "&" is dropped, so "&Save && Quit" gives "Save & Quit".
    QString out;
    out.reserve(Text.size());
    for (int i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (c == QLatin1Char('&')) {
            if (i + 1 < Text.size() && Text.at(i + 1) == QLatin1Char('&')) {
                out += c;
                ++i;
            }
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

QString FitTextToBox(const QFont &Font, const QString &Text, int Width, int MaxLines, bool *Cut)
{
    if (Cut)
        *Cut = false;
    // Empty input gives empty text that is not reported as cut.
    if (Text.isEmpty())
        return QString();
    // With no room, the empty result is reported as cut.
    if (Width <= 0 || MaxLines <= 0) {
        if (Cut)
            *Cut = true;
        return QString();
    }
    const QFontMetrics fm(Font);
    if (MaxLines == 1) {
        const QString flat = Flattened(Text);
        const QString shown = fm.elidedText(flat, Qt::ElideRight, Width);
        if (Cut)
            *Cut = shown != flat;
        return shown;
    }

    QString text = Text;
    // Each kind of break becomes QChar::LineSeparator, which QTextLayout treats as a forced break.
    // "\r\n" is replaced first so it makes one break, not two.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);

    QTextLayout layout(text, Font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    bool cut = false;
    int restStart = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(Width);
        // The line is created before this check, so a valid line beyond MaxLines proves text
        // remains. With MaxLines 2 and text needing three lines, the third line sets cut.
        if (lines.size() == MaxLines) {
            cut = true;
            break;
        }
        // Remembers where the last kept line begins, so the elided ending can start there.
        restStart = line.textStart();
        QString part = text.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && (part.back() == QChar::LineSeparator || part.back().isSpace()))
            part.chop(1);
        lines << part;
    }
    layout.endLayout();
    if (Cut)
        *Cut = cut;
    if (cut) {
        // The last line shown carries everything that is left, cut to the width.
        lines.last() = fm.elidedText(Flattened(text.mid(restStart)) + QChar(0x2026),
                                     Qt::ElideRight, Width);
    }
    return lines.join(QLatin1Char('\n'));
}

void SetFittedText(QLabel *Label, const QString &Text, int Width, int MaxLines)
{
    Label->setProperty(FullTextProperty, Text);
    // Plain text makes markup characters in translations show literally.
    Label->setTextFormat(Qt::PlainText);
    bool cut = false;
    Label->setText(FitTextToBox(Label->font(), Text, Width, MaxLines, &cut));
    // Cleared when the text fits, so an earlier tooltip does not linger.
    Label->setToolTip(cut ? Text : QString());
}

void SetFittedText(QAbstractButton *Button, const QString &Text, int MaxWidth)
{
    Button->setProperty(FullTextProperty, Text);
    const QFontMetrics fm(Button->font());
    // Room the button's frame takes around its caption.
    const int room = qMax(8, MaxWidth - 16);
    const QString plain = WithoutMnemonic(Flattened(Text));
    // Measured without the "&" marks, since they are not drawn.
    if (fm.horizontalAdvance(plain) <= room) {
        Button->setText(Flattened(Text));
        Button->setToolTip(QString());
        return;
    }
    QString shown = fm.elidedText(plain, Qt::ElideRight, room);
    // The elided text has lost its shortcut marks, so any remaining "&" is doubled to show
    // literally and the button gets no shortcut.
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    Button->setText(shown);
    Button->setToolTip(plain);
}

QString FullText(const QLabel *Label)
{
    const QVariant v = Label->property(FullTextProperty);
    // A label never passed to SetFittedText gives its current text.
    return v.isValid() ? v.toString() : Label->text();
}

QString FitCaption(const QString &Caption, int Width, Qt::TextElideMode Mode)
{
    QString flat = Caption;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Measured with the application font set for QMenu widgets.
    const QFontMetrics fm(QApplication::font("QMenu"));
    if (fm.horizontalAdvance(flat) <= Width)
        return flat;
    return fm.elidedText(flat, Mode, Width);
}
