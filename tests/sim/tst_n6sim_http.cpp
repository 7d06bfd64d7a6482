// The simulated devices' web pages seen from a plain HTTP client: requests are written here
// byte by byte, the answers read until the simulator closes the connection.
//
// Addresses (in the run's loopback block, TestNet.h): one simulator plays a Z2 on .107 and a Z3
// on .108 (web port 32080); the tests that change a device's settings or block its port use .109
// (ports 32081-32084).

#include "SimProcess.h"
#include "TestNet.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

namespace {

const QHostAddress Z2Address = TestAddress(107);
const QHostAddress Z3Address = TestAddress(108);
const QHostAddress OwnAddress = TestAddress(109);
constexpr quint16 WebPort = 32080;

const QByteArray Get = "GET / HTTP/1.1\r\nHost: device\r\n\r\n";

struct HttpResult {
    bool connected = false;
    bool closed = false; // the simulator ended the connection
    QByteArray raw;
    int status = 0;                       // 0: no status line came
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// Connects, sends `request` (then closes at once with `closeAfterSend`) and reads until the
// simulator closes the connection.
HttpResult Fetch(const QHostAddress &host, quint16 port, const QByteArray &request,
                 bool closeAfterSend = false) {
    HttpResult r;
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(5000))
        return r;
    r.connected = true;
    socket.write(request);
    if (closeAfterSend) {
        socket.disconnectFromHost();
        r.closed = true;
        return r;
    }
    const QDeadlineTimer deadline(15000);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        r.raw += socket.readAll();
    }
    r.raw += socket.readAll();
    r.closed = socket.state() != QAbstractSocket::ConnectedState;
    const qsizetype end = r.raw.indexOf("\r\n\r\n");
    if (!r.raw.startsWith("HTTP/1.1 ") || end < 0)
        return r;
    const QList<QByteArray> lines = r.raw.left(end).split('\n');
    r.status = lines.first().mid(9, 3).toInt();
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        r.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    r.body = r.raw.mid(end + 4);
    return r;
}

quint8 Sum(const QByteArray &bytes) {
    quint8 sum = 0;
    for (qsizetype i = 1; i < bytes.size(); ++i)
        sum += quint8(bytes.at(i));
    return sum;
}

// FF, length, code, MAC, user, password, data, sum of everything after the FF.
QByteArray Command(quint8 code, const QByteArray &mac, const QByteArray &data = {}) {
    QByteArray packet;
    packet.append(char(0xFF));
    packet.append(char((data.size() + 19) & 0xFF));
    packet.append(char(code));
    packet += mac + QByteArray("vexol\0", 6) + QByteArray("vexol\0", 6) + data;
    packet.append(char(Sum(packet)));
    return packet;
}

// Sends a command to the device's port 1500 and returns its first answer.
QByteArray Ask(const QHostAddress &device, const QByteArray &command) {
    QUdpSocket socket;
    if (!socket.bind(OwnAddress, 0))
        return "cannot bind";
    socket.writeDatagram(command, device, 1500);
    if (!QTest::qWaitFor([&] { return socket.hasPendingDatagrams(); }, 5000))
        return "no answer";
    return socket.receiveDatagram().data();
}

} // namespace

