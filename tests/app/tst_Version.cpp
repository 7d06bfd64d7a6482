// The version text: the build's version in four parts.
#include "Unit_Version.h"

#include <QRegularExpression>
#include <QTest>

class TstVersion : public QObject {
    Q_OBJECT
private slots:
    void buildVersionInFourParts() {
        // N6_VERSION_TEXT comes from the build, so this checks the text against the project
        // version itself.
        const QString v = GetFileVersionText();
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(v).hasMatch(),
            qPrintable(v));
        QCOMPARE(v, QStringLiteral(N6_VERSION_TEXT)); // the project version has four parts
    }

    void fourParts_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        // FourPartVersion pads missing parts with 0 and drops leading zeros. It rejects any part
        // above 65535, more than four parts, non-digits and empty parts by returning an empty
        // string.
        QTest::newRow("four parts") << "2.2.5.12"
                                    << "2.2.5.12";
        QTest::newRow("three parts padded") << "1.0.3"
                                            << "1.0.3.0";
        QTest::newRow("one part padded") << "7"
                                         << "7.0.0.0";
        QTest::newRow("leading zeros dropped") << "01.02.0.0"
                                               << "1.2.0.0";
        QTest::newRow("16-bit parts") << "65535.0.0.65535"
                                      << "65535.0.0.65535";
        // 65536 does not fit in 16 bits, so the result is empty rather than wrapped to 0.
        QTest::newRow("part beyond 16 bits") << "65536.0.0.0"
                                             << "";
        QTest::newRow("five parts") << "1.2.3.4.5"
                                    << "";
        QTest::newRow("letters") << "1.2.3-beta"
                                 << "";
        QTest::newRow("empty part") << "1..3.4"
                                    << "";
        // Empty input gives empty output, the same as every rejected form.
        QTest::newRow("empty") << ""
                               << "";
    }
    void fourParts() {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QCOMPARE(FourPartVersion(given), expected);
    }
};

QTEST_GUILESS_MAIN(TstVersion)
#include "tst_Version.moc"
