// The fleet engines against n6sim over real sockets: Cancel never cuts a write sequence in
// half and starts no new device; a device rebooting after its restart is searched for again
// until it answers, or ends not-back; the survey reads every device found. Addresses: the
// engine on .180 of the run's block, n6sim's devices from .181 to .186.

#include "FleetSimLog.h"

#include <FleetApply.h>
#include <FleetCsv.h>
#include <Pauses.h>
#include <TestNet.h>

#include <QSignalSpy>
#include <QtTest>

namespace {

const QString Mac1 = "024E36000001";
const QString Mac2 = "024E36000002";
const QString Mac3 = "024E36000003";

FleetApplyOptions engineOptions(int simOctet) {
    FleetApplyOptions o;
    o.lan.bind = QStringList{TestIp(180)};
    o.lan.broadcast = TestIp(simOctet);
    o.searchMs = 3000; // ends early once every device of the sheet answered
    o.waitMs = 15000;
    o.searchRepeatMs = 300;
    return o;
}

FleetSheet sheetOf(const QList<QStringList> &records) {
    FleetSheet sheet;
    const QList<SheetProblem> problems = ReadFleetSheet(WriteCsv(records), sheet);
    if (!problems.isEmpty())
        qFatal("test sheet refused: %s", qPrintable(problems.first().Text()));
    return sheet;
}

QList<FleetOutcome> outcomesOf(const TFleetApply &apply) {
    QList<FleetOutcome> out;
    for (const FleetRowResult &r : apply.Results())
        out << r.outcome;
    return out;
}

} // namespace

Q_DECLARE_METATYPE(FleetStage)

class tst_fleetapply : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetPauseScale(0.02); }
    void cancelFinishesTheSequenceInFlight_data();
    void cancelFinishesTheSequenceInFlight();
    void sharedAddressGoesFirst();
    void restartedDeviceIsSearchedAgain_data();
    void restartedDeviceIsSearchedAgain();
    void surveyReadsEveryDevice_data();
    void surveyReadsEveryDevice();
    void bindFailureSendsNothing();
};

void tst_fleetapply::cancelFinishesTheSequenceInFlight_data() {
    QTest::addColumn<FleetStage>("cancelAt");          // first row's stage when Cancel comes
    QTest::addColumn<QList<FleetOutcome>>("outcomes"); // per row
    QTest::newRow("while the first device is read")
        << FleetStage::Reading
        << QList<FleetOutcome>{FleetOutcome::Cancelled, FleetOutcome::Cancelled,
                               FleetOutcome::Cancelled};
    QTest::newRow("while the first device is written")
        << FleetStage::Writing
        << QList<FleetOutcome>{FleetOutcome::Verified, FleetOutcome::Cancelled,
                               FleetOutcome::Cancelled};
    QTest::newRow("while the first device restarts")
        << FleetStage::Restarting
        << QList<FleetOutcome>{FleetOutcome::Verified, FleetOutcome::Cancelled,
                               FleetOutcome::Cancelled};
}

