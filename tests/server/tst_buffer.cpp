/*
 * Tests TLumportBuffer, which gathers chunks passed to Add and hands them to its OnPacket callback
 * as packets, either at once or when its timer fires. make builds a fixture whose callback records
 * each packet, and only then sets the interval. packing runs a table of chunk sizes and checks the
 * packets sent before the timer has gone idle, the packets after it, and that their joined bytes
 * equal everything added. The remaining slots check how SetInterval starts, skips or flushes the
 * timer, and that a buffer with no callback keeps its writes within its size.
 */
#include "uLumportBuffer.h"

#include <QTest>

#include <memory>

// The buffer's packets are checked by their sizes and by their contents put back together.
class tst_Buffer : public QObject
{
    Q_OBJECT
private slots:
    void packing_data();
    void packing();
    void setIntervalSameValueDoesNotRestart();
    void newIntervalStartsTimerAndEmptyTickSendsNothing();
    void switchToZeroSendsHeldBytes();
    void withoutSinkNeverWritesPastEnd();

private:
    struct Fixture
    {
        std::unique_ptr<TLumportBuffer> buffer;
        QList<QByteArray> packets;
        QList<int> sizes() const
        {
            QList<int> s;
            for (const QByteArray &p : packets)
                s << int(p.size());
            return s;
        }
    };
    // OnPacket is set before SetInterval, so a packet sent while the interval is being set is
    // already recorded; the callback points into the fixture that owns the buffer, so it cannot
    // outlive its target.
    static std::unique_ptr<Fixture> make(int size, int interval)
    {
        auto f = std::make_unique<Fixture>();
        f->buffer = std::make_unique<TLumportBuffer>(size);
        f->buffer->OnPacket = [p = f.get()](const QByteArray &b) { p->packets << b; };
        f->buffer->SetInterval(interval);
        return f;
    }
};

void tst_Buffer::packing_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QList<int>>("chunks");
    QTest::addColumn<QList<int>>("beforeTick");
    QTest::addColumn<QList<int>>("afterTick");

    // Size 10240: 4000 + 4000 is held as 8000; the third 4000 sends those 8000 before the tick and
    // waits alone, giving 4000 after it.
    QTest::newRow("4000s-without-pause") << 10240 << 30 << QList<int>{4000, 4000, 4000}
                                         << QList<int>{8000} << QList<int>{8000, 4000};
    QTest::newRow("10000-then-240") << 10240 << 30 << QList<int>{10000, 240} << QList<int>{10000}
                                    << QList<int>{10000, 240};
    QTest::newRow("exactly-buffer-size") << 10240 << 30 << QList<int>{10240} << QList<int>{}
                                         << QList<int>{10240};
    QTest::newRow("small-chunks-join") << 10240 << 30 << QList<int>{100, 200, 1} << QList<int>{}
                                       << QList<int>{301};
    QTest::newRow("timeout-0-passes-through") << 10240 << 0 << QList<int>{5, 20000, 9}
                                              << QList<int>{5, 20000, 9} << QList<int>{5, 20000, 9};
    // Size 100: the 250 sends the held 30, goes out as 100 and 100, and holds its last 50 until
    // the tick.
    QTest::newRow("longer-than-buffer-in-pieces") << 100 << 30 << QList<int>{30, 250}
                                                  << QList<int>{30, 100, 100} << QList<int>{30, 100, 100, 50};
    QTest::newRow("twice-buffer-size") << 100 << 30 << QList<int>{200} << QList<int>{100}
                                       << QList<int>{100, 100};
    // With the default 10240, adding 1 to a held 10239 sends the 10239 before the tick, while a
    // lone 10240 chunk (next row) waits for it.
    QTest::newRow("size-below-1-uses-default") << 0 << 30 << QList<int>{10239, 1}
                                               << QList<int>{10239} << QList<int>{10239, 1};
    QTest::newRow("negative-size-uses-default") << -5 << 30 << QList<int>{10240} << QList<int>{}
                                                << QList<int>{10240};
}

