// The main window against simulated devices (n6sim on .41/.42 of the run's loopback block,
// TestNet.h; the window bound to .41): search, select-to-read, hex stream records, status lines,
// the password dialog, restart and reset.
#include "MainWindowTest.h"
#include "UiTestHelpers.h"

#include <SimProcess.h>
#include <Unit_AppLang.h>
#include <Unit_Main.h>
#include <Unit_Pswd.h>
#include <Unit_Public.h>
#include <Unit_Udp.h>

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

namespace {
// Returns true as soon as one line satisfies match. An empty list gives false, so every check
// built on it fails when the pane has no lines.
bool AnyLine(const QList<PaneLine> &lines, const std::function<bool(const PaneLine &)> &match) {
    return std::any_of(lines.begin(), lines.end(), match);
}

// Here is the address that the window and the shared simulator use. OldDevices is used only by
// oldFirmwareRowIsRefused, which points the broadcast at it so that a search reaches just that
// test's own simulator.
const QByteArray Here = TestIpLatin1(41);
const QByteArray OldDevices = TestIpLatin1(42);
} // namespace

class tst_MainFlows : public MainWindowTest {
    Q_OBJECT

    SimProcess sim;

    // Both helpers read their pane anew on each call, so a test must call them after the action
    // whose lines it checks.
    QList<PaneLine> Log() { return PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log")); }
    QList<PaneLine> Hex() { return PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Hex")); }

    // Datagrams the devices received with the command byte `cmd` on `port`.
    QList<SimDatagram> Commands(quint8 cmd, quint16 port) {
        // Collects, in arrival order, the received datagrams that match the port and the command
        // byte.
        QList<SimDatagram> found;
        // A datagram counts only if it starts with 0xFF and has at least three bytes; the size
        // check guards the read of byte 2. For example, FF 01 01 02 received on port 1500 is
        // returned for cmd 0x01 with port 1500, and for no other pair.
        for (const SimDatagram &d : sim.received())
            if (d.localPort == port && d.bytes.size() > 2 && quint8(d.bytes[2]) == cmd &&
                quint8(d.bytes[0]) == 0xFF)
                found.append(d);
        return found;
    }

private slots:
    // The --z1, --z2 and --z3 counts add up to four, the number of rows each search in these tests
    // waits for. The version 4017 is the same one that AddRows in the state tests gives to current
    // devices.
    void initTestCase() {
        QVERIFY2(sim.start({"--bind", Here, "--first-ip", TestIp(41), "--z2", "2", "--z3", "1",
                            "--z1", "1", "--version", "4017"}),
                 qPrintable(sim.errorText()));
    }

    // Both variables point at Here before each window opens. oldFirmwareRowIsRefused moves
    // N6_BROADCAST, and this resets it for the tests that follow.
    void init() {
        qputenv("N6_BIND", Here);
        qputenv("N6_BROADCAST", Here);
        QVERIFY(OpenWindow());
        // Drops whatever the window sent while opening, so a test's counts start from zero.
        sim.clear();
    }
    void cleanup() { w.reset(); }

    // The old line goes in before the search so that the test can show the search empties the log:
    // the first line afterwards must be the sending hint.
    void searchListsEveryDevice() {
        w->AddLogGreen(QStringLiteral("old line"));
        QSignalSpy in(w->UdpSvr(), &TUdpSvr::OnDataRecv);
        QVERIFY(SearchAndWait(4));
        // Checks that every reply the simulator sent to Here was delivered through the UDP
        // server's OnDataRecv signal, and not only that four rows appeared.
        QVERIFY(AllSearchRepliesIn(sim, Here, in));
        QCOMPARE(DeviceList()->topLevelItemCount(), 4);
        QStringList models;
        // Column 2 must hold text (the MAC, as clickOnZ2ReadsIt reads it). The column 4 texts are
        // sorted below, so the check does not depend on which device answered first.
        for (int i = 0; i < 4; ++i) {
            QTreeWidgetItem *row = DeviceList()->topLevelItem(i);
            models << row->text(4);
            QCOMPARE(row->text(5), QStringLiteral("0"));
            QVERIFY(!row->text(2).isEmpty());
        }
        models.sort();
        QCOMPARE(models, (QStringList{"2", "2", "35", "36"}));
        // The log was emptied; the search left its sent line and the done line.
        const QList<PaneLine> log = Log();
        QCOMPARE(log.first().text, LangText(QStringLiteral("lang_Hint_Sending")));
        QCOMPARE(log.first().color, TFrm_Main::ColorGreen());
        QVERIFY(AnyLine(log, [](const PaneLine &l) {
            return l.text == LangText(QStringLiteral("lang_H_lv_Dev")) &&
                   l.color == TFrm_Main::ColorGreen();
        }));
        // Hex stream: blank line, blue header and length, the bytes; then the replies in green.
        const QList<PaneLine> hex = Hex();
        // Indices 0 to 3 hold the sent record (a blank line, two blue lines, the bytes). Indices 4
        // to 7 hold the first reply's record, so at least eight lines must exist.
        QVERIFY(hex.size() >= 8);
        QCOMPARE(hex[0].text, QString());
        // Any source port is accepted, but the destination must be Here on port 1500, with the
        // right arrow for the outgoing direction.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[ ") + TestIpPattern(41) +
                                    QStringLiteral(" : \\d+ \\] \u2192 \\[ ") + TestIpPattern(41) +
                                    QStringLiteral(" : 1500 \\]$"))
                     .match(hex[1].text)
                     .hasMatch(),
                 qPrintable(hex[1].text));
        QCOMPARE(hex[1].color, TFrm_Main::ColorBlue());
        QCOMPARE(hex[2].text, QStringLiteral("[ Length : 4 ]"));
        QCOMPARE(hex[2].color, TFrm_Main::ColorBlue());
        QCOMPARE(hex[3].text, QStringLiteral("FF 01 01 02 "));
        // The reply uses the left arrow and may come from port 1500 or 1901, because whichever
        // device answers first is written first.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\[ ") + TestIpPattern(41) +
                                    QStringLiteral(" : \\d+ \\] \u2190 \\[ ") + TestIpPattern(41) +
                                    QStringLiteral(" : (1500|1901) \\]$"))
                     .match(hex[5].text)
                     .hasMatch(),
                 qPrintable(hex[5].text));
        QCOMPARE(hex[5].color, TFrm_Main::ColorGreen());
        // The two accepted lengths follow from the same race: the first reply shown can be either
        // kind.
        QVERIFY(hex[6].text == QStringLiteral("[ Length : 36 ]") ||
                hex[6].text == QStringLiteral("[ Length : 35 ]"));
        Grab(w.get(), QStringLiteral("flow-search"));
    }

    void clickOnZ2ReadsIt() {
        QVERIFY(SearchAndWait(4));
        const int z2 = RowOfModel(ModelZ2);
        // The search datagrams are cleared so that the single read command is the only thing
        // counted.
        sim.clear();
        ClickRow(z2);
        QVERIFY(sim.waitForReceived(1));
        const QList<SimDatagram> reads = Commands(cmdRead, 1500);
        QCOMPARE(reads.size(), 1);
        const QString mac = DeviceList()->topLevelItem(z2)->text(2);
        // Bytes 3 to 8 of the read must be the row's MAC in the list's spaced upper-case hex form.
        // The next five bytes must be the text vexol.
        QCOMPARE(reads[0].bytes.mid(3, 6).toHex(' ').toUpper(), mac.toLatin1());
        QCOMPARE(reads[0].bytes.mid(9, 5), QByteArray("vexol"));
        // SelectedMac is the list's MAC with the spaces removed, so "00 11 22 33 44 00" becomes
        // "001122334400".
        QCOMPARE(w->SelectedMac(), mac.toLatin1().replace(' ', ""));
        QVERIFY(AnyLine(Log(), [&](const PaneLine &l) {
            return l.text == QStringLiteral("Read [ Mac : ") + mac + QStringLiteral(" ]") &&
                   l.color == TFrm_Main::ColorGreen();
        }));
        // A Z3 row reads on port 1901 and leaves the Z2 binding choice alone.
        sim.clear();
        // The Z3 row's read must arrive on port 1901, not on 1500.
        ClickRow(RowOfModel(ModelZ3));
        QVERIFY(sim.waitForReceived(1));
        QCOMPARE(Commands(cmdRead, 1901).size(), 1);
        // A click beside the rows: nothing selected, search state.
        QTest::mouseClick(DeviceList()->viewport(), Qt::LeftButton, {},
                          QPoint(5, DeviceList()->viewport()->height() - 5));
        // Lets the click's handlers run before the selection and the state are checked.
        QApplication::processEvents();
        QCOMPARE(w->SelectedRow(), nullptr);
        QCOMPARE(w->UIState(), int(UIStateSearch));
    }

    void oldFirmwareRowIsRefused() {
        // This second simulator lives only for this test and answers as one device with version
        // 2001.
        SimProcess old;
        QVERIFY2(old.start({"--bind", OldDevices, "--first-ip", OldDevices, "--z2", "1",
                            "--version", "2001"}),
                 qPrintable(old.errorText()));
        qputenv("N6_BROADCAST", OldDevices);
        QVERIFY(SearchAndWait(1));
        // An old-firmware row shows "0" in column 4, where the current devices show their model
        // texts.
        QCOMPARE(DeviceList()->topLevelItem(0)->text(4), QStringLiteral("0"));
        // The window is put in the Z2 state first, so falling back to the search state proves that
        // the click refused the row.
        w->SetUIState(UIStateZ2);
        ClickRow(0);
        QCOMPARE(w->UIState(), int(UIStateSearch));
        QCOMPARE(Log().last().text, LangText(QStringLiteral("lang_Hint_VerIncompatible")));
        QCOMPARE(Log().last().color, TFrm_Main::ColorRed());
    }

    // Each row gives a status code, the text passed with it, the single log line expected and
    // whether that line is red. Where the line uses the text, it appears as given, for example 3F
    // in the check error and 7 in the unknown-length line.
    void statusLines_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line"); // empty: no line
        QTest::addColumn<bool>("red");
        QTest::newRow("40 search done")
            << int(stSearchDone) << ""
            << "Click device can read the parameters, right-click Device list show more" << false;
        QTest::newRow("269 checksum") << int(stCheckErr) << "3F"
                                      << " Check Error: it should be: 3F" << true;
        QTest::newRow("275 ack") << int(stAck) << ""
                                 << " ACK." << false;
        QTest::newRow("469 other") << int(stOtherErr) << ""
                                   << " Other Error." << true;
        QTest::newRow("480 password") << int(stPswdErr) << ""
                                      << " UsrName or Password Error!" << true;
        QTest::newRow("1500 port in use") << int(stPortInUse) << "ignored"
                                          << "1500 Port In Use!" << true;
        QTest::newRow("193256 version") << int(stVerIncompatible) << ""
                                        << "This program is only used for N6 Series" << true;
        QTest::newRow("555555 unknown") << int(stReceiveOther) << "7"
                                        << " Receive unknown,length is: 7" << true;
        // A code outside the table writes no line and leaves the state alone.
        QTest::newRow("other code") << 12345 << "x" << QString() << false;
    }
    void statusLines() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, line);
        QFETCH(bool, red);
        // The log is emptied first so the status line is the only one.
        w->ClearLogs();
        QString dialog;
        // Only the password and port-in-use codes open a modal. The answerer records the modal's
        // object name and rejects it.
        if (code == stPswdErr || code == stPortInUse)
            AnswerNextModal([&dialog](QWidget *modal) {
                dialog = modal->objectName();
                static_cast<QDialog *>(modal)->reject();
            });
        // The window starts in the Z2 state so that the version-incompatible code can be seen to
        // return it to the search state.
        w->SetUIState(UIStateZ2);
        w->ShowStatus(code, text);
        // Right after ShowStatus returns, no modal may have run yet; the QTRY checks further down
        // then wait for it to appear.
        QVERIFY(dialog.isEmpty()); // not opened inside the endpoint's status slot
        const QList<PaneLine> log = Log();
        if (line.isEmpty()) {
            QVERIFY(log.isEmpty());
            return;
        }
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text, line);
        QCOMPARE(log[0].color, red ? TFrm_Main::ColorRed() : TFrm_Main::ColorGreen());
        // The dialog opens once the status has been handled, not inside the endpoint's slot.
        if (code == stPswdErr)
            QTRY_COMPARE(dialog, QStringLiteral("TFrm_Pswd"));
        if (code == stPortInUse)
            QTRY_COMPARE(dialog, QStringLiteral("dlg_Message"));
        // Only the version-incompatible code changes the state; every other code keeps Z2.
        QCOMPARE(w->UIState(), code == stVerIncompatible ? int(UIStateSearch) : int(UIStateZ2));
    }

    void refusedPasswordOpensTheDialogAndTheNextCommandCarriesTheNewOne() {
        // Keeps the current user name and sets a password the device refuses, so the first command
        // comes back with the password error.
        w->SetCredentials(w->UserName(), "wrong");
        QVERIFY(SearchAndWait(4));
        const int z2 = RowOfModel(ModelZ2);
        DeviceList()->setCurrentItem(DeviceList()->topLevelItem(z2));
        // The Z2 state is set by hand because the restart command is offered only with a device's
        // page.
        w->SetUIState(UIStateZ2); // the device commands are offered with a device's page
        sim.clear();
        bool opened = false;
        // When the password dialog appears, it is answered with vexol as both user name and
        // password, and then confirmed.
        AnswerNextModal([&opened](QWidget *modal) {
            opened = modal->objectName() == QLatin1String("TFrm_Pswd");
            Find<QLineEdit>(modal, "edt_UsrName")->setText(QStringLiteral("vexol"));
            Find<QLineEdit>(modal, "edt_Paswd")->setText(QStringLiteral("vexol"));
            Find<QPushButton>(modal, "btn_OK")->click();
        });
        Find<QAction>(w.get(), "mni_Restart")->trigger();
        // Waits up to five seconds for the refusal to come back and the dialog to open.
        QVERIFY(QTest::qWaitFor([&] { return opened; }, 5000));
        QVERIFY(AnyLine(Log(), [](const PaneLine &l) {
            return l.text == LangText(QStringLiteral("lang_Hint_PswdErr")) &&
                   l.color == TFrm_Main::ColorRed();
        }));
        QCOMPARE(w->Password(), QByteArray("vexol"));
        sim.clear();
        const QString ack = LangText(QStringLiteral("lang_Hint_ACK"));
        // ACK lines are counted before the second restart, so that an earlier ACK cannot satisfy
        // the wait below.
        const int acksBefore = LogCount(ack);
        Find<QAction>(w.get(), "mni_Restart")->trigger();
        QVERIFY(sim.waitForReceived(1));
        const QList<SimDatagram> restarts = Commands(cmdRestart, 1500);
        QCOMPARE(restarts.size(), 1);
        // Bytes 15 to 19 of the restart datagram must now be the new password.
        QCOMPARE(restarts[0].bytes.mid(15, 5), QByteArray("vexol"));
        QVERIFY(QTest::qWaitFor([&] { return LogCount(ack) > acksBefore; }, 10000));

        // Cancel keeps the credentials.
        AnswerNextModal([](QWidget *modal) {
            Find<QLineEdit>(modal, "edt_UsrName")->setText(QStringLiteral("other"));
            Find<QPushButton>(modal, "btn_Cancel")->click();
        });
        // The dialog answered above types a different user name and cancels, so the user name must
        // still be vexol afterwards.
        Find<QAction>(w.get(), "mni_Pswd")->trigger();
        QCOMPARE(w->UserName(), QByteArray("vexol"));
    }

    // Reset asks first, naming the device; only "Reset" sends it. Afterwards the page is gone,
    // so the old values cannot be written back to the reset device.
    void resetAsksFirstThenReachesZ2AndZ3_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("Z2 confirmed") << int(ModelZ2) << true;
        QTest::newRow("Z2 cancelled") << int(ModelZ2) << false;
        QTest::newRow("Z3 confirmed") << int(ModelZ3) << true;
        QTest::newRow("Z3 cancelled") << int(ModelZ3) << false;
    }
    void resetAsksFirstThenReachesZ2AndZ3() {
        QFETCH(int, model);
        QFETCH(bool, confirm);
        QVERIFY(SearchAndWait(4));
        // RowOfModel picks the row of the given model, and that row's page state is set by hand.
        QTreeWidgetItem *row = DeviceList()->topLevelItem(RowOfModel(model));
        DeviceList()->setCurrentItem(row);
        w->SetUIState(model == ModelZ2 ? UIStateZ2 : UIStateZ3);
        sim.clear();
        QString asked;
        // Fails unless the modal is a QMessageBox. It records the object name and the text, then
        // clicks Yes or Cancel as the row asks.
        AnswerNextModal([&asked, confirm](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            asked = modal->objectName() + QLatin1Char('|') + box->text();
            box->button(confirm ? QMessageBox::Yes : QMessageBox::Cancel)->click();
        });
        Find<QAction>(w.get(), "mni_Reset")->trigger();
        QVERIFY(asked.startsWith(QStringLiteral("dlg_ConfirmReset|")));
        // The question must name the device by the row's column 0 and column 2 texts.
        QVERIFY2(asked.contains(row->text(0)) && asked.contains(row->text(2)), qPrintable(asked));
        if (!confirm) {
            // The marker: a search must be answered, and it is then the only thing sent.
            sim.clear();
            // A search is sent as a marker. Once it has arrived, exactly one datagram seen proves
            // that no reset was sent after Cancel, and the page state is kept.
            w->UdpSvr()->SearchDevices();
            QVERIFY(sim.waitForReceived(1));
            QCOMPARE(Commands(cmdReset, model == ModelZ2 ? 1500 : 1901).size(), 0);
            QCOMPARE(sim.received().size(), 1);
            QCOMPARE(w->UIState(), model == ModelZ2 ? int(UIStateZ2) : int(UIStateZ3));
            return;
        }
        // Confirmed: one reset on the model's port, the state back to search, and the reset-done
        // hint written within five seconds.
        QVERIFY(sim.waitForReceived(1));
        QCOMPARE(Commands(cmdReset, model == ModelZ2 ? 1500 : 1901).size(), 1);
        QCOMPARE(w->UIState(), int(UIStateSearch));
        QVERIFY(QTest::qWaitFor(
            [&] { return LogCount(LangText(QStringLiteral("lang_Hint_ResetDone"))) > 0; }, 5000));
    }

    void linesAfterALanguageChangeUseTheNewLanguage() {
        QVERIFY(SearchAndWait(4));
        // One ACK is written before the switch to Chinese and one after it. The earlier line must
        // stay in English, and only the newer one is in the new language.
        w->ShowStatus(stAck, QString());
        Find<QAction>(w.get(), "mni_Cn")->trigger();
        w->ShowStatus(stAck, QString());
        const QList<PaneLine> log = Log();
        QCOMPARE(log[log.size() - 2].text, QStringLiteral(" ACK."));
        QCOMPARE(log.last().text, QStringLiteral(" 正确执行。"));
        Grab(w.get(), QStringLiteral("flow-chinese"));
        Find<QAction>(w.get(), "mni_En")->trigger();
    }
};

QTEST_MAIN(tst_MainFlows)
#include "tst_MainFlows.moc"
