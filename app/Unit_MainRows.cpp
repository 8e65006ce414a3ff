// The main window's port list: its rows, the bridges' event sinks, the byte counters and the column fitting.
#include "Unit_Main.h"
#include "Unit_MainPrivate.h"

#include "Unit_Monitor.h"
#include "Unit_ProText.h"
#include "Unit_RowCounters.h"
#include "Unit_lang_Pro.h"
#include "VSCOM2Net.h"

#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>

#include <limits>

// --- rows -------------------------------------------------------------------------------------

int Tfrm_Main::RowCount() const
{
    return lv1->topLevelItemCount();
}

QString Tfrm_Main::Cell(int Row, int Col) const
{
    QTreeWidgetItem *it = lv1->topLevelItem(Row);
    return it ? it->text(Col) : QString();
}

void Tfrm_Main::SetCell(int Row, int Col, const QString &Text)
{
    if (QTreeWidgetItem *it = lv1->topLevelItem(Row))
        it->setText(Col, Text);
}

int Tfrm_Main::SelectedRow() const
{
    const QList<QTreeWidgetItem *> sel = lv1->selectedItems();
    return sel.isEmpty() ? -1 : lv1->indexOfTopLevelItem(sel.first());
}

TRcd_CN Tfrm_Main::RowRecord(int Row) const
{
    return {Cell(Row, colRemarks), Cell(Row, colCOMName), Cell(Row, colNetProtocol), Cell(Row, colRemoteIP),
            Cell(Row, colRemotePort), Cell(Row, colLocalPort), Cell(Row, colRegID), Cell(Row, colCloudID),
            Cell(Row, colCloudPw)};
}

void Tfrm_Main::WriteRow(int Row, const TRcd_CN &Record)
{
    SetCell(Row, colRemarks, Record.Remarks);
    SetCell(Row, colNetProtocol, Record.NetProtocol);
    SetCell(Row, colRemoteIP, Record.RemoteIP);
    SetCell(Row, colRemotePort, Record.RemotePort);
    SetCell(Row, colLocalPort, Record.LocalPort);
    SetCell(Row, colRegID, Record.RegID);
    SetCell(Row, colCloudID, Record.CloudId);
    SetCell(Row, colCloudPw, Record.CloudPw);
}

void Tfrm_Main::WritePortState(int Row, const QString &ParamText, const QString &COMState)
{
    SetCell(Row, colParam, ParamText);
    SetCell(Row, colCOMState, COMState);
}

void Tfrm_Main::SelectRow(int Row)
{
    if (QTreeWidgetItem *it = lv1->topLevelItem(Row)) {
        lv1->setCurrentItem(it);
        it->setSelected(true);
    }
}

int Tfrm_Main::AppendRow(const QStringList &Columns)
{
    return InsertRowInOrder(std::numeric_limits<qint64>::max(), Columns);
}

namespace {
// The order key of a row, kept in its first cell.
constexpr int kOrderRole = Qt::UserRole + 1;
} // namespace

int Tfrm_Main::InsertRowInOrder(qint64 Order, const QStringList &Columns)
{
    auto *it = new QTreeWidgetItem(Columns);
    it->setFlags(it->flags() | Qt::ItemIsEditable);
    it->setData(colRemarks, kOrderRole, Order);
    // The port threads finish in any order; the row goes before the first row with a later key.
    int row = RowCount();
    for (int r = 0; r < RowCount(); ++r) {
        if (lv1->topLevelItem(r)->data(colRemarks, kOrderRole).toLongLong() > Order) {
            row = r;
            break;
        }
    }
    // The bridges of the rows below move down by one, so that row indexes stay dense.
    for (int r = row; r < RowCount(); ++r) {
        if (TVSCOM2NetUnit *b = BridgeOfRow(r))
            if (b->RowIndex == r)
                b->RowIndex = r + 1;
    }
    if (MonitorPort.Row >= row && row < RowCount())
        MonitorPort.Row++;
    lv1->insertTopLevelItem(row, it);
    UpdateWatchedPort();
    return row;
}

void Tfrm_Main::RemoveRow(int Row)
{
    delete lv1->takeTopLevelItem(Row);
}

void Tfrm_Main::BindBridge(TVSCOM2NetUnit *b)
{
    // The bridge runs on an I/O thread; the relay brings its events here in their order.
    TBridgeRelay *r = m_bridges.Bind(b);
    if (!r)
        return;
    r->SetWithData(Watched(b->RowIndex));
}

