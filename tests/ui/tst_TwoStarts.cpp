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

        // A first instance that was killed leaves its name behind; it never locks out.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QProcess third;
        Start(third);
        QVERIFY(third.waitForStarted());
        QVERIFY(!third.waitForFinished(2000)); // it runs: no other instance answered
        third.kill();
        third.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(tst_TwoStarts)
#include "tst_TwoStarts.moc"
