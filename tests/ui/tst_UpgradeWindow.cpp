// The firmware upgrade window against n6sim's boot loader on loopback (in the run's block,
// TestNet.h: the window at .48, the simulator at .50, its devices from .51, every upgrade port
// moved up by a per-build offset, TestUpgradeOffset): opened from the device menu, a whole upgrade
// with its status lines and bar, the lock while it runs, a device of other hardware, and the
// refusals before anything is sent.
#include "UiTestHelpers.h"

#include <GbkText.h>
#include <SimProcess.h>
#include <Unit_AppLang.h>
#include <Unit_Main.h>
#include <UpgradeSession.h>
#include <frmUpgrade.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUdpSocket>

namespace {

const QByteArray Here = TestIpLatin1(48);
const QByteArray Sim = TestIpLatin1(50);
const QByteArray Device = TestIpLatin1(51);
const int Offset = TestUpgradeOffset(6);

} // namespace

class tst_UpgradeWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<TFrm_Main> w;
    QTemporaryDir dir;
    QString firmware; // a matching file for the Z2 device, version 4077

    Tfrm_Upgrade *Up() { return w->UpgradeWindow(); }
    QString Info() { return Find<QLabel>(Up(), "lbl_Info")->text(); }
    QPushButton *Button(const char *name) { return Find<QPushButton>(Up(), name); }

    void StartSim(const QStringList &extra = {}) {
        sim = std::make_unique<SimProcess>();
        QVERIFY2(sim->start(QStringList{"--bind", Sim, "--broadcast", Here, "--first-ip", Device,
                                        "--z2", "1", "--boot-port-offset", QString::number(Offset),
                                        "--boot-image-dir", dir.path()} +
                            extra),
                 qPrintable(sim->errorText()));
    }
    // Searches and selects the device's row.
    void SelectDevice() {
        auto *list = Find<QTreeWidget>(w.get(), "lv_Dev");
        Find<QPushButton>(w.get(), "btn_Search")->click();
        QVERIFY(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, 5000));
        list->setCurrentItem(list->topLevelItem(0));
    }
    // Starts an upgrade of the simulator's first device from this computer's address that ends
    // before anything is sent (a port it cannot bind).
    void RunRefusedUpgrade() {
        Up()->SetRemembered(QString::fromLatin1(Device), QStringLiteral("024E36000001"), firmware);
        Up()->show();
        Find<QComboBox>(Up(), "cbbSvrIP")->setEditText(QString::fromLatin1(Here));
        Button("btn_Program")->click();
        QVERIFY(!Up()->Locked());
        QVERIFY(!Up()->Session()->Active());
    }
    // Holds the read request port on this computer's address as another program would: the
    // port (0 when it cannot be held), and in `systemText` what the system says to a second bind.
    static quint16 HoldRequestPort(QUdpSocket &holder, QString &systemText) {
        const QHostAddress here(QString::fromLatin1(Here));
        const quint16 port = UpgradePorts().WithOffset(Offset).tftp;
        if (!holder.bind(here, port, QAbstractSocket::DontShareAddress))
            return 0;
        QUdpSocket another;
        if (another.bind(here, port, QAbstractSocket::ShareAddress))
            return 0;
        systemText = another.errorString();
        return port;
    }
    // Opens the window from the device menu; `inside` runs while it shows (it is modal), and
    // must end by closing it.
    void OpenFromMenu(const std::function<void(QWidget *)> &inside) {
        AnswerNextModal(inside);
        Find<QAction>(w.get(), "mni_FirmwareUp")->trigger();
    }
    bool WaitForInfo(const QString &text, int ms = 15000) {
        return QTest::qWaitFor([&] { return Info() == text; }, ms);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        firmware = dir.filePath(QStringLiteral("z2.bin"));
        QProcess make;
        make.start(SimProcess::program(),
                   {"--make-firmware", firmware, "--model", "z2", "--firmware-size", "20000",
                    "--firmware-version", "4077"});
        QVERIFY(make.waitForFinished(10000));
        QCOMPARE(make.exitCode(), 0);
    }
    void init() {
        qputenv("N6_BIND", Here);
        qputenv("N6_BROADCAST", Sim);
        qputenv("N6_UPGRADE_PORT_OFFSET", QByteArray::number(Offset));
        SetLangChinese(false);
        ForgetSettings();
        w = std::make_unique<TFrm_Main>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void cleanup() {
        w.reset();
        sim.reset();
    }

    void upgradeFromTheDeviceMenu() {
        StartSim();
        SelectDevice();
        QList<int> bar;
        bool locked = false, refusedClose = false;
        OpenFromMenu([&](QWidget *modal) {
            QCOMPARE(modal, static_cast<QWidget *>(Up()));
            QCOMPARE(Find<QLineEdit>(Up(), "edt_IP")->text(), QString::fromLatin1(Device));
            QCOMPARE(Find<QLineEdit>(Up(), "edt_MAC")->text(), QStringLiteral("024E36000001"));
            // This computer's address in the device's network is offered.
            QCOMPARE(Find<QComboBox>(Up(), "cbbSvrIP")->currentText(), QString::fromLatin1(Here));
            Find<QLineEdit>(Up(), "edt_BinFileName")->setText(firmware);
            connect(Find<QProgressBar>(Up(), "pb1"), &QProgressBar::valueChanged, this, [&](int v) {
                bar << v;
                locked = locked || !Button("btn_Exit")->isEnabled();
                if (!refusedClose && v > 0) {
                    Up()->close(); // refused while the upgrade runs
                    refusedClose = Up()->isVisible();
                }
            });
            Button("btn_Program")->click();
            WaitForInfo(LangText("lang_Hint_UpSuccess"));
            Grab(Up(), QStringLiteral("upgrade-success"));
            Button("btn_Exit")->click();
        });
        QVERIFY(!Up()->isVisible());
        QCOMPARE(Info(), LangText("lang_Hint_UpSuccess"));
        QVERIFY(locked);
        QVERIFY(refusedClose);
        // The bar climbs to 100 once, at the last block, and stays there with the success.
        QVERIFY(!bar.isEmpty());
        QCOMPARE(bar.count(100), 1);
        QCOMPARE(bar.last(), 100);
        QVERIFY(std::is_sorted(bar.begin(), bar.end()));
        // The device took the payload and reports the file's version after a search.
        // The device finishes its image after it acknowledged the last block.
        QVERIFY(QTest::qWaitFor(
            [&] { return !sim->remarks().filter(QStringLiteral("image complete")).isEmpty(); },
            5000));
        QFile image(dir.filePath(QStringLiteral("024E36000001.bin")));
        QVERIFY2(image.open(QIODevice::ReadOnly),
                 qPrintable(QDir(dir.path()).entryList().join(' ') + " | " +
                            sim->remarks().join(" | ")));
        QFile file(firmware);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(image.readAll(), file.readAll().mid(4));
        Find<QPushButton>(w.get(), "btn_Search")->click();
        auto *list = Find<QTreeWidget>(w.get(), "lv_Dev");
        QVERIFY(QTest::qWaitFor([&] { return list->topLevelItemCount() == 1; }, 5000));
        QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("4077"));
    }

    // The end of an upgrade is also a line of the main window's log naming the device, the
    // file and the result: green for a success (whose bar stays full until the next start),
    // red otherwise.
    void outcomeGoesToTheMainLog_data() {
        QTest::addColumn<bool>("device"); // a device answers
        QTest::addColumn<QString>("result");
        QTest::newRow("success") << true << "lang_Hint_UpSuccess";
        QTest::newRow("no device: time-out") << false << "lang_Hint_UpTimeOut";
    }
    void outcomeGoesToTheMainLog() {
        QFETCH(bool, device);
        QFETCH(QString, result);
        if (device)
            StartSim();
        Up()->SetRemembered(QString::fromLatin1(Device), QStringLiteral("024E36000001"), firmware);
        Up()->show();
        Find<QComboBox>(Up(), "cbbSvrIP")->setEditText(QString::fromLatin1(Here));
        auto *bar = Find<QProgressBar>(Up(), "pb1");
        Button("btn_Program")->click();
        QVERIFY2(WaitForInfo(LangText(result), 30000), qPrintable(Info()));
        QCOMPARE(bar->value(), device ? 100 : 0);
        const QList<PaneLine> log = PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log"));
        QVERIFY(!log.isEmpty());
        const PaneLine &last = log.last();
        QVERIFY2(last.text.contains(QString::fromLatin1(Device)) &&
                     last.text.contains(QStringLiteral("024E36000001")) &&
                     last.text.contains(QStringLiteral("z2.bin")) &&
                     last.text.contains(LangText(result).trimmed()),
                 qPrintable(last.text));
        QCOMPARE(last.color, device ? TFrm_Main::ColorGreen() : TFrm_Main::ColorRed());
        if (device) { // the same end in Chinese
            Find<QAction>(w.get(), "mni_Cn")->trigger();
            Grab(Up(), QStringLiteral("upgrade-success-chinese"));
            QCOMPARE(Info(), LangText("lang_Hint_UpSuccess"));
            Find<QAction>(w.get(), "mni_En")->trigger();
        }
        // Exit and back: a success still shows the full bar; a new start empties it.
        Button("btn_Exit")->click();
        Up()->show();
        QCOMPARE(bar->value(), device ? 100 : 0);
        if (device) {
            Button("btn_Program")->click();
            QCOMPARE(bar->value(), 0);
            QVERIFY(QTest::qWaitFor([&] { return !Up()->Locked(); }, 30000));
        }
        Up()->reject();
    }

    void otherHardwareIsReported() {
        StartSim({"--boot-wrong-id"});
        SelectDevice();
        OpenFromMenu([&](QWidget *) {
            Find<QLineEdit>(Up(), "edt_BinFileName")->setText(firmware);
            Button("btn_Program")->click();
            QVERIFY(!Button("btn_Program")->isEnabled());
            WaitForInfo(LangText("lang_Hint_BinNotMatch"));
            // Both buttons are back: the user can pick another file or leave.
            QVERIFY(Button("btn_Program")->isEnabled());
            QVERIFY(Button("btn_Exit")->isEnabled());
            Button("btn_Exit")->click();
        });
        QCOMPARE(Info(), LangText("lang_Hint_BinNotMatch"));
        QVERIFY(!Up()->Session()->Active());
    }

    void refusalsSendNothing_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("info"); // the key of the status text
        QTest::newRow("no local address") << QString(Device) << QString() << "fw"
                                          << "lang_Hint_UpNoClient";
        QTest::newRow("no file") << QString(Device) << QString(Here) << QString()
                                 << "lang_Hint_UpNoFileName";
        QTest::newRow("file too short") << QString(Device) << QString(Here) << "short"
                                        << "lang_Hint_Upfailed";
        QTest::newRow("address not IPv4") << "127.0.0.300" << QString(Here) << "fw"
                                          << "lang_Hint_UpNoClient";
    }
    void refusalsSendNothing() {
        QFETCH(QString, ip);
        QFETCH(QString, local);
        QFETCH(QString, file);
        QFETCH(QString, info);
        StartSim();
        QFile shortFile(dir.filePath(QStringLiteral("short.bin")));
        QVERIFY(shortFile.open(QIODevice::WriteOnly));
        shortFile.write("N6Z");
        shortFile.close();
        const QString path = file == "fw"      ? firmware
                             : file == "short" ? shortFile.fileName()
                                               : file;
        Up()->SetRemembered(ip, QStringLiteral("024E36000001"), path);
        Up()->show();
        Find<QComboBox>(Up(), "cbbSvrIP")->setEditText(local);
        Button("btn_Program")->click();
        QVERIFY2(Info().startsWith(LangText(info)), qPrintable(Info()));
        QVERIFY(Button("btn_Program")->isEnabled());
        QVERIFY(!Up()->Session()->Active());
        Up()->reject();
        // A marker at the command ports and the trigger's is logged after anything sent before.
        QVERIFY(sim->waitForMarker(QHostAddress(QString::fromLatin1(Sim)),
                                   {1500, 1901, UpgradePorts().WithOffset(Offset).trigger}));
        QVERIFY(sim->received().isEmpty());
    }

    void otherNetworkAsksFirst() {
        StartSim();
        Up()->SetRemembered(QStringLiteral("192.168.7.9"), QStringLiteral("024E36000001"),
                            firmware);
        Up()->show();
        Find<QComboBox>(Up(), "cbbSvrIP")->setEditText(QString::fromLatin1(Here));
        QString text;
        // The box opens after the session's signal and the click have returned: a later slot of
        // the signal and the code after the click have run when it shows.
        bool alertReturned = false, clickReturned = false, afterBoth = false;
        connect(Up()->Session(), &TUpgradeSession::OnAlert, this, [&] { alertReturned = true; });
        AnswerNextModal([&](QWidget *box) {
            text = static_cast<QMessageBox *>(box)->text();
            afterBoth = alertReturned && clickReturned;
            static_cast<QMessageBox *>(box)->accept();
        });
        Button("btn_Program")->click();
        clickReturned = true;
        QTRY_COMPARE_WITH_TIMEOUT(text, LangText("lang_Hint_UpNoSamNetwork"), 20000);
        QVERIFY(afterBoth);
        QVERIFY(!Up()->Session()->Active());
        Up()->reject();
    }

    // The status line follows a language change, our reason included.
    void statusFollowsTheLanguage() {
        StartSim();
        Up()->SetRemembered(QString::fromLatin1(Device), QStringLiteral("024E36000001"),
                            dir.filePath(QStringLiteral("missing.bin")));
        Up()->show();
        Find<QComboBox>(Up(), "cbbSvrIP")->setEditText(QString::fromLatin1(Here));
        Button("btn_Program")->click();
        const QString english = Info();
        QVERIFY(
            english.startsWith(LangText("lang_Hint_Upfailed") + QStringLiteral(" (cannot read ")));
        Find<QAction>(w.get(), "mni_Cn")->trigger();
        QVERIFY(Info().startsWith(LangText("lang_Hint_Upfailed")));
        QVERIFY(Info() != english);
        QCOMPARE(Up()->windowTitle(), LangText("lang_Upgrade_Title"));
        Find<QAction>(w.get(), "mni_En")->trigger();
        QCOMPARE(Info(), english);
        Up()->reject();
    }

    // Another program holds the read request port on this computer's address: the refusal says
    // so in the chosen language around the system's own words, and follows a language change.
    void portInUseInChinese() {
        const QHostAddress here(QString::fromLatin1(Here));
        QUdpSocket holder;
        QString systemText;
        const quint16 port = HoldRequestPort(holder, systemText);
        QVERIFY(port != 0);
        Find<QAction>(w.get(), "mni_Cn")->trigger();
        RunRefusedUpgrade();
        QCOMPARE(Info(),
                 QString::fromUtf8(" 固件升级失败，请联系厂家！（端口 %1（%2）无法使用：%3）")
                     .arg(QString::number(port), here.toString(), systemText));
        Grab(Up(), QStringLiteral("upgrade-port-in-use-zh"));
        Find<QAction>(w.get(), "mni_En")->trigger();
        QCOMPARE(Info(), QStringLiteral(" Upgrade failed! (port %1 on %2: %3)")
                             .arg(QString::number(port), here.toString(), systemText));
        Up()->reject();
    }

    // The reason's row of Lang.txt, edited, is what the window shows in either language.
    void reasonRowFromTheLanguageFile() {
        const QString path = QDir(TestFilesFolder()).filePath(QStringLiteral("Lang.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        const QRegularExpression row(
            QStringLiteral("(^|\\n)lang_Reason_PortNotBound\\|[^\\r\\n]*"));
        QString text = QString::fromLatin1(bytes); // the row is replaced whole, bytes as they are
        QVERIFY(text.contains(row));
        text.replace(row, QStringLiteral("\\1lang_Reason_PortNotBound|@CN@|Port %1 is taken on "
                                         "%2, says the system: %3"));
        bytes = text.toLatin1().replace("@CN@", UnicodeToGbk(QString::fromUtf8("端口%1被占用")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // A window made now reads the edited file.
        w.reset();
        w = std::make_unique<TFrm_Main>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));

        const QHostAddress here(QString::fromLatin1(Here));
        QUdpSocket holder;
        QString systemText;
        const quint16 port = HoldRequestPort(holder, systemText);
        QVERIFY(port != 0);
        RunRefusedUpgrade();
        QCOMPARE(Info(), QStringLiteral(" Upgrade failed! (Port %1 is taken on %2, says the "
                                        "system: %3)")
                             .arg(QString::number(port), here.toString(), systemText));
        Find<QAction>(w.get(), "mni_Cn")->trigger();
        QCOMPARE(Info(), QString::fromUtf8(" 固件升级失败，请联系厂家！（端口%1被占用）")
                             .arg(QString::number(port)));
        Up()->reject();
        // The next window writes the built-in texts afresh.
        w.reset();
        QVERIFY(QFile::remove(path));
    }
};

QTEST_MAIN(tst_UpgradeWindow)
#include "tst_UpgradeWindow.moc"