void Tfrm_Main::UpdateWatchedPort()
{
    m_bridges.SetWithData([this](int Row) { return Watched(Row); });
}

// --- sinks ------------------------------------------------------------------------------------

void Tfrm_Main::ShowNetState(int index, const QString &Text)
{
    SetCell(index, colNetState, Text);
}

void Tfrm_Main::ServerRetried(int index, bool Listening)
{
    SetCell(index, colNetState, ::Text(Listening ? "lang_Lv_SvrListen" : "lang_Hint_PortInUse"));
    PortList().NoteServerListening(Cell(index, colCOMName), Cell(index, colLocalPort), Listening);
}

bool Tfrm_Main::Watched(int index) const
{
    return frm_Monitor && MonitorPort.Active && MonitorPort.Row == index;
}

void Tfrm_Main::COMParam(int index, int Baudrate, const QString &ParamText)
{
    SetCell(index, colParam, QString::number(Baudrate) + QLatin1Char(',') + ParamText);
}

void Tfrm_Main::COMOpenClose(int index, bool Opened)
{
    if (!Opened)
        SetCell(index, colParam, QString());
    if (Watched(index))
        frm_Monitor->AddToLvMonitor(Opened ? QStringLiteral("Com1") : QStringLiteral("Com0"), QByteArray());
    SetCell(index, colCOMState, PickStr(Opened, Text("lang_Lv_COMOpen"), Text("lang_Lv_COMClose")));
}

// The counters reach their cells through m_rowCounters: Count is the bridge's running total,
// which the refresh reads from the bridge itself.
void Tfrm_Main::COMReceive(int index, int Count, const QByteArray &Data)
{
    Q_UNUSED(Count);
    m_rowCounters->Touch();
    if (Watched(index))
        frm_Monitor->AddToLvMonitor(QStringLiteral("COM"), Data);
}

void Tfrm_Main::NetReceive(int index, int Count, const QByteArray &Data)
{
    Q_UNUSED(Count);
    m_rowCounters->Touch();
    // No bytes: a datagram was refused, which only the counters show.
    if (Watched(index) && !Data.isEmpty())
        frm_Monitor->AddToLvMonitor(QStringLiteral("NET"), Data);
}

void Tfrm_Main::DataNotShown(int index, bool FromNet, qint64 Bytes)
{
    m_rowCounters->Touch();
    if (Watched(index))
        frm_Monitor->AddGapToLvMonitor(FromNet ? QStringLiteral("NET") : QStringLiteral("COM"), Bytes);
}

void Tfrm_Main::RefreshCounters()
{
    for (TVSCOM2NetUnit *b : VSCOM2NetArr) {
        if (!b || b->RowIndex < 0)
            continue;
        QTreeWidgetItem *it = lv1->topLevelItem(b->RowIndex);
        if (!it)
            continue;
        // An unchanged text is not written again: each write makes the list redo the row.
        const int dropped = b->UDPDropped;
        // Datagrams that found the UDP socket's queue full are missing at the far end.
        const QString com = dropped > 0 ? UDPDroppedText(b->COMReceived, dropped) : QString::number(b->COMReceived);
        if (it->text(colCOMReceived) != com) {
            it->setText(colCOMReceived, com);
            if (dropped > 0) {
                it->setToolTip(colCOMReceived, ExtraText("lang_Lv_UDPDroppedHint").arg(dropped));
                const int want = lv1->fontMetrics().horizontalAdvance(com) + 16;
                if (lv1->columnWidth(colCOMReceived) < want)
                    lv1->setColumnWidth(colCOMReceived, want);
            }
        }
        const int refused = b->UDPRefused;
        // Datagrams from any address but the remote one are turned away; a device that answers
        // from another address would otherwise look dead.
        const QString net = refused > 0 ? UDPRefusedText(b->NetReceived, refused) : QString::number(b->NetReceived);
        if (it->text(colNetReceived) != net) {
            it->setText(colNetReceived, net);
            if (refused > 0) {
                it->setToolTip(colNetReceived, ExtraText("lang_Lv_UDPRefusedHint").arg(refused));
                const int want = lv1->fontMetrics().horizontalAdvance(net) + 16;
                if (lv1->columnWidth(colNetReceived) < want)
                    lv1->setColumnWidth(colNetReceived, want);
            }
        }
    }
}

