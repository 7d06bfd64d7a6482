// The serial port as the operations use it: the port list, the rate text, chunks cut at 50 ms of
// idle line (also while the owning thread is blocked), writes reported in order, nothing of a
// closed port delivered later, open failures with their reason; and the session's operations:
// one at a time, writes refused before the open, a port lost in the middle of a write.
#include <ComSession.h>
#include <PtyPair.h>
#include <Unit_Comm.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <thread>

class tst_ComPort : public QObject {
    Q_OBJECT

    // Chunks the port delivered so far.
    static QList<QByteArray> Chunks(const QSignalSpy &spy) {
        QList<QByteArray> out;
        for (const QList<QVariant> &args : spy)
            out << args.at(0).toByteArray();
        return out;
    }

    // `device` answers the Z2 read request with a 137-byte answer; the read is ended once its
    // read-more request went out. Leaves the session with that answer's images.
    static QByteArray ReadZ2Answer(PtyPair &device, TComSession &com) {
        const QByteArray answer = QByteArray::fromHex("55BD") + QByteArray(135, '\x01');
        const QMetaObject::Connection reply =
            connect(&device, &PtyPair::received, &device, [&](const QByteArray &bytes) {
                if (bytes.startsWith(QByteArray::fromHex("55BD")))
                    device.write(answer);
            });
        com.SetPort(device.slavePath(), QStringLiteral("9600"));
        QSignalSpy sent(&com, &TComSession::OnFrameSent);
        QSignalSpy done(&com, &TComSession::OnOperationDone);
        if (!com.StartRead(ComReadType(ModelZ2)))
            return {};
        // The request, then the read-more.
        const bool sentBoth = QTest::qWaitFor([&] { return sent.size() >= 2; }, 10000);
        com.FinishNow();
        const bool ended = QTest::qWaitFor([&] { return !done.isEmpty(); }, 10000);
        disconnect(reply);
        return sentBoth && ended && com.HasZ2Reply() ? answer : QByteArray();
    }

private slots:
    void init() {
#if !defined(Q_OS_UNIX)
        QSKIP("pseudo-terminals are a Unix facility");
#endif
    }

    // The list as the program's settings name it (the environment's spelling of them is
    // tst_Environment's); these sources never reach the system's ports.
    void portList_data() {
        QTest::addColumn<QStringList>("ports"); // replaces the system's list
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("replaced") << QStringList{"/tmp/a", "/tmp/b"} << QStringList{}
                                  << QStringList{"/tmp/a", "/tmp/b"};
        QTest::newRow("replaced, extra after")
            << QStringList{"/tmp/b"} << QStringList{"/tmp/c"} << QStringList{"/tmp/b", "/tmp/c"};
        QTest::newRow("empty replacement: no port")
            << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("order kept, duplicates too")
            << QStringList{"/tmp/z", "/tmp/a"} << QStringList{"/tmp/z"}
            << QStringList{"/tmp/z", "/tmp/a", "/tmp/z"};
    }
    void portList() {
        QFETCH(QStringList, ports);
        QFETCH(QStringList, extra);
        QFETCH(QStringList, expected);
        ComPortSources sources;
        sources.replaceSystemList = true;
        sources.ports = ports;
        sources.extraPorts = extra;
        QCOMPARE(GetComPortList(sources), expected);
    }