void tst_Buffer::packing()
{
    QFETCH(int, size);
    QFETCH(int, interval);
    QFETCH(QList<int>, chunks);
    QFETCH(QList<int>, beforeTick);
    QFETCH(QList<int>, afterTick);

    auto f = make(size, interval);
    // No storage until a chunk is held; then it is allocated once and never moves.
    QVERIFY(f->buffer->Bytes.isEmpty());
    const char *allocated = nullptr;
    QByteArray sent;
    // Consecutive byte values let the final join reveal any lost, doubled or reordered byte.
    char next = 0;
    for (int n : chunks) {
        QByteArray chunk(n, Qt::Uninitialized);
        for (char &c : chunk)
            c = next++;
        sent += chunk;
        f->buffer->Add(chunk);
        if (!allocated && !f->buffer->Bytes.isEmpty())
            allocated = f->buffer->Bytes.constData();
        QVERIFY(!allocated || f->buffer->Bytes.constData() == allocated);
    }
    // With interval 0 nothing is ever held, so no storage is allocated.
    QCOMPARE(allocated == nullptr, interval == 0);
    QCOMPARE(f->sizes(), beforeTick);
    // Waits for the tick; once the timer is idle, nothing may be left held.
    QTRY_VERIFY(!f->buffer->Timer->isActive());
    QCOMPARE(f->sizes(), afterTick);
    QCOMPARE(f->buffer->FillCount, 0);
    QCOMPARE(f->packets.join(), sent);
    if (allocated)
        QCOMPARE(f->buffer->Bytes.constData(), allocated);
}

void tst_Buffer::setIntervalSameValueDoesNotRestart()
{
    auto f = make(10240, 40);
    // make(…, 40) has started the timer; after it goes idle, the same value must not start it
    // again.
    QTRY_VERIFY(!f->buffer->Timer->isActive());
    f->buffer->SetInterval(40);
    QVERIFY(!f->buffer->Timer->isActive());
    QCOMPARE(f->buffer->Interval(), 40);
}

void tst_Buffer::newIntervalStartsTimerAndEmptyTickSendsNothing()
{
    auto f = make(10240, 0);
    QVERIFY(!f->buffer->Timer->isActive());
    f->buffer->SetInterval(20);
    QVERIFY(f->buffer->Timer->isActive());
    // A tick with nothing held sends no packet.
    QTRY_VERIFY(!f->buffer->Timer->isActive());
    QVERIFY(f->packets.isEmpty());
}

void tst_Buffer::switchToZeroSendsHeldBytes()
{
    auto f = make(10240, 5000);
    f->buffer->Add("held");
    QVERIFY(f->packets.isEmpty());
    // Going to 0 sends the held bytes at once and stops the timer; later chunks then go straight
    // out.
    f->buffer->SetInterval(0);
    QCOMPARE(f->packets, QList<QByteArray>{"held"});
    QVERIFY(!f->buffer->Timer->isActive());
    f->buffer->Add("direct");
    QCOMPARE(f->packets.last(), QByteArray("direct"));
}

void tst_Buffer::withoutSinkNeverWritesPastEnd()
{
    // No OnPacket is set: 5 then 12 bytes into a size of 8 must leave only the last bytes of the
    // second chunk, within the 8.
    TLumportBuffer buffer(8);
    buffer.SetInterval(1000);
    buffer.Add("12345");
    buffer.Add("6789ABCDEFGH");
    QVERIFY(buffer.FillCount <= 8);
    QCOMPARE(buffer.Size, 8);
    QCOMPARE(buffer.Bytes.size(), 8);
    QCOMPARE(buffer.Bytes.left(buffer.FillCount), QByteArray("ABCDEFGH").right(buffer.FillCount));
}

QTEST_GUILESS_MAIN(tst_Buffer)
#include "tst_buffer.moc"
