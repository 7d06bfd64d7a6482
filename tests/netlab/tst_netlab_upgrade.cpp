// The tool's upgrade session in the network lab, on the real ports and with real broadcast,
// against n6sim's boot loader in the device namespace: whole files of several sizes, a device in
// another subnet, lost blocks and acknowledgements within and beyond the retry budget.
// Runs in the PC namespace (192.0.2.1).

#include <SimProcess.h>
#include <UpgradeSession.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Pc = QStringLiteral("192.0.2.1");

// A Z2 firmware file: its identifier, then `payload` bytes.
QByteArray Firmware(int payload) {
    QByteArray file("N6Z2");
    for (int i = 0; i < payload; ++i)
        file.append(char((i * 7 + i / 251) & 0xFF));
    return file;
}

} // namespace

class TestNetlabUpgrade : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString Write(const QByteArray &content) {
        static int n = 0;
        const QString path = dir.filePath(QStringLiteral("fw%1.bin").arg(++n));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return QString();
        return path;
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("N6_SIM_NETNS"))
            QSKIP("runs only inside the network lab (ctest -L netlab)");
        QVERIFY(dir.isValid());
    }

    void wholeFiles_data() {
        QTest::addColumn<int>("payload");
        QTest::addColumn<QString>("device"); // its address before the upgrade
        QTest::addColumn<QStringList>("faults");
        QTest::newRow("4 bytes: one empty block") << 0 << "192.0.2.10" << QStringList();
        QTest::newRow("516 bytes: a full block and an empty one")
            << 512 << "192.0.2.10" << QStringList();
        QTest::newRow("1027 bytes") << 1023 << "192.0.2.10" << QStringList();
        QTest::newRow("1 MiB + 3 bytes") << (1 << 20) - 1 << "192.0.2.10" << QStringList();
        QTest::newRow("device in another subnet") << 5000 << "198.51.100.7" << QStringList();
        // Every acknowledgement twice: still each block exactly once.
        QTest::newRow("duplicated acknowledgements")
            << 20000 << "192.0.2.10" << QStringList{"--boot-dup-acks"};
    }
    void wholeFiles() {
        QFETCH(int, payload);
        QFETCH(QString, device);
        QFETCH(QStringList, faults);
        SimProcess sim;
        QVERIFY2(sim.start(QStringList{"--z2", "1", "--first-ip", device, "--boot-image-dir",
                                       dir.path()} +
                           faults),
                 qPrintable(sim.errorText()));
        const QByteArray file = Firmware(payload);
        TUpgradeSession session;
        QSignalSpy finished(&session, &TUpgradeSession::OnFinished);
        QList<int> progress;
        connect(&session, &TUpgradeSession::OnProgress, this, [&](int p) {
            progress << p;
            // 100% is shown exactly when the block that ends the file goes out.
            if (p == 100)
                QCOMPARE(session.CurrentBlock(), session.BlockCount());
        });
        // The device, wherever it is, is loaded at an address in the PC's subnet.
        QVERIFY(session.Start(QStringLiteral("192.0.2.20"), QStringLiteral("024E36000001"), Pc,
                              Write(file)));
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().first().value<UpgradeOutcome>(), UpgradeOutcome::Succeeded);
        QCOMPARE(session.BlocksSent(), session.BlockCount());
        QCOMPARE(progress.count(100), 1);
        QCOMPARE(progress.last(), 0);
        QVERIFY(sim.waitForRemark(QStringLiteral("Z2 024E36000001: image complete")));
        QFile image(dir.filePath(QStringLiteral("024E36000001.bin")));
        QVERIFY(image.open(QIODevice::ReadOnly));
        QVERIFY(image.readAll() == file.mid(4));
        session.Stop();
    }

    // Lost blocks and acknowledgements cost a 2000 ms wait each; nine are allowed per transfer.
    void lossesWithinAndBeyondTheBudget_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("payload");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("5% of 20 blocks and acks lost")
            << QStringList{"--boot-drop-blocks", "0.05", "--boot-drop-acks", "0.05", "--seed", "3"}
            << 20 * 512 << true;
        QTest::newRow("5% of 1 MiB lost: the budget runs out")
            << QStringList{"--boot-drop-blocks", "0.05", "--boot-drop-acks", "0.05"} << (1 << 20)
            << false;
    }
    void lossesWithinAndBeyondTheBudget() {
        QFETCH(QStringList, faults);
        QFETCH(int, payload);
        QFETCH(bool, succeeds);
        SimProcess sim;
        QVERIFY2(sim.start(QStringList{"--z2", "1", "--first-ip", "192.0.2.10"} + faults),
                 qPrintable(sim.errorText()));
        TUpgradeSession session;
        QSignalSpy finished(&session, &TUpgradeSession::OnFinished);
        UpgradeStatus lastStatus = UpgradeStatus::Searching;
        connect(&session, &TUpgradeSession::OnStatus, this,
                [&](UpgradeStatus status, const UpgradeReason &) { lastStatus = status; });
        QVERIFY(session.Start(QStringLiteral("192.0.2.10"), QStringLiteral("024E36000001"), Pc,
                              Write(Firmware(payload))));
        QVERIFY(finished.wait(120000));
        const auto outcome = finished.first().first().value<UpgradeOutcome>();
        QCOMPARE(outcome, succeeds ? UpgradeOutcome::Succeeded : UpgradeOutcome::TimedOut);
        QCOMPARE(lastStatus, succeeds ? UpgradeStatus::Succeeded : UpgradeStatus::TimedOut);
        if (succeeds)
            QVERIFY(session.BlocksSent() - session.BlockCount() <= UpgradeRetries);
        session.Stop();
    }
};

QTEST_GUILESS_MAIN(TestNetlabUpgrade)
#include "tst_netlab_upgrade.moc"
