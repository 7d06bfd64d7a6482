// The data debug window, opened from the main window's data debug button as the counterpart of
// the Z2 page's first port, against plain Qt sockets on loopback: the window on .43 of the run's
// block (TestNet.h), the device's side (the peer) on .44. The peer records what arrives with its
// own arrival clock and echoes it back, so the receive view has something to show.
#include "DataDebugTestPeer.h"
#include "UiTestHelpers.h"

#include <CycleSender.h>
#include <ReceiveLogModel.h>
#include <Unit_AppLang.h>
#include <Unit_DataDebug.h>
#include <Unit_FrameCmd.h>
#include <Unit_Main.h>
#include <Unit_Public.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// One millisecond in the units of the peer's arrival clock. Arrival gaps are compared with 100 *
// Ms and printed divided by Ms, so that clock counts nanoseconds.
constexpr qint64 Ms = 1000000;

} // namespace

// Each test slot drives the real main window. The data debug window is reached through it and
// opened modally by Open, so every check inside a body runs while the window shows. init builds a
// fresh main window and temporary folder for each slot, and cleanup drops both.
class tst_DataDebugWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TFrm_Main> w;
    // Held by pointer so that every test slot gets a new, empty folder. cleanup destroys the main
    // window before this folder, so the window goes while its files folder still exists.
    std::unique_ptr<QTemporaryDir> dir;
    // Belongs to w and is not owned here. It is set again whenever w is rebuilt, and it dangles
    // once w is reset until it is fetched anew.
    Tfrm_DataDebug *dd = nullptr;

    // Looks a child of the data debug window up by its object name. The lookup goes through Find,
    // not through anything the window exposes for the purpose.
    template <typename T> T *Ctl(const char *name) { return Find<T>(dd, name); }
    // The connect button's caption shows the connection state. UDP sides and the TCP server read
    // Start or Stop, and the TCP client reads Connect or disconnect.
    QString Caption() { return Ctl<QPushButton>("btnConnet")->text(); }
    QString Status() { return Ctl<QLabel>("stat1Text")->text(); }
    // Rows are widgets named C0, C1 and so on up to at least C49. This lookup is by that name, so
    // a renamed row widget makes Find fail, not this helper.
    TFrameCmd *Row(int i) { return Find<TFrameCmd>(dd, qPrintable(QStringLiteral("C%1").arg(i))); }
    // TCmdRow fields go in this order, as their uses show: chosen for cyclic sending, name,
    // command text, hex flag, delay in ms as text.
    void SetRow(int i, const TCmdRow &row) { Row(i)->SetRow(row); }

    // The Z2 page's first port as the device reports it.
    void SetDevice(int mode, const QString &remoteIp, const QString &localPort,
                   const QString &remotePort) {
        // Mode indexes are the device's work mode. 0 is UDP client, 1 TCP client, 2 UDP server and
        // 3 TCP server, and the window opens as the opposite side of each.
        Find<QComboBox>(w.get(), "cbb_WorkMode0")->setCurrentIndex(mode);
        Find<QLineEdit>(w.get(), "edt_RemoteIP0")->setText(remoteIp);
        Find<QLineEdit>(w.get(), "edt_LocalPort0")->setText(localPort);
        Find<QLineEdit>(w.get(), "edt_RemotePort0")->setText(remotePort);
    }
    // Presses the data debug button; `body` runs while the modal window shows, which is then
    // closed (also when the body failed).
    void Open(const std::function<void()> &body) {
        // The answer runs once the modal window is up. Closing it here when the body left it open
        // lets the button's exec return even after a failed QVERIFY has returned early from the
        // body.
        ModalAnswer<Tfrm_DataDebug> shown([&](Tfrm_DataDebug *modal) {
            body();
            if (modal->isVisible())
                modal->close();
        });
        // The click only returns after the modal loop has ended, which is why the answer has to
        // close the window.
        Find<QPushButton>(w.get(), "btnDataDebug")->click();
        // Fails when the window never came up modally, for example when the button opened nothing.
        QVERIFY(shown.answered);
        // Checks that the window really closed and did not only hide behind the answer.
        QVERIFY(!dd->isVisible());
    }
    // Opens the connection the device's mode asks for against `peer`; the window's port is
    // `port`. UDP sends go to the peer.
    void Connect(Peer &peer, quint16 port) {
        // The protocol box's index is cast straight to the test's protocol enumeration. Index 0 is
        // UDP Server, 1 TCP Server, 2 UDP Client and 3 TCP Client.
        const auto kind =
            TTestConnection::Protocol(Ctl<QComboBox>("cbbProtrolType")->currentIndex());
        // Only the TCP client needs the peer's address typed in. The window opens with an empty
        // address for a TCP server device.
        if (kind == TTestConnection::Protocol::TcpClient)
            Ctl<QComboBox>("cbbIP")->setEditText(QString::fromLatin1(PeerIp));
        Ctl<QPushButton>("btnConnet")->click();
        // The cases differ in when the window counts as open. UDP binds at once with no handshake,
        // the TCP server opens at once but waits for the peer to dial in, and the TCP client only
        // changes its caption once the connection is made.
        switch (kind) {
        case TTestConnection::Protocol::UdpServer:
        case TTestConnection::Protocol::UdpClient:
            QCOMPARE(Status(), LangText("lang_Hint_DataDebug_UDPStart"));
            QCOMPARE(Caption(), LangText("lang_DataDebug_btnStop"));
            // The first destination is the bound address; the user points it at the device.
            QCOMPARE(Ctl<QLineEdit>("edtLoIP")->text(), QString::fromLatin1(Here));
            QVERIFY(Ctl<QLineEdit>("edtLoIP")->isVisible());
            // The destination is pointed at the peer here. Without it, UDP sends would go back to
            // the window's own address and the peer would see nothing.
            Ctl<QLineEdit>("edtLoIP")->setText(QString::fromLatin1(PeerIp));
            Ctl<QLineEdit>("edtLoport")->setText(QString::number(peer.Port()));
            break;
        case TTestConnection::Protocol::TcpServer:
            QCOMPARE(Status(), LangText("lang_Hint_DataDebug_ServiceStart"));
            QCOMPARE(Caption(), LangText("lang_DataDebug_btnStop"));
            // The peer dials the window's listening port. The status names the client only after
            // the window has accepted it.
            QVERIFY(peer.ConnectTo(port));
            QTRY_COMPARE_WITH_TIMEOUT(
                Status(), LangText("lang_Hint_DataDebug_ClientConnect") + PeerIp, WaitMs);
            break;
        default:
            // This branch is the TCP client. Its caption changes asynchronously, once the connect
            // completes.
            QTRY_COMPARE_WITH_TIMEOUT(Caption(), LangText("lang_DataDebug_disconnect"), WaitMs);
            QCOMPARE(Status(), LangText("lang_Hint_DataDebug_ServerConnect") + PeerIp);
            QVERIFY(!Ctl<QLineEdit>("edtLoIP")->isVisible());
            break;
        }
        // While a connection is open the protocol, address and port boxes are locked, so a change
        // cannot apply to a socket that is already bound.
        QVERIFY(!Ctl<QComboBox>("cbbProtrolType")->isEnabled());
        QVERIFY(!Ctl<QComboBox>("cbbIP")->isEnabled());
        QVERIFY(!Ctl<QLineEdit>("edtPort")->isEnabled());
    }
    // A UDP Server window connected to a UDP peer, for the cyclic sending cases.
    void OpenUdp(const std::function<void(Peer &)> &body) {
        // A UDP Server device of mode 0 makes the window listen on the device's remote port. The
        // local port "1" plays no part in this case.
        const quint16 port = FreePort();
        SetDevice(0, Here, "1", QString::number(port));
        // The peer is built for the window's protocol and takes the other side of it.
        Peer peer(TTestConnection::Protocol::UdpServer);
        // No echo, so the cyclic cases look only at what arrives at the peer.
        // sentAndReceivedAreOneRecordThatSaves turns the echo back on.
        peer.echo = false;
        Open([&] {
            Connect(peer, port);
            // A failed QVERIFY inside Connect returns only from Connect, so the body is skipped
            // here by hand.
            if (!QTest::currentTestFailed())
                body(peer);
        });
    }
    // Everything sent before has arrived once this row (sent with its button) has.
    void SendMarker(Peer &peer) {
        // Row 9 is not chosen, so cyclic sending never sends it. Only its own button sends it,
        // once.
        SetRow(9, TCmdRow{false, "marker", "mark", false, ""});
        Row(9)->SendButton()->click();
        QVERIFY(peer.WaitFor("mark"));
    }
    // Types the file's name into the dialog, as a user does, and accepts it.
    static void Choose(QFileDialog *dlg, const QString &path) {
        // The name is typed into the dialog's own line edit, not set through the dialog's API. The
        // dialog then resolves it exactly as it would what a user typed.
        Find<QLineEdit>(dlg, "fileNameEdit")->setText(path);
        static_cast<QDialog *>(dlg)->accept(); // QFileDialog's own, which checks the name
    }
    // Each arrival becomes one entry. Over UDP an arrival is one datagram, which is what the
    // per-send comparisons rely on.
    static QList<QByteArray> Datagrams(const Peer &peer) {
        QList<QByteArray> out;
        for (const Arrival &a : peer.arrivals)
            out << a.data;
        return out;
    }

