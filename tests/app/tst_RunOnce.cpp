// The single-instance guard between two processes: a later start hands over to the first and
// ends, the first is asked to come forward, and neither a normal end nor a killed first
// instance (its socket name left behind) keeps a new start from running. How long a hand-over
// takes is measured by bench/runonce_handover, not asserted here.
#include "wdRunOnce.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class TstRunOnce : public QObject {
    Q_OBJECT

    int m_count = 0;
    QString m_name;

    // A name no other test run shares.
    QString FreshName() {
        return QStringLiteral("n6test-%1-%2")
            .arg(QCoreApplication::applicationPid())
            .arg(++m_count);
    }

    static void StartHelper(QProcess &p, const QString &name, const QStringList &more = {}) {
        p.setProgram(QStringLiteral(RUNONCE_HELPER));
        p.setArguments(QStringList{name} + more);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start();
    }
    // Waits (generously) until the helper printed a line starting with `what`.
    static bool WaitForLine(QProcess &p, const QByteArray &what, QByteArray *line = nullptr) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            while (p.canReadLine()) {
                const QByteArray got = p.readLine().trimmed();
                if (got.startsWith(what)) {
                    if (line)
                        *line = got;
                    return true;
                }
            }
            if (p.state() == QProcess::NotRunning && !p.canReadLine())
                return false;
            p.waitForReadyRead(200);
        }
        return false;
    }
    static void Stop(QProcess &p) {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(20000);
        }
    }