// One device at a time; Cancel comes from the row's own signal, as a window's button would
// between two events. The device being written gets every planned step and is verified; the
// others get no write at all.
void tst_fleetapply::cancelFinishesTheSequenceInFlight() {
    QFETCH(FleetStage, cancelAt);
    QFETCH(QList<FleetOutcome>, outcomes);
    SimProcess sim;
    QVERIFY2(sim.start({"--z2", "3", "--bind", TestIp(181), "--first-ip", TestIp(181),
                        "--own-address", "--no-http", "--no-data"}),
             qPrintable(sim.errorText()));
    const FleetSheet sheet = sheetOf({{"MAC", "base.ModName", "port.LocalPort"},
                                      {Mac1, "Line-1", "4001"},
                                      {Mac2, "Line-2", "4002"},
                                      {Mac3, "Line-3", "4003"}});
    FleetApplyOptions options = engineOptions(181);
    options.jobs = 1;
    TFleetApply apply(sheet, options);
    bool cancelled = false;
    connect(&apply, &TFleetApply::OnRowChanged, this, [&](int index) {
        if (index == 0 && !cancelled && apply.Results().at(0).stage == cancelAt) {
            cancelled = true;
            apply.Cancel();
        }
    });
    QSignalSpy finished(&apply, &TFleetApply::OnFinished);
    apply.Start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 30000);
    QVERIFY(cancelled);
    QVERIFY(!apply.IsRunning());
    QCOMPARE(outcomesOf(apply), outcomes);
    QVERIFY(sim.waitForMarker(TestAddress(181)));
    const QStringList writes = SimWrites(sim);
    if (outcomes.first() == FleetOutcome::Verified) {
        // Base and port blocks, then the restart: the whole planned sequence, nothing else.
        QCOMPARE(writes, (QStringList{Mac1 + ":05", Mac1 + ":06", Mac1 + ":02"}));
        QVERIFY(apply.Results().at(0).written);
    } else {
        QCOMPARE(writes, QStringList());
    }
    for (int i = 1; i < 3; ++i)
        QVERIFY(!apply.Results().at(i).written);
    // A second Cancel, after the end, changes nothing.
    apply.Cancel();
    QCOMPARE(outcomesOf(apply), outcomes);
}

// The devices sharing an address can only be written one after another, so their chain starts
// first, whatever the sheet's order; otherwise sheet order. One device at a time here. On the
// Cancel test's addresses.
void tst_fleetapply::sharedAddressGoesFirst() {
    SimProcess sim;
    QVERIFY2(sim.start({"--z2", "4", "--bind", TestIp(181), "--first-ip",
                        QStringList{TestIp(181), TestIp(182), TestIp(183), TestIp(183)}.join(','),
                        "--own-address", "--no-http", "--no-data"}),
             qPrintable(sim.errorText()));
    const QString mac4 = "024E36000004";
    FleetApplyOptions options = engineOptions(181);
    options.jobs = 1;
    TFleetApply apply(
        sheetOf({{"MAC", "base.ModName"}, {Mac1, "A"}, {Mac2, "B"}, {Mac3, "C"}, {mac4, "D"}}),
        options);
    QSignalSpy finished(&apply, &TFleetApply::OnFinished);
    apply.Start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 30000);
    QCOMPARE(outcomesOf(apply), QList<FleetOutcome>(4, FleetOutcome::Verified));
    QVERIFY(sim.waitForMarker(TestAddress(181)));
    QStringList firstWrites;
    for (const QString &c : SimWrites(sim))
        if (c.endsWith(":05"))
            firstWrites << c.left(12);
    QCOMPARE(firstWrites, (QStringList{Mac3, Mac1, Mac2, mac4}));
}

void tst_fleetapply::restartedDeviceIsSearchedAgain_data() {
    QTest::addColumn<int>("rebootMs"); // n6sim --restart-delay
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<FleetOutcome>("outcome");
    QTest::newRow("back after its reboot") << 1500 << 20000 << FleetOutcome::Verified;
    QTest::newRow("not back in time") << 8000 << 1000 << FleetOutcome::NotBackAfterRestart;
}

