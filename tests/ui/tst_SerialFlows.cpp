// The serial tab against simulated devices on pseudo-terminals (n6sim --serial): the port list,
// the read of a Z2 and a Z1 device, the Z2 and Z1 writes, the faults a cable shows (split and
// late answers, a wrong sum), and a port that cannot be opened.
#include "UiTestHelpers.h"

#include <ComSession.h>
#include <Pauses.h>
#include <SerialFrames.h>
#include <SimProcess.h>
#include <Unit_AppLang.h>
#include <Unit_Main.h>
#include <Unit_ProFun.h>
#include <Z1Block.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QStringList Texts(const QList<PaneLine> &lines) {
    QStringList out;
    for (const PaneLine &l : lines)
        out << l.text;
    return out;
}

// Frames the serial device `com` received, in order.
QList<SimDatagram> FramesIn(const SimProcess &sim, int com = 0) {
    QList<SimDatagram> out;
    for (const SimDatagram &d : sim.received())
        if (d.com == com)
            out << d;
    return out;
}

} // namespace

class tst_SerialFlows : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<TFrm_Main> w;
    QTemporaryDir dir;

    QList<PaneLine> Log() { return PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log")); }
    QList<PaneLine> Hex() { return PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Hex")); }
    QPushButton *Button(const char *name) { return Find<QPushButton>(w.get(), name); }
    bool HasLine(const QString &text, const QColor &color) {
        for (const PaneLine &l : Log())
            if (l.text == text && l.color == color)
                return true;
        return false;
    }
    int CountLines(const QString &text) { return int(Texts(Log()).count(text)); }

    // Starts n6sim with serial devices and a window whose port list shows exactly their ports.
    void Start(const QStringList &args) {
        sim = std::make_unique<SimProcess>();
        QVERIFY2(sim->start(QStringList{"--bind", TestIp(47), "--z2", "0"} + args),
                 qPrintable(sim->errorText()));
        QVERIFY(!sim->serialPorts().isEmpty());
        qputenv("N6_PORTS", sim->serialPorts().join(u':').toLocal8Bit());
        qunsetenv("N6_EXTRA_PORTS");
        ForgetSettings();
        w = std::make_unique<TFrm_Main>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        Find<QTabWidget>(w.get(), "rzpgcntrl_Srch")->setCurrentIndex(1);
    }
    void ChoosePort(int index) {
        auto *box = Find<QComboBox>(w.get(), "cbb_SelectCom");
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Clicks the model choice the way a user does (it must be shown).
    void ChooseModel(const char *radio) {
        auto *button = Find<QRadioButton>(w.get(), radio);
        QVERIFY(button->isVisible());
        // On its round mark (the button may be wider than its mark and caption).
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
        QVERIFY(button->isChecked());
    }
    // A red line that names `port` (the no-answer, not-an-answer and lost-port lines do).
    bool RedLineNames(const QString &port) {
        for (const PaneLine &l : Log())
            if (l.text.contains(port) && l.color == TFrm_Main::ColorRed())
                return true;
        return false;
    }
    // Presses a serial button and waits until its operation closed the port again.
    bool RunOperation(const char *button) {
        QSignalSpy done(w->ComSession(), &TComSession::OnOperationDone);
        Button(button)->click();
        return done.wait(15000);
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void init() { SetPauseScale(1.0); }
    void cleanup() {
        w.reset();
        sim.reset();
    }

    void serialTabShowsPortsButtonsAndCfgLine() {
        Start({"--serial", "z2", "--serial", "z1"});
        auto *box = Find<QComboBox>(w.get(), "cbb_SelectCom");
        QCOMPARE(box->count(), 2);
        QCOMPARE(box->itemText(0), sim->serialPorts().at(0));
        QCOMPARE(box->currentIndex(), 0); // the first entry is chosen when none was
        ChoosePort(1);
        // A refresh keeps the choice.
        w->cbb_SelectComDropDown();
        QCOMPARE(box->currentIndex(), 1);
        Grab(w.get(), QStringLiteral("serial-tab"));
        QVERIFY(!Button("btn_ComRead")->isHidden());
        QVERIFY(!Button("btn_Z2ComSet")->isHidden());
        QVERIFY(Button("btn_Z2NetSet")->isHidden());
        QVERIFY(Button("btn_Z1Set")->isHidden());
        QVERIFY(HasLine(LangText("lang_rztbsht_Com") + ',' + LangText("lang_ts_CfgGnd"),
                        TFrm_Main::ColorMaroon()));
        auto *heart = Find<QWidget>(w.get(), "RzGroupBoxHeart");
        QVERIFY(heart->isHidden());
        Find<QTabWidget>(w.get(), "rzpgcntrl_Srch")->setCurrentIndex(0);
        QVERIFY(!heart->isHidden());
        QVERIFY(Button("btn_Z2ComSet")->isHidden());
        QVERIFY(HasLine(LangText("lang_rztbsht_Net") + ',' + LangText("lang_ts_CfgFree"),
                        TFrm_Main::ColorMaroon()));
    }

    void z2ReadFillsPageInOrder() {
        Start({"--serial", "z2"});
        QVERIFY(RunOperation("btn_ComRead"));
        // 55 BD, the 137-byte answer, 55 C1, the 115-byte answer.
        const QList<SimDatagram> in = FramesIn(*sim);
        QCOMPARE(in.size(), 2);
        QCOMPARE(in.at(0).bytes, QByteArray::fromHex("55BD"));
        QCOMPARE(in.at(1).bytes, QByteArray::fromHex("55C1"));
        QByteArray answer;
        for (const SimDatagram &d : sim->sent())
            if (d.com == 0 && d.bytes.size() == Z2ReplyFrameSize)
                answer = d.bytes;
        QVERIFY(!answer.isEmpty());

        const QString open = LangText("lang_ComIsOpen"),
                      sent = LangText("lang_ts_Send") + LangText("lang_ts_OK"),
                      read = LangText("lang_ts_Read") + LangText("lang_ts_OK"),
                      close = LangText("lang_ComIsClose");
        const QStringList log = Texts(Log());
        QCOMPARE(log.first(), open);
        QCOMPARE(log.at(1), sent);
        QCOMPARE(log.at(2), read);
        QCOMPARE(log.at(3), sent);
        QCOMPARE(log.last(), close);
        QCOMPARE(Log().last().color, TFrm_Main::ColorGreen());

        QCOMPARE(w->UIState(), int(UIStateZ2));
        const ComChunkClass c = ClassifyComChunk(answer);
        QCOMPARE(Find<QLineEdit>(w.get(), "edt_ModName")->text().toLatin1(),
                 c.base.ModName.left(c.base.ModName.indexOf('\0')));
        QCOMPARE(Find<QLineEdit>(w.get(), "edt_StaticIP")->text().toLatin1(), c.base.StaticIP);
        QCOMPARE(Find<QLineEdit>(w.get(), "edt_LocalPort0")->text(),
                 QString::number(c.port.LocalPort));

        // Hex stream: the sent record in blue without a blank line before it.
        const QList<PaneLine> hex = Hex();
        QCOMPARE(hex.at(0).text, QStringLiteral("[ PC ] \u2192 [ Device ]"));
        QCOMPARE(hex.at(0).color, TFrm_Main::ColorBlue());
        QCOMPARE(hex.at(1).text, QStringLiteral("[ Length : 2 ]"));
        QCOMPARE(hex.at(2).text, QStringLiteral("55 BD "));
        QCOMPARE(hex.at(3).text, QStringLiteral("[ PC ] \u2190 [ Device ]"));
        QCOMPARE(hex.at(3).color, TFrm_Main::ColorGreen());
        QCOMPARE(hex.at(4).text, QStringLiteral("[ Length : 137 ]"));
        // The read button is back once the port is closed.
        QVERIFY(Button("btn_ComRead")->isEnabled());
        Grab(w.get(), QStringLiteral("serial-z2-read"));
    }

    void z2WriteSendsThreeFramesApart() {
        Start({"--serial", "z2"});
        QVERIFY(RunOperation("btn_ComRead"));
        Find<QLineEdit>(w.get(), "edt_ModName")->setText(QStringLiteral("Pump-7"));
        Find<QLineEdit>(w.get(), "edt_LocalPort0")->setText(QStringLiteral("4321"));
        sim->clear();
        // The spacing on the sender's clock: when the simulator reads each frame depends on when
        // it is scheduled.
        QElapsedTimer clock;
        clock.start();
        QList<qint64> sentAt;
        const QMetaObject::Connection stamp = connect(w->ComSession(), &TComSession::OnFrameSent,
                                                      this, [&] { sentAt << clock.elapsed(); });
        QVERIFY(RunOperation("btn_Z2ComSet"));
        disconnect(stamp);
        const QList<SimDatagram> in = FramesIn(*sim);
        QCOMPARE(in.size(), 3);
        QCOMPARE(in.at(0).bytes.size(), BaseWriteFrameSize);
        QCOMPARE(in.at(1).bytes.size(), PortWriteFrameSize);
        QCOMPARE(in.at(2).bytes, QByteArray::fromHex("55B15A"));
        QVERIFY(IsComWriteFrame(in.at(0).bytes, scWriteBase, BaseImageSize));
        QVERIFY(IsComWriteFrame(in.at(1).bytes, scWritePort, PortImageSize));
        QCOMPARE(sentAt.size(), 3);
        QVERIFY2(sentAt.at(1) - sentAt.at(0) >= 500,
                 qPrintable(QString::number(sentAt.at(1) - sentAt.at(0))));
        QVERIFY2(sentAt.at(2) - sentAt.at(1) >= 500,
                 qPrintable(QString::number(sentAt.at(2) - sentAt.at(1))));
        QCOMPARE(CountLines(LangText("lang_Ts_ComSetOk")), 3);

        // A read afterwards shows the change.
        Find<QLineEdit>(w.get(), "edt_ModName")->clear();
        QVERIFY(RunOperation("btn_ComRead"));
        QCOMPARE(Find<QLineEdit>(w.get(), "edt_ModName")->text(), QStringLiteral("Pump-7"));
        QCOMPARE(Find<QLineEdit>(w.get(), "edt_LocalPort0")->text(), QStringLiteral("4321"));
    }

    // The pauses between the frames do not hold the window: a timer of its thread fires
    // between every two frames.
    void z2WriteLeavesTheWindowResponsive() {
        Start({"--serial", "z2"});
        QVERIFY(RunOperation("btn_ComRead"));
        int ticks = 0;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
        tick.start();
        QList<int> ticksAtFrame;
        const QMetaObject::Connection stamp = connect(w->ComSession(), &TComSession::OnFrameSent,
                                                      this, [&] { ticksAtFrame << ticks; });
        QVERIFY(RunOperation("btn_Z2ComSet"));
        disconnect(stamp);
        QCOMPARE(ticksAtFrame.size(), 3);
        QVERIFY2(ticksAtFrame.at(0) < ticksAtFrame.at(1) && ticksAtFrame.at(1) < ticksAtFrame.at(2),
                 qPrintable(QStringLiteral("%1 %2 %3")
                                .arg(ticksAtFrame.at(0))
                                .arg(ticksAtFrame.at(1))
                                .arg(ticksAtFrame.at(2))));
        QCOMPARE(CountLines(LangText("lang_Ts_ComSetOk")), 3);
    }

    // The real pause, seen at the device: each frame of a Z2 write arrives at least 500 ms
    // after the one before.
    void z2WriteFramesReachTheDeviceApart() {
        Start({"--serial", "z2"});
        QCOMPARE(PauseScale(), 1.0);
        QVERIFY(RunOperation("btn_ComRead"));
        sim->clear();
        // The sender's clock: each frame leaves a whole pause after the one before.
        QElapsedTimer clock;
        clock.start();
        QList<qint64> sentAt;
        connect(w->ComSession(), &TComSession::OnFrameSent, this,
                [&] { sentAt << clock.elapsed(); });
        QVERIFY(RunOperation("btn_Z2ComSet"));
        QVERIFY(sim->waitForSerialIn(0, 3, 10000));
        const QList<SimDatagram> in = FramesIn(*sim);
        QCOMPARE(in.size(), 3);
        QCOMPARE(in.at(0).bytes.size(), BaseWriteFrameSize);
        QCOMPARE(in.at(2).bytes, RestartFrame());
        QCOMPARE(sentAt.size(), 3);
        // The device's clock: the simulator stamps a frame when its loop reads the pty, which
        // a busy machine may delay by a scheduling slice; the frames still arrive apart.
        constexpr int StampSlackMs = 50;
        for (int i = 1; i < in.size(); ++i) {
            QVERIFY2(sentAt.at(i) - sentAt.at(i - 1) >= ComFramePauseMs,
                     qPrintable(QStringLiteral("frame %1 sent %2 ms after the one before")
                                    .arg(i)
                                    .arg(sentAt.at(i) - sentAt.at(i - 1))));
            QVERIFY2(in.at(i).ms - in.at(i - 1).ms >= ComFramePauseMs - StampSlackMs,
                     qPrintable(QStringLiteral("frame %1 arrived %2 ms after the one before")
                                    .arg(i)
                                    .arg(in.at(i).ms - in.at(i - 1).ms)));
        }
    }

    // Bytes of the images that the page does not show travel back unchanged.
    void z2WriteKeepsTheBytesThePageDoesNotShow() {
        Start({"--serial", "z2"});
        QVERIFY(RunOperation("btn_ComRead"));
        QByteArray answer;
        for (const SimDatagram &d : sim->sent())
            if (d.bytes.size() == Z2ReplyFrameSize)
                answer = d.bytes;
        sim->clear();
        QVERIFY(RunOperation("btn_Z2ComSet"));
        const QList<SimDatagram> in = FramesIn(*sim);
        QCOMPARE(in.size(), 3);
        QCOMPARE(ComWriteFrameImage(in.at(0).bytes), answer.mid(Z2ReplyBaseOffset, BaseImageSize));
        QCOMPARE(ComWriteFrameImage(in.at(1).bytes), answer.mid(Z2ReplyPortOffset, PortImageSize));
    }

    void z2WriteWithoutAnAnswerSendsNothing() {
        Start({"--serial", "z2"});
        w->SetUIState(UIStateZ2);
        Button("btn_Z2ComSet")->click();
        QVERIFY(HasLine(LangText("lang_H_btn_ComRead"), TFrm_Main::ColorRed()));
        QVERIFY(!HasLine(LangText("lang_ComIsOpen"), TFrm_Main::ColorGreen()));
        // Marker: a read is the first thing the device gets.
        QVERIFY(RunOperation("btn_ComRead"));
        QCOMPARE(FramesIn(*sim).first().bytes, QByteArray::fromHex("55BD"));
    }

    void badFieldStopsTheWriteBeforeTheOpen() {
        Start({"--serial", "z2"});
        QVERIFY(RunOperation("btn_ComRead"));
        auto *port = Find<QLineEdit>(w.get(), "edt_LocalPort0");
        port->setText(QStringLiteral("12x"));
        const int opens = CountLines(LangText("lang_ComIsOpen"));
        sim->clear();
        Button("btn_Z2ComSet")->click();
        QCOMPARE(Log().last().color, TFrm_Main::ColorRed());
        QVERIFY(Log().last().text.contains(QStringLiteral("12x")));
        QCOMPARE(CountLines(LangText("lang_ComIsOpen")), opens);
        QCOMPARE(QApplication::focusWidget(), port);
        QVERIFY(RunOperation("btn_ComRead"));
        QCOMPARE(FramesIn(*sim).first().bytes, QByteArray::fromHex("55BD"));
    }

    void z1ReadAndTheExampleWriteFrame() {
        Start({"--serial", "z1"});
        ChooseModel("rbZ1");
        QVERIFY(RunOperation("btn_ComRead"));
        QCOMPARE(FramesIn(*sim).first().bytes, QByteArray::fromHex("55BC"));
        QCOMPARE(w->UIState(), int(UIStateZ1));
        QVERIFY(
            HasLine(LangText("lang_ts_Read") + LangText("lang_ts_OK"), TFrm_Main::ColorGreen()));

        // The page of the worked example gives exactly its frame.
        Find<QComboBox>(w.get(), "cbb_ModuleWork")->setCurrentIndex(1);
        Find<QLineEdit>(w.get(), "edt_DeIP")->setText(QStringLiteral("192.168.0.201"));
        Find<QLineEdit>(w.get(), "edt_DePort")->setText(QStringLiteral("8234"));
        Find<QLineEdit>(w.get(), "edt_ModuleIP")->setText(QStringLiteral("192.168.0.7"));
        Find<QLineEdit>(w.get(), "edt_ModulePort")->setText(QStringLiteral("20108"));
        Find<QLineEdit>(w.get(), "edt_Gateway")->setText(QStringLiteral("192.168.0.201"));
        Find<QLineEdit>(w.get(), "edt_Mask")->setText(QStringLiteral("255.255.255.0"));
        Find<QLineEdit>(w.get(), "edt_ID")->setText(QString());
        auto *baud = Find<QComboBox>(w.get(), "cbb_BaudRate");
        baud->setCurrentIndex(12);
        QCOMPARE(baud->currentText(), QStringLiteral("115200"));
        Find<QComboBox>(w.get(), "cbb_P")->setCurrentIndex(0);
        Find<QComboBox>(w.get(), "cbb_D")->setCurrentIndex(3);
        Find<QComboBox>(w.get(), "cbb_S")->setCurrentIndex(0);
        const char *flags[] = {"chk_ConnSendId", "chk_DataWithId", "chk_RS485", "chk_RS422",
                               "chk_Reset",      "chk_Link",       "chk_Index", "chk_RFC2217"};
        for (const char *name : flags)
            Find<QCheckBox>(w.get(), name)
                ->setChecked(QByteArray(name) == "chk_RS485" || QByteArray(name) == "chk_RFC2217");
        sim->clear();
        QVERIFY(RunOperation("btn_ComSet"));
        QCOMPARE(FramesIn(*sim).size(), 1);
        QCOMPARE(
            FramesIn(*sim).first().bytes,
            QByteArray::fromHex("55BAC900A8C02A200700A8C08C4EC900A8C00100C2010300008400FFFFFF3D"));
        QCOMPARE(Find<QLineEdit>(w.get(), "edt_ID")->text(), QStringLiteral("0"));
        QCOMPARE(CountLines(LangText("lang_Ts_ComSetOk")), 1);
        Grab(w.get(), QStringLiteral("serial-z1-written"));
        // Read back.
        Find<QLineEdit>(w.get(), "edt_ModulePort")->clear();
        QVERIFY(RunOperation("btn_ComRead"));
        QCOMPARE(Find<QLineEdit>(w.get(), "edt_ModulePort")->text(), QStringLiteral("20108"));
    }

    // The model choice on the serial tab reads each model: Z1 and Z3 answer with the Z1 block
    // (the Z1 page), Z2 with its images.
    void modelChoiceReadsEachModel_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("radio");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("state");
        QTest::newRow("Z1") << "z1" << QByteArray("rbZ1") << QByteArray("55BC") << int(UIStateZ1);
        QTest::newRow("Z2") << "z2" << QByteArray("rbZ2") << QByteArray("55BD") << int(UIStateZ2);
        QTest::newRow("Z3") << "z3" << QByteArray("rbZ3") << QByteArray("55BC") << int(UIStateZ1);
    }
    void modelChoiceReadsEachModel() {
        QFETCH(QString, model);
        QFETCH(QByteArray, radio);
        QFETCH(QByteArray, request);
        QFETCH(int, state);
        Start({"--serial", model});
        ChooseModel(radio.constData());
        QVERIFY(RunOperation("btn_ComRead"));
        QCOMPARE(FramesIn(*sim).first().bytes, QByteArray::fromHex(request));
        QCOMPARE(w->UIState(), state);
        QVERIFY(
            HasLine(LangText("lang_ts_Read") + LangText("lang_ts_OK"), TFrm_Main::ColorGreen()));
        QVERIFY(!RedLineNames(sim->serialPorts().at(0)));
    }

    // A device that does not answer (a Z1 asked as a Z2, the demo's second port): a red line
    // names the port and what to check when the wait is over, and the page of the device read
    // before is not left standing as if it were this one's.
    void noAnswerNamesThePortAndHidesThePage() {
        Start({"--serial", "z2", "--serial", "z1"});
        QVERIFY(RunOperation("btn_ComRead"));
        QCOMPARE(w->UIState(), int(UIStateZ2));
        ChoosePort(1);
        QElapsedTimer t;
        t.start();
        QVERIFY(RunOperation("btn_ComRead"));
        QVERIFY(t.elapsed() >= 1900); // the whole answer wait was given
        QCOMPARE(FramesIn(*sim, 1).size(), 1);
        const QString port = sim->serialPorts().at(1);
        const QList<PaneLine> log = Log();
        QCOMPARE(log.last().text,
                 LangText("lang_ComNoAnswer").arg(port, QStringLiteral("Z2"), "9600"));
        QCOMPARE(log.last().color, TFrm_Main::ColorRed());
        QCOMPARE(log.at(log.size() - 2).text, LangText("lang_ComIsClose"));
        QCOMPARE(w->UIState(), int(UIStateSearch));
        Grab(w.get(), QStringLiteral("serial-no-answer"));
        // With the right model chosen the same device reads.
        ChooseModel("rbZ1");
        QVERIFY(RunOperation("btn_ComRead"));
        QCOMPARE(w->UIState(), int(UIStateZ1));
    }

    void faultyAnswers_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("answerWait");    // the operation's answer wait
        QTest::addColumn<bool>("headerLine");   // the red header-or-sum line
        QTest::addColumn<QByteArray>("redEnd"); // unanswered: the key of the last line
        QTest::newRow("wrong sum") << QStringList{"--serial", "z1", "--serial-bad-sum"} << ComWaitMs
                                   << true << QByteArray();
        // Seconds between the halves, against 50 ms of idle line that end a chunk, and seconds
        // left of the wait after the second half.
        QTest::newRow("split in two bursts")
            << QStringList{"--serial", "z1", "--serial-split", "--serial-split-gap", "2000"} << 8000
            << false << QByteArray("lang_ComBadAnswer");
        // Seconds after the wait.
        QTest::newRow("after the wait") << QStringList{"--serial", "z1", "--serial-delay", "5000"}
                                        << ComWaitMs << false << QByteArray("lang_ComNoAnswer");
    }
    void faultyAnswers() {
        QFETCH(QStringList, args);
        QFETCH(int, answerWait);
        QFETCH(bool, headerLine);
        QFETCH(QByteArray, redEnd);
        Start(args);
        ChooseModel("rbZ1");
        w->ComSession()->SetAnswerWait(answerWait);
        const QByteArray tag = QTest::currentDataTag();
        QSignalSpy done(w->ComSession(), &TComSession::OnOperationDone);
        Button("btn_ComRead")->click();
        if (tag == "split in two bursts") {
            // Both bursts are logged as received chunks; the wait need not run out after that.
            QTRY_VERIFY_WITH_TIMEOUT(
                Texts(Hex()).count(QStringLiteral("[ PC ] \u2190 [ Device ]")) >= 2, 15000);
            w->ComSession()->FinishNow();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 15000);
        // The answer did leave the device, after the port was closed: it is lost.
        if (tag == "after the wait")
            QVERIFY(sim->waitForSerialOut(0, 1, 15000));
        QCOMPARE(w->UIState(), int(UIStateSearch));
        QCOMPARE(CountLines(LangText("lang_ts_Read") + LangText("lang_ts_OK")), 0);
        QCOMPARE(HasLine(LangText("lang_DataHeadOrChkErr"), TFrm_Main::ColorRed()), headerLine);
        QCOMPARE(Texts(Hex()).count(QStringLiteral("[ PC ] \u2190 [ Device ]")),
                 tag == "split in two bursts" ? 2
                 : tag == "wrong sum"         ? 1
                                              : 0);
        // A spoilt answer is still an answer; otherwise the read ends in the red line that says
        // what came, naming the port.
        if (headerLine) {
            QVERIFY(!RedLineNames(sim->serialPorts().at(0)));
        } else {
            QCOMPARE(Log().last().text,
                     LangText(redEnd.constData()).arg(sim->serialPorts().at(0), "Z1", "9600"));
            QCOMPARE(Log().last().color, TFrm_Main::ColorRed());
        }
    }

    // A Z2 page read on one port is written only to that port, and only as the model read:
    // with another port (or model) chosen the save sends nothing and says why.
    void saveGoesOnlyToThePortThatWasRead() {
        Start({"--serial", "z2", "--serial", "z2"});
        const QString first = sim->serialPorts().at(0), second = sim->serialPorts().at(1);
        QVERIFY(RunOperation("btn_ComRead"));
        QCOMPARE(w->UIState(), int(UIStateZ2));
        Find<QLineEdit>(w.get(), "edt_ModName")->setText(QStringLiteral("Pump-7"));

        const auto refused = [&](const QString &model, const QString &port) {
            const int opens = CountLines(LangText("lang_ComIsOpen"));
            Button("btn_Z2ComSet")->click();
            QCOMPARE(Log().last().text,
                     LangText("lang_ComReadFirst").arg("Z2", first, model, port));
            QCOMPARE(Log().last().color, TFrm_Main::ColorRed());
            QCOMPARE(CountLines(LangText("lang_ComIsOpen")), opens); // the port was not even opened
            QVERIFY(Button("btn_Z2ComSet")->isEnabled());
        };
        ChoosePort(1);
        refused(QStringLiteral("Z2"), second);
        Grab(w.get(), QStringLiteral("serial-save-refused"));
        ChoosePort(0);
        ChooseModel("rbZ1");
        refused(QStringLiteral("Z1"), first);
        ChooseModel("rbZ2");

        // The port and model that were read: written as before.
        sim->clear();
        QVERIFY(RunOperation("btn_Z2ComSet"));
        QCOMPARE(FramesIn(*sim, 0).size(), 3);
        QCOMPARE(CountLines(LangText("lang_Ts_ComSetOk")), 3);

        // Marker: the first frame the second device ever got is the read that comes now, so the
        // refused save sent it nothing.
        ChoosePort(1);
        QVERIFY(RunOperation("btn_ComRead"));
        QVERIFY(!FramesIn(*sim, 1).isEmpty());
        QCOMPARE(FramesIn(*sim, 1).first().bytes, QByteArray::fromHex("55BD"));
        QCOMPARE(FramesIn(*sim, 1).size(), 2); // the read and its read-more
    }

    // A USB adapter pulled during a read: the read ends at once (its answer wait is far longer
    // than this test waits) with a red line naming the port, the port is closed, and the buttons
    // work again.
    void portPulledMidRead() {
        Start({"--serial", "z2", "--serial-vanish"});
        const QString port = sim->serialPorts().at(0);
        w->ComSession()->SetAnswerWait(10 * 60 * 1000);
        QVERIFY(RunOperation("btn_ComRead"));
        QVERIFY(sim->waitForRemark(QStringLiteral("vanished")));
        const QList<PaneLine> log = Log();
        QCOMPARE(log.size(), 4);
        QCOMPARE(log.at(1).text, LangText("lang_ts_Send") + LangText("lang_ts_OK"));
        QVERIFY2(log.at(2).text.startsWith(LangText("lang_ComLost").arg(port).section(u'(', 0, 0)),
                 qPrintable(log.at(2).text));
        QVERIFY(log.at(2).text.contains(port));
        QCOMPARE(log.at(2).color, TFrm_Main::ColorRed());
        QCOMPARE(log.at(3).text, LangText("lang_ComIsClose"));
        QVERIFY(!w->ComSession()->ComOpened());
        QVERIFY(Button("btn_ComRead")->isEnabled());
        Grab(w.get(), QStringLiteral("serial-port-lost"));
        // The window goes on: the next read runs to its end (the port is gone now).
        w->ComSession()->SetAnswerWait(ComWaitMs);
        QVERIFY(RunOperation("btn_ComRead"));
        QVERIFY(Log().first().text.startsWith(LangText("lang_ComIsNo")));
        QCOMPARE(Log().last().text, LangText("lang_ComIsClose"));
    }

    void noPortChosen() {
        Start({"--serial", "z2"});
        w->SetComPortSources(ComPortSources{true, {}, {}});
        w->RefreshComList();
        QCOMPARE(Find<QComboBox>(w.get(), "cbb_SelectCom")->count(), 0);
        QElapsedTimer t;
        t.start();
        QVERIFY(RunOperation("btn_ComRead"));
        const QList<PaneLine> log = Log();
        QCOMPARE(log.size(), 3);
        QCOMPARE(log.at(0).text, LangText("lang_ComIsNo"));
        QCOMPARE(log.at(0).color, TFrm_Main::ColorRed());
        QCOMPARE(log.at(1).text, LangText("lang_Ts_ComSendFailure"));
        QCOMPARE(log.at(1).color, TFrm_Main::ColorRed());
        QCOMPARE(log.at(2).text, LangText("lang_ComIsClose"));
        QCOMPARE(log.at(2).color, TFrm_Main::ColorGreen());
        QVERIFY(t.elapsed() >= 1900); // the close comes after the wait
    }

    void portThatCannotBeOpenedSaysWhy() {
        Start({"--serial", "z2"});
        const QString missing = dir.filePath(QStringLiteral("no-such-port"));
        w->SetComPortSources(ComPortSources{true, {missing}, {}});
        w->RefreshComList();
        ChoosePort(0);
        QVERIFY(RunOperation("btn_ComRead"));
        const PaneLine first = Log().first();
        QCOMPARE(first.color, TFrm_Main::ColorRed());
        QVERIFY2(first.text.startsWith(LangText("lang_ComIsNo") + QStringLiteral(" (")),
                 qPrintable(first.text));
    }

    // While an operation runs, no second one can start and close the port under it.
    void serialButtonsWaitForTheRunningOperation() {
        Start({"--serial", "z2"});
        Button("btn_ComRead")->click();
        QVERIFY(!Button("btn_ComRead")->isEnabled());
        QVERIFY(!Button("btn_Z2ComSet")->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !w->ComSession()->Busy(); }, 10000));
        QVERIFY(Button("btn_ComRead")->isEnabled());
        QCOMPARE(CountLines(LangText("lang_ComIsClose")), 1);
    }

    // The window closed from inside the session's signal (the first chunk of the answer, which
    // the session goes on to classify and answer): the port is closed at once, the session lives
    // until its own code has returned, and then it is deleted. Under AddressSanitizer a session
    // deleted at the close would show as a use after free.
    void closingInsideASessionSignal() {
        Start({"--serial", "z2"});
        QPointer<TComSession> session(w->ComSession());
        bool closedInside = false, aliveAfterClose = false, portClosed = false;
        connect(session, &TComSession::OnChunkReceived, w.get(), [&] {
            if (closedInside)
                return;
            closedInside = true;
            w->close();
            aliveAfterClose = !session.isNull();
            portClosed = aliveAfterClose && !session->ComOpened();
        });
        Button("btn_ComRead")->click();
        QTRY_VERIFY_WITH_TIMEOUT(closedInside, 15000);
        QVERIFY(aliveAfterClose);
        QVERIFY(portClosed);
        QVERIFY(!w->isVisible());
        QVERIFY(!w->ComSession());
        QTRY_VERIFY_WITH_TIMEOUT(session.isNull(), 10000);
    }
};

QTEST_MAIN(tst_SerialFlows)
#include "tst_SerialFlows.moc"
