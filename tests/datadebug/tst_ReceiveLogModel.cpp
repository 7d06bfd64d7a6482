// The receive log: the ring of the last rows, one insertion per event-loop pass, the columns and
// the hex/text rendering, the byte counters and Clear; fed by a real UDP test connection
// (tool .88, peer .87 of the run's loopback block, TestNet.h; ports picked by the system); the
// byte bound, also against a TCP peer that floods the connection (tool .130, peer .131).

#include <ReceiveLogModel.h>
#include <TestConnection.h>
#include <TestNet.h>

#include <GbkText.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

namespace {

constexpr int WaitMs = 10000;
// Every row in these tests claims to come from this address; it is shown in the peer column.
const QHostAddress Peer = TestAddress(87);

// Decimal text of i, so each row's content names its position and rows vary in size (1 to 5
// bytes), which is why the byte total is summed per row.
QByteArray Numbered(int i) {
    return QByteArray::number(i);
}

} // namespace

class tst_ReceiveLogModel : public QObject {
    Q_OBJECT

private slots:
    // Batches of rows (each batch flushed at once) and the oldest row kept afterwards.
    void ringKeepsTheNewest_data() {
        QTest::addColumn<QList<int>>("batches");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("oldest");
        // 30 rows fit under the 10000-row ring, so row 0 is still first.
        QTest::newRow("under the limit") << QList<int>{10, 20} << 30 << 0;
        QTest::newRow("exactly full") << QList<int>{10000} << 10000 << 0;
        // 10050 rows in one flush: the first 50 are dropped, so the oldest kept is row 50.
        QTest::newRow("one batch beyond") << QList<int>{10050} << 10000 << 50;
        // 9990 + 30 = 10020 rows, 20 over, so rows 0 to 19 go and row 20 is oldest.
        QTest::newRow("overflow across batches") << QList<int>{9990, 30} << 10000 << 20;
        // 12001 rows in all, 2001 over the 10000 limit, so row 2001 is oldest.
        QTest::newRow("many small batches") << QList<int>{4000, 4000, 4000, 1} << 10000 << 2001;
    }
    void ringKeepsTheNewest() {
        QFETCH(QList<int>, batches);
        QFETCH(int, rows);
        QFETCH(int, oldest);
        TReceiveLogModel model;
        // n numbers rows across all batches, so the last row is n - 1.
        int n = 0;
        qint64 bytes = 0;
        for (int batch : batches) {
            for (int i = 0; i < batch; ++i, ++n) {
                model.Append(Numbered(n), Peer, 5000);
                bytes += Numbered(n).size();
            }
            model.Flush();
        }
        QCOMPARE(model.rowCount(), rows);
        QCOMPARE(model.index(0, 0).data(TReceiveLogModel::BytesRole).toByteArray(),
                 Numbered(oldest));
        QCOMPARE(model.index(rows - 1, 0).data(TReceiveLogModel::BytesRole).toByteArray(),
                 Numbered(n - 1));
        // ReceivedBytes counts every appended byte, including rows the ring later dropped.
        QCOMPARE(model.ReceivedBytes(), bytes); // dropped rows still count
    }

