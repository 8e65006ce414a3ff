#pragma once

#include <QEvent>
#include <QLineEdit>
#include <QValidator>

#include <functional>

// Limits what the user types into an edit to a length; texts the program puts into the field are
// left whole (a value cut on its way in would be written back as another value), and may be
// shortened by the user.
//
// The edit validates the program's texts too, and an over-long one judged invalid would leave it
// thinking its input invalid, so that it no longer undoes the user's over-long typing: only
// what arrives by keyboard, input method, drop or context menu is judged.
//
// A field that holds bytes may be bound by them too: Size tells how many bytes a text takes
// there, and typing stops at SizeLimit.
class TLengthLimit : public QValidator
{
public:
    TLengthLimit(QLineEdit *Edit, int Limit, int SizeLimit = 0,
                 std::function<int(const QString &)> Size = {})
        : QValidator(Edit)
        , m_limit(Limit)
        , m_sizeLimit(SizeLimit)
        , m_measure(std::move(Size))
    {
        Edit->installEventFilter(this);
        connect(Edit, &QLineEdit::textChanged, this, [this](const QString &t) {
            m_length = int(t.size());
            m_size = m_measure ? m_measure(t) : 0;
        });
    }
    State validate(QString &input, int &) const override
    {
        if (!m_typing)
            return Acceptable;
        if (input.size() > m_limit && input.size() > m_length)
            return Invalid;
        if (m_measure) {
            const int size = m_measure(input);
            if (size > m_sizeLimit && size > m_size)
                return Invalid;
        }
        return Acceptable;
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
    int m_sizeLimit;
    std::function<int(const QString &)> m_measure;
    int m_length = 0;
    int m_size = 0;
    bool m_typing = false;
};