QString UDPDroppedText(int Sent, int Dropped)
{
    return ExtraText("lang_Lv_UDPDropped").arg(Sent).arg(Dropped);
}

QString UDPRefusedText(int Received, int Refused)
{
    return ExtraText("lang_Lv_UDPRefused").arg(Received).arg(Refused);
}

void Tfrm_Main::ClntConnecting(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_CltConnecting"));
}

void Tfrm_Main::ClntConnect(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_CltConnected"));
}

void Tfrm_Main::ClntDisconnect(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_CltConnectionFailed"));
}

void Tfrm_Main::SvrClientConnect(int index, int Clients)
{
    if (Clients != 0)
        SetCell(index, colNetState, Text("lang_Lv_SvrConnected") + QLatin1Char('(') + QString::number(Clients) + QLatin1Char(')'));
    else
        SetCell(index, colNetState, Text("lang_Lv_SvrListen"));
}

void Tfrm_Main::SvrClientDisconnect(int index, int Clients)
{
    SvrClientConnect(index, Clients);
}

void Tfrm_Main::OnUDPSend(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_UDPPSend"));
}

void Tfrm_Main::OnUDPNoTarget(int index)
{
    SetCell(index, colNetState, Text("lang_Lv_UDPNoTarget"));
}

void Tfrm_Main::OnSysSendData(int index, const QByteArray &Data)
{
    if (Watched(index))
        frm_Monitor->AddToLvMonitor(QStringLiteral("Sys"), Data);
}


// --- column fitting ---------------------------------------------------------------------------

void Tfrm_Main::FitColumns()
{
    // The widths above are the least; a column grows to show its title and the longest text it
    // can hold in the current language and font (the state texts, an address, a count).
    auto texts = [](std::initializer_list<const char *> keys) {
        QStringList out;
        for (const char *k : keys)
            out << Text(k);
        return out;
    };
    QStringList content[colCount];
    content[colCOMName] = {QStringLiteral("COM255")};
    content[colParam] = {QStringLiteral("921600,O,8,1.5")};
    content[colCOMState] = texts({"lang_Lv_COMOpen", "lang_Lv_COMClose"});
    content[colCOMState] << ExtraText("lang_Lv_COMNotMade");
    content[colNetProtocol] = {QStringLiteral("TCP Client"), QStringLiteral("TCP Server")};
    content[colRemoteIP] = {QStringLiteral("255.255.255.255")};
    content[colRemotePort] = content[colLocalPort] = content[colRegID] = {QStringLiteral("65535")};
    content[colCOMReceived] = content[colNetReceived] = {QStringLiteral("2147483647")};
    content[colNetState] = texts({"lang_Lv_UDPCreate", "lang_Lv_UDPPSend", "lang_Lv_UDPNoTarget",
                                  "lang_Lv_CltConnecting", "lang_Lv_CltConnectionFailed", "lang_Lv_CltConnected",
                                  "lang_Lv_SvrListen", "lang_Hint_PortInUse", "lang_Hint_InputErr"});
    content[colNetState] << Text("lang_Lv_SvrConnected") + QStringLiteral("(99)");
    content[colCloudID] = {QStringLiteral("0123456789ABCDEFGHIJ")};

    const QFontMetrics fm(lv1->font());
    // The room a cell keeps around its text (the style's focus frame margins), plus a little air.
    const int pad = 2 * (lv1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lv1) + 1) + 6;
    // A text from lang.txt may be of any length: no column grows past this.
    const int widest = 360;
    for (int c = 0; c < colCount; ++c) {
        if (c == colCloudPw)
            continue;
        int need = qMax(kColumnWidths[c], lv1->header()->sectionSizeHint(c));
        for (const QString &t : std::as_const(content[c]))
            need = qMax(need, fm.horizontalAdvance(t) + pad);
        need = qMin(need, qMax(widest, kColumnWidths[c]));
        if (lv1->columnWidth(c) < need)
            lv1->setColumnWidth(c, need);
    }
}

int Tfrm_Main::ColumnsWidth() const
{
    int w = 0;
    for (int c = 0; c < colCount; ++c)
        if (!lv1->isColumnHidden(c))
            w += lv1->columnWidth(c);
    return w;
}
