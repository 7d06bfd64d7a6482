// The installed program as a user starts it twice: the second start ends at once without a
// window and the first comes forward; after the first ended, even killed, a start runs again.
#include <TestNet.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_TwoStarts : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    void Start(QProcess &p) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("N6_FILES_DIR", dir.path());
        env.insert("N6_BIND", TestIp(49));
        env.insert("N6_BROADCAST", TestIp(49));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(N6CONFIG_PATH), {});
    }
    // The first instance is up once its files folder holds the language file its window writes
    // (its guard listens before the window is made).
    bool WaitUntilUp() {
        return QTest::qWaitFor([&] { return QFile::exists(dir.filePath("Lang.txt")); }, 20000);
    }

private slots:
    void secondStartEndsAndFirstGoesOn() {
        QVERIFY(dir.isValid());
        QProcess first;
        Start(first);
        QVERIFY(first.waitForStarted());
        QVERIFY(WaitUntilUp());

        QProcess second;
        Start(second);
        QElapsedTimer t;
        t.start();
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        // A first instance that was killed leaves its name behind; it never locks out: the
        // third start comes up (writes the language file anew) and stays.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(QFile::remove(dir.filePath("Lang.txt")));
        QProcess third;
        Start(third);
        QVERIFY(third.waitForStarted());
        QVERIFY(WaitUntilUp());
        QCOMPARE(third.state(), QProcess::Running);
        third.kill();
        third.waitForFinished();
    }

    // Two starts at the same moment: one comes up and stays, the other ends without a window.
    void twoStartsAtOnceLeaveOne() {
        QVERIFY(dir.isValid());
        QFile::remove(dir.filePath("Lang.txt"));
        QProcess a, b;
        Start(a);
        Start(b);
        QVERIFY(a.waitForStarted());
        QVERIFY(b.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [&] { return a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning; },
            20000));
        QProcess &ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess &running = &ended == &a ? b : a;
        QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended.exitCode(), 0);
        QVERIFY(WaitUntilUp());
        QCOMPARE(running.state(), QProcess::Running);
        running.kill();
        running.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(tst_TwoStarts)
#include "tst_TwoStarts.moc"
