#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>

// The monitor's rows. A busy port adds rows far faster than a view can be told about them one by
// one, so rows are taken into a pending queue at the cost of a copy of the chunk's (shared)
// bytes, and the view learns of them in batches. Texts of the ASCII and Hex columns are made
// only when a cell is shown.
//
// What is kept is bounded by rows and by bytes: 10000 rows of large chunks would otherwise hold
// hundreds of MiB. The oldest rows go first, whole, so every row the list shows is still complete
// in the memo and the saved file. Rows the view knows are only removed at a flush, so between two
// flushes the pending rows may hold up to as much again.
class TMonitorModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int MaxRows = 10000;
    static constexpr qint64 MaxBytes = 8 * 1024 * 1024;
    static constexpr int ColumnCount = 6;
    // Longest chunk whose ASCII and Hex texts a cell shows in full; the memo and the saved file
    // always get everything.
    static constexpr int CellBytes = 128;

    enum class Colour : quint8 { Normal, Blue, Red };

    struct Row
    {
        int No = 0;
        quint32 Time = 0;
        Colour Tint = Colour::Normal;
        bool HasData = false;   // column 4 is the data's text, not FixedText
        QString KindText;       // column 2
        QString FixedText;      // column 4 of "Sys" and "Com" rows and of gaps
        bool Gap = false;       // bytes that are not shown: no length, no data
        QByteArray Data;
    };

    explicit TMonitorModel(QObject *parent = nullptr);

    // Appends one row; the view hears of it at the next Flush.
    void Append(Row &&row);
    // Tells the view of every pending row, dropping the oldest rows beyond MaxRows or MaxBytes.
    void Flush();
    void Clear();
    bool IsEmpty() const { return m_rows.empty() && m_pending.empty(); }
    // Memory the rows the view knows hold, as counted against MaxBytes.
    qint64 KeptBytes() const { return m_rowBytes; }
    // What one row counts against MaxBytes.
    static qint64 RowCost(const Row &row);

    // The full text of a cell of a row the view knows, as the memo shows it (readable) or as the
    // file keeps it.
    QString CellText(int row, int column, bool readable) const;
    // A cell as it goes into the saved file: the data column as the bytes that passed, the
    // others as UTF-8 text.
    QByteArray SavedCell(int row, int column) const;
    QString KindOf(int row) const;

    void SetColumnTitle(int column, const QString &title);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // One character per byte that a view can show: control bytes become visible symbols.
    static QString ReadableText(const QByteArray &Data);

signals:
    // Rows were handed to the view.
    void RowsFlushed();

private:
    std::deque<Row> m_rows;    // what the view knows, oldest first
    std::deque<Row> m_pending; // added since the last flush, at most MaxRows and MaxBytes
    qint64 m_rowBytes = 0;
    qint64 m_pendingBytes = 0;
    QStringList m_titles;
};
