/*
 * Counts the answers taken for each kind and for each kind-and-sender pair, and refuses an answer
 * once either count has reached its limit.
 */
#include "untAnswerBounds.h"

#include "Unit_lang_Pro.h"

TAnswerBounds::TAnswerBounds(int PerKind_, int PerSender_)
    : PerKind(PerKind_)
    , PerSender(PerSender_)
{
}

void TAnswerBounds::Clear()
{
    m_byKind.clear();
    m_bySender.clear();
    m_dropped = 0;
}

bool TAnswerBounds::Take(int Kind, const QString &Sender)
{
    const QString key = QString::number(Kind) + QLatin1Char(' ') + Sender;
    int &kind = m_byKind[Kind];
    const int fromSender = m_bySender.value(key);
    if (kind >= PerKind || fromSender >= PerSender) {
        m_dropped++;
        return false;
    }
    kind++;
    m_bySender.insert(key, fromSender + 1);
    return true;
}

QString AnswersDroppedText(int Count)
{
    return ExtraText("lang_Found_Dropped").arg(Count);
}
