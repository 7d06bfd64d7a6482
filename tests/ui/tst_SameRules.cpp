// The window and n6ctl refuse the same bad values with the same rule, before anything reaches
// the device; and credentials of 6 bytes typed in the dialog travel whole in every command.
//
// Addresses (in the run's loopback block, TestNet.h): the window binds .100, n6ctl .102, the
// simulator .101; the test's own marker socket .103. Pauses run at 1/50.
#include "MainWindowTest.h"
#include "UiTestHelpers.h"

#include <ComSession.h>
#include <LanPackets.h>
#include <Pauses.h>
#include <SimProcess.h>
#include <Unit_AppLang.h>
#include <Unit_Main.h>
#include <Unit_Public.h>

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUdpSocket>

#include <memory>

namespace {

const QByteArray Pc = TestIpLatin1(100);
const QByteArray Dev = TestIpLatin1(101);
const QByteArray CtlPc = TestIpLatin1(102);
const QByteArray MarkerPc = TestIpLatin1(103);

// The commands the devices received other than searches and reads: the writes.
QList<QByteArray> Writes(const SimProcess &sim) {
    QList<QByteArray> out;
    for (const SimDatagram &d : sim.received())
        if (d.bytes != SearchPacket() && !(d.bytes.size() > 2 && quint8(d.bytes.at(2)) == cmdRead))
            out.append(d.bytes);
    return out;
}

bool HasSearch(const SimProcess &sim) {
    for (const SimDatagram &d : sim.received())
        if (d.bytes == SearchPacket())
            return true;
    return false;
}

struct CtlRun {
    int exitCode = -1;
    QString err;
};

// `scaled`: the LAN write's pauses at 1/50 (a serial operation keeps its real waits).
CtlRun RunCtl(const QStringList &args, bool scaled = true) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("N6_BIND", CtlPc);
    env.insert("N6_BROADCAST", Dev);
    if (scaled)
        env.insert("N6_PAUSE_SCALE", "0.02");
    else
        env.remove("N6_PAUSE_SCALE");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(N6CTL_PATH), args);
    CtlRun r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

class tst_SameRules : public MainWindowTest {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;

    template <typename T> T *C(const char *name) { return Find<T>(w.get(), name); }
    QList<PaneLine> Log() { return PaneLines(C<QPlainTextEdit>("redt_Log")); }
    int ReadOkCount() const { return LogCount(LangText("lang_ts_Read") + LangText("lang_ts_OK")); }
    bool StartSim(const QStringList &extra) {
        sim = std::make_unique<SimProcess>();
        return sim->start(QStringList{"--bind", Dev, "--first-ip", Dev, "--reply", "unicast",
                                      "--version", "4017"} +
                          extra);
    }
    void Search(int rows) {
        C<QPushButton>("btn_Search")->click();
        QTRY_COMPARE_WITH_TIMEOUT(DeviceList()->topLevelItemCount(), rows, 10000);
    }
    // A left click on a row as a person does it; the page is filled once the read line and
    // (Z2) the last reply, the Modbus one, are in.
    void Read(int model) {
        const int before = ReadOkCount();
        ClickRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(ReadOkCount() > before, 10000);
        if (model == ModelZ2)
            QTRY_VERIFY_WITH_TIMEOUT(!C<QGroupBox>("rzgrpbxModbus")->isHidden(), 10000);
    }

private slots:
    void initTestCase() {
        qputenv("N6_BIND", Pc);
        qputenv("N6_BROADCAST", Dev);
        SetPauseScale(0.02);
    }
    void init() { QVERIFY(OpenWindow()); }
    void cleanup() {
        w.reset();
        sim.reset();
    }

    void windowAndCtlRefuseTheSameValues_data();
    void windowAndCtlRefuseTheSameValues();
    void serialWritesRefuseTheSameValues_data();
    void serialWritesRefuseTheSameValues();
    void dialogCredentialsReachTheWire_data();
    void dialogCredentialsReachTheWire();
};

