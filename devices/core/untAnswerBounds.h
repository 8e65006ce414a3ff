#pragma once

#include <QHash>
#include <QString>

// How many answers one search takes, counted by kind and by sender address: every kind and every
// sender has a share of its own, so a flood of one kind, or from one address, fills only its own
// share and never keeps a device of another kind, or at another address, out. Only answers that
// are taken are remembered, so the counts themselves stay bounded.
class TAnswerBounds
{
public:
    // PerKind: most answers taken of one kind; PerSender: most of one kind from one address.
    TAnswerBounds(int PerKind, int PerSender);

    void Clear();
    // Takes one more answer of Kind from Sender when both shares have room and counts it; counts
    // it as dropped otherwise.
    bool Take(int Kind, const QString &Sender);
    // Counts an answer refused for a reason of the caller's (one that answers nothing asked).
    void Drop() { m_dropped++; }
    int Taken(int Kind) const { return m_byKind.value(Kind); }
    // Answers refused since the last Clear.
    int Dropped() const { return m_dropped; }

    const int PerKind;
    const int PerSender;

private:
    QHash<int, int> m_byKind;
    QHash<QString, int> m_bySender; // key: kind and sender
    int m_dropped = 0;
};

// The window's note that Count answers were refused by these bounds, in the program's language.
QString AnswersDroppedText(int Count);
