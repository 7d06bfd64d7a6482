// Device operations of the main window against n6sim (window and devices on .115 of the run's
// block): a save that does not freeze the window, answers that do not come, the context menu that
// keeps edits, the search count, and the feedback of the copy and web commands.
#include "MainWindowTest.h"
#include "UiTestHelpers.h"

#include <LanSequencer.h>
#include <Pauses.h>
#include <SimProcess.h>
#include <Unit_AppLang.h>
#include <Unit_Main.h>
#include <Unit_Public.h>
#include <Unit_Udp.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

namespace {
const QByteArray Here = TestIpLatin1(115);
// Where nobody answers a search.
const QByteArray Nobody = TestIpLatin1(119);
} // namespace

class tst_DeviceOps : public MainWindowTest {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    QTemporaryDir stateDir;

    QList<PaneLine> Log() { return PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log")); }

    // One Z2 device (firmware 4017, so a save has every block) and one Z3 device; the same
    // MACs and addresses each time, so a muted restart of the simulator is the same device.
    bool StartSim(bool muted) {
        sim = std::make_unique<SimProcess>();
        QStringList args{"--bind",    Here,   "--first-ip", QString::fromLatin1(Here),
                         "--z2",      "1",    "--z3",       "1",
                         "--version", "4017", "--no-http"};
        if (muted)
            args << "--mute-commands";
        return sim->start(args);
    }
    // The read is complete with its last reply, the Modbus one: a save started earlier would
    // leave out the Modbus block.
    bool ReadZ2() {
        ClickRow(RowOfModel(ModelZ2));
        return QTest::qWaitFor(
            [&] {
                return w->UIState() == UIStateZ2 &&
                       !Find<QWidget>(w.get(), "rzgrpbxModbus")->isHidden();
            },
            10000);
    }
    bool HasLine(const QString &text, const QColor &color) {
        const QList<PaneLine> log = Log();
        return std::any_of(log.begin(), log.end(), [&](const PaneLine &l) {
            return l.text.contains(text) && l.color == color;
        });
    }
    // The red no-answer line that names the device.
    bool HasNoAnswerLine(const QTreeWidgetItem *row) {
        const QList<PaneLine> log = Log();
        return std::any_of(log.begin(), log.end(), [&](const PaneLine &l) {
            return l.color == TFrm_Main::ColorRed() &&
                   l.text.startsWith(LangText(QStringLiteral("lang_Hint_OverTime"))) &&
                   l.text.contains(row->text(0)) && l.text.contains(row->text(2));
        });
    }
    QList<SimDatagram> Commands(quint8 cmd) {
        QList<SimDatagram> found;
        for (const SimDatagram &d : sim->received())
            if (d.bytes.size() > 2 && quint8(d.bytes[0]) == 0xFF && quint8(d.bytes[2]) == cmd)
                found.append(d);
        return found;
    }

private slots:
    void initTestCase() { SetPauseScale(1.0); }
    void init() {
        qputenv("N6_BIND", Here);
        qputenv("N6_BROADCAST", Here);
        QVERIFY(OpenWindow());
    }
    void cleanup() {
        w.reset();
        sim.reset();
    }

    // A full Z2 save (base, port, heartbeat/registration, Modbus-less, restart): the blocks
    // leave at least 500 ms apart by the sender's clock, the window handles an event posted
    // during the save before the save ends, the page is disabled meanwhile, and the save ends
    // with one summary line, the row showing the name just written.
    void saveDoesNotFreezeTheWindow() {
        QVERIFY2(StartSim(false), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(2));
        QVERIFY(ReadZ2());
        Find<QLineEdit>(w.get(), "edt_ModName")->setText(QStringLiteral("Pump-7"));

        QList<qint64> sentAt;
        QElapsedTimer clock;
        clock.start();
        connect(w->UdpSvr(), &TUdpSvr::OnDataSent, this, [&] { sentAt << clock.elapsed(); });
        qint64 postedAt = -1;
        qint64 handledAt = -1;
        int sentWhenHandled = -1;
        bool pageDisabledMeanwhile = false;
        connect(
            w->UdpSvr(), &TUdpSvr::OnDataSent, this,
            [&] {
                if (postedAt >= 0)
                    return;
                pageDisabledMeanwhile = !Find<QWidget>(w.get(), "rzpgcntrl_Param")->isEnabled();
                postedAt = clock.elapsed();
                QTimer::singleShot(0, this, [&] {
                    handledAt = clock.elapsed();
                    sentWhenHandled = sentAt.size();
                });
            },
            Qt::DirectConnection);
        sim->clear();
        Find<QPushButton>(w.get(), "btn_Z2NetSet")->click();
        const QString done = LangText(QStringLiteral("lang_Hint_SaveDone"));
        QVERIFY(QTest::qWaitFor(
            [&] { return HasLine(done.left(done.indexOf('%')), TFrm_Main::ColorGreen()); }, 15000));

        // base, port, heartbeat/registration, Modbus, restart
        QCOMPARE(sentAt.size(), 5);
        QVERIFY(pageDisabledMeanwhile);
        QVERIFY2(sentWhenHandled == 1, "the posted event waited for the save");
        qInfo("event posted during the save handled after %lld ms", handledAt - postedAt);
        // Modbus and restart go out back to back, as they always did.
        for (int i = 1; i < sentAt.size() - 1; ++i)
            QVERIFY2(
                sentAt[i] - sentAt[i - 1] >= 500,
                qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(sentAt[i] - sentAt[i - 1])));
        QVERIFY(sim->waitForReceived(5));
        QCOMPARE(Commands(cmdRestart).size(), 1);

        QVERIFY(HasLine(LangText(QStringLiteral("lang_Hint_SaveDone")).arg(5).arg(5),
                        TFrm_Main::ColorGreen()));
        QCOMPARE(DeviceList()->topLevelItem(RowOfModel(ModelZ2))->text(1),
                 QStringLiteral("Pump-7"));
        QVERIFY(Find<QWidget>(w.get(), "rzpgcntrl_Param")->isEnabled());
        QVERIFY(Find<QWidget>(w.get(), "rzpgcntrl_Srch")->isEnabled());
        // The device restarts: the page is given up until it is read again.
        QCOMPARE(w->UIState(), int(UIStateSearch));
        QVERIFY(ReadZ2());
        QCOMPARE(Find<QLineEdit>(w.get(), "edt_ModName")->text(), QStringLiteral("Pump-7"));
    }