void tst_SameRules::windowAndCtlRefuseTheSameValues_data() {
    QTest::addColumn<QString>("device");   // n6sim's option for the one device
    QTest::addColumn<QString>("field");    // the page's control
    QTest::addColumn<QString>("label");    // its label
    QTest::addColumn<QString>("button");   // the page's write button
    QTest::addColumn<QString>("text");     // typed into the control
    QTest::addColumn<QString>("ctlField"); // the same field for n6ctl write

    // "泵站" (pump station): two characters of two GBK bytes each.
    const QString pump = QString::fromUtf8("\xE6\xB3\xB5\xE7\xAB\x99");
    // "密码" (password), two characters of two GBK bytes each.
    const QString secret = QString::fromUtf8("\xE5\xAF\x86\xE7\xA0\x81");
    QTest::newRow("Z2 static IP 300.1.1.1") << "--z2"
                                            << "edt_StaticIP"
                                            << "lbl_StaticIP"
                                            << "btn_Z2NetSet"
                                            << "300.1.1.1"
                                            << "StaticIP";
    QTest::newRow("Z2 local port 70000") << "--z2"
                                         << "edt_LocalPort0"
                                         << "lbl_LocalPort0"
                                         << "btn_Z2NetSet"
                                         << "70000"
                                         << "LocalPort";
    QTest::newRow("Z2 name of 15 GBK bytes, 13 characters")
        << "--z2"
        << "edt_ModName"
        << "lbl_ModName"
        << "btn_Z2NetSet" << pump + "Valve-07ABC"
        << "ModName";
    QTest::newRow("Z2 password of 7 GBK bytes, 5 characters") << "--z2"
                                                              << "edt_password"
                                                              << "lbl_password"
                                                              << "btn_Z2NetSet" << secret + "abc"
                                                              << "Password";
    QTest::newRow("Z3 remote port 70000") << "--z3"
                                          << "edt_RemotePort0Z3"
                                          << "lbl_RemotePort0Z3"
                                          << "btn_Z3NetSet"
                                          << "70000"
                                          << "RemotePort";
    QTest::newRow("Z3 password of 7 GBK bytes") << "--z3"
                                                << "edt_passwordZ3"
                                                << "lbl_passwordZ3"
                                                << "btn_Z3NetSet" << secret + "abc"
                                                << "Password";
    QTest::newRow("Z1 module IP 192.168.0.300") << "--z1"
                                                << "edt_ModuleIP"
                                                << "lbl_ModuleIP"
                                                << "btn_Z1Set"
                                                << "192.168.0.300"
                                                << "ModuleIP";
    QTest::newRow("Z1 destination port 70000") << "--z1"
                                               << "edt_DePort"
                                               << "lbl_DePort"
                                               << "btn_Z1Set"
                                               << "70000"
                                               << "DePort";
}

// The window: the red line names the field, shows the text and the rule; the focus is on the
// field; a read sent afterwards (the marker) is the only thing the device got. n6ctl: exit 3,
// the same rule on stderr, and only the search and the read reached the device.
void tst_SameRules::windowAndCtlRefuseTheSameValues() {
    QFETCH(QString, device);
    QFETCH(QString, field);
    QFETCH(QString, label);
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(QString, ctlField);
    const int model = device == "--z2" ? ModelZ2 : device == "--z3" ? ModelZ3 : ModelZ1;
    QVERIFY2(StartSim({device, "1"}), qPrintable(sim->errorText()));
    Search(1);
    const QString mac = DeviceList()->topLevelItem(0)->text(2);
    Read(model);

    // The window.
    auto *edit = C<QLineEdit>(qPrintable(field));
    edit->setText(text);
    QCOMPARE(edit->text(), text); // the edit takes it: the characters are within its limit
    QApplication::setActiveWindow(w.get());
    sim->clear();
    C<QPushButton>(qPrintable(button))->click();
    const PaneLine line = Log().last();
    QCOMPARE(line.color, TFrm_Main::ColorRed());
    const QString name = C<QLabel>(qPrintable(label))->text().remove(QChar(0x2605)).trimmed();
    QVERIFY2(line.text.contains(name), qPrintable(line.text));
    QVERIFY2(line.text.contains('"' + text + '"'), qPrintable(line.text));
    QCOMPARE(QApplication::focusWidget(), edit);
    // The marker: a search from the window's own sockets, sent after anything the button
    // could have sent; the simulator logs in arrival order.
    C<QPushButton>("btn_Search")->click();
    QTRY_VERIFY_WITH_TIMEOUT(HasSearch(*sim), 10000);
    QCOMPARE(Writes(*sim), QList<QByteArray>());
    w.reset(); // no more datagrams from the window

    // n6ctl, the same value.
    sim->clear();
    const CtlRun r = RunCtl({"write", mac, ctlField + '=' + text});
    QCOMPARE(r.exitCode, 3);
    const QString assignment = ctlField + '=' + text + QStringLiteral(": ");
    QVERIFY2(r.err.contains(assignment), qPrintable(r.err));
    // The same rule in the same words as the window's line.
    QString why = r.err.mid(r.err.indexOf(assignment) + assignment.size()).trimmed();
    why.remove(QStringLiteral(" (nothing sent)"));
    QVERIFY2(line.text.endsWith(' ' + why), qPrintable(line.text + " / " + why));
    // The marker: a search from another socket, sent after n6ctl ended; once the simulator
    // logged it, it has logged everything n6ctl sent.
    QUdpSocket marker;
    QVERIFY(marker.bind(QHostAddress(QString::fromLatin1(MarkerPc)), 0));
    marker.writeDatagram(SearchPacket(), QHostAddress(QString::fromLatin1(Dev)), CfgPort);
    const auto markerSeen = [this] {
        for (const SimDatagram &d : sim->received())
            if (d.peer == QHostAddress(QString::fromLatin1(MarkerPc)))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(markerSeen(), 10000);
    QVERIFY(sim->received().size() > 1); // n6ctl's search (and read) came first
    QCOMPARE(Writes(*sim), QList<QByteArray>());
}

void tst_SameRules::serialWritesRefuseTheSameValues_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ctlField");
    const QString secret = QString::fromUtf8("\xE5\xAF\x86\xE7\xA0\x81");
    QTest::newRow("static IP 300.1.1.1") << "edt_StaticIP"
                                         << "300.1.1.1"
                                         << "StaticIP";
    QTest::newRow("local port 70000") << "edt_LocalPort0"
                                      << "70000"
                                      << "LocalPort";
    QTest::newRow("password of 7 GBK bytes") << "edt_password" << secret + "abc"
                                             << "Password";
}