    // Batches of rows of one size each, flushed batch by batch (or all in one pass), under a
    // byte bound of 1000: the rows and bytes held at the end, and the size of the oldest row.
    void ringKeepsBytesBounded_data() {
        QTest::addColumn<bool>("onePass");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("held");
        QTest::addColumn<int>("oldestSize");
        // 10 rows of 50 bytes: 500, under 1000.
        QTest::newRow("under the byte bound")
            << false << QList<int>{10} << QList<int>{50} << 10 << qint64(500) << 50;
        // 30 rows of 50 bytes are 1500; the newest 20 (1000 bytes) fit exactly.
        QTest::newRow("one batch over it: the newest that fit")
            << false << QList<int>{30} << QList<int>{50} << 20 << qint64(1000) << 50;
        // 750 held, then 500 more make 1250; the oldest 5 rows go to get back to 1000.
        QTest::newRow("old rows go for new bytes")
            << false << QList<int>{15, 10} << QList<int>{50, 50} << 20 << qint64(1000) << 50;
        // A 5000-byte row alone exceeds the bound but is kept; the five 50-byte rows before it are
        // dropped.
        QTest::newRow("a row above the bound stays, alone")
            << false << QList<int>{5, 1} << QList<int>{50, 5000} << 1 << qint64(5000) << 5000;
        // Once a 10-byte row arrives, the 5000-byte row is dropped and only 10 bytes remain.
        QTest::newRow("the next row pushes the big one out")
            << false << QList<int>{1, 1} << QList<int>{5000, 10} << 1 << qint64(10) << 10;
        // Both batches are pending together: the big row and three 300-byte rows; the three small
        // ones (900) fit, the big one goes.
        QTest::newRow("big and small in one pass: the small newest that fit")
            << true << QList<int>{1, 3} << QList<int>{5000, 300} << 3 << qint64(900) << 300;
    }
    void ringKeepsBytesBounded() {
        QFETCH(bool, onePass);
        QFETCH(QList<int>, counts);
        QFETCH(QList<int>, sizes);
        QFETCH(int, rows);
        QFETCH(qint64, held);
        QFETCH(int, oldestSize);
        // A 10000-row ring with a 1000-byte bound; the flood test compares HeldBytes against
        // ByteCapacity in the same way.
        TReceiveLogModel model(nullptr, 10000, 1000);
        qint64 received = 0;
        for (qsizetype b = 0; b < counts.size(); ++b) {
            for (int i = 0; i < counts.at(b); ++i) {
                model.Append(QByteArray(sizes.at(b), 'r'), Peer, 5000);
                received += sizes.at(b);
            }
            // In the one-pass case all rows stay pending until the final Flush below.
            if (!onePass)
                model.Flush();
        }
        // Flushes whatever is still pending; in the batch-by-batch cases nothing is left.
        model.Flush();
        QCOMPARE(model.rowCount(), rows);
        QCOMPARE(model.HeldBytes(), held);
        // Column text of the oldest row kept, which is its length in bytes.
        QCOMPARE(model.index(0, TReceiveLogModel::LengthColumn).data().toInt(), oldestSize);
        QCOMPARE(model.ReceivedBytes(), received);
    }

    // A peer that sends as fast as TCP takes it: the list stays within its bounds, the view
    // keeps up (every byte is counted), and the newest bytes are the ones kept.
    void tcpFloodStaysBounded() {
        const auto tool = TTestConnection::Create(TTestConnection::Protocol::TcpServer);
        // 10000 rows and a 1 MiB byte bound.
        TReceiveLogModel model(nullptr, 10000, qint64(1) << 20);
        // Every received chunk goes straight into the model, with the peer's address and port.
        connect(tool.get(), &TTestConnection::OnReceived, &model, &TReceiveLogModel::Append);
        QVERIFY(tool->Open(TestIp(130), "0"));
        QTcpSocket peer;
        QVERIFY(peer.bind(TestAddress(131), 0));
        peer.connectToHost(TestAddress(130), tool->LocalPort());
        QVERIFY(peer.waitForConnected(WaitMs));
        // 24 MiB in 384 blocks of 64 KiB.
        constexpr qint64 Total = qint64(24) << 20;
        QByteArray block(64 * 1024, '\0');
        for (qint64 sent = 0; sent < Total; sent += block.size()) {
            // sent >> 16 is the block index (0 to 383), stored in the block's last byte; char
            // conversion wraps it the same way as in the final check.
            block[block.size() - 1] = char(sent >> 16); // each block ends with its number
            peer.write(block);
        }
        // Long timeout: all 24 MiB must be counted even though most rows are dropped.
        QTRY_COMPARE_WITH_TIMEOUT(model.ReceivedBytes(), Total, 60000);
        model.Flush();
        QVERIFY(model.rowCount() > 0 && model.rowCount() <= 10000);
        QVERIFY2(model.HeldBytes() <= model.ByteCapacity(),
                 qPrintable(QString::number(model.HeldBytes())));
        // Summing the held rows checks that HeldBytes matches what the rows really hold.
        qint64 held = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            held += model.index(r, 0).data(TReceiveLogModel::BytesRole).toByteArray().size();
        QCOMPARE(held, model.HeldBytes());
        const QByteArray last =
            model.index(model.rowCount() - 1, 0).data(TReceiveLogModel::BytesRole).toByteArray();
        // (Total >> 16) - 1 is 383, the last block's index, so the newest row ends with the
        // stream's last byte.
        QCOMPARE(last.right(1), QByteArray(1, char((Total >> 16) - 1))); // the stream's end
    }