void tst_fleetapply::restartedDeviceIsSearchedAgain() {
    QFETCH(int, rebootMs);
    QFETCH(int, waitMs);
    QFETCH(FleetOutcome, outcome);
    SimProcess sim;
    QVERIFY2(
        sim.start({"--z2", "1", "--bind", TestIp(184), "--first-ip", TestIp(184), "--own-address",
                   "--no-http", "--no-data", "--restart-delay", QString::number(rebootMs)}),
        qPrintable(sim.errorText()));
    FleetApplyOptions options = engineOptions(184);
    options.waitMs = waitMs;
    TFleetApply apply(sheetOf({{"MAC", "base.ModName"}, {Mac1, "Rebooted"}}), options);
    QSignalSpy finished(&apply, &TFleetApply::OnFinished);
    apply.Start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 60000);
    const FleetRowResult &r = apply.Results().first();
    QVERIFY2(r.outcome == outcome, qPrintable(FleetOutcomeWord(r.outcome) + ": " + r.reason));
    QVERIFY(r.written);
    QVERIFY(sim.waitForMarker(TestAddress(184)));
    // The first search, then at least one the rebooting device did not hear, and (verified)
    // the one it answered.
    QVERIFY2(SimSearches(sim) >= 3, qPrintable(QString::number(SimSearches(sim))));
    const QStringList commands = SimCommands(sim);
    if (outcome == FleetOutcome::Verified)
        QCOMPARE(commands, (QStringList{Mac1 + ":03", Mac1 + ":05", Mac1 + ":02", Mac1 + ":03"}));
    else
        QCOMPARE(commands, (QStringList{Mac1 + ":03", Mac1 + ":05", Mac1 + ":02"}));
}

void tst_fleetapply::surveyReadsEveryDevice_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("problems");
    QTest::newRow("every device read") << QStringList() << QStringList();
    // The Z1's settings come with its search reply; the Z2 stays with its search only.
    QTest::newRow("a device that does not answer the read")
        << QStringList{"--mute-commands"}
        << QStringList{"device 02 4E 36 00 00 01 did not answer the read"};
}

void tst_fleetapply::surveyReadsEveryDevice() {
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, problems);
    SimProcess sim;
    QVERIFY2(sim.start(QStringList{"--z2", "1", "--z1", "1", "--bind", TestIp(185), "--first-ip",
                                   TestIp(185), "--own-address", "--no-http", "--no-data", "--name",
                                   "Kiln"} +
                       simArgs),
             qPrintable(sim.errorText()));
    FleetApplyOptions options = engineOptions(185);
    options.searchMs = 1500;
    TFleetSurvey survey(options);
    QSignalSpy finished(&survey, &TFleetSurvey::OnFinished);
    QSignalSpy progress(&survey, &TFleetSurvey::OnProgress);
    survey.Start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 30000);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(survey.Problems(), problems);
    // In the order the replies came, which two addresses need not keep.
    QHash<int, DeviceReadout> byModel;
    for (const DeviceReadout &d : survey.Devices())
        byModel.insert(d.model, d);
    QCOMPARE(survey.Devices().size(), 2);
    const DeviceReadout z2 = byModel.value(ModelZ2);
    QCOMPARE(z2.hasParam, problems.isEmpty());
    QCOMPARE(FieldText(z2, "base.ModName"), problems.isEmpty() ? QString("Kiln-Z2-1") : QString());
    QVERIFY(byModel.value(ModelZ1).hasZ1);
    QCOMPARE(progress.last().at(0).toInt(), 2);
    QCOMPARE(progress.last().at(1).toInt(), 2);
}

// An address that is not local cannot be bound: every row says so, nothing is sent, and both
// engines still report their end.
void tst_fleetapply::bindFailureSendsNothing() {
    FleetApplyOptions options = engineOptions(181);
    options.lan.bind = QStringList{"192.0.2.99"};
    TFleetApply apply(sheetOf({{"MAC", "base.ModName"}, {Mac1, "A"}, {Mac2, "B"}}), options);
    QSignalSpy finished(&apply, &TFleetApply::OnFinished);
    apply.Start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 10000);
    QCOMPARE(outcomesOf(apply),
             (QList<FleetOutcome>{FleetOutcome::BindFailed, FleetOutcome::BindFailed}));
    QVERIFY(!apply.IsRunning());

    TFleetSurvey survey(options);
    QSignalSpy surveyed(&survey, &TFleetSurvey::OnFinished);
    survey.Start();
    QTRY_VERIFY_WITH_TIMEOUT(surveyed.count() == 1, 10000);
    QCOMPARE(surveyed.first().first().toBool(), false);
    QVERIFY(survey.Devices().isEmpty());
}

QTEST_GUILESS_MAIN(tst_fleetapply)
#include "tst_fleetapply.moc"
