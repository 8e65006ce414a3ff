/*
 * Tests the PC1 stream cipher. PC1SetKey loads a 16-byte key into a TPC1State and zeroes its S and
 * X fields, and PC1EncryptBuf and PC1DecryptBuf change a buffer in place while advancing that
 * state. Known-answer rows pin the exact output. The other slots check four things: the state
 * carries across calls, so split buffers match one call; setting the key again restarts the
 * stream; one changed plain byte alters the later output; and zero or negative lengths change
 * nothing. Enciphering and deciphering each need their own state, started from the same key.
 */
#include "PC1_128.h"

#include <QTest>

// Known-answer vectors come from tests/server/pc1_vectors.py, an independent model of the cipher.
class tst_PC1 : public QObject
{
    Q_OBJECT
private slots:
    void knownAnswers_data();
    void knownAnswers();
    void splitCallsMatchOneCall();
    void setKeyRestartsStream();
    void differentPlainTextsDivergeStreams();
    void emptyAndNegativeLengthsDoNothing();
};

void tst_PC1::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // Output of pc1_vectors.py.
    QTest::newRow("default-key-short") << QByteArray::fromHex("6261766f206a71656261766f206a7165")
        << QByteArray::fromHex("48656c6c6f")
        << QByteArray::fromHex("2be13d624d");
    QTest::newRow("zero-key-zero-text") << QByteArray::fromHex("00000000000000000000000000000000")
        << QByteArray::fromHex("0000000000000000")
        << QByteArray::fromHex("64c92087d5b19474");
    QTest::newRow("ff-key-counting") << QByteArray::fromHex("ffffffffffffffffffffffffffffffff")
        << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
        << QByteArray::fromHex("5e7fd479d3aabe81622bddc2a7356e14");
    QTest::newRow("counting-key-text") << QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10")
        << QByteArray::fromHex("54686520717569636b2062726f776e20666f78206a756d7073")
        << QByteArray::fromHex("b834e439b84b3780055e53f488564a3e4941c8a6f3dd6e4a09");
    QTest::newRow("default-key-cloud-layout") << QByteArray::fromHex("6261766f206a71656261766f206a7165")
        << QByteArray::fromHex("34324142434445464748494a3031323334353637383930303030303132333030303030303030303030303030303030303030")
        << QByteArray::fromHex("5751c36bde7f67fd8bef60d87b2d4c82a56b00cf21ce62bb3fd04da4fe4528dd8bb8f58b2809d149bed4e616512e34927be1");
}

void tst_PC1::knownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);

    TPC1State enc;
    // This call passes a char pointer while the decipher side passes the QByteArray, so both forms
    // of PC1SetKey must yield the same stream.
    PC1SetKey(enc, key.constData());
    QByteArray buf = plain;
    PC1EncryptBuf(enc, buf.data(), int(buf.size()));
    QCOMPARE(buf.toHex(), cipher.toHex());

    // A fresh state is needed because enc has already advanced past the whole buffer.
    TPC1State dec;
    PC1SetKey(dec, key);
    PC1DecryptBuf(dec, buf.data(), int(buf.size()));
    QCOMPARE(buf, plain);
}

void tst_PC1::splitCallsMatchOneCall()
{
    const QByteArray key("bavo jqebavo jqe");
    // The bytes are i*7+3 truncated to char; for example, byte 2 is 17.
    QByteArray plain(50, '\0');
    for (int i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 7 + 3);

    TPC1State one;
    PC1SetKey(one, key);
    QByteArray whole = plain;
    PC1EncryptBuf(one, whole.data(), 50);

    TPC1State parts;
    PC1SetKey(parts, key);
    QByteArray pieces = plain;
    PC1EncryptBuf(parts, pieces.data(), 20);
    // The state carries over, so the second call continues the stream at offset 20 as if the
    // buffer had never been split.
    PC1EncryptBuf(parts, pieces.data() + 20, 30);
    QCOMPARE(pieces, whole);

    // Deciphering in different pieces again gives the plain text back.
    TPC1State dec;
    PC1SetKey(dec, key);
    // Steps of 7 give chunks starting at 0, 7, …, 49, and the last one is min(7, 50-49) = 1 byte.
    for (int i = 0; i < 50; i += 7)
        PC1DecryptBuf(dec, pieces.data() + i, std::min(7, 50 - i));
    QCOMPARE(pieces, plain);
}

void tst_PC1::setKeyRestartsStream()
{
    const QByteArray key = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    TPC1State st;
    PC1SetKey(st, key);
    QByteArray a("same plain text");
    PC1EncryptBuf(st, a.data(), int(a.size()));
    QByteArray b("same plain text");
    PC1EncryptBuf(st, b.data(), int(b.size()));
    // The same text enciphered twice under one state differs, because the state moved on after the
    // first call.
    QVERIFY(a != b); // the stream moved on
    PC1SetKey(st, key);
    // Setting the key again zeroes S and X, so the third encipherment repeats the first.
    QCOMPARE(st.S, uint16_t(0));
    QCOMPARE(st.X, uint16_t(0));
    QByteArray c("same plain text");
    PC1EncryptBuf(st, c.data(), int(c.size()));
    QCOMPARE(c, a);
}

void tst_PC1::differentPlainTextsDivergeStreams()
{
    // Every plain byte is mixed into the key, so one differing byte changes all that follows.
    const QByteArray key("bavo jqebavo jqe");
    TPC1State s1, s2;
    PC1SetKey(s1, key);
    PC1SetKey(s2, key);
    QByteArray p1(32, 'A'), p2(32, 'A');
    // Only byte 0 differs between the two plain texts.
    p2[0] = 'B';
    PC1EncryptBuf(s1, p1.data(), 32);
    PC1EncryptBuf(s2, p2.data(), 32);
    int same = 0;
    // The loop starts at 1 because byte 0 differs by construction. Chance matches would be rare,
    // so fewer than 8 of the 31 bytes may agree.
    for (int i = 1; i < 32; ++i)
        same += p1[i] == p2[i];
    QVERIFY2(same < 8, qPrintable(QString::number(same)));
}

void tst_PC1::emptyAndNegativeLengthsDoNothing()
{
    TPC1State st;
    PC1SetKey(st, QByteArray("0123456789abcdef"));
    // This copy keeps the key and S so they can be compared after the calls.
    const TPC1State before = st;
    char byte = 'x';
    PC1EncryptBuf(st, &byte, 0);
    PC1DecryptBuf(st, &byte, -5);
    QCOMPARE(byte, 'x');
    // The key in the state is 16 bytes, and both copies are compared over all of them.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(st.key), 16),
             QByteArray(reinterpret_cast<const char *>(before.key), 16));
    QCOMPARE(st.S, before.S);
}

QTEST_GUILESS_MAIN(tst_PC1)
#include "tst_pc1.moc"
