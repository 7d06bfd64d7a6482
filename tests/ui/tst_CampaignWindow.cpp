// The firmware campaign window against n6sim on loopback (the window at .235 of the run's
// block, the simulator at .236, its devices from .237, every upgrade port moved by a per-build
// offset): several rows chosen with the mouse, the device menu's upgrade opens the campaign
// for them, Program loads one device after another and shows each back with its new version,
// Cancel stops after the device in flight, and the record is saved as CSV.
#include "SaveDialogAnswers.h"
#include "UiTestHelpers.h"

#include <FleetCsv.h>
#include <SimProcess.h>
#include <Unit_AppLang.h>
#include <Unit_Main.h>
#include <UpgradeCampaign.h>
#include <frmUpgrade.h>
#include <frmUpgradeCampaign.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

const QByteArray Here = TestIpLatin1(235);
const QByteArray Sim = TestIpLatin1(236);
const int Offset = TestUpgradeOffset(9);

QString MacOf(int n) {
    return QStringLiteral("024E360000%1").arg(0x41 + n, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

class tst_CampaignWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<TFrm_Main> w;
    QTemporaryDir dir;

    Tfrm_UpgradeCampaign *Win() { return w->CampaignWindow(); }
    QTreeWidget *Devs() { return Find<QTreeWidget>(Win(), "lv_CampaignDevs"); }
    QPushButton *Button(const char *name) { return Find<QPushButton>(Win(), name); }
    QString Info() { return Find<QLabel>(Win(), "lbl_CampaignInfo")->text(); }
    QTreeWidget *List() { return Find<QTreeWidget>(w.get(), "lv_Dev"); }

    QString Firmware(const QString &model, int version) {
        const QString path = dir.filePath(QStringLiteral("%1-%2.bin").arg(model).arg(version));
        if (QFile::exists(path))
            return path;
        QProcess make;
        make.start(SimProcess::program(),
                   {"--make-firmware", path, "--model", model, "--firmware-size", "3000",
                    "--firmware-version", QString::number(version)});
        if (!make.waitForFinished(20000) || make.exitCode() != 0)
            qFatal("n6sim --make-firmware failed");
        return path;
    }
    void StartSim(const QStringList &extra) {
        sim = std::make_unique<SimProcess>();
        QVERIFY2(
            sim->start(QStringList{"--bind", Sim, "--broadcast", Here, "--first-ip", TestIp(237),
                                   "--first-mac", "02:4E:36:00:00:41", "--version", "4021",
                                   "--boot-port-offset", QString::number(Offset), "--no-data",
                                   "--no-http", "--reboot-delay", "800"} +
                       extra),
            qPrintable(sim->errorText()));
    }
    // Searches, then chooses every row with the mouse: a click on the first, Ctrl+click on the
    // others.
    void SearchAndChooseAll(int rows) {
        Find<QPushButton>(w.get(), "btn_Search")->click();
        QVERIFY(QTest::qWaitFor([&] { return List()->topLevelItemCount() == rows; }, 10000));
        List()->sortItems(2, Qt::AscendingOrder); // by MAC: the simulator's order
        for (int i = 0; i < rows; ++i) {
            QTreeWidgetItem *row = List()->topLevelItem(i);
            QTest::mouseClick(List()->viewport(), Qt::LeftButton,
                              i == 0 ? Qt::NoModifier : Qt::ControlModifier,
                              List()->visualItemRect(row).center());
            QApplication::processEvents();
        }
        QCOMPARE(w->SelectedRows().size(), rows);
        // Several rows: no device is read, the page is away.
        QTRY_COMPARE_WITH_TIMEOUT(w->UIState(), int(UIStateSearch), 10000);
    }
    // Opens the window from the device menu; `inside` runs while it shows and must close it.
    void OpenFromMenu(const std::function<void(QWidget *)> &inside) {
        AnswerNextModal(inside);
        Find<QAction>(w.get(), "mni_FirmwareUp")->trigger();
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void init() {
        qputenv("N6_BIND", Here);
        qputenv("N6_BROADCAST", Sim);
        qputenv("N6_UPGRADE_PORT_OFFSET", QByteArray::number(Offset));
        SetLangChinese(false);
        ForgetSettings();
        w = std::make_unique<TFrm_Main>();
        w->SetExportDir(dir.path());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void cleanup() {
        w.reset();
        sim.reset();
    }

    // Two models, a file each: every device is upgraded and shown back with its new version,
    // the bars end full, the main log has a green line per device, and the record is saved.
    void campaignFromTheDeviceMenu() {
        StartSim({"--z2", "2", "--z3", "1"});
        SearchAndChooseAll(3);
        const QString record = dir.filePath("record.csv");
        bool refusedClose = false, zeroFiles = false;
        QString finishedInfo;
        QStringList rowsShown;
        SaveDialogSeen saved;
        OpenFromMenu([&](QWidget *modal) {
            QCOMPARE(modal, static_cast<QWidget *>(Win()));
            for (int i = 0; i < Devs()->topLevelItemCount(); ++i) {
                const QTreeWidgetItem *row = Devs()->topLevelItem(i);
                rowsShown << QStringList{row->text(0), row->text(1), row->text(2), row->text(3)}
                                 .join(' ');
            }
            // A file row for each model present.
            QVERIFY(!Find<QLineEdit>(Win(), "edt_CampaignFileZ2")->isHidden());
            QVERIFY(!Find<QLineEdit>(Win(), "edt_CampaignFileZ3")->isHidden());
            QCOMPARE(Find<QSpinBox>(Win(), "spn_CampaignWait")->value(), 60);
            // Without a file nothing starts.
            Button("btn_CampaignProgram")->click();
            zeroFiles = Info() == LangText("lang_Campaign_NoFiles") && !Win()->Locked();
            Find<QLineEdit>(Win(), "edt_CampaignFileZ2")->setText(Firmware("z2", 4077));
            Find<QLineEdit>(Win(), "edt_CampaignFileZ3")->setText(Firmware("z3", 4078));
            Button("btn_CampaignProgram")->click();
            QVERIFY(Win()->Locked());
            QVERIFY(!Button("btn_CampaignExit")->isEnabled());
            Win()->close();
            refusedClose = Win()->isVisible();
            QVERIFY(QTest::qWaitFor([&] { return !Win()->Locked(); }, 120000));
            finishedInfo = Info();
            Grab(Win(), QStringLiteral("campaign-done"));
            AnswerNextModal(AcceptSaveDialog(&saved, record));
            Button("btn_CampaignSave")->click();
            Button("btn_CampaignExit")->click();
        });
        QVERIFY(!Win()->isVisible());
        QVERIFY(zeroFiles);
        QVERIFY(refusedClose);
        QCOMPARE(rowsShown, (QStringList{TestIp(237) + ' ' + MacOf(0) + " Z2 4021",
                                         TestIp(238) + ' ' + MacOf(1) + " Z2 4021",
                                         TestIp(239) + ' ' + MacOf(2) + " Z3 4021"}));
        for (int i = 0; i < 3; ++i) {
            const QTreeWidgetItem *row = Devs()->topLevelItem(i);
            QCOMPARE(row->text(4), i < 2 ? QStringLiteral("4077") : QStringLiteral("4078"));
            QCOMPARE(row->text(6), LangText("lang_Campaign_Upgraded"));
        }
        QCOMPARE(Find<QProgressBar>(Win(), "pb_CampaignAll")->value(), 100);
        QCOMPARE(finishedInfo, LangText("lang_Campaign_Finished").arg("3", "0", "0", "0", "0"));
        QCOMPARE(Info(), LangText("lang_Campaign_RecordSaved") + QDir::toNativeSeparators(record));
        // A green line in the main log per device, naming it.
        int green = 0;
        for (const PaneLine &line : PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log")))
            if (line.color == TFrm_Main::ColorGreen() &&
                line.text.contains(LangText("lang_Campaign_Upgraded")))
                ++green;
        QCOMPARE(green, 3);
        // The device list shows the versions they came back with, as a new search would.
        QStringList listed;
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            listed << List()->topLevelItem(i)->text(3);
        QCOMPARE(listed, (QStringList{"4077", "4077", "4078"}));
        QVERIFY(PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log"))
                    .last()
                    .text.endsWith(LangText("lang_Campaign_Versions")
                                       .replace("%1", "4021")
                                       .replace("%2", "4078")));

        QCOMPARE(saved.objectName, QStringLiteral("dlgSaveCampaign"));
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString text, error;
        QVERIFY(DecodeSheetBytes(file.readAll(), text, error));
        QList<QStringList> rows;
        int errorRecord = 0;
        QVERIFY(ParseCsv(text, rows, error, errorRecord));
        QCOMPARE(rows.size(), 4);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(
                rows.at(i + 1).mid(1),
                (QStringList{MacOf(i), TestIp(237 + i), i < 2 ? "Z2" : "Z3", "4021",
                             i < 2 ? "4077" : "4078", LangText("lang_Campaign_Upgraded"), ""}));

        // The results in the other language.
        Find<QAction>(w.get(), "mni_Cn")->trigger();
        QCOMPARE(Devs()->topLevelItem(0)->text(6), LangText("lang_Campaign_Upgraded"));
        QCOMPARE(Devs()->headerItem()->text(6), LangText("lang_Campaign_colOutcome"));
        Win()->show();
        Grab(Win(), QStringLiteral("campaign-done-chinese"));
        Win()->hide();
        Find<QAction>(w.get(), "mni_En")->trigger();
    }

    // Cancel while the second device loads: it finishes and comes back, the third never
    // starts.
    void cancelDuringTheSecondDevice() {
        StartSim({"--z2", "3", "--boot-ack-delay", "50"});
        SearchAndChooseAll(3);
        OpenFromMenu([&](QWidget *) {
            Find<QLineEdit>(Win(), "edt_CampaignFileZ2")->setText(Firmware("z2", 4077));
            Button("btn_CampaignProgram")->click();
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const auto devices = Win()->Campaign()->Devices();
                    return devices.at(1).stage == CampaignStage::Loading &&
                           devices.at(1).percent > 0;
                },
                60000));
            Button("btn_CampaignCancel")->click();
            QCOMPARE(Info(), LangText("lang_Campaign_Cancelling"));
            QVERIFY(!Button("btn_CampaignCancel")->isEnabled());
            QVERIFY(QTest::qWaitFor([&] { return !Win()->Locked(); }, 60000));
            Grab(Win(), QStringLiteral("campaign-cancelled"));
            Button("btn_CampaignExit")->click();
        });
        QCOMPARE(Devs()->topLevelItem(1)->text(4), QStringLiteral("4077"));
        QCOMPARE(Devs()->topLevelItem(1)->text(6), LangText("lang_Campaign_Upgraded"));
        QCOMPARE(Devs()->topLevelItem(2)->text(6), LangText("lang_Campaign_NotStarted") +
                                                       QStringLiteral(": ") +
                                                       LangText("lang_Campaign_Reason_Cancelled"));
        QVERIFY(sim->waitForMarker(QHostAddress(QString::fromLatin1(Sim))));
        QVERIFY(sim->remarks().filter(MacOf(2) + QStringLiteral(": boot mode entered")).isEmpty());
    }

    // "Stop at the first failure": a device of other hardware fails in red, the next never
    // starts.
    void stopAtTheFirstFailure() {
        StartSim({"--z2", "2", "--boot-faulty", "02:4E:36:00:00:41", "--boot-wrong-id"});
        SearchAndChooseAll(2);
        OpenFromMenu([&](QWidget *) {
            Find<QLineEdit>(Win(), "edt_CampaignFileZ2")->setText(Firmware("z2", 4077));
            Find<QCheckBox>(Win(), "chk_CampaignStopOnFailure")->setChecked(true);
            Button("btn_CampaignProgram")->click();
            QVERIFY(QTest::qWaitFor([&] { return !Win()->Locked(); }, 60000));
            Button("btn_CampaignExit")->click();
        });
        const QTreeWidgetItem *failed = Devs()->topLevelItem(0);
        QCOMPARE(failed->text(6), LangText("lang_Campaign_Failed") + QStringLiteral(": ") +
                                      LangText("lang_Campaign_Reason_Mismatch")
                                          .replace("%1", QStringLiteral("z2-4077.bin")));
        QCOMPARE(failed->foreground(6).color(), TFrm_Main::ColorRed());
        QCOMPARE(Devs()->topLevelItem(1)->text(6), LangText("lang_Campaign_NotStarted") +
                                                       QStringLiteral(": ") +
                                                       LangText("lang_Campaign_Reason_Stopped"));
        const PaneLine last = PaneLines(Find<QPlainTextEdit>(w.get(), "redt_Log")).last();
        QVERIFY2(last.text.contains(MacOf(1)), qPrintable(last.text));
        QCOMPARE(last.color, TFrm_Main::ColorRed());
        QVERIFY(sim->waitForMarker(QHostAddress(QString::fromLatin1(Sim))));
        QVERIFY(sim->remarks().filter(MacOf(1) + QStringLiteral(": boot mode entered")).isEmpty());
    }

    // One row chosen: the device menu keeps opening the single upgrade window.
    void oneRowKeepsTheSingleWindow() {
        StartSim({"--z2", "2"});
        Find<QPushButton>(w.get(), "btn_Search")->click();
        QVERIFY(QTest::qWaitFor([&] { return List()->topLevelItemCount() == 2; }, 10000));
        List()->setCurrentItem(List()->topLevelItem(0));
        QWidget *opened = nullptr;
        OpenFromMenu([&](QWidget *modal) {
            opened = modal;
            static_cast<QDialog *>(modal)->reject();
        });
        QCOMPARE(opened, static_cast<QWidget *>(w->UpgradeWindow()));
    }
};

QTEST_MAIN(tst_CampaignWindow)
#include "tst_CampaignWindow.moc"
