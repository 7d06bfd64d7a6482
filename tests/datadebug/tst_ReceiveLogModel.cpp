// The receive log: the ring of the last rows, one insertion per event-loop pass, the columns and
// the hex/text rendering, the byte counters and Clear; fed by a real UDP test connection
// (tool 127.0.0.88, peer 127.0.0.87, ports picked by the system).

#include <ReceiveLogModel.h>
#include <TestConnection.h>

#include <GbkText.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

namespace {

constexpr int WaitMs = 10000;
const QHostAddress Peer(QStringLiteral("127.0.0.87"));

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
        QTest::newRow("under the limit") << QList<int>{10, 20} << 30 << 0;
        QTest::newRow("exactly full") << QList<int>{10000} << 10000 << 0;
        QTest::newRow("one batch beyond") << QList<int>{10050} << 10000 << 50;
        QTest::newRow("overflow across batches") << QList<int>{9990, 30} << 10000 << 20;
        QTest::newRow("many small batches") << QList<int>{4000, 4000, 4000, 1} << 10000 << 2001;
    }
    void ringKeepsTheNewest() {
        QFETCH(QList<int>, batches);
        QFETCH(int, rows);
        QFETCH(int, oldest);
        TReceiveLogModel model;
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
        QCOMPARE(model.ReceivedBytes(), bytes); // dropped rows still count
    }

    void rowsOfOnePassAreInsertedTogether() {
        TReceiveLogModel model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy counters(&model, &TReceiveLogModel::CountersChanged);
        for (int i = 0; i < 500; ++i)
            model.Append("x", Peer, 1);
        model.CountSent(7);
        QCOMPARE(model.rowCount(), 0); // not before the event loop ran
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 500, WaitMs);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(counters.size(), 1);
        QCOMPARE(counters.at(0).at(0).toLongLong(), 7);
        QCOMPARE(counters.at(0).at(1).toLongLong(), 500);
    }

    void columns() {
        TReceiveLogModel model;
        model.Append(QByteArray("AB\r\n\x00\xFF", 6), Peer, 5000);
        model.Flush();
        const auto cell = [&](int column) {
            return model.index(0, column).data().toString();
        };
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$")
                    .match(cell(TReceiveLogModel::TimeColumn))
                    .hasMatch());
        QCOMPARE(cell(TReceiveLogModel::PeerColumn), QStringLiteral("127.0.0.87:5000"));
        QCOMPARE(cell(TReceiveLogModel::LengthColumn), QStringLiteral("6"));
        QCOMPARE(cell(TReceiveLogModel::DataColumn), QStringLiteral("41 42 0D 0A 00 FF"));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.SetHexMode(false);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(cell(TReceiveLogModel::DataColumn).left(5), QStringLiteral("AB..."));
    }

    void rendering_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << ""
                               << "";
        QTest::newRow("control bytes as dots")
            << QByteArray("OK\r\n\t\x7F", 6) << "4F 4B 0D 0A 09 7F"
            << "OK....";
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
        QCOMPARE(TReceiveLogModel::PlainText(big), QString(4096, 'a') + QString::fromUtf8(" …"));
        QVERIFY(TReceiveLogModel::HexText(big).endsWith(QString::fromUtf8("61 …")));
        TReceiveLogModel model;
        model.Append(big, Peer, 1);
        model.Flush();
        QCOMPARE(model.index(0, 0).data(TReceiveLogModel::BytesRole).toByteArray(), big);
        QCOMPARE(model.index(0, TReceiveLogModel::LengthColumn).data().toInt(), 10000);
    }

    void clearEmptiesRowsAndCounters() {
        TReceiveLogModel model;
        model.Append("abc", Peer, 1);
        model.Flush();
        model.Append("pending", Peer, 1);
        model.CountSent(4);
        QSignalSpy counters(&model, &TReceiveLogModel::CountersChanged);
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.SentBytes(), 0);
        QCOMPARE(model.ReceivedBytes(), 0);
        QCOMPARE(counters.size(), 1);
        QCOMPARE(counters.at(0).at(1).toLongLong(), 0);
        model.Flush(); // the row pending before Clear does not come back
        QCOMPARE(model.rowCount(), 0);
    }

    void fedByATestConnection() {
        const auto tool = TTestConnection::Create(TTestConnection::Protocol::UdpServer);
        TReceiveLogModel model;
        connect(tool.get(), &TTestConnection::Received, &model, &TReceiveLogModel::Append);
        connect(tool.get(), &TTestConnection::Sent, &model, &TReceiveLogModel::CountSent);
        QVERIFY(tool->Open("127.0.0.88", "0"));
        QUdpSocket peer;
        QVERIFY(peer.bind(Peer, 0));
        tool->SetDestination(Peer.toString(), QString::number(peer.localPort()));
        QCOMPARE(tool->Send("ping"), TTestConnection::SendResult::Sent);
        for (const QByteArray &answer : {QByteArray("one"), QByteArray("two"), QByteArray("3")})
            peer.writeDatagram(answer, QHostAddress("127.0.0.88"), tool->LocalPort());
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 3, WaitMs);
        QCOMPARE(model.index(1, 0).data(TReceiveLogModel::BytesRole).toByteArray(),
                 QByteArray("two"));
        QCOMPARE(model.index(1, TReceiveLogModel::PeerColumn).data().toString(),
                 QStringLiteral("127.0.0.87:%1").arg(peer.localPort()));
        QCOMPARE(model.SentBytes(), 4);
        QCOMPARE(model.ReceivedBytes(), 7);
    }
};

QTEST_GUILESS_MAIN(tst_ReceiveLogModel)
#include "tst_ReceiveLogModel.moc"
