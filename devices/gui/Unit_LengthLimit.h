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
// there, and typing stops at SizeLimit. A paste that does not fit is cut where a typed text
// would stop, at the last whole character that fits.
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
            m_before = t;
            m_length = int(t.size());
            m_size = m_measure ? m_measure(t) : 0;
        });
    }
    State validate(QString &input, int &pos) const override
    {
        if (!m_typing || Fits(input))
            return Acceptable;
        // What was put in ends at the cursor and begins after the text it shares with the one
        // before; its end is cut until the rest fits.
        int kept = 0;
        while (kept < input.size() && kept < m_before.size() && input.at(kept) == m_before.at(kept))
            ++kept;
        QString cut = input;
        int end = qBound(0, pos, int(cut.size()));
        while (end > kept && !Fits(cut)) {
            const int n = end >= 2 && cut.at(end - 1).isLowSurrogate() && cut.at(end - 2).isHighSurrogate() ? 2 : 1;
            cut.remove(end - n, n);
            end -= n;
        }
        if (end <= kept || !Fits(cut))
            return Invalid; // nothing of it fits: refused as a typed character is
        input = cut;
        pos = end;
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
    // A text typed may be as long as the limits allow, or as the text the program put in.
    bool Fits(const QString &Text) const
    {
        if (Text.size() > m_limit && Text.size() > m_length)
            return false;
        return !m_measure || [&] {
            const int size = m_measure(Text);
            return size <= m_sizeLimit || size <= m_size;
        }();
    }

    int m_limit;
    int m_sizeLimit;
    std::function<int(const QString &)> m_measure;
    QString m_before;
    int m_length = 0;
    int m_size = 0;
    bool m_typing = false;
};