private slots:
    void init() {
        // Both addresses are the test's own, so the main window binds and broadcasts there. No
        // simulator is started in this file.
        qputenv("N6_BIND", Here);
        qputenv("N6_BROADCAST", Here);
        // Each slot starts in English with no remembered settings. A slot that switched language
        // or stored a value cannot affect the next one.
        SetLangChinese(false);
        ForgetSettings();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        w = std::make_unique<TFrm_Main>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The data debug window exists before its button is pressed. Tests that never open it can
        // still read its rows and captions.
        dd = w->DataDebugWindow();
        QVERIFY(dd);
        // DataSelf.txt and the list files then land in the per-test folder, which the closing and
        // list cases check.
        dd->SetFilesFolder(dir->path());
    }
    void cleanup() {
        // The window goes first, so anything it writes while being destroyed still has its folder.
        w.reset();
        dir.reset();
    }

    // Each row gives the device's mode and remote port, then what the window should open with:
    // protocol index, port box, address box and connect caption.
    void opensAsTheDevicesCounterpart_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("remotePort");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("captionKey");
        QTest::addColumn<bool>("chinese");
        // The device's local port is 5000, its remote address the window's (Here).
        QTest::newRow("UDP Client device: UDP Server on its remote port")
            << 0 << "5555" << 0 << "5555" << QString(Here) << "lang_DataDebug_btnStart" << false;
        // A TCP Client device gets a TCP Server window on the device's remote port 5555.
        QTest::newRow("TCP Client device: TCP Server on its remote port")
            << 1 << "5555" << 1 << "5555" << QString(Here) << "lang_DataDebug_btnStart" << false;
        // A server device gets a client window aimed at the device's local port, 5000 here. The
        // UDP client still shows the window's own address.
        QTest::newRow("UDP Server device: UDP Client from its local port")
            << 2 << "5555" << 2 << "5000" << QString(Here) << "lang_DataDebug_btnStart" << false;
        // A TCP Server device gets a TCP Client window with an empty address, which the user must
        // fill in before connecting.
        QTest::newRow("TCP Server device: TCP Client to its local port, no address")
            << 3 << "5555" << 3 << "5000"
            << ""
            << "lang_DataDebug_btnConnet" << false;
        // The same case after switching to Chinese. Expected captions come from LangText at run
        // time, so they follow the language.
        QTest::newRow("TCP Server device in Chinese") << 3 << "5555" << 3 << "5000"
                                                      << ""
                                                      << "lang_DataDebug_btnConnet" << true;
        // "55x" does not parse as a port, so the port box is left empty rather than partly filled.
        QTest::newRow("a remote port that is not a number leaves the box empty")
            << 0 << "55x" << 0 << "" << QString(Here) << "lang_DataDebug_btnStart" << false;
    }
    void opensAsTheDevicesCounterpart() {
        QFETCH(int, mode);
        QFETCH(QString, remotePort);
        QFETCH(int, protocol);
        QFETCH(QString, port);
        QFETCH(QString, address);
        QFETCH(QString, captionKey);
        QFETCH(bool, chinese);
        // The language is switched before opening, so the window is built and shown in it.
        if (chinese)
            Find<QAction>(w.get(), "mni_Cn")->trigger();
        // The device's local port is 5000 and its remote address is the window's own.
        SetDevice(mode, Here, "5000", remotePort);
        Open([&] {
            QCOMPARE(dd->windowTitle(), LangText("lang_DataDebug_Title"));
            QCOMPARE(Ctl<QComboBox>("cbbProtrolType")->currentIndex(), protocol);
            QCOMPARE(Ctl<QLineEdit>("edtPort")->text(), port);
            QCOMPARE(Ctl<QComboBox>("cbbIP")->currentText(), address);
            QCOMPARE(Caption(), LangText(captionKey));
            QCOMPARE(Ctl<QPushButton>("btnCycleSend")->text(),
                     LangText("lang_DataDebug_btnCycleSend"));
            QCOMPARE(Row(0)->SendButton()->text(), LangText("lang_FrameCmd_btnSend"));
            QVERIFY(Ctl<QComboBox>("cbbProtrolType")->isEnabled());
            // The UDP destination box stays hidden until a UDP side has been started.
            QVERIFY(!Ctl<QLineEdit>("edtLoIP")->isVisible());
            // Focus starts on the scroll area of the rows, not on any single row's box.
            QCOMPARE(dd->focusWidget(), Ctl<QScrollArea>("ScrollBox2"));
            // Nothing has been tried yet, so the status bar is empty.
            QVERIFY(Status().isEmpty());
            if (chinese)
                Grab(dd, QStringLiteral("datadebug-chinese"));
        });
    }

    void rowReachesThePeerAndTheAnswerIsShown_data() {
        // The four modes cover every protocol the window can take.
        QTest::addColumn<int>("mode"); // the device's; the window plays its counterpart
        QTest::newRow("UDP Server") << 0;
        QTest::newRow("TCP Server") << 1;
        QTest::newRow("UDP Client") << 2;
        QTest::newRow("TCP Client") << 3;
    }
    void rowReachesThePeerAndTheAnswerIsShown() {
        QFETCH(int, mode);
        // DataDebugOpening computes the window's protocol from the mode alone, with empty
        // addresses and ports. The peer is then built for that protocol.
        const TTestConnection::Protocol kind = DataDebugOpening(mode, "", "", "").protocol;
        Peer peer(kind);
        // Against a TCP client window the peer listens, so its own port is known first. The other
        // kinds use a free port that the window opens.
        const quint16 port =
            kind == TTestConnection::Protocol::TcpClient ? peer.Port() : FreePort();
        // Local and remote port are both set to the same number, so whichever one the window takes
        // from the page, it ends up on port.
        SetDevice(mode, Here, QString::number(port), QString::number(port));
        Open([&] {
            Connect(peer, port);
            if (QTest::currentTestFailed())
                return;
            SetRow(0, TCmdRow{false, "plain", "AT+SET A 1", false, ""});
            // A hex row "41 42" sends the two bytes 0x41 0x42, which arrive as "AB".
            SetRow(1, TCmdRow{false, "hex", "41 42", true, ""});
            Row(0)->SendButton()->click();
            QVERIFY(peer.WaitFor("AT+SET A 1"));
            Row(1)->SendButton()->click();
            QVERIFY(peer.WaitFor("AB"));
            // Over TCP the two sends reach the peer as one byte stream: 10 bytes of text and then
            // 2.
            QCOMPARE(peer.Stream(), QByteArray("AT+SET A 1\x41\x42"));
            // Over UDP each send stays its own datagram.
            if (peer.Udp())
                QCOMPARE(Datagrams(peer), (QList<QByteArray>{"AT+SET A 1", "AB"}));

            // The echo, as the receive view shows it.
            const TReceiveLogModel *log = dd->ReceiveLog();
            // Received rows, those with SentRole false, are joined and compared with the whole
            // stream. A TCP echo can come back split into more rows than there were sends.
            QByteArray echoed;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    echoed.clear();
                    for (int r = 0; r < log->rowCount(); ++r)
                        if (!log->index(r, 0).data(TReceiveLogModel::SentRole).toBool())
                            echoed +=
                                log->index(r, 0).data(TReceiveLogModel::BytesRole).toByteArray();
                    return echoed == peer.Stream();
                },
                WaitMs));
            auto *view = Ctl<QTableView>("tblReceive");
            // The last row is the latest echo, the one that carried "41 42".
            const int last = view->model()->rowCount() - 1;
            const auto cell = [&](int column) {
                return view->model()->index(last, column).data().toString();
            };
            // A row's peer column reads "address:port".
            QVERIFY(cell(TReceiveLogModel::PeerColumn).startsWith(QString(PeerIp) + ":"));
            // The hex view is on by default, so the data column shows bytes as spaced hex pairs.
            QVERIFY(cell(TReceiveLogModel::DataColumn).endsWith(QStringLiteral("41 42")));
            // 12 B each way: "AT+SET A 1" is 10 bytes plus the 2 of "AB", and the peer echoes them
            // all back. The label may lag the rows, so the check waits.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return Ctl<QLabel>("lblCounters")->text() ==
                           QStringLiteral("Sent: 12 B   Received: 12 B");
                },
                WaitMs));
            // The text view of the same rows.
            Ctl<QCheckBox>("chkReceiveHex")->click();
            // The text view renders the same last row as characters, so the two bytes read "AB".
            QVERIFY(cell(TReceiveLogModel::DataColumn).endsWith(QStringLiteral("AB")));
            if (mode == 0)
                Grab(dd, QStringLiteral("datadebug-udp-echo"));
            // Clear drops the rows and resets both counters to 0.
            Ctl<QPushButton>("btnReceiveClear")->click();
            QCOMPARE(view->model()->rowCount(), 0);
            QCOMPARE(Ctl<QLabel>("lblCounters")->text(),
                     QStringLiteral("Sent: 0 B   Received: 0 B"));
            // The hex view is switched back to where it was.
            Ctl<QCheckBox>("chkReceiveHex")->click();

            // Stop / Disconnect.
            Ctl<QPushButton>("btnConnet")->click();
            // Stopping is awaited because a TCP close completes asynchronously.
            QTRY_VERIFY_WITH_TIMEOUT(Ctl<QComboBox>("cbbProtrolType")->isEnabled(), WaitMs);
            // Only the TCP client window, mode 3, goes back to Connect. The other sides go back to
            // Start.
            QCOMPARE(Caption(), mode == 3 ? LangText("lang_DataDebug_btnConnet")
                                          : LangText("lang_DataDebug_btnStart"));
            QVERIFY(!Ctl<QLineEdit>("edtLoIP")->isVisible());
        });
    }

    void peerClosingTcpClientConnectionEnablesTheBoxes() {
        Peer peer(TTestConnection::Protocol::TcpClient);
        // The device is a TCP server, so its local port, set to the peer's listening port, is
        // where the window connects.
        SetDevice(3, Here, QString::number(peer.Port()), "1");
        Open([&] {
            Connect(peer, peer.Port());
            // The peer drops the connection from its side. The window learns of it without
            // pressing anything.
            peer.CloseTcp();
            // The caption goes back to Connect and the boxes unlock again for a new attempt.
            QTRY_COMPARE_WITH_TIMEOUT(Caption(), LangText("lang_DataDebug_btnConnet"), WaitMs);
            QCOMPARE(Status(), LangText("lang_Hint_DataDebug_ServerDisconnect") + PeerIp);
            QVERIFY(Ctl<QComboBox>("cbbProtrolType")->isEnabled());
            QVERIFY(Ctl<QComboBox>("cbbIP")->isEnabled());
            QVERIFY(Ctl<QLineEdit>("edtPort")->isEnabled());
        });
    }

    // What goes wrong is said in the status bar; the captions stay.
    void refusalsShowAStatus_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port"); // "free": a free port, "busy": one held by the test
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("statusStart"); // a key, or the text itself
        // Mode 0 with an empty port box is refused before any socket is made.
        QTest::newRow("no port") << 0 << QString(Here) << ""
                                 << "btnConnet"
                                 << "lang_Hint_DataDebug_IPPort";
        // A TCP client with an empty address box, which Open fills from mode 3, is refused the
        // same way.
        QTest::newRow("no address") << 3 << ""
                                    << "free"
                                    << "btnConnet"
                                    << "lang_Hint_DataDebug_IPPort";
        QTest::newRow("port not a number") << 1 << QString(Here) << "12x"
                                           << "btnConnet"
                                           << "lang_Hint_DataDebug_IPPort";
        // The peer side holds the same UDP address and port. This row's expected start is literal
        // text, not a key.
        QTest::newRow("UDP port in use") << 0 << QString(Here) << "busy"
                                         << "btnConnet"
                                         << "UDP bind on";
        QTest::newRow("TCP port in use") << 1 << QString(Here) << "busy"
                                         << "btnConnet"
                                         << "TCP listen on";
        // Nothing listens on a fresh free port at the peer's address, so the connect is refused.
        QTest::newRow("TCP connection refused, with the socket's code")
            << 3 << QString(PeerIp) << "free"
            << "btnConnet"
            << "lang_Hint_DataDebug_ServerError";
        // Cycle send and a row's send both refuse while no connection is open.
        QTest::newRow("cycle send without a connection") << 0 << QString(Here) << "free"
                                                         << "btnCycleSend"
                                                         << "lang_Hint_DataDebug_NotConn";
        QTest::newRow("a row's send without a connection") << 0 << QString(Here) << "free"
                                                           << "send"
                                                           << "lang_Hint_DataDebug_NotConn";
    }
    void refusalsShowAStatus() {
        QFETCH(int, mode);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, button);
        QFETCH(QString, statusStart);
        // The holders live until the end of the function, so the port stays taken while the window
        // tries it.
        QUdpSocket udpHolder;
        QTcpServer tcpHolder;
        if (port == "free" || port == "busy") {
            const quint16 p = FreePort();
            if (port == "busy")
                QVERIFY(mode == 0 ? udpHolder.bind(QHostAddress(QString(Here)), p)
                                  : tcpHolder.listen(QHostAddress::AnyIPv4, p));
            // The placeholder is replaced by the real number, which the page and the port box then
            // get.
            port = QString::number(p);
        }
        SetDevice(mode, Here, port, port);
        Open([&] {
            // The boxes are typed over after opening. A row like "no address" therefore tests what
            // the window is given, not what the page produced.
            Ctl<QComboBox>("cbbIP")->setEditText(address);
            Ctl<QLineEdit>("edtPort")->setText(port);
            // Remembered so that after the refusal the caption can be shown unchanged.
            const QString caption = Caption();
            if (button == "send")
                Row(0)->SendButton()->click();
            else
                Ctl<QPushButton>(qPrintable(button))->click();
            const QString expected = LangText(statusStart);
            // Waited for because a TCP refusal arrives from the event loop, after the click has
            // returned.
            QTRY_VERIFY2_WITH_TIMEOUT(Status().startsWith(expected), qPrintable(Status()), WaitMs);
            // The socket's error code appears as its number followed by " (", ahead of the
            // system's text.
            if (statusStart == "lang_Hint_DataDebug_ServerError")
                QVERIFY2(Status().contains(QStringLiteral("%1 (").arg(
                             int(QAbstractSocket::ConnectionRefusedError))),
                         qPrintable(Status()));
            QCOMPARE(Caption(), caption);
            QCOMPARE(Ctl<QPushButton>("btnCycleSend")->text(),
                     LangText("lang_DataDebug_btnCycleSend"));
            // After a refusal the boxes stay unlocked.
            QVERIFY(Ctl<QComboBox>("cbbProtrolType")->isEnabled());
        });
    }

    // In Chinese a port another program holds is said in Chinese, around the socket's code and
    // the system's own words for it; the receive view and the rows' boxes speak Chinese too.
    void bindFailureInChinese_data() {
        QTest::addColumn<int>("mode"); // the device's: 0 UDP client, 1 TCP client
        QTest::addColumn<QString>("expected");
        // The UDP text has all four placeholders. The TCP text below lacks %1, so replacing %1
        // there changes nothing.
        QTest::newRow("UDP server") << 0 << QString::fromUtf8("UDP 绑定 %1:%2 失败：%3 (%4)");
        QTest::newRow("TCP server") << 1 << QString::fromUtf8("TCP 监听端口 %2 失败：%3 (%4)");
    }
    void bindFailureInChinese() {
        QFETCH(int, mode);
        QFETCH(QString, expected);
        // The same port is taken twice with DontShareAddress. The second bind fails and yields the
        // system's own wording for this failure, which the window should quote.
        const quint16 port = FreePort();
        QUdpSocket udpHolder;
        QTcpServer tcpHolder;
        QString systemText;
        if (mode == 0) {
            QVERIFY(udpHolder.bind(QHostAddress(QString::fromLatin1(Here)), port,
                                   QAbstractSocket::DontShareAddress));
            QUdpSocket another;
            QVERIFY(!another.bind(QHostAddress(QString::fromLatin1(Here)), port,
                                  QAbstractSocket::DontShareAddress));
            systemText = another.errorString();
        } else {
            QVERIFY(tcpHolder.listen(QHostAddress::AnyIPv4, port));
            QTcpServer another;
            QVERIFY(!another.listen(QHostAddress::AnyIPv4, port));
            systemText = another.errorString();
        }
        // An empty system text would make the %4 part of the comparison prove nothing.
        QVERIFY(!systemText.isEmpty());
        Find<QAction>(w.get(), "mni_Cn")->trigger();
        SetDevice(mode, Here, QString::number(port), QString::number(port));
        Open([&] {
            Ctl<QComboBox>("cbbIP")->setEditText(QString::fromLatin1(Here));
            Ctl<QLineEdit>("edtPort")->setText(QString::number(port));
            Ctl<QPushButton>("btnConnet")->click();
            // %1 the address, %2 the port, %3 the socket's code, %4 the system's text.
            const QString text =
                QString(expected)
                    .replace(QStringLiteral("%1"), QString::fromLatin1(Here))
                    .replace(QStringLiteral("%2"), QString::number(port))
                    .replace(QStringLiteral("%3"),
                             QString::number(int(QAbstractSocket::AddressInUseError)))
                    .replace(QStringLiteral("%4"), systemText);
            QTRY_COMPARE_WITH_TIMEOUT(Status(), text, WaitMs);
            // The start caption is checked in Chinese literally and not through LangText, so a
            // wrong table entry would show.
            QCOMPARE(Caption(), QString::fromUtf8("启动"));
            QCOMPARE(Ctl<QCheckBox>("chkReceiveHex")->text(),
                     LangText("lang_DataDebug_chkReceiveHex"));
            // The row boxes' accessible names are switched by the language as well.
            QCOMPARE(Row(0)->DelayBox()->accessibleName(), QString::fromUtf8("延迟(ms)"));
            QCOMPARE(Row(0)->ChooseBox()->accessibleName(), QString::fromUtf8("选择"));
            Grab(dd, QStringLiteral("datadebug-bind-failure-zh-%1").arg(mode));
        });
    }

    void renameByRightClick_data() {
        // The answer is what the input dialog returns, the name is the row's name afterwards, and
        // the message is the box text, if any.
        QTest::addColumn<QString>("answer"); // empty with cancelled: the dialog is cancelled
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("a name") << "Read all" << false << "Read all"
                                << "";
        // An empty answer is accepted and leaves the name empty, with no message.
        QTest::newRow("an empty answer") << "" << false << ""
                                         << "";
        // Cancelling keeps "old" whatever was typed.
        QTest::newRow("cancelled") << "x" << true << "old"
                                   << "";
        // A name with '&' is refused with a message, and the row's name ends up empty.
        QTest::newRow("a name with &")
            << "R&D" << false << "" << QString::fromUtf8("不能包含'&'字符");
    }
    void renameByRightClick() {
        QFETCH(QString, answer);
        QFETCH(bool, cancelled);
        QFETCH(QString, name);
        QFETCH(QString, message);
        Open([&] {
            SetRow(3, TCmdRow{false, "old", "", false, ""});
            QString prefilled, title, shownMessage;
            // Both answers are registered before the event. When no message box comes,
            // shownMessage stays empty and matches the "" rows.
            ModalAnswer<QInputDialog> input([&](QInputDialog *dlg) {
                prefilled = dlg->textValue();
                title = dlg->windowTitle();
                dlg->setTextValue(answer);
                cancelled ? dlg->reject() : dlg->accept();
            });
            ModalAnswer<QMessageBox> box([&](QMessageBox *dlg) {
                shownMessage = dlg->text();
                dlg->accept();
            });
            QPushButton *nameButton = Row(3)->NameButton();
            const QPoint at = nameButton->rect().center();
            // A right click is sent straight to the name button as a mouse-reason context menu
            // event at its centre, so no real pointer is needed.
            QContextMenuEvent menu(QContextMenuEvent::Mouse, at, nameButton->mapToGlobal(at));
            QApplication::sendEvent(nameButton, &menu);
            QVERIFY(input.answered);
            QCOMPARE(prefilled, QStringLiteral("old"));
            QCOMPARE(title, LangText("lang_Hint_FrameCmd_PopupTitle"));
            // Row().name is the stored name, read back after the dialog closed.
            QCOMPARE(Row(3)->Row().name, name);
            QCOMPARE(shownMessage, message);
        });
    }

    void numberBoxesTakeDigitsOnly_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("text");
        // 65535 is kept as typed.
        QTest::newRow("delay 65535") << "delay"
                                     << "65535"
                                     << ""
                                     << "65535";
        // 70000 goes past 65535 and the box is left empty.
        QTest::newRow("delay 70000 empties") << "delay"
                                             << "70000"
                                             << ""
                                             << "";
        // Letters and blanks are dropped as typed, so "1a2 b3" becomes "123".
        QTest::newRow("delay letters dropped") << "delay"
                                               << "1a2 b3"
                                               << ""
                                               << "123";
        // A paste that is not all digits empties the box, even though "1" was there before.
        QTest::newRow("delay pasted text empties") << "delay"
                                                   << "1"
                                                   << "2x"
                                                   << "";
        // Pasted digits are appended: "1" then "20" gives "120".
        QTest::newRow("delay pasted digits") << "delay"
                                             << "1"
                                             << "20"
                                             << "120";
        QTest::newRow("port letters dropped") << "edtPort"
                                              << "80a8-0"
                                              << ""
                                              << "8080";
        // The destination port box starts at 1234. Typing "x99" after it keeps only the 99, giving
        // "123499".
        QTest::newRow("destination port") << "edtLoport"
                                          << "x99"
                                          << ""
                                          << "123499";
        // The interval box starts at 1000, and ".5" adds only the 5, giving "10005".
        QTest::newRow("interval") << "edtCycle"
                                  << ".5"
                                  << ""
                                  << "10005";
    }
    void numberBoxesTakeDigitsOnly() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, text);
        Open([&] {
            QLineEdit *edit = box == "delay" ? Row(4)->DelayBox() : Ctl<QLineEdit>(qPrintable(box));
            edit->setFocus();
            // The cursor goes to the end without selecting, so typing appends to the box's
            // starting text.
            edit->end(false);
            QTest::keyClicks(edit, typed);
            if (!pasted.isEmpty()) {
                QGuiApplication::clipboard()->setText(pasted);
                // Ctrl+V goes through the box's own paste, which gets the same filtering as
                // typing.
                QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            }
            QCOMPARE(edit->text(), text);
        });
    }

    // Switching hex writes the command the other way, by mouse and keyboard alike.
    void hexTogglesConvert_data() {
        QTest::addColumn<QString>("control"); // "row" or "all"
        QTest::addColumn<bool>("keyboard");
        // Every combination of control and input is a row of its own: four rows.
        for (const char *control : {"row", "all"})
            for (bool keyboard : {false, true})
                QTest::addRow("%s by %s", control, keyboard ? "keyboard" : "mouse")
                    << QString(control) << keyboard;
    }
    void hexTogglesConvert() {
        QFETCH(QString, control);
        QFETCH(bool, keyboard);
        Open([&] {
            // Row 0 holds text and row 1 is already hex. Toggling shows which rows each control
            // converts.
            SetRow(0, TCmdRow{false, "a", "AB 1", false, ""});
            SetRow(1, TCmdRow{false, "b", "4344", true, ""});
            QCheckBox *box = control == "row" ? Row(0)->HexBox() : Ctl<QCheckBox>("chkHexAll");
            const auto toggle = [&] {
                if (keyboard)
                    QTest::keyClick(box, Qt::Key_Space);
                else
                    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            };
            toggle();
            QVERIFY(Row(0)->HexBox()->isChecked());
            // Turning hex on encodes the text: A = 41, B = 42, space = 20 and 1 = 31.
            QCOMPARE(Row(0)->CommandBox()->text(), QStringLiteral("41422031"));
            // A row already in hex is left alone by either control.
            QCOMPARE(Row(1)->CommandBox()->text(), QStringLiteral("4344")); // already hex
            toggle();
            QVERIFY(!Row(0)->HexBox()->isChecked());
            QCOMPARE(Row(0)->CommandBox()->text(), QStringLiteral("AB 1"));
            // Turning off "all" decodes row 1 too, 0x43 0x44 into "CD". The row's own box affects
            // only row 0.
            QCOMPARE(Row(1)->CommandBox()->text(),
                     control == "all" ? QStringLiteral("CD") : QStringLiteral("4344"));
            QCOMPARE(Row(1)->HexBox()->isChecked(), control == "row");
        });
    }

    void importExportRoundTrip() {
        const QList<TCmdRow> rows{
            TCmdRow{true, "Set all", "AT+SET A 1", false, "100"},
            TCmdRow{false, "a|b", "say \"hi\"|x", false, ""},
            TCmdRow{true, "hex", "41 42", true, "7"},
        };
        // Given without a suffix. The exported name ends up as path + ".txt", which is what is
        // checked afterwards.
        const QString path = dir->filePath(QStringLiteral("list"));
        Open([&] {
            for (int i = 0; i < rows.size(); ++i)
                SetRow(i, rows.at(i));
            QStringList filters;
            QString title;
            ModalAnswer<QFileDialog> save([&](QFileDialog *dlg) {
                QCOMPARE(dlg->objectName(), QStringLiteral("dlgSave1"));
                filters = dlg->nameFilters();
                title = dlg->windowTitle();
                Choose(dlg, path);
            });
            Ctl<QPushButton>("btnExport")->click();
            QVERIFY(save.answered);
            QCOMPARE(title, QStringLiteral("Save"));
            QCOMPARE(filters, (QStringList{"Txt File (*.txt)", "All File (*.*)"}));
            // The stored path uses the platform's native separators.
            QCOMPARE(dd->CmdFilePath(), QDir::toNativeSeparators(path + ".txt"));

            {
                ModalAnswer<QMessageBox> yes(
                    [](QMessageBox *dlg) { dlg->button(QMessageBox::Yes)->click(); });
                Ctl<QPushButton>("btnClearAll")->click();
                QVERIFY(yes.answered);
            }
            // Cleared resets a row to the language's default name with everything else empty.
            QCOMPARE(Row(0)->Row(), TCmdRow::Cleared(LangText("lang_DataDebug_btnExplanation")));
            ModalAnswer<QFileDialog> load([&](QFileDialog *dlg) {
                QCOMPARE(dlg->objectName(), QStringLiteral("dlgOpen1"));
                Choose(dlg, path + ".txt");
            });
            Ctl<QPushButton>("btnImport")->click();
            QVERIFY(load.answered);
            QCOMPARE(Row(0)->Row(), rows.at(0));
            QCOMPARE(Row(1)->Row(), rows.at(1));
            // Blanks between hex pairs never mattered and are not kept.
            QCOMPARE(Row(2)->Row(), (TCmdRow{true, "hex", "4142", true, "7"}));
            // The file holds three rows, so row 3 stays cleared from before the import.
            QCOMPARE(Row(3)->Row(), TCmdRow::Cleared(LangText("lang_DataDebug_btnExplanation")));

            // A list that is gone: said, and the rows stay.
            QString text;
            ModalAnswer<QMessageBox> box([&](QMessageBox *dlg) {
                text = dlg->text();
                dlg->accept();
            });
            // Loading a missing file returns false and shows a message box. The rows from the
            // earlier import stay.
            QVERIFY(!dd->LoadCmdFile(dir->filePath(QStringLiteral("gone.txt"))));
            QCOMPARE(text, LangText("lang_Hint_DataDebug_FileNotExist"));
            QCOMPARE(Row(0)->Row(), rows.at(0));
        });
    }

    // Rows 0 and 2 chosen with delays 100 and none, interval 1000: row 0, at least 100 ms,
    // row 2, at least 1000 ms, row 0 again.
    void cyclicSendingKeepsOrderDelaysAndPause() {
        OpenUdp([&](Peer &peer) {
            // Row 1 is not chosen and is skipped, so a pass sends only rows 0 and 2.
            SetRow(0, TCmdRow{true, "r0", "row0", false, "100"});
            SetRow(1, TCmdRow{false, "r1", "row1", false, ""});
            SetRow(2, TCmdRow{true, "r2", "row2", false, ""});
            Ctl<QLineEdit>("edtCycle")->setText("1000");
            Ctl<QPushButton>("btnCycleSend")->click();
            QCOMPARE(Ctl<QPushButton>("btnCycleSend")->text(),
                     LangText("lang_DataDebug_btnStopSend"));
            // At least 3, because a fourth datagram may come before stop takes effect. Only the
            // first three are compared.
            QVERIFY(QTest::qWaitFor([&] { return peer.arrivals.size() >= 3; }, WaitMs));
            Ctl<QPushButton>("btnCycleSend")->click();
            QCOMPARE(Ctl<QPushButton>("btnCycleSend")->text(),
                     LangText("lang_DataDebug_btnCycleSend"));
            const QList<QByteArray> got = Datagrams(peer);
            QCOMPARE(got.mid(0, 3), (QList<QByteArray>{"row0", "row2", "row0"}));
            // The gap from row 0 to row 2 covers row 0's delay of at least 100 ms. The gap from
            // row 2 to the next row 0 covers the 1000 ms interval.
            const qint64 delay = peer.arrivals.at(1).at - peer.arrivals.at(0).at;
            const qint64 pause = peer.arrivals.at(2).at - peer.arrivals.at(1).at;
            QVERIFY2(delay >= 100 * Ms, qPrintable(QString::number(delay / Ms)));
            QVERIFY2(pause >= 1000 * Ms, qPrintable(QString::number(pause / Ms)));
        });
    }

    // Stop during row 0's delay: the pass ends after that delay, row 2 is not sent. Stop is
    // pressed as row 0 goes out, so it falls inside the delay however slow the machine is.
    void stopEndsThePassAfterTheRowsDelay() {
        OpenUdp([&](Peer &peer) {
            SetRow(0, TCmdRow{true, "r0", "row0", false, "1000"});
            SetRow(2, TCmdRow{true, "r2", "row2", false, ""});
            QElapsedTimer sinceStop;
            // Stop is pressed from the send-row signal, right as row 0 goes out. sinceStop being
            // valid keeps it to the first time.
            const QMetaObject::Connection stopAtRow0 =
                connect(dd->CycleSender(), &TCycleSender::OnSendRow, this, [&](int index) {
                    if (index != 0 || sinceStop.isValid())
                        return;
                    Ctl<QPushButton>("btnCycleSend")->click();
                    sinceStop.start();
                });
            Ctl<QPushButton>("btnCycleSend")->click();
            QVERIFY(QTest::qWaitFor([&] { return sinceStop.isValid(); }, WaitMs));
            // Disconnected once stop has been pressed, so the handler cannot run again on a later
            // send.
            disconnect(stopAtRow0);
            QCOMPARE(Ctl<QPushButton>("btnCycleSend")->text(),
                     LangText("lang_DataDebug_btnCycleSend"));
            // Stopped but still busy: the pass sits in row 0's delay.
            QVERIFY(dd->CycleSender()->Busy()); // in row 0's delay
            QVERIFY(QTest::qWaitFor([&] { return !dd->CycleSender()->Busy(); }, WaitMs));
            // The timer starts only after row 0 was sent, so part of the delay may already have
            // passed. The bound is therefore set below the full 1000 ms.
            QVERIFY2(sinceStop.elapsed() >= 900, qPrintable(QString::number(sinceStop.elapsed())));
            QVERIFY(peer.WaitFor("row0"));
            SendMarker(peer);
            // Row 2 never went out. The marker follows row 0 directly.
            QCOMPARE(Datagrams(peer), (QList<QByteArray>{"row0", "mark"}));
        });
    }

    // Interval 0: one pass; the caption stays "Stop send" until pressed.
    void intervalZeroSendsOnePass() {
        OpenUdp([&](Peer &peer) {
            SetRow(0, TCmdRow{true, "r0", "row0", false, ""});
            SetRow(2, TCmdRow{true, "r2", "row2", false, ""});
            // An interval of 0 runs a single pass.
            Ctl<QLineEdit>("edtCycle")->setText("0");
            Ctl<QPushButton>("btnCycleSend")->click();
            // Once the pass is done the sender is idle, yet the caption still offers Stop send.
            QVERIFY(QTest::qWaitFor([&] { return !dd->CycleSender()->Busy(); }, WaitMs));
            QCOMPARE(Ctl<QPushButton>("btnCycleSend")->text(),
                     LangText("lang_DataDebug_btnStopSend"));
            SendMarker(peer);
            QCOMPARE(Datagrams(peer), (QList<QByteArray>{"row0", "row2", "mark"}));
            Ctl<QPushButton>("btnCycleSend")->click();
            QCOMPARE(Ctl<QPushButton>("btnCycleSend")->text(),
                     LangText("lang_DataDebug_btnCycleSend"));
            // No interval, no cycle button.
            Ctl<QLineEdit>("edtCycle")->clear();
            // With the interval box empty the cycle button is disabled.
            QVERIFY(!Ctl<QPushButton>("btnCycleSend")->isEnabled());
        });
    }

    // Closing saves the rows (the next showing loads them) and closes the connection.
    void closingSavesTheRowsAndClosesTheConnection() {
        const quint16 port = FreePort();
        // The device is a UDP client, so the window listens on port. Starting it is what the
        // closing case must undo.
        SetDevice(0, Here, "1", QString::number(port));
        Open([&] {
            SetRow(3, TCmdRow{true, "kept", "hello there", false, "5"});
            Ctl<QPushButton>("btnConnet")->click();
            QCOMPARE(Caption(), LangText("lang_DataDebug_btnStop"));
            // Cycling is running when the window closes, so closing must also stop it.
            Ctl<QPushButton>("btnCycleSend")->click();
            QCOMPARE(Ctl<QPushButton>("btnCycleSend")->text(),
                     LangText("lang_DataDebug_btnStopSend"));
        });
        // Closing wrote the rows to DataSelf.txt in the files folder set in init.
        QVERIFY(QFile::exists(dir->filePath(QStringLiteral("DataSelf.txt"))));
        QVERIFY(!dd->Connection()->IsOpen());
        QVERIFY(!dd->CycleSender()->Running());
        QUdpSocket again;
        // Binding the same address and port again proves the window's socket let go of it.
        QVERIFY(again.bind(QHostAddress(QString(Here)), port)); // the port was let go
        again.close();
        QCOMPARE(Ctl<QPushButton>("btnCycleSend")->text(), LangText("lang_DataDebug_btnCycleSend"));

        // The row is changed while the window is hidden. The next showing must load the saved row
        // over it.
        Row(3)->SetRow(TCmdRow{false, "changed", "", false, ""});
        Open([&] {
            // Waited for in case the saved rows are loaded after the window shows.
            QTRY_COMPARE_WITH_TIMEOUT(Row(3)->Row(),
                                      (TCmdRow{true, "kept", "hello there", false, "5"}), WaitMs);
            // Reopening does not reconnect: the caption is Start and the boxes are unlocked.
            QCOMPARE(Caption(), LangText("lang_DataDebug_btnStart"));
            QVERIFY(Ctl<QComboBox>("cbbProtrolType")->isEnabled());
        });
    }

    void wheelMovesTheRows13PixelsPerNotch() {
        Open([&] {
            QScrollBar *bar = Ctl<QScrollArea>("ScrollBox2")->verticalScrollBar();
            // The rows' full height is 1251 pixels, the scroll range plus one page.
            QCOMPARE(bar->maximum() + bar->pageStep(), 1251);
            // Turns over a row end up at the viewport (the row's controls take no wheel).
            const auto turn = [&](int delta) {
                QWidget *over = Ctl<QScrollArea>("ScrollBox2")->viewport();
                const QPointF pos = over->rect().center();
                QWheelEvent wheel(pos, over->mapToGlobal(pos), QPoint(), QPoint(0, delta),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                // Sent to the viewport directly, where turns over a row also end up.
                QApplication::sendEvent(over, &wheel);
            };
            turn(-240);
            QCOMPARE(bar->value(), 26);
            turn(120);
            QCOMPARE(bar->value(), 13);
            turn(60); // half a notch: nothing yet
            QCOMPARE(bar->value(), 13);
            turn(60);
            QCOMPARE(bar->value(), 0);
        });
    }

    void languageChangeReachesTheWindow() {
        // Set before the window was ever opened, while it is hidden. Its name given here must
        // survive the language change.
        SetRow(1, TCmdRow{false, "Read", "", false, ""});
        Find<QAction>(w.get(), "mni_Cn")->trigger();
        // A row that still has the default name follows the language; a given name stays.
        QCOMPARE(Row(0)->Name(), QString::fromUtf8("右键自定义名称"));
        QCOMPARE(Row(1)->Name(), QStringLiteral("Read"));
        QCOMPARE(dd->windowTitle(), QString::fromUtf8("网络数据调试"));
        QCOMPARE(Ctl<QPushButton>("btnCycleSend")->text(), QString::fromUtf8("循环发送"));
        QCOMPARE(Row(0)->SendButton()->text(), QString::fromUtf8("发送"));
        Find<QAction>(w.get(), "mni_En")->trigger();
        QCOMPARE(dd->windowTitle(), QStringLiteral("Network data debugging"));
        QCOMPARE(Ctl<QPushButton>("btnImport")->text(), QStringLiteral("Import Files"));
    }

    // A hex text that does not convert whole sends nothing and the status says which row and
    // where; a good one after it goes out as before.
    void badHexSendsNothingAndSaysWhy_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("badPair");
        // Conversion goes two characters at a time. The first pair that is not hex is the one
        // named, here "0G".
        QTest::newRow("a letter that is no hex digit") << "0G 123"
                                                       << "0G";
        QTest::newRow("a later pair") << "41 4Z"
                                      << "4Z";
        // In "41,42" the pair after "41" is ",4", which is the one named.
        QTest::newRow("punctuation") << "41,42"
                                     << ",4";
    }
    void badHexSendsNothingAndSaysWhy() {
        QFETCH(QString, command);
        QFETCH(QString, badPair);
        OpenUdp([&](Peer &peer) {
            SetRow(0, TCmdRow{false, "bad", command, true, ""});
            Row(0)->SendButton()->click();
            // The status names the row, "bad", and quotes the bad pair.
            QCOMPARE(Status(), LangText("lang_Hint_DataDebug_BadHex") +
                                   QStringLiteral("bad (\"%1\")").arg(badPair));
            // Cyclic sending skips it the same way.
            SetRow(0, TCmdRow{true, "bad", command, true, ""});
            Ctl<QLineEdit>("edtCycle")->setText("0");
            Ctl<QPushButton>("btnCycleSend")->click();
            QVERIFY(QTest::qWaitFor([&] { return !dd->CycleSender()->Busy(); }, WaitMs));
            Ctl<QPushButton>("btnCycleSend")->click();
            QVERIFY(Status().startsWith(LangText("lang_Hint_DataDebug_BadHex")));
            SendMarker(peer);
            // Only the marker arrived, so neither send put anything on the wire.
            QCOMPARE(Datagrams(peer), (QList<QByteArray>{"mark"}));
        });
    }

    // "Clear All" asks first; only a yes clears the rows.
    void clearAllAsksFirst_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("cancel keeps the rows") << false;
        QTest::newRow("yes clears them") << true;
    }
    void clearAllAsksFirst() {
        QFETCH(bool, yes);
        // Every field is set away from its default, so clearing is visible in each of them.
        const TCmdRow kept{true, "kept", "AT", true, "5"};
        Open([&] {
            SetRow(7, kept);
            QString asked;
            ModalAnswer<QMessageBox> box([&](QMessageBox *dlg) {
                asked = dlg->text();
                // Cancel or Yes is clicked as a button, so the answer goes the way a user's click
                // would.
                dlg->button(yes ? QMessageBox::Yes : QMessageBox::Cancel)->click();
            });
            Ctl<QPushButton>("btnClearAll")->click();
            QVERIFY(box.answered);
            QCOMPARE(asked, LangText("lang_Hint_DataDebug_ClearAllAsk"));
            QCOMPARE(Row(7)->Row(),
                     yes ? TCmdRow::Cleared(LangText("lang_DataDebug_btnExplanation")) : kept);
        });
    }

    // Three clients of the TCP server: each echo is named by its own client in the receive
    // view; rows go to all of them by default, to the one chosen otherwise, and to nobody once
    // the chosen one has left.
    void tcpServerClientsAreNamedAndChosen() {
        const quint16 port = FreePort();
        SetDevice(1, Here, "1", QString::number(port));
        // Three peers of the same kind, each a separate client of the window's TCP server.
        Peer first(TTestConnection::Protocol::TcpServer);
        Peer second(TTestConnection::Protocol::TcpServer);
        Peer third(TTestConnection::Protocol::TcpServer);
        Peer *peers[] = {&first, &second, &third};
        Open([&] {
            Connect(first, port);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(second.ConnectTo(port));
            QVERIFY(third.ConnectTo(port));
            auto *clients = Ctl<QComboBox>("cbbClient");
            QVERIFY(clients->isVisible());
            // The client box lists "all" plus one entry per client: 4 for three clients.
            QTRY_COMPARE_WITH_TIMEOUT(clients->count(), 4, WaitMs);
            QCOMPARE(clients->currentText(), LangText("lang_DataDebug_AllClients"));

            SetRow(0, TCmdRow{false, "all", "to all", false, ""});
            Row(0)->SendButton()->click();
            for (Peer *p : peers)
                QVERIFY(p->WaitFor("to all"));
            // Each echo row names the client it came from.
            const TReceiveLogModel *log = dd->ReceiveLog();
            QStringList named;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    named.clear();
                    for (int r = 0; r < log->rowCount(); ++r)
                        if (!log->index(r, 0).data(TReceiveLogModel::SentRole).toBool())
                            named << log->index(r, TReceiveLogModel::PeerColumn).data().toString();
                    return named.size() == 3;
                },
                WaitMs));
            // The echoes come in no fixed order across clients, so both lists are sorted before
            // comparing.
            named.sort();
            QStringList expected{first.TcpName(), second.TcpName(), third.TcpName()};
            expected.sort();
            QCOMPARE(named, expected);

            // Only the second client.
            const int at = clients->findText(second.TcpName());
            // Index 0 is "all clients", so a real client must sit above it.
            QVERIFY(at > 0);
            clients->setCurrentIndex(at);
            // setCurrentIndex does not emit activated, which is the user-choice signal, so it is
            // emitted by hand as a user's pick would do.
            emit clients->activated(at);
            SetRow(1, TCmdRow{false, "one", "to two", false, ""});
            Row(1)->SendButton()->click();
            QVERIFY(second.WaitFor("to two"));
            // Row 2 is prepared now so it can be sent right after the second client is gone.
            SetRow(2, TCmdRow{false, "again", "end", false, ""});
            // It leaves: nothing goes to the others, the status says so.
            const QString secondName = second.TcpName();
            second.CloseTcp();
            // Waited for until the server has noticed the departure.
            QTRY_COMPARE_WITH_TIMEOUT(dd->Connection()->PeerCount(), 2, WaitMs);
            // The departed client stays chosen, so the next send has nobody to go to.
            QCOMPARE(clients->currentText(), secondName);
            Row(2)->SendButton()->click();
            // Checked straight after the click: the refusal is reported at once.
            QCOMPARE(Status(), LangText("lang_Hint_DataDebug_ClientGone") + secondName);
            // Back to all: the two that remain get it.
            clients->setCurrentIndex(0);
            emit clients->activated(0);
            Row(2)->SendButton()->click();
            QVERIFY(first.WaitFor("end"));
            QVERIFY(third.WaitFor("end"));
            // The first and third clients got the broadcast and "end". The second got the
            // broadcast and its own row only.
            QCOMPARE(first.Stream(), QByteArray("to allend"));
            QCOMPARE(third.Stream(), QByteArray("to allend"));
            QCOMPARE(second.Stream(), QByteArray("to allto two"));
        });
    }

    // The device whose page opened the window is named while the server waits and when it
    // connects.
    void tcpServerNamesThePagesDevice() {
        const quint16 port = FreePort();
        SetDevice(1, Here, "1", QString::number(port));
        Peer peer(TTestConnection::Protocol::TcpServer);
        Open([&] {
            // Marks the peer's address as the page's device, so both the waiting and the connected
            // status name it.
            dd->SetDeviceAddress(QString::fromLatin1(PeerIp));
            Ctl<QPushButton>("btnConnet")->click();
            QCOMPARE(Status(), LangText("lang_Hint_DataDebug_ServiceStart") +
                                   LangText("lang_Hint_DataDebug_WaitPageDevice") + PeerIp);
            QVERIFY(peer.ConnectTo(port));
            QTRY_COMPARE_WITH_TIMEOUT(Status(),
                                      LangText("lang_Hint_DataDebug_ClientConnect") + PeerIp +
                                          LangText("lang_Hint_DataDebug_PageDevice"),
                                      WaitMs);
            // Also among the clients a row can be sent to.
            auto *clients = Ctl<QComboBox>("cbbClient");
            QTRY_COMPARE_WITH_TIMEOUT(clients->count(), 2, WaitMs);
            // The box's text carries the page-device suffix, while its data keeps the plain client
            // name used to pick the socket.
            QCOMPARE(clients->itemText(1),
                     peer.TcpName() + LangText("lang_Hint_DataDebug_PageDevice"));
            QCOMPARE(clients->itemData(1).toString(), peer.TcpName());
            // Clears the mark again once the checks are done.
            dd->SetDeviceAddress(QString());
        });
    }

    // Sent and received bytes are one record in the order they happened, and it saves as text.
    void sentAndReceivedAreOneRecordThatSaves() {
        OpenUdp([&](Peer &peer) {
            // Echo on, so each send gives one sent row and one received row.
            peer.echo = true;
            SetRow(0, TCmdRow{false, "ping", "ping", false, ""});
            SetRow(1, TCmdRow{false, "hex", "01 02", true, ""});
            Row(0)->SendButton()->click();
            QVERIFY(peer.WaitFor("ping"));
            const TReceiveLogModel *log = dd->ReceiveLog();
            // Two rows after the first send, ping out and ping back, before the second send is
            // made.
            QTRY_COMPARE_WITH_TIMEOUT(log->rowCount(), 2, WaitMs);
            Row(1)->SendButton()->click();
            QTRY_COMPARE_WITH_TIMEOUT(log->rowCount(), 4, WaitMs);
            // Both directions name the same peer, "address:port".
            const QString peerName = QStringLiteral("%1:%2").arg(PeerIp).arg(peer.Port());
            const QStringList expected{
                LangText("lang_DataDebug_Sent"), LangText("lang_DataDebug_Received"),
                LangText("lang_DataDebug_Sent"), LangText("lang_DataDebug_Received")};
            for (int r = 0; r < 4; ++r) {
                QCOMPARE(log->index(r, TReceiveLogModel::DirectionColumn).data().toString(),
                         expected.at(r));
                QCOMPARE(log->index(r, TReceiveLogModel::PeerColumn).data().toString(), peerName);
                // Rows are in time order: each time is at least the one before.
                if (r > 0)
                    QVERIFY(log->index(r, 0).data(TReceiveLogModel::TimeRole).toLongLong() >=
                            log->index(r - 1, 0).data(TReceiveLogModel::TimeRole).toLongLong());
            }
            const QString file = dir->filePath(QStringLiteral("traffic.txt"));
            ModalAnswer<QFileDialog> save([&](QFileDialog *dlg) { Choose(dlg, file); });
            Ctl<QPushButton>("btnReceiveSave")->click();
            QVERIFY(save.answered);
            QFile saved(file);
            QVERIFY(saved.open(QIODevice::ReadOnly | QIODevice::Text));
            // Blank lines are skipped, so a trailing newline does not count as a fifth line.
            const QStringList lines =
                QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 4);
            // The file always writes data as hex, whatever the view shows: "ping" is 70 69 6E 67.
            const QStringList data{"70 69 6E 67", "70 69 6E 67", "01 02", "01 02"};
            for (int r = 0; r < 4; ++r) {
                const QStringList fields = lines.at(r).split('\t');
                // Five tab-separated fields. The second is the direction, the third the peer and
                // the fifth the data.
                QCOMPARE(fields.size(), 5);
                QCOMPARE(fields.at(1), expected.at(r));
                QCOMPARE(fields.at(2), peerName);
                QCOMPARE(fields.at(4), data.at(r));
            }
            // A file that cannot be written says so.
            QVERIFY(!dd->SaveReceiveLog(dir->filePath(QStringLiteral("no/such/folder/x.txt"))));
            QVERIFY(Status().startsWith(LangText("lang_Hint_DataDebug_SaveFailed")));
        });
    }

    // Stopping the connection by its button stops cyclic sending with it.
    void stoppingTheConnectionStopsCycling() {
        OpenUdp([&](Peer &peer) {
            SetRow(0, TCmdRow{true, "r0", "row0", false, ""});
            // A 50 ms interval, so the check does not have to wait long for the first send.
            Ctl<QLineEdit>("edtCycle")->setText("50");
            Ctl<QPushButton>("btnCycleSend")->click();
            QVERIFY(peer.WaitFor("row0"));
            Ctl<QPushButton>("btnConnet")->click();
            QCOMPARE(Caption(), LangText("lang_DataDebug_btnStart"));
            QCOMPARE(Ctl<QPushButton>("btnCycleSend")->text(),
                     LangText("lang_DataDebug_btnCycleSend"));
            QVERIFY(!dd->CycleSender()->Running());
            // Not running is immediate, but a pass already under way may still finish, which is
            // waited for here.
            QVERIFY(QTest::qWaitFor([&] { return !dd->CycleSender()->Busy(); }, WaitMs));
        });
    }

    // The server closing a TCP client connection while cycling: the caption goes back to
    // "Connect", cycling goes on sending nothing, and resumes once connected again.
    void peerDroppingWhileCyclingKeepsTheCycle() {
        Peer peer(TTestConnection::Protocol::TcpClient);
        SetDevice(3, Here, QString::number(peer.Port()), "1");
        Open([&] {
            Connect(peer, peer.Port());
            if (QTest::currentTestFailed())
                return;
            SetRow(0, TCmdRow{true, "r0", "tick", false, ""});
            // A short 20 ms interval makes several passes fit within the wait.
            Ctl<QLineEdit>("edtCycle")->setText("20");
            Ctl<QPushButton>("btnCycleSend")->click();
            QVERIFY(peer.WaitFor("tick"));
            peer.CloseTcp();
            QTRY_COMPARE_WITH_TIMEOUT(Caption(), LangText("lang_DataDebug_btnConnet"), WaitMs);
            // Losing the connection does not stop cycling: it stays running and the caption still
            // offers Stop send.
            QVERIFY(dd->CycleSender()->Running());
            QCOMPARE(Ctl<QPushButton>("btnCycleSend")->text(),
                     LangText("lang_DataDebug_btnStopSend"));
            // Passes go on without a connection (a few of them at least).
            QSignalSpy passes(dd->CycleSender(), &TCycleSender::OnPassFinished);
            QVERIFY(QTest::qWaitFor([&] { return passes.count() >= 3; }, WaitMs));
            // Old arrivals are cleared, so the next "tick" can only have come through the new
            // connection.
            peer.arrivals.clear();
            // Connect reuses the address and port still in the boxes.
            Ctl<QPushButton>("btnConnet")->click();
            QTRY_COMPARE_WITH_TIMEOUT(Caption(), LangText("lang_DataDebug_disconnect"), WaitMs);
            QVERIFY(peer.WaitFor("tick"));
            Ctl<QPushButton>("btnCycleSend")->click();
            QVERIFY(!dd->CycleSender()->Running());
        });
    }

    // A TCP server without a client while cycling sends nothing; a client that comes later
    // gets the next passes.
    void tcpServerWithoutClientWhileCycling() {
        const quint16 port = FreePort();
        SetDevice(1, Here, "1", QString::number(port));
        Peer peer(TTestConnection::Protocol::TcpServer);
        Open([&] {
            Ctl<QPushButton>("btnConnet")->click();
            QCOMPARE(Caption(), LangText("lang_DataDebug_btnStop"));
            SetRow(0, TCmdRow{true, "r0", "tick", false, ""});
            Ctl<QLineEdit>("edtCycle")->setText("20");
            QSignalSpy passes(dd->CycleSender(), &TCycleSender::OnPassFinished);
            Ctl<QPushButton>("btnCycleSend")->click();
            QVERIFY(QTest::qWaitFor([&] { return passes.count() >= 3; }, WaitMs));
            // Passes ran with no client connected and nothing was counted as sent.
            QCOMPARE(dd->ReceiveLog()->SentBytes(), qint64(0));
            QVERIFY(dd->CycleSender()->Running());
            QVERIFY(peer.ConnectTo(port));
            // A client that connects while cycling runs gets the next pass's row.
            QVERIFY(peer.WaitFor("tick"));
            Ctl<QPushButton>("btnCycleSend")->click();
        });
    }

    // A server port that cannot be had says why; below 1024 the refusal for want of rights
    // also says what gives them. As root (or where low ports are free) the bind succeeds.
    void lowPortSaysWhatHelps_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("UDP Server") << 0;
        QTest::newRow("TCP Server") << 1;
    }
    void lowPortSaysWhatHelps() {
        QFETCH(int, mode);
        // Port 1 lies below 1024, so the bind may be refused for want of rights.
        SetDevice(mode, Here, "1", "1");
        Open([&] {
            Ctl<QComboBox>("cbbIP")->setEditText(QString::fromLatin1(Here));
            Ctl<QLineEdit>("edtPort")->setText("1");
            Ctl<QPushButton>("btnConnet")->click();
            // Where the bind is allowed, the window simply opens and there is nothing more to
            // check.
            if (dd->Connection()->IsOpen()) {
                QCOMPARE(Caption(), LangText("lang_DataDebug_btnStop"));
                return;
            }
            // Refused for want of rights: the hint is there.
            if (Status().contains(
                    QStringLiteral(": %1 (").arg(int(QAbstractSocket::SocketAccessError))))
                QVERIFY2(Status().contains(QStringLiteral("cap_net_bind_service")),
                         qPrintable(Status()));
            QCOMPARE(Caption(), LangText("lang_DataDebug_btnStart"));
        });
    }

    // The name buttons show the default name whole in both languages, also the name a list
    // file brings back without its blanks.
    void rowNamesFitInBothLanguages_data() {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("English") << false;
        QTest::newRow("Chinese") << true;
    }
    void rowNamesFitInBothLanguages() {
        QFETCH(bool, chinese);
        const QString list = dir->filePath(QStringLiteral("names.txt"));
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A list in the '|' format: chosen, name, command, hex, delay. The first line's name is
        // given whole in the file.
        file.write("false|Right custom name||false|\r\n"
                   "false|Read|AT+VER|false|\r\n");
        file.close();
        // The list path is set before opening, so the list is loaded when the window shows.
        dd->SetCmdFilePath(list);
        if (chinese)
            Find<QAction>(w.get(), "mni_Cn")->trigger();
        Open([&] {
            const QString name = LangText("lang_DataDebug_btnExplanation");
            QTRY_COMPARE_WITH_TIMEOUT(Row(1)->Name(), QStringLiteral("Read"), WaitMs);
            // Rows 0, 2 and 49 show the default name. Row 2 and row 49 are not in the file.
            for (int i : {0, 2, 49}) {
                QCOMPARE(Row(i)->Name(), name);
                QCOMPARE(Row(i)->NameButton()->text(), name);
            }
            Grab(dd, chinese ? QStringLiteral("datadebug-rows-chinese")
                             : QStringLiteral("datadebug-rows-english"));
        });
        // The other language: the default names follow, uncut.
        Find<QAction>(w.get(), chinese ? "mni_En" : "mni_Cn")->trigger();
        // After switching language the default names follow it, while "Read" stays as given.
        QCOMPARE(Row(0)->NameButton()->text(), LangText("lang_DataDebug_btnExplanation"));
        QCOMPARE(Row(1)->NameButton()->text(), QStringLiteral("Read"));
    }

    // The cycle interval comes back in the next run.
    void cycleIntervalIsRemembered() {
        // The interval is set and the window is closed again by Open's answer.
        Open([&] { Ctl<QLineEdit>("edtCycle")->setText("250"); });
        w.reset();
        // A new main window stands for the next run. It is not shown; reading its box needs no
        // showing.
        w = std::make_unique<TFrm_Main>();
        dd = w->DataDebugWindow();
        // The same files folder as before, so the new window reads what the old one left there.
        dd->SetFilesFolder(dir->path());
        QCOMPARE(Ctl<QLineEdit>("edtCycle")->text(), QStringLiteral("250"));
    }
};

// Creates the application object and runs each slot in turn, with init before it and cleanup after
// it.
QTEST_MAIN(tst_DataDebugWindow)
#include "tst_DataDebugWindow.moc"
