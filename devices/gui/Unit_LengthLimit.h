#pragma once

#include <QEvent>
#include <QLineEdit>
#include <QValidator>

// Limits what the user types into an edit to a length; texts the program puts into the field are
// left whole (a value cut on its way in would be written back as another value), and may be
// shortened by the user.
//
// The edit validates the program's texts too, and an over-long one judged invalid would leave it
// thinking its input invalid, so that it no longer undoes the user's over-long typing: only
// what arrives by keyboard, input method, drop or context menu is judged.
class TLengthLimit : public QValidator
{
public:
    TLengthLimit(QLineEdit *Edit, int Limit)
        : QValidator(Edit)
        , m_limit(Limit)
    {
        Edit->installEventFilter(this);
        connect(Edit, &QLineEdit::textChanged, this, [this](const QString &t) { m_length = int(t.size()); });
    }
    State validate(QString &input, int &) const override
    {
        return m_typing && input.size() > m_limit && input.size() > m_length ? Invalid : Acceptable;
    }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        switch (Event->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::Drop:
        case QEvent::ContextMenu: m_typing = true; break;
        case QEvent::KeyRelease:
        case QEvent::FocusOut: m_typing = false; break;
        default: break;
        }
        return QValidator::eventFilter(Watched, Event);
    }

private:
    int m_limit;
    int m_length = 0;
    bool m_typing = false;
};