private slots:
    void init() { m_name = FreshName(); }

    void laterStartRaisesTheFirstProcess() {
        QProcess first;
        StartHelper(first, m_name);
        QVERIFY(WaitForLine(first, "first"));

        TRunOnce later(m_name);
        QVERIFY(!later.TryBecomeFirst());
        QVERIFY(!later.Listening());
        QVERIFY(WaitForLine(first, "raised"));
        Stop(first);
    }

    void laterProcessEndsQuicklyAndTheFirstIsAsked() {
        TRunOnce first(m_name);
        QVERIFY(first.TryBecomeFirst());
        QVERIFY(first.Listening());
        QSignalSpy raise(&first, &TRunOnce::OnRaiseRequested);

        QProcess later;
        StartHelper(later, m_name);
        QVERIFY(WaitForLine(later, "second"));
        QVERIFY(later.waitForFinished(20000));
        QCOMPARE(later.exitCode(), 3);
        QVERIFY(raise.wait(20000) || raise.size() == 1);
        QCOMPARE(raise.size(), 1);
    }

    // Starts that try at the same moment: exactly one becomes the first, every other hands
    // over to it. Several rounds, as the moments only overlap most of the time.
    void startsAtTheSameMomentLeaveOneFirst_data() {
        QTest::addColumn<int>("starts");
        QTest::newRow("two") << 2;
        QTest::newRow("four") << 4;
    }
    void startsAtTheSameMomentLeaveOneFirst() {
        QFETCH(int, starts);
        for (int round = 0; round < 10; ++round) {
            const QString name = FreshName();
            std::vector<std::unique_ptr<QProcess>> helpers;
            for (int i = 0; i < starts; ++i) {
                helpers.push_back(std::make_unique<QProcess>());
                StartHelper(*helpers.back(), name, {QStringLiteral("--on-go")});
            }
            for (auto &p : helpers)
                QVERIFY(WaitForLine(*p, "ready"));
            for (auto &p : helpers)
                p->write("go\n");
            int first = 0, second = 0;
            for (auto &p : helpers) {
                QByteArray line;
                QVERIFY(WaitForLine(*p, "", &line));
                first += line == "first";
                second += line.startsWith("second");
            }
            QVERIFY2(first == 1 && second == starts - 1,
                     qPrintable(QStringLiteral("round %1: %2 first, %3 handed over")
                                    .arg(round)
                                    .arg(first)
                                    .arg(second)));
            for (auto &p : helpers)
                Stop(*p);
        }
    }

    // The same within one process, tighter: two guards in two threads spin on one flag and
    // decide at the same instant, round after round. Each keeps what it took until both decided.
    void guardsDecidingAtTheSameInstantLeaveOneFirst() {
        for (int round = 0; round < 50; ++round) {
            const QString name = FreshName();
            std::atomic<bool> go{false};
            std::atomic<int> ready{0}, decided{0}, first{0};
            const auto decide = [&] {
                TRunOnce guard(name);
                ++ready;
                while (!go)
                    ;
                first += guard.TryBecomeFirst() ? 1 : 0;
                ++decided;
                while (decided < 2)
                    std::this_thread::yield();
            };
            std::thread a(decide), b(decide);
            while (ready < 2)
                std::this_thread::yield();
            go = true;
            a.join();
            b.join();
            QVERIFY2(first == 1, qPrintable(QStringLiteral("round %1: %2 guards became first")
                                                .arg(round)
                                                .arg(first.load())));
        }
    }

    void aNewStartRunsAfterTheFirstEnded() {
        {
            TRunOnce first(m_name);
            QVERIFY(first.TryBecomeFirst());
        }
        QProcess next;
        StartHelper(next, m_name);
        QVERIFY(WaitForLine(next, "first"));
        Stop(next);
    }

    void aStaleNameDoesNotLockOut_data() {
        QTest::addColumn<bool>("killProcess"); // else: a plain file where the socket would be
        QTest::newRow("first instance killed") << true;
#ifdef Q_OS_UNIX
        QTest::newRow("a file left at the socket's place") << false;
#endif
    }
    void aStaleNameDoesNotLockOut() {
        QFETCH(bool, killProcess);
        const QString socketPath = QDir(QDir::tempPath()).filePath(m_name);
        if (killProcess) {
            QProcess crashed;
            StartHelper(crashed, m_name);
            QVERIFY(WaitForLine(crashed, "first"));
            crashed.kill(); // no chance to clean up
            QVERIFY(crashed.waitForFinished(20000));
        } else {
            QFile f(socketPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
#ifdef Q_OS_UNIX
        QVERIFY2(QFile::exists(socketPath), "the stale name should be left behind");
#endif
        TRunOnce next(m_name);
        QVERIFY(next.TryBecomeFirst());
        QVERIFY(next.Listening());

        // And it now guards: a later start hands over to it.
        QSignalSpy raise(&next, &TRunOnce::OnRaiseRequested);
        QProcess later;
        StartHelper(later, m_name);
        QVERIFY(WaitForLine(later, "second"));
        QVERIFY(raise.wait(20000) || raise.size() == 1);
        later.waitForFinished(20000);
    }

    void notOursIsIgnored() {
        TRunOnce first(m_name);
        QVERIFY(first.TryBecomeFirst());
        QSignalSpy raise(&first, &TRunOnce::OnRaiseRequested);
        QLocalSocket other;
        other.connectToServer(m_name);
        QVERIFY(other.waitForConnected(5000));
        other.write("hello there\n");
        other.waitForBytesWritten(5000);
        // The server drops the connection without a request to come forward.
        QTRY_COMPARE_WITH_TIMEOUT(other.state(), QLocalSocket::UnconnectedState, 20000);
        QCOMPARE(raise.size(), 0);
    }

    void namePerUser() {
        const QString mine = RunOnceName(QString());
        QVERIFY(mine.startsWith(QStringLiteral("n6config-")));
        QCOMPARE(RunOnceName(QString()), mine);
        const QByteArray user = qgetenv("USER");
        qputenv("USER", user + "-other");
        const QString other = RunOnceName(QString());
        qputenv("USER", user);
        QVERIFY(other != mine);
        const QString ownFiles = RunOnceName(QStringLiteral("/tmp/n6-own-files"));
        QVERIFY(ownFiles != mine);
        QCOMPARE(RunOnceName(QString()), mine);
    }
};

QTEST_GUILESS_MAIN(TstRunOnce)
#include "tst_RunOnce.moc"