    // A device that stopped answering commands: every operation ends in the red line that
    // names the device once the answer time is over, and the window can be used again.
    void noAnswerEndsInARedLine_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("read") << QStringLiteral("read");
        QTest::newRow("save") << QStringLiteral("save");
        QTest::newRow("restart") << QStringLiteral("restart");
        QTest::newRow("reset") << QStringLiteral("reset");
    }
    void noAnswerEndsInARedLine() {
        QFETCH(QString, operation);
        QVERIFY2(StartSim(operation == QLatin1String("read")), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(2));
        if (operation != QLatin1String("read")) {
            // The page is filled while the device still answers; then it falls silent.
            QVERIFY(ReadZ2());
            sim.reset();
            QVERIFY2(StartSim(true), "muted simulator");
        }
        QTreeWidgetItem *row = DeviceList()->topLevelItem(RowOfModel(ModelZ2));
        QElapsedTimer clock;
        clock.start();
        if (operation == QLatin1String("read")) {
            ClickRow(RowOfModel(ModelZ2));
        } else if (operation == QLatin1String("save")) {
            Find<QPushButton>(w.get(), "btn_Z2NetSet")->click();
        } else if (operation == QLatin1String("restart")) {
            Find<QAction>(w.get(), "mni_Restart")->trigger();
        } else {
            AnswerNextModal([](QWidget *modal) {
                qobject_cast<QMessageBox *>(modal)->button(QMessageBox::Yes)->click();
            });
            Find<QAction>(w.get(), "mni_Reset")->trigger();
        }
        // However late a loaded machine shows it, the line never comes before the answer time
        // is over (the read's coarse timer may fire up to 5% early).
        QVERIFY2(QTest::qWaitFor([&] { return HasNoAnswerLine(row); }, AnswerTimeoutMs + 20000),
                 qPrintable(QStringLiteral("no red line after %1 ms").arg(clock.elapsed())));
        const qint64 shownAfter = clock.elapsed();
        QVERIFY2(shownAfter >= AnswerTimeoutMs * 95 / 100,
                 qPrintable(QStringLiteral("red line after only %1 ms").arg(shownAfter)));
        // Usable again: the list takes clicks and the next search lists the devices.
        QVERIFY(QTest::qWaitFor(
            [&] { return Find<QWidget>(w.get(), "rzpgcntrl_Srch")->isEnabled(); }, 5000));
        QVERIFY(Find<QWidget>(w.get(), "rzpgcntrl_Param")->isEnabled());
        QVERIFY(SearchAndWait(2));
    }

    // Refused credentials end the operation at once: one red line, the credentials dialog once,
    // and neither a time-out line nor further blocks after it. A save keeps the page; a read
    // leaves no page of another device looking current.
    void refusalEndsTheOperation_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("save") << "save";
        QTest::newRow("read") << "read";
        QTest::newRow("restart") << "restart";
    }
    void refusalEndsTheOperation() {
        QFETCH(QString, operation);
        QVERIFY2(StartSim(false), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(2));
        QVERIFY(ReadZ2());
        Find<QLineEdit>(w.get(), "edt_ModName")->setText(QStringLiteral("kept"));
        w->SetCredentials(w->UserName(), "wrong"); // every command is answered "P"
        sim->clear();
        QStringList opened;
        const auto noteDialog = [&opened](QWidget *modal) {
            opened << modal->objectName();
            modal->close();
        };
        AnswerNextModal(noteDialog);
        if (operation == QLatin1String("save")) {
            Find<QPushButton>(w.get(), "btn_Z2NetSet")->click();
        } else if (operation == QLatin1String("read")) {
            // Another device's page is on the screen while the refused read runs.
            ClickRow(RowOfModel(ModelZ3));
        } else {
            DeviceList()->setCurrentItem(DeviceList()->topLevelItem(RowOfModel(ModelZ2)));
            Find<QAction>(w.get(), "mni_Restart")->trigger();
        }
        QVERIFY(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000));
        QCOMPARE(opened, QStringList{QStringLiteral("TFrm_Pswd")});
        // Past the answer wait of every block the save would have had: still one refusal line,
        // no time-out, no partial-save line, one dialog, and one command at the device.
        // (A time-out line would come AnswerTimeoutMs after the command: watched for that long.)
        QVERIFY(!QTest::qWaitFor(
            [&] {
                return HasLine(LangText(QStringLiteral("lang_Hint_OverTime")),
                               TFrm_Main::ColorRed());
            },
            AnswerTimeoutMs + 1000));
        const QString refused = LangText(QStringLiteral("lang_Hint_PswdErr"));
        QCOMPARE(LogCount(refused), 1);
        QVERIFY(!HasLine(LangText(QStringLiteral("lang_Hint_SavePartial")).left(8),
                         TFrm_Main::ColorRed()));
        QCOMPARE(opened.size(), 1);
        QVERIFY(sim->waitForMarker(QHostAddress(QString::fromLatin1(Here))));
        int commands = 0;
        for (const SimDatagram &d : sim->received())
            commands += d.bytes.size() > 2 && quint8(d.bytes[0]) == 0xFF;
        QCOMPARE(commands, 1);
        QVERIFY(Find<QWidget>(w.get(), "rzpgcntrl_Srch")->isEnabled());
        if (operation == QLatin1String("read")) {
            QCOMPARE(w->UIState(), int(UIStateSearch));
        } else {
            QCOMPARE(w->UIState(), int(UIStateZ2));
            QCOMPARE(Find<QLineEdit>(w.get(), "edt_ModName")->text(), QStringLiteral("kept"));
        }
    }

    // A restart says that it was asked of the device and that the device acknowledged it.
    void restartIsAskedAndAcknowledged() {
        QVERIFY2(StartSim(false), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(2));
        QVERIFY(ReadZ2());
        QTreeWidgetItem *row = DeviceList()->topLevelItem(RowOfModel(ModelZ2));
        const QString done = LangText(QStringLiteral("lang_Hint_RestartDone"));
        Find<QAction>(w.get(), "mni_Restart")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return LogCount(done) == 1; }, 10000));
        const QList<PaneLine> log = Log();
        const QString asked = LangText(QStringLiteral("lang_Hint_RestartAsked")) + row->text(0) +
                              QStringLiteral(" [ Mac : ") + row->text(2) + QStringLiteral(" ]");
        int askedAt = -1, ackAt = -1, doneAt = -1;
        for (int i = 0; i < log.size(); ++i) {
            if (log[i].text == asked && askedAt < 0)
                askedAt = i;
            if (log[i].text == LangText(QStringLiteral("lang_Hint_ACK")) && askedAt >= 0)
                ackAt = i;
            if (log[i].text == done)
                doneAt = i;
        }
        QVERIFY2(askedAt >= 0, "no line says the restart was asked");
        QVERIFY(askedAt < ackAt && ackAt < doneAt);
        QCOMPARE(log[doneAt].color, TFrm_Main::ColorGreen());
        QCOMPARE(Commands(cmdRestart).size(), 1);
    }

    // Opening the context menu on the device that fills the page reads nothing and keeps the
    // edits; on another device it reads that one.
    void contextMenuKeepsEdits() {
        QVERIFY2(StartSim(false), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(2));
        QVERIFY(ReadZ2());
        Find<QLineEdit>(w.get(), "edt_ModName")->setText(QStringLiteral("edited"));
        sim->clear();
        QTreeWidgetItem *row = DeviceList()->topLevelItem(RowOfModel(ModelZ2));
        emit DeviceList()->customContextMenuRequested(DeviceList()->visualItemRect(row).center());
        w->DeviceMenu()->close();
        // The marker: a search is answered, and it is the only thing that went out.
        w->UdpSvr()->SearchDevices();
        QVERIFY(sim->waitForReceived(1));
        QCOMPARE(sim->received().size(), 1);
        QCOMPARE(Commands(cmdRead).size(), 0);
        QCOMPARE(Find<QLineEdit>(w.get(), "edt_ModName")->text(), QStringLiteral("edited"));
        QCOMPARE(w->UIState(), int(UIStateZ2));

        sim->clear();
        QTreeWidgetItem *other = DeviceList()->topLevelItem(RowOfModel(ModelZ3));
        DeviceList()->setCurrentItem(other);
        emit DeviceList()->customContextMenuRequested(DeviceList()->visualItemRect(other).center());
        w->DeviceMenu()->close();
        QVERIFY(sim->waitForReceived(1));
        QCOMPARE(Commands(cmdRead).size(), 1);
    }

    // After a search the log gives the number of devices; with none, it says so in red.
    void searchCountsTheDevices_data() {
        QTest::addColumn<bool>("anyone");
        QTest::newRow("two devices") << true;
        QTest::newRow("no device") << false;
    }
    void searchCountsTheDevices() {
        QFETCH(bool, anyone);
        QVERIFY2(StartSim(false), qPrintable(sim->errorText()));
        if (!anyone) {
            w.reset();
            qputenv("N6_BROADCAST", Nobody);
            w = std::make_unique<TFrm_Main>();
            w->show();
        }
        Find<QPushButton>(w.get(), "btn_Search")->click();
        const QString count = LangText(QStringLiteral("lang_Hint_DevNum"));
        QVERIFY(QTest::qWaitFor([&] { return HasLine(count, TFrm_Main::ColorGreen()); }, 5000));
        QVERIFY(HasLine(count + (anyone ? "2" : "0"), TFrm_Main::ColorGreen()));
        QCOMPARE(HasLine(LangText(QStringLiteral("lang_Hint_NoDevice")), TFrm_Main::ColorRed()),
                 !anyone);
    }

    // The quiet commands leave a line: the MAC copied, how many MACs, the address opened.
    void quietCommandsLeaveALine() {
        QVERIFY2(StartSim(false), qPrintable(sim->errorText()));
        QVERIFY(SearchAndWait(2));
        QVERIFY(ReadZ2());
        QTreeWidgetItem *row = DeviceList()->topLevelItem(RowOfModel(ModelZ2));
        Find<QAction>(w.get(), "mni_CopyTheMac")->trigger();
        QCOMPARE(Log().last().text, LangText(QStringLiteral("lang_Hint_MacCopied")) + row->text(2));
        Find<QAction>(w.get(), "mni_CopeAllMac")->trigger();
        QCOMPARE(Log().last().text, LangText(QStringLiteral("lang_Hint_MacsCopied")) + "2");
        Find<QAction>(w.get(), "mni_OpenWeb")->trigger();
        // Whether a browser starts depends on the machine; either way the line names the page.
        const PaneLine web = Log().last();
        QVERIFY2(web.text.endsWith(QStringLiteral("http://") + row->text(0) + QStringLiteral(":") +
                                   Find<QLineEdit>(w.get(), "edt_HTTPServerPort")->text()),
                 qPrintable(web.text));
    }
};

QTEST_MAIN(tst_DeviceOps)
#include "tst_DeviceOps.moc"