// The Z2 page written over the cable: refused before the port is opened; a read afterwards
// (the marker) is all the device got. n6ctl over the same cable: exit 3, only its read.
void tst_SameRules::serialWritesRefuseTheSameValues() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, ctlField);
    SetPauseScale(1.0); // a serial operation waits its real 2 s for the device's answers
    const auto scale = qScopeGuard([] { SetPauseScale(0.02); });
    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({"--bind", TestIp(104), "--z2", "0", "--serial", "z2"}),
             qPrintable(sim->errorText()));
    const QString port = sim->serialPorts().value(0);
    QVERIFY(!port.isEmpty());
    qputenv("N6_PORTS", port.toLocal8Bit());
    w = std::make_unique<TFrm_Main>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    C<QTabWidget>("rzpgcntrl_Srch")->setCurrentIndex(1);
    C<QComboBox>("cbb_SelectCom")->setCurrentIndex(0);
    const auto run = [this](const char *button) {
        QSignalSpy done(w->ComSession(), &TComSession::OnOperationDone);
        C<QPushButton>(button)->click();
        return done.wait(15000);
    };
    const auto writeFrames = [this] {
        QList<QByteArray> out;
        for (const SimDatagram &d : sim->serialIn(0))
            if (d.bytes != QByteArray::fromHex("55BD") && d.bytes != QByteArray::fromHex("55C1"))
                out.append(d.bytes);
        return out;
    };
    QVERIFY(run("btn_ComRead"));
    QTRY_VERIFY_WITH_TIMEOUT(sim->serialIn(0).size() >= 2, 10000);

    auto *edit = C<QLineEdit>(qPrintable(field));
    edit->setText(text);
    QApplication::setActiveWindow(w.get());
    sim->clear();
    C<QPushButton>("btn_Z2ComSet")->click();
    const PaneLine line = Log().last();
    QCOMPARE(line.color, TFrm_Main::ColorRed());
    QVERIFY2(line.text.contains('"' + text + '"'), qPrintable(line.text));
    QCOMPARE(QApplication::focusWidget(), edit);
    QVERIFY(run("btn_ComRead")); // the marker
    QTRY_VERIFY_WITH_TIMEOUT(sim->serialIn(0).size() >= 2, 10000);
    QCOMPARE(sim->serialIn(0).first().bytes, QByteArray::fromHex("55BD"));
    QCOMPARE(writeFrames(), QList<QByteArray>());
    w.reset();

    sim->clear();
    const CtlRun r = RunCtl({"write", "--serial", port, ctlField + '=' + text}, false);
    QCOMPARE(r.exitCode, 3);
    QString why =
        r.err.mid(r.err.indexOf(ctlField + '=' + text + ": ") + ctlField.size() + text.size() + 3)
            .trimmed();
    why.remove(QStringLiteral(" (nothing sent)"));
    QVERIFY2(line.text.endsWith(' ' + why), qPrintable(line.text + " / " + r.err));
    QCOMPARE(RunCtl({"read", "--serial", port}, false).exitCode, 0); // the marker
    QTRY_VERIFY_WITH_TIMEOUT(sim->serialIn(0).size() >= 4, 10000);
    QCOMPARE(writeFrames(), QList<QByteArray>());
}