    void rateText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rate");
        QTest::newRow("standard") << "115200" << 115200;
        QTest::newRow("custom") << "250000" << 250000;
        QTest::newRow("blanks around") << " 4800 " << 4800;
        QTest::newRow("custom entry caption") << QString::fromUtf8("自定义") << 9600;
        QTest::newRow("empty") << "" << 9600;
        QTest::newRow("negative") << "-300" << 9600;
        QTest::newRow("hex is not a rate") << "0x2580" << 9600;
    }
    void rateText() {
        QFETCH(QString, text);
        QFETCH(int, rate);
        QCOMPARE(ComRateFromText(text), rate);
    }

    void writesReachTheLineAndAnswersComeAsChunks() {
        PtyPair pty;
        QVERIFY(pty.isOpen());
        TComPort port;
        QString why;
        QVERIFY2(port.Open(pty.slavePath(), 115200, &why), qPrintable(why));
        QSignalSpy got(&pty, &PtyPair::received);
        QVERIFY(port.Write(QByteArray::fromHex("55BD")));
        QVERIFY(QTest::qWaitFor([&] { return !got.isEmpty(); }, 5000));
        QCOMPARE(got.first().first().toByteArray(), QByteArray::fromHex("55BD"));

        QSignalSpy chunks(&port, &TComPort::OnChunkReceived);
        QVERIFY(pty.write(QByteArray(137, 'a')));
        QVERIFY(chunks.wait(5000));
        // Marker: a burst written after the first chunk came is the next chunk, so nothing of
        // the first burst may stand between them.
        QVERIFY(pty.write("M"));
        QVERIFY(QTest::qWaitFor([&] { return chunks.size() >= 2; }, 5000));
        QCOMPARE(Chunks(chunks), (QList<QByteArray>{QByteArray(137, 'a'), "M"}));
    }

    // The answers to a write's frames arrive while the window thread sleeps through its pauses;
    // each must still be a chunk of its own.
    void chunksAreCutWhileTheOwnerIsBlocked() {
        PtyPair pty;
        TComPort port;
        QVERIFY(port.Open(pty.slavePath(), 9600));
        QSignalSpy chunks(&port, &TComPort::OnChunkReceived);
        // The gap is seconds past the 50 ms that end a chunk, so that a reader thread held up
        // by a loaded machine still sees two bursts.
        std::thread device([&pty] {
            pty.write("K");
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            pty.write("K");
        });
        QThread::msleep(3000); // blocked: no event is handled here
        device.join();
        QVERIFY(QTest::qWaitFor([&] { return chunks.size() >= 2; }, 5000));
        // A marker written now comes after anything still on its way.
        QVERIFY(pty.write("M"));
        QVERIFY(QTest::qWaitFor([&] { return Chunks(chunks).join().endsWith('M'); }, 5000));
        QCOMPARE(Chunks(chunks), (QList<QByteArray>{"K", "K", "M"}));
    }

    // A device that sends 1 MB without a pause: every byte arrives, in order, in chunks that
    // are each a whole part of the burst (the line never fell idle for long in between, so
    // usually one), and the next burst is a chunk of its own.
    void megabyteBurstArrivesWhole() {
        PtyPair pty;
        TComPort port;
        QVERIFY(port.Open(pty.slavePath(), 115200));
        QSignalSpy chunks(&port, &TComPort::OnChunkReceived);
        QByteArray burst(1 << 20, '\0');
        for (int i = 0; i < burst.size(); ++i)
            burst[i] = char(i * 31 + (i >> 12));
        bool written = true;
        std::thread device([&] {
            for (qsizetype i = 0; i < burst.size(); i += 4096)
                written = pty.write(burst.mid(i, 4096)) && written;
        });
        auto received = [&] {
            qsizetype n = 0;
            for (const QList<QVariant> &args : chunks)
                n += args.at(0).toByteArray().size();
            return n;
        };
        const bool all = QTest::qWaitFor([&] { return received() >= burst.size(); }, 60000);
        device.join();
        QVERIFY(written);
        QVERIFY2(all, qPrintable(QStringLiteral("%1 bytes arrived").arg(received())));
        QCOMPARE(Chunks(chunks).join(), burst);

        const qsizetype before = chunks.size();
        QVERIFY(pty.write("M"));
        QVERIFY(QTest::qWaitFor([&] { return chunks.size() > before; }, 5000));
        QCOMPARE(chunks.size(), before + 1);
        QCOMPARE(Chunks(chunks).last(), QByteArray("M"));
    }

    // Write returns without waiting for the line; each write's outcome comes back once, in the
    // order of the writes, and the bytes reach the line in that order.
    void writesAreReportedInTheirOrder() {
        PtyPair pty;
        TComPort port;
        QVERIFY(port.Open(pty.slavePath(), 115200));
        QSignalSpy written(&port, &TComPort::OnWritten);
        QSignalSpy failed(&port, &TComPort::OnWriteFailed);
        QByteArray got;
        connect(&pty, &PtyPair::received, this, [&](const QByteArray &bytes) { got += bytes; });
        const QList<QByteArray> frames{QByteArray(BaseWriteFrameSize, 'b'),
                                       QByteArray(PortWriteFrameSize, 'p'), RestartFrame(), "M"};
        for (const QByteArray &f : frames)
            QVERIFY(port.Write(f));
        QVERIFY(QTest::qWaitFor([&] { return written.size() >= frames.size(); }, 10000));
        QCOMPARE(Chunks(written), frames);
        QVERIFY(failed.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return got.endsWith('M'); }, 10000));
        QCOMPARE(got, frames.join());
    }

    void nothingOfAClosedPortArrivesLater() {
        PtyPair pty;
        TComPort port;
        QVERIFY(port.Open(pty.slavePath(), 9600));
        QSignalSpy chunks(&port, &TComPort::OnChunkReceived);
        QVERIFY(pty.write("late"));
        port.Close(); // within the 50 ms of the chunk's idle time
        QVERIFY(!port.Write("x"));
        QThread::msleep(200);
        QVERIFY(pty.write("stale")); // while closed: not an answer to the next operation
        QThread::msleep(100);
        QVERIFY(port.Open(pty.slavePath(), 9600));
        QVERIFY(pty.write("M"));
        QVERIFY(chunks.wait(5000));
        // A marker written after the first chunk: whatever came late shows before it.
        QVERIFY(pty.write("N"));
        QVERIFY(QTest::qWaitFor([&] { return Chunks(chunks).join().endsWith('N'); }, 5000));
        QCOMPARE(Chunks(chunks), (QList<QByteArray>{"M", "N"}));
    }

    void openFailureSaysWhy() {
        QTemporaryDir dir;
        TComPort port;
        QString why;
        QVERIFY(!port.Open(dir.filePath("none"), 9600, &why));
        QVERIFY(!why.isEmpty());
        QVERIFY(!port.IsOpen());
        QVERIFY(!port.Write("x"));
    }

    // A pulled adapter: the port reports the loss once, is closed (not left spinning on its
    // errors), refuses writes, and opens the next port as usual.
    void aVanishedPortIsClosedAndReported() {
        PtyPair pty;
        TComPort port;
        QVERIFY(port.Open(pty.slavePath(), 9600));
        QSignalSpy lost(&port, &TComPort::OnPortLost);
        pty.vanish();
        QVERIFY(lost.wait(10000));
        QVERIFY(!port.IsOpen());
        QVERIFY(!port.Write("x"));
        QVERIFY(!lost.first().first().toString().isEmpty());

        PtyPair next;
        QVERIFY(port.Open(next.slavePath(), 9600));
        QSignalSpy chunks(&port, &TComPort::OnChunkReceived);
        QVERIFY(next.write("M"));
        QVERIFY(chunks.wait(5000));
        QCOMPARE(lost.size(), 1);
    }

    // The device goes away when the read request reaches it. The answer wait is far longer
    // than this test waits: the operation ends by the loss.
    void aPortLostMidReadEndsTheOperationAtOnce() {
        PtyPair pty;
        connect(&pty, &PtyPair::received, &pty, [&pty] { pty.vanish(); });
        TComSession com;
        com.SetPort(pty.slavePath(), QStringLiteral("9600"));
        com.SetAnswerWait(10 * 60 * 1000);
        QStringList events;
        connect(&com, &TComSession::OnComLost, this,
                [&](const QString &name, const QString &) { events << "lost " + name; });
        connect(&com, &TComSession::OnComClosed, this, [&] { events << "closed"; });
        connect(&com, &TComSession::OnReadUnanswered, this, [&] { events << "unanswered"; });
        QSignalSpy done(&com, &TComSession::OnOperationDone);
        QVERIFY(com.StartRead(ComReadType(ModelZ2)));
        QVERIFY(done.wait(15000));
        QCOMPARE(events, (QStringList{"lost " + pty.slavePath(), "closed"}));
        QVERIFY(!com.Busy());
        QVERIFY(!com.ComOpened());
    }

    // What a read reports when no answer came: nothing, or bytes that answer nothing. An
    // answer, even a spoilt Z1 one, is no missing answer.
    void readWithoutAnAnswer_data() {
        QTest::addColumn<QByteArray>("reply"); // the device's reply to the request
        QTest::addColumn<QStringList>("expected");
        QByteArray z1 = QByteArray::fromHex("55BC") + QByteArray(28, '\0') + QByteArray(2, '\0');
        QTest::newRow("silent") << QByteArray() << QStringList{"closed", "unanswered, no bytes"};
        QTest::newRow("bytes that answer nothing")
            << QByteArray("xyz") << QStringList{"closed", "unanswered, bytes"};
        QTest::newRow("a Z1 answer") << z1 << QStringList{"closed"};
        z1[31] = 1;
        QTest::newRow("a Z1 answer with a wrong sum") << z1 << QStringList{"closed"};
    }
    void readWithoutAnAnswer() {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, expected);
        PtyPair pty;
        connect(&pty, &PtyPair::received, &pty, [&] {
            if (!reply.isEmpty())
                pty.write(reply);
        });
        TComSession com;
        com.SetPort(pty.slavePath(), QStringLiteral("9600"));
        // A device that replies: the wait is long and ends once the reply was taken in, so a
        // slow machine cannot make a reply late. A silent one has the real wait.
        if (!reply.isEmpty()) {
            com.SetAnswerWait(10 * 60 * 1000);
            connect(&com, &TComSession::OnChunkReceived, this,
                    [&com] { QTimer::singleShot(0, &com, [&com] { com.FinishNow(); }); });
        }
        QStringList events;
        connect(&com, &TComSession::OnComClosed, this, [&] { events << "closed"; });
        connect(&com, &TComSession::OnReadUnanswered, this, [&](const QString &port, bool bytes) {
            QCOMPARE(port, pty.slavePath());
            events << (bytes ? "unanswered, bytes" : "unanswered, no bytes");
        });
        QSignalSpy done(&com, &TComSession::OnOperationDone);
        QVERIFY(com.StartRead(ComReadType(ModelZ1)));
        QVERIFY(done.wait(15000));
        QCOMPARE(events, expected);
    }

    void oneOperationAtATime() {
        PtyPair pty;
        TComSession com;
        com.SetPort(pty.slavePath(), QStringLiteral("9600"));
        QSignalSpy done(&com, &TComSession::OnOperationDone);
        QSignalSpy opened(&com, &TComSession::OnComOpened);
        QVERIFY(com.StartRead(ComReadType(ModelZ2)));
        QVERIFY(com.Busy());
        QVERIFY(!com.StartRead(ComReadType(ModelZ1)));
        QCOMPARE(com.StartWriteZ1(Z1FactoryValues()).result, ComWriteStart::Busy);
        QVERIFY(done.wait(10000));
        QCOMPARE(opened.size(), 1);
        QVERIFY(!com.ComOpened());
        // Without a Z2 answer there are no starting images for a Z2 write.
        QVERIFY(!com.HasZ2Reply());
        QCOMPARE(com.StartWriteZ2({}, {}).result, ComWriteStart::NoZ2Reply);
        QVERIFY(!com.Busy());
    }

    // A value that cannot be encoded stops a write before the port is even opened, naming what
    // stopped it.
    void writeWithABadValueOpensNothing_data() {
        QTest::addColumn<bool>("z2");
        QTest::addColumn<QByteArray>("text"); // Z2: the static address; Z1: the target address
        QTest::addColumn<QString>("named");   // part of the reason
        QTest::newRow("Z2 address with a letter") << true << QByteArray("10.0.x.1") << "StaticIP";
        QTest::newRow("Z1 address with a letter") << false << QByteArray("10.0.x.1") << "'x'";
        QTest::newRow("Z1 empty address") << false << QByteArray() << "''";
    }
    void writeWithABadValueOpensNothing() {
        QFETCH(bool, z2);
        QFETCH(QByteArray, text);
        QFETCH(QString, named);
        PtyPair device;
        TComSession com;
        QVERIFY(!ReadZ2Answer(device, com).isEmpty());
        QSignalSpy opened(&com, &TComSession::OnComOpened);
        QSignalSpy sent(&com, &TComSession::OnFrameSent);
        QByteArray got;
        connect(&device, &PtyPair::received, this, [&](const QByteArray &b) { got += b; });
        ComWriteStart started;
        if (z2) {
            const ComChunkClass c =
                ClassifyComChunk(QByteArray::fromHex("55BD") + QByteArray(135, '\x01'));
            TBaseParam base = c.base;
            base.StaticIP = text;
            started = com.StartWriteZ2(base, c.port);
        } else {
            Z1Values values = Z1FactoryValues();
            values.DeIP = text;
            started = com.StartWriteZ1(values);
        }
        QCOMPARE(started.result, ComWriteStart::BadField);
        QVERIFY2(started.badField.contains(named), qPrintable(started.badField));
        QVERIFY(!com.Busy());
        QVERIFY(opened.isEmpty());
        // Marker: a frame sent now is the first thing the device gets after the refusal.
        QVERIFY(com.OpenCom());
        com.SendComFrame("M");
        QVERIFY(QTest::qWaitFor([&] { return !got.isEmpty(); }, 5000));
        QCOMPARE(got, QByteArray("M"));
        QCOMPARE(sent.size(), 1);
        com.CloseCom();
    }

    // The device goes away when the first frame of a Z2 write reaches it: the write ends at
    // once (its answer wait is far longer than this test waits), and the frames still to come
    // are not tried on the lost port.
    void aPortLostBetweenTheFramesEndsTheWrite() {
        PtyPair device;
        TComSession com;
        const QByteArray answer = ReadZ2Answer(device, com);
        QVERIFY(!answer.isEmpty());
        connect(&device, &PtyPair::received, &device, [&device] { device.vanish(); });
        com.SetAnswerWait(10 * 60 * 1000);
        QStringList events;
        connect(&com, &TComSession::OnFrameSent, this,
                [&](const QByteArray &f) { events << "sent " + QString::number(f.size()); });
        connect(&com, &TComSession::OnSendFailed, this, [&] { events << "send failed"; });
        connect(&com, &TComSession::OnComLost, this, [&] { events << "lost"; });
        connect(&com, &TComSession::OnComClosed, this, [&] { events << "closed"; });
        QSignalSpy done(&com, &TComSession::OnOperationDone);
        const ComChunkClass c = ClassifyComChunk(answer);
        QVERIFY(com.StartWriteZ2(c.base, c.port));
        QVERIFY(done.wait(15000));
        QCOMPARE(events,
                 (QStringList{"sent " + QString::number(BaseWriteFrameSize), "lost", "closed"}));
        QVERIFY(!com.Busy());
        // The next operation, on another device, gets its own request and nothing of the write
        // that ended: its answer wait outlasts the pauses that write had left.
        PtyPair next;
        QByteArray got;
        connect(&next, &PtyPair::received, this, [&](const QByteArray &b) { got += b; });
        com.SetPort(next.slavePath(), QStringLiteral("9600"));
        com.SetAnswerWait(ComWaitMs);
        QVERIFY(com.StartRead(ComReadType(ModelZ1)));
        QVERIFY(done.wait(15000));
        QCOMPARE(got, QByteArray::fromHex("55BC"));
    }

    // The starting images of a Z2 write are the answer of the device on one port: they are
    // written back to that port only.
    void z2WriteOnlyToThePortOfTheAnswer() {
        PtyPair device, other;
        const QByteArray answer = QByteArray::fromHex("55BD") + QByteArray(135, '\x01');
        connect(&device, &PtyPair::received, &device, [&](const QByteArray &bytes) {
            if (bytes.startsWith(QByteArray::fromHex("55BD")))
                device.write(answer);
        });
        TComSession com;
        com.SetPort(device.slavePath(), QStringLiteral("9600"));
        QSignalSpy read(&com, &TComSession::OnParamRead);
        QSignalSpy done(&com, &TComSession::OnOperationDone);
        QVERIFY(com.StartRead(ComReadType(ModelZ2)));
        QVERIFY(read.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 10000);
        QCOMPARE(com.LastZ2Port(), device.slavePath());
        const ComChunkClass c = ClassifyComChunk(answer);
        com.SetPort(other.slavePath(), QStringLiteral("9600"));
        QCOMPARE(com.StartWriteZ2(c.base, c.port).result, ComWriteStart::OtherPort);
        QVERIFY(!com.Busy());
        com.SetPort(device.slavePath(), QStringLiteral("9600"));
        QVERIFY(com.StartWriteZ2(c.base, c.port));
        QTRY_VERIFY_WITH_TIMEOUT(done.size() == 2, 15000);
    }
};

QTEST_GUILESS_MAIN(tst_ComPort)
#include "tst_ComPort.moc"
