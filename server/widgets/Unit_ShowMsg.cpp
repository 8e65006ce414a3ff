#include "Unit_ShowMsg.h"

#include "Unit_FitText.h"
#include "Unit_lang_Pro.h"

namespace {

// The longest text a box shows as it stands; QMessageBox wraps those at blanks by itself.
constexpr int kPlainTextLimit = 600;

} // namespace

QMessageBox::StandardButton ShowMsgBox(QWidget *Parent, const QString &Message, const QString &Title,
                                       QMessageBox::Icon Icon, QMessageBox::StandardButtons Buttons,
                                       QMessageBox::StandardButton Default)
{
    QMessageBox box(Icon, Title.isNull() ? Text("lang_Main_AppTitle") : Title, QString(), Buttons, Parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    if (Parent)
        box.setWindowModality(Qt::WindowModal);
    box.setTextFormat(Qt::PlainText);
    if (Default != QMessageBox::NoButton)
        box.setDefaultButton(Default);
    // A lone CR (the Chinese text of "lang_Hint_COMAddErr") is meant as a line break, and a
    // label breaks only at LF.
    QString text = Message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.size() > kPlainTextLimit)
        box.setText(FitTextToBox(box.font(), text, 520, 16));
    else
        box.setText(text);
    return QMessageBox::StandardButton(box.exec());
}

void ShowMessage(QWidget *Parent, const QString &Message)
{
    ShowMsgBox(Parent, Message, QString(), QMessageBox::NoIcon, QMessageBox::Ok);
}
