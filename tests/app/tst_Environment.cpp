// The N6_* variables as the program reads them at its start: each one's spelling, and what an
// unusable value counts as.
#include "Environment.h"

#include <QTest>

#include <cmath>

// Checks EnvironmentFrom against hand-built sets of variables, then ReadEnvironment against this
// process's own variables.
class TstEnvironment : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the variables set, then the expected pause scale, files folder, whether
    // N6_PORTS counts as set, and both port lists. A scale of 0 is kept, while a negative,
    // non-numeric, infinite or NaN scale falls back to 1.0.
    void values_data() {
        QTest::addColumn<QStringList>("vars"); // NAME=value
        QTest::addColumn<double>("pauseScale");
        QTest::addColumn<QString>("filesDir");
        QTest::addColumn<bool>("portsSet");
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QStringList>("extraPorts");
        const QStringList none;
        QTest::newRow("nothing set") << none << 1.0 << "" << false << none << none;
        QTest::newRow("pause scale a fiftieth")
            << QStringList{"N6_PAUSE_SCALE=0.02"} << 0.02 << "" << false << none << none;
        QTest::newRow("pause scale 0: no pauses")
            << QStringList{"N6_PAUSE_SCALE=0"} << 0.0 << "" << false << none << none;
        QTest::newRow("pause scale negative: real time")
            << QStringList{"N6_PAUSE_SCALE=-1"} << 1.0 << "" << false << none << none;
        QTest::newRow("pause scale no number: real time")
            << QStringList{"N6_PAUSE_SCALE=fast"} << 1.0 << "" << false << none << none;
        QTest::newRow("pause scale inf: real time")
            << QStringList{"N6_PAUSE_SCALE=inf"} << 1.0 << "" << false << none << none;
        QTest::newRow("pause scale nan: real time")
            << QStringList{"N6_PAUSE_SCALE=nan"} << 1.0 << "" << false << none << none;
        QTest::newRow("files folder") << QStringList{"N6_FILES_DIR=/tmp/n6 files"} << 1.0
                                      << "/tmp/n6 files" << false << none << none;
        // Set but empty is not the same as unset: portsSet is true and the list is empty, so there
        // is no port at all rather than the system's list.
        QTest::newRow("ports set but empty: no port at all")
            << QStringList{"N6_PORTS="} << 1.0 << "" << true << none << none;
        QTest::newRow("ports split at colons, blanks trimmed, empty parts skipped")
            << QStringList{"N6_PORTS=/dev/pts/3: /dev/pts/4 ::"} << 1.0 << "" << true
            << QStringList{"/dev/pts/3", "/dev/pts/4"} << none;
        QTest::newRow("extra ports alone leave the system's list")
            << QStringList{"N6_EXTRA_PORTS=/dev/pts/7:"} << 1.0 << "" << false << none
            << QStringList{"/dev/pts/7"};
        // The two lists are kept apart: /tmp/a appears in both, and no duplicate is removed.
        QTest::newRow("ports and extra ports")
            << QStringList{"N6_PORTS=/tmp/a", "N6_EXTRA_PORTS=/tmp/b:/tmp/a"} << 1.0 << "" << true
            << QStringList{"/tmp/a"} << QStringList{"/tmp/b", "/tmp/a"};
    }
    void values() {
        QFETCH(QStringList, vars);
        // The environment starts empty, so only the row's variables are seen and not this
        // process's.
        QProcessEnvironment env;
        // section splits at the first '=' only, so a value may itself hold '='. For example,
        // "N6_PORTS=" gives the name N6_PORTS and an empty value.
        for (const QString &var : vars)
            env.insert(var.section(u'=', 0, 0), var.section(u'=', 1));
        const TEnvironment e = EnvironmentFrom(env);
        QTEST(e.pauseScale, "pauseScale");
        QTEST(e.filesDir, "filesDir");
        QTEST(e.portsSet, "portsSet");
        QTEST(e.ports, "ports");
        QTEST(e.extraPorts, "extraPorts");
    }

    // What a test sets in its own process before it makes a window is what the window gets.
    void readsThisProcess() {
        qputenv("N6_FILES_DIR", "/tmp/n6-env-test");
        qputenv("N6_PORTS", "");
        const TEnvironment e = ReadEnvironment();
        // The variables are unset before the checks, because a failing QCOMPARE returns at once
        // and would leave them set for the next test.
        qunsetenv("N6_FILES_DIR");
        qunsetenv("N6_PORTS");
        QCOMPARE(e.filesDir, QStringLiteral("/tmp/n6-env-test"));
        QVERIFY(e.portsSet);
        // With the variables gone, a new read sees N6_PORTS unset, so each call reads the process
        // afresh.
        QVERIFY(!ReadEnvironment().portsSet);
    }
};

QTEST_GUILESS_MAIN(TstEnvironment)
#include "tst_Environment.moc"