void tst_SameRules::dialogCredentialsReachTheWire_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QByteArray>("wireUser");     // bytes 9..14 of the command
    QTest::addColumn<QByteArray>("wirePassword"); // bytes 15..20
    const QString secret = QString::fromUtf8("\xE5\xAF\x86\xE7\xA0\x81"); // GBK C3 DC C2 EB
    QTest::newRow("6 Latin bytes each")
        << "admin6"
        << "secret" << true << QByteArray("admin6") << QByteArray("secret");
    QTest::newRow("password of 6 GBK bytes, 4 characters")
        << "admin6" << secret + "ab" << true << QByteArray("admin6")
        << QByteArray::fromHex("C3DCC2EB6162");
    QTest::newRow("password of 7 GBK bytes: refused, the old one stays")
        << "admin6" << secret + "abc" << false << QByteArray("vexol\0", 6)
        << QByteArray("vexol\0", 6);
    QTest::newRow("user name of 7 bytes typed is cut to the edit's 6")
        << "admin67"
        << "secret" << true << QByteArray("admin6") << QByteArray("secret");
}

// The dialog's edits take 6 bytes; OK with more leaves the dialog open with a red line and
// the credentials as they were. The next restart command carries what the dialog took.
void tst_SameRules::dialogCredentialsReachTheWire() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, taken);
    QFETCH(QByteArray, wireUser);
    QFETCH(QByteArray, wirePassword);
    w->SetCredentials("vexol", "vexol");
    QVERIFY2(StartSim({"--z2", "1", "--user", "admin6", "--password", "secret"}),
             qPrintable(sim->errorText()));
    Search(1);

    bool answered = false;
    QString error;
    AnswerNextModal([&](QWidget *modal) {
        QCOMPARE(modal->objectName(), QStringLiteral("TFrm_Pswd"));
        auto *userEdit = Find<QLineEdit>(modal, "edt_UsrName");
        auto *passwordEdit = Find<QLineEdit>(modal, "edt_Paswd");
        QCOMPARE(Find<QLabel>(modal, "lbl_UsrName")->buddy(), userEdit);
        QCOMPARE(Find<QLabel>(modal, "lbl_Paswd")->buddy(), passwordEdit);
        QCOMPARE(Find<QLabel>(modal, "lbl_Paswd")->text(), LangText("lang_Lbl_Password"));
        userEdit->setText(user);
        passwordEdit->setText(password);
        Find<QPushButton>(modal, "btn_OK")->click();
        error = Find<QLabel>(modal, "lbl_PswdError")->text();
        if (modal->isVisible()) {
            QCOMPARE(QApplication::focusWidget(), passwordEdit);
            Grab(modal, QStringLiteral("pswd-refused"));
            Find<QPushButton>(modal, "btn_Cancel")->click();
        } else {
            Grab(modal, QStringLiteral("pswd"));
        }
        answered = true;
    });
    C<QAction>("mni_Pswd")->trigger();
    QTRY_VERIFY(answered);
    QCOMPARE(error.isEmpty(), taken);
    if (!taken)
        QVERIFY2(error.contains(LangText("lang_Lbl_Password")) && error.contains("7 bytes"),
                 qPrintable(error));

    // A restart of the device (the sim refuses anything but admin6/secret; the dialog that a
    // refusal opens is closed).
    const bool refused = wirePassword != "secret";
    bool refusalShown = false;
    if (refused)
        AnswerNextModal([&refusalShown](QWidget *modal) {
            refusalShown = true;
            static_cast<QDialog *>(modal)->reject();
        });
    const QString ack = LangText(QStringLiteral("lang_Hint_ACK"));
    const int acksBefore = LogCount(ack);
    DeviceList()->setCurrentItem(DeviceList()->topLevelItem(0));
    w->SetUIState(UIStateZ2);
    sim->clear();
    C<QAction>("mni_Restart")->trigger();
    QVERIFY(sim->waitForReceived(1, 10000));
    const QByteArray restart = sim->received().first().bytes;
    QCOMPARE(quint8(restart.at(2)), quint8(cmdRestart));
    QCOMPARE(restart.mid(CmdUserOffset, 6).toHex(' '), wireUser.toHex(' '));
    QCOMPARE(restart.mid(CmdPasswordOffset, 6).toHex(' '), wirePassword.toHex(' '));
    if (refused)
        QTRY_VERIFY_WITH_TIMEOUT(refusalShown, 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(LogCount(ack) > acksBefore, 10000);
}

QTEST_MAIN(tst_SameRules)
#include "tst_SameRules.moc"
