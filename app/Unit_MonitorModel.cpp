// The data monitor's rows: kept within bounds, handed to the view in batches, their cells made when shown.
#include "Unit_MonitorModel.h"

#include "Unit_Bytes.h"

#include <QColor>

#include <algorithm>

TMonitorModel::TMonitorModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_titles{QStringLiteral("#"), QStringLiteral("Time(ms)"), QStringLiteral("COM/NET"),
               QStringLiteral("Length"), QStringLiteral("ASCII"), QStringLiteral("Hex")}
{
}

qint64 TMonitorModel::RowCost(const Row &row)
{
    // The chunk's block may be larger than the chunk (a reused read buffer); that is what it holds.
    return qint64(sizeof(Row)) + std::max<qint64>(row.Data.capacity(), row.Data.size());
}

void TMonitorModel::Append(Row &&row)
{
    m_pendingBytes += RowCost(row);
    m_pending.push_back(std::move(row));
    // Rows beyond the bounds would be dropped at the next flush anyway; the newest always stays.
    while (m_pending.size() > 1
           && (m_pending.size() > size_t(MaxRows) || m_pendingBytes > MaxBytes)) {
        m_pendingBytes -= RowCost(m_pending.front());
        m_pending.pop_front();
    }
}

void TMonitorModel::Flush()
{
    if (m_pending.empty())
        return;
    // The pending rows fit the bounds on their own, so what must go lies within the rows the view
    // knows, oldest first.
    size_t excess = 0;
    qint64 bytes = m_rowBytes + m_pendingBytes;
    while (excess < m_rows.size()
           && (m_rows.size() - excess + m_pending.size() > size_t(MaxRows) || bytes > MaxBytes)) {
        bytes -= RowCost(m_rows[excess]);
        ++excess;
    }
    if (excess > 0) {
        beginRemoveRows(QModelIndex(), 0, int(excess) - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + qptrdiff(excess));
        endRemoveRows();
    }
    const int first = int(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + int(m_pending.size()) - 1);
    for (Row &r : m_pending)
        m_rows.push_back(std::move(r));
    m_pending.clear();
    m_rowBytes = bytes;
    m_pendingBytes = 0;
    endInsertRows();
    emit RowsFlushed();
}

void TMonitorModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    m_pending.clear();
    m_rowBytes = 0;
    m_pendingBytes = 0;
    endResetModel();
}

QString TMonitorModel::ReadableText(const QByteArray &Data)
{
    // Control bytes would break lines or vanish on screen; a middle dot keeps their place (the
    // Hex column tells what they are). The Unicode control pictures would say more, but common
    // fonts have no glyphs for them.
    QString out(Data.size(), Qt::Uninitialized);
    QChar *p = out.data();
    for (const char ch : Data) {
        const auto b = uchar(ch);
        if (b < 0x20 || (b >= 0x7F && b < 0xA0))
            *p++ = QChar(0x00B7);
        else
            *p++ = QLatin1Char(char(b));
    }
    return out;
}

QByteArray TMonitorModel::SavedCell(int row, int column) const
{
    if (column == 4 && row >= 0 && size_t(row) < m_rows.size() && m_rows[size_t(row)].HasData)
        return m_rows[size_t(row)].Data;
    return CellText(row, column, false).toUtf8();
}

QString TMonitorModel::CellText(int row, int column, bool readable) const
{
    if (row < 0 || size_t(row) >= m_rows.size())
        return QString();
    const Row &r = m_rows[size_t(row)];
    switch (column) {
    case 0:
        return QString::number(r.No);
    case 1:
        return QString::number(r.Time);
    case 2:
        return r.KindText;
    case 3:
        return r.KindText == QLatin1String("Com") || r.Gap ? QString() : QString::number(r.Data.size());
    case 4:
        if (!r.HasData)
            return r.FixedText;
        return readable ? ReadableText(r.Data) : Buf2Str(r.Data, int(r.Data.size()));
    case 5:
        return Bytes2Hex(r.Data);
    default:
        return QString();
    }
}

QString TMonitorModel::KindOf(int row) const
{
    return CellText(row, 2, false);
}

void TMonitorModel::SetColumnTitle(int column, const QString &title)
{
    if (column < 0 || column >= ColumnCount || m_titles[column] == title)
        return;
    m_titles[column] = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int TMonitorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TMonitorModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TMonitorModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return QVariant();
    const Row &r = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole) {
        const int col = index.column();
        if ((col == 4 && r.HasData) || col == 5) {
            // A cell shows a few dozen characters; building the text of a whole large chunk for
            // every repaint would cost far more than it shows.
            const bool longChunk = r.Data.size() > CellBytes;
            const QByteArray shown = longChunk ? r.Data.left(CellBytes) : r.Data;
            QString text = col == 4 ? ReadableText(shown) : Bytes2Hex(shown);
            if (longChunk)
                text += QChar(0x2026);
            return text;
        }
        return CellText(index.row(), col, true);
    }
    if (role == Qt::ForegroundRole) {
        switch (r.Tint) {
        case Colour::Blue:
            return QColor(0, 0, 255);
        case Colour::Red:
            return QColor(255, 0, 0);
        case Colour::Normal:
            break;
        }
    }
    return QVariant();
}

QVariant TMonitorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The tooltip shows a title too long for its column.
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        && section >= 0 && section < ColumnCount)
        return m_titles[section];
    return QVariant();
}

Qt::ItemFlags TMonitorModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