class TestN6SimHttp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(sim.start({"--bind", Z2Address.toString(), "--first-ip",
                            Z2Address.toString() + ',' + Z3Address.toString(), "--first-mac",
                            "02:4E:36:00:01:07", "--z2", "1", "--z3", "1", "--name", "web",
                            "--http-port", QString::number(WebPort), "--reply", "unicast"}),
                 qPrintable(sim.errorText()));
        QVERIFY(sim.waitForRemark("web: page on http://" + TestIp(108) + ":32080/"));
    }

    // Every target of GET or HEAD gets the device's page, a complete HTTP/1.1 answer that
    // closes the connection.
    void page_data() {
        QTest::addColumn<QHostAddress>("device");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QStringList>("bodyHas");
        QTest::addColumn<bool>("head");
        const QStringList z2{
            "<title>web-Z2-1", TestIp(107), "255.255.255.0", TestIp(1), "02 4E 36 00 01 07", "4021",
            "TCP client (1)",  "20108",     "8234"};
        QTest::newRow("Z2 GET /") << Z2Address << Get << z2 << false;
        QTest::newRow("Z3 GET of another target, HTTP/1.0 without Host")
            << Z3Address << QByteArray("GET /index.html?x=1 HTTP/1.0\r\n\r\n")
            << QStringList{"web-Z3-1", TestIp(108), "02 4E 36 00 01 08"} << false;
        QTest::newRow("lines ended by LF alone")
            << Z2Address << QByteArray("GET /a HTTP/1.1\nHost: x\nAccept: */*\n\n") << z2 << false;
        QTest::newRow("an empty line before the request")
            << Z2Address << "\r\n" + Get << z2 << false;
        QTest::newRow("HEAD: the headers only")
            << Z2Address << QByteArray("HEAD / HTTP/1.1\r\nHost: d\r\n\r\n") << QStringList()
            << true;
    }
    void page() {
        QFETCH(QHostAddress, device);
        QFETCH(QByteArray, request);
        QFETCH(QStringList, bodyHas);
        QFETCH(bool, head);
        const HttpResult r = Fetch(device, WebPort, request);
        QVERIFY(r.connected);
        QVERIFY(r.closed);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.headers.value("content-type"), QByteArray("text/html; charset=utf-8"));
        QCOMPARE(r.headers.value("connection"), QByteArray("close"));
        const int length = r.headers.value("content-length").toInt();
        if (head) {
            QVERIFY(r.body.isEmpty());
            QCOMPARE(length, Fetch(device, WebPort, Get).body.size());
            return;
        }
        QCOMPARE(length, r.body.size());
        const QString body = QString::fromUtf8(r.body);
        QVERIFY(body.startsWith("<!DOCTYPE html>"));
        for (const QString &text : bodyHas)
            QVERIFY2(body.contains(text), qPrintable(text + " missing in:\n" + body));
    }

    // What a browser never sends is answered with an error and the connection closed; the
    // simulator serves the next request as before.
    void badRequests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");      // 0: no answer expected
        QTest::addColumn<bool>("mayBeReset"); // the client was still sending when it closed
        QTest::addColumn<QString>("remark");
        const QByteArray host = "Host: d\r\n";
        QTest::newRow("binary garbage")
            << QByteArray::fromHex("0001FFFE8081") << 400 << false << "-> 400";
        QTest::newRow("a line that is not a request")
            << QByteArray("hello there\r\n\r\n") << 400 << false << "-> 400";
        QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << 400 << false << "-> 400";
        QTest::newRow("HTTP/2.0") << "GET / HTTP/2.0\r\n" + host + "\r\n"
                                  << 505 << false << "-> 505";
        QTest::newRow("HTTP/1.1 without Host")
            << QByteArray("GET / HTTP/1.1\r\n\r\n") << 400 << false << "exactly one Host";
        QTest::newRow("two Host headers") << "GET / HTTP/1.1\r\n" + host + host + "\r\n"
                                          << 400 << false << "exactly one Host";
        QTest::newRow("folded header line") << "GET / HTTP/1.1\r\n" + host + "X-A: 1\r\n  2\r\n\r\n"
                                            << 400 << false << "folded";
        QTest::newRow("header line without colon")
            << "GET / HTTP/1.1\r\n" + host + "nonsense\r\n\r\n"
            << 400 << false << "-> 400";
        QTest::newRow("bare CR") << "GET / HTTP/1.1\r" + host + "\r\n"
                                 << 400 << false << "a CR that does not end a line";
        QTest::newRow("NUL in a header")
            << "GET / HTTP/1.1\r\n" + host + QByteArray("X-A: a\0b\r\n\r\n", 12) << 400 << false
            << "byte 0x0";
        QTest::newRow("head over 8192 bytes")
            << "GET / HTTP/1.1\r\n" + host + "X-Fill: " + QByteArray(9000, 'a') + "\r\n\r\n"
            << 400 << false << "longer than 8192";
        QTest::newRow("100 KB without a line end")
            << QByteArray(100000, 'G') << 400 << true << "longer than 8192";
        QTest::newRow("request with a body after the head")
            << "POST /x HTTP/1.1\r\n" + host + "Content-Length: 3000\r\n\r\n" +
                   QByteArray(3000, 'b')
            << 405 << false << "POST /x";
        QTest::newRow("connect and close at once")
            << QByteArray() << 0 << false << "left before a whole request";
    }
    void badRequests() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(bool, mayBeReset);
        QFETCH(QString, remark);
        sim.clear();
        const HttpResult r = Fetch(Z2Address, WebPort, request, status == 0);
        QVERIFY(r.connected);
        QVERIFY(r.closed);
        if (!(mayBeReset && r.status == 0)) {
            QCOMPARE(r.status, status);
            if (status != 0) {
                QCOMPARE(r.headers.value("connection"), QByteArray("close"));
                QCOMPARE(r.headers.value("content-length").toInt(), r.body.size());
            }
            if (status == 405)
                QCOMPARE(r.headers.value("allow"), QByteArray("GET, HEAD"));
        }
        QVERIFY2(sim.waitForRemark(remark), qPrintable(sim.remarks().join('\n')));
        // The simulator lives on and serves the next request.
        QVERIFY(sim.isRunning());
        QCOMPARE(Fetch(Z2Address, WebPort, Get).status, 200);
    }

    // The page shows what the device keeps: a written name (GBK) at once, in UTF-8, with a note
    // until the restart makes it current; a restart with a new web port moves the page.
    void pageFollowsWrites() {
        SimProcess own;
        const QByteArray mac = QByteArray::fromHex("024E36000109");
        QVERIFY2(own.start({"--bind", OwnAddress.toString(), "--first-ip", OwnAddress.toString(),
                            "--first-mac", "02:4E:36:00:01:09", "--http-port", "32083", "--reply",
                            "unicast"}),
                 qPrintable(own.errorText()));
        HttpResult before = Fetch(OwnAddress, 32083, Get);
        QCOMPARE(before.status, 200);
        QVERIFY(before.body.contains("N6-Z2-1"));

        const QByteArray read = Ask(OwnAddress, Command(0x03, mac));
        QCOMPARE(read.size(), 130);
        QByteArray base = read.left(67);
        const QByteArray gbkName("\xB1\xC3\xD5\xBE-7", 6); // 泵站-7
        base.replace(21, 16, gbkName.leftJustified(16, '\0'));
        base[6] = char(32084 & 0xFF);
        base[7] = char(32084 >> 8);
        QCOMPARE(Ask(OwnAddress, Command(0x05, mac, base)), QByteArray::fromHex("FF01054B"));

        const HttpResult written = Fetch(OwnAddress, 32083, Get);
        QCOMPARE(written.status, 200);
        const QString page = QString::fromUtf8(written.body);
        QVERIFY2(page.contains(QStringLiteral("<h1>泵站-7</h1>")), qPrintable(page));
        QVERIFY(page.contains("32084"));
        QVERIFY(page.contains("take effect when the device restarts"));

        QCOMPARE(Ask(OwnAddress, Command(0x02, mac)), QByteArray::fromHex("FF01024B"));
        QVERIFY(own.waitForRemark("web: page on http://" + TestIp(109) + ":32084/"));
        const HttpResult moved = Fetch(OwnAddress, 32084, Get);
        QCOMPARE(moved.status, 200);
        QVERIFY(QString::fromUtf8(moved.body).contains(QStringLiteral("<h1>泵站-7</h1>")));
        QVERIFY(!moved.body.contains("take effect when the device restarts"));
        QVERIFY(!Fetch(OwnAddress, 32083, Get).connected);
    }

    // A port that cannot be listened on is one warning line; the simulator runs on. A device
    // off loopback serves nothing, with a remark only.
    void unavailablePortWarns() {
        QTcpServer blocker;
        QVERIFY(blocker.listen(OwnAddress, 32081));
        SimProcess own;
        QVERIFY2(own.start({"--bind", OwnAddress.toString(), "--first-ip",
                            OwnAddress.toString() + ",192.0.2.50", "--z2", "2", "--http-port",
                            "32081", "--reply", "unicast"}),
                 qPrintable(own.errorText()));
        QVERIFY(own.waitForRemark("web: not served: the device's address 192.0.2.50 is not on "
                                  "loopback"));
        // Alive: a search is answered.
        QUdpSocket client;
        QVERIFY(client.bind(OwnAddress, 0));
        client.writeDatagram(QByteArray::fromHex("FF010102"), OwnAddress, 1500);
        QVERIFY(QTest::qWaitFor([&] { return client.hasPendingDatagrams(); }, 5000));
        QVERIFY(own.isRunning());
        own.stop();
        const QString err = own.errorText();
        QCOMPARE(err.count("n6sim: "), 1);
        QVERIFY2(
            err.contains("n6sim: web page not served: cannot listen on " + TestIp(109) + ":32081"),
            qPrintable(err));
    }

private:
    SimProcess sim;
};

QTEST_GUILESS_MAIN(TestN6SimHttp)
#include "tst_n6sim_http.moc"