    void rowsOfOnePassAreInsertedTogether() {
        TReceiveLogModel model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy counters(&model, &TReceiveLogModel::OnCountersChanged);
        // 500 rows appended and sent bytes counted without the event loop running in between.
        for (int i = 0; i < 500; ++i)
            model.Append("x", Peer, 1);
        model.CountSent(7);
        QCOMPARE(model.rowCount(), 0); // not before the event loop ran
        // The queued flush runs once the event loop gets control.
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 500, WaitMs);
        // All 500 rows arrive in one rowsInserted.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(counters.size(), 1);
        // Arguments are sent bytes then received bytes: 7 from CountSent and 500 one-byte rows.
        QCOMPARE(counters.at(0).at(0).toLongLong(), 7);
        QCOMPARE(counters.at(0).at(1).toLongLong(), 500);
    }

    void columns() {
        TReceiveLogModel model;
        // Six bytes, including CR, LF, NUL and 0xFF, to see how each is rendered.
        model.Append(QByteArray("AB\r\n\x00\xFF", 6), Peer, 5000);
        model.Flush();
        const auto cell = [&](int column) {
            return model.index(0, column).data().toString();
        };
        // Time of arrival as hours, minutes, seconds and milliseconds, without a date.
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$")
                    .match(cell(TReceiveLogModel::TimeColumn))
                    .hasMatch());
        QCOMPARE(cell(TReceiveLogModel::PeerColumn), TestIp(87) + ":5000");
        QCOMPARE(cell(TReceiveLogModel::LengthColumn), QStringLiteral("6"));
        // Hex mode is on by default: uppercase byte pairs separated by blanks.
        QCOMPARE(cell(TReceiveLogModel::DataColumn), QStringLiteral("41 42 0D 0A 00 FF"));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.SetHexMode(false);
        // One dataChanged covers the whole switch of rendering.
        QCOMPARE(changed.size(), 1);
        // Only the first five characters are checked: A and B, then dots for CR, LF and NUL.
        QCOMPARE(cell(TReceiveLogModel::DataColumn).left(5), QStringLiteral("AB..."));
    }

    // Sends and arrivals are rows of one record in the order they happened, each marked with
    // its direction; as text, one line per row with the data whole.
    void sentAndReceivedInOrderAndAsText() {
        TReceiveLogModel model;
        // First text marks received rows, second marks sent rows, as the checks below show.
        model.SetDirectionTexts(QStringLiteral("in"), QStringLiteral("out"));
        model.AppendSent("ping", Peer, 5000);
        model.Append("pong", Peer, 5000);
        model.Flush();
        // Appended after the Flush, so this row is still pending when ToText is called.
        model.AppendSent(QByteArray(5000, 'A'), Peer, 5001);
        // 4 bytes of "ping" plus 5000 bytes of the long row.
        QCOMPARE(model.SentBytes(), qint64(5004));
        QCOMPARE(model.ReceivedBytes(), qint64(4));
        // SkipEmptyParts drops the empty piece after the final line break.
        const QStringList lines = model.ToText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(model.rowCount(), 3); // ToText took the pending row in too
        const QStringList directions{"out", "in", "out"};
        const QStringList data{"70 69 6E 67", "70 6F 6E 67",
                               QString::fromLatin1(QByteArray(5000, 'A').toHex(' ').toUpper())};
        QCOMPARE(lines.size(), 3);
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(model.index(r, TReceiveLogModel::DirectionColumn).data().toString(),
                     directions.at(r));
            QCOMPARE(model.index(r, 0).data(TReceiveLogModel::SentRole).toBool(),
                     directions.at(r) == "out");
            const QStringList fields = lines.at(r).split(QLatin1Char('\t'));
            // Five tab-separated fields: time, direction, peer, a field not checked here, data.
            QCOMPARE(fields.size(), 5);
            // Unlike the time column on screen, the text export's time carries the date.
            QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                        .match(fields.at(0))
                        .hasMatch());
            QCOMPARE(fields.at(1), directions.at(r));
            // The third row was sent to port 5001, the others to 5000.
            QCOMPARE(fields.at(2), TestIp(87) + (r == 2 ? ":5001" : ":5000"));
            QCOMPARE(fields.at(4), data.at(r));
        }
        // As text: control bytes as dots, the whole of a long row.
        model.SetHexMode(false);
        const QStringList text = model.ToText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(text.at(2).split(QLatin1Char('\t')).at(4), QString(5000, QLatin1Char('A')));
        // A tab, CR and LF in the data; rendered as dots they cannot split the line or its fields.
        model.Append(QByteArray("a\tb\r\n", 5), Peer, 5000);
        const QStringList more = model.ToText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The row appended just before is also taken in by ToText.
        QCOMPARE(more.size(), 4);
        QCOMPARE(more.at(3).split(QLatin1Char('\t')).at(4), QStringLiteral("a.b.."));
    }

    void rendering_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("text");
        // No bytes give empty text in both renderings.
        QTest::newRow("empty") << QByteArray() << ""
                               << "";
        QTest::newRow("control bytes as dots")
            << QByteArray("OK\r\n\t\x7F", 6) << "4F 4B 0D 0A 09 7F"
            << "OK....";
        // The GBK bytes are decoded back for the text rendering; the hex column shows the raw
        // bytes.
        QTest::newRow("GBK text") << UnicodeToGbk(QString::fromUtf8("读A")) << "B6 C1 41"
                                  << QString::fromUtf8("读A");
    }
    void rendering() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, hex);
        QFETCH(QString, text);
        QCOMPARE(TReceiveLogModel::HexText(bytes), hex);
        QCOMPARE(TReceiveLogModel::PlainText(bytes), text);
    }

    void longChunkIsShortenedOnlyOnScreen() {
        const QByteArray big(10000, 'a');
        // On screen, text is cut to 4096 characters with " …" appended.
        QCOMPARE(TReceiveLogModel::PlainText(big), QString(4096, 'a') + QString::fromUtf8(" …"));
        // Hex is cut too; the last shown pair is 61, the byte 'a'.
        QVERIFY(TReceiveLogModel::HexText(big).endsWith(QString::fromUtf8("61 …")));
        TReceiveLogModel model;
        model.Append(big, Peer, 1);
        model.Flush();
        // The row keeps all 10000 bytes; only the rendering is shortened.
        QCOMPARE(model.index(0, 0).data(TReceiveLogModel::BytesRole).toByteArray(), big);
        QCOMPARE(model.index(0, TReceiveLogModel::LengthColumn).data().toInt(), 10000);
    }

    void clearEmptiesRowsAndCounters() {
        TReceiveLogModel model;
        // One flushed row and one still pending, plus sent bytes, all to be cleared.
        model.Append("abc", Peer, 1);
        model.Flush();
        model.Append("pending", Peer, 1);
        model.CountSent(4);
        QSignalSpy counters(&model, &TReceiveLogModel::OnCountersChanged);
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.SentBytes(), 0);
        QCOMPARE(model.ReceivedBytes(), 0);
        // Clear reports the zeroed counters once.
        QCOMPARE(counters.size(), 1);
        // The received count in that report is zero.
        QCOMPARE(counters.at(0).at(1).toLongLong(), 0);
        model.Flush(); // the row pending before Clear does not come back
        QCOMPARE(model.rowCount(), 0);
    }

    void fedByATestConnection() {
        // A UDP server bound to a system-chosen port.
        const auto tool = TTestConnection::Create(TTestConnection::Protocol::UdpServer);
        TReceiveLogModel model;
        connect(tool.get(), &TTestConnection::OnReceived, &model, &TReceiveLogModel::Append);
        // OnSent feeds the sent counter, so the 4 bytes of "ping" are counted.
        connect(tool.get(), &TTestConnection::OnSent, &model, &TReceiveLogModel::CountSent);
        QVERIFY(tool->Open(TestIp(88), "0"));
        QUdpSocket peer;
        QVERIFY(peer.bind(Peer, 0));
        // The tool sends to the peer socket's own port.
        tool->SetDestination(Peer.toString(), QString::number(peer.localPort()));
        QCOMPARE(tool->Send("ping"), TTestConnection::SendResult::Sent);
        for (const QByteArray &answer : {QByteArray("one"), QByteArray("two"), QByteArray("3")})
            peer.writeDatagram(answer, TestAddress(88), tool->LocalPort());
        // The three answers arrive as three rows, in sending order.
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 3, WaitMs);
        QCOMPARE(model.index(1, 0).data(TReceiveLogModel::BytesRole).toByteArray(),
                 QByteArray("two"));
        QCOMPARE(model.index(1, TReceiveLogModel::PeerColumn).data().toString(),
                 (TestIp(87) + ":%1").arg(peer.localPort()));
        QCOMPARE(model.SentBytes(), 4);
        // 3 + 3 + 1 bytes of answers.
        QCOMPARE(model.ReceivedBytes(), 7);
    }
};

QTEST_GUILESS_MAIN(tst_ReceiveLogModel)
#include "tst_ReceiveLogModel.moc"
