// The settings of section System: defaults, what unusual values read as, the round trip, the
// keys written and their order, the language written alone, refused writes.
#include "Unit_Ini.h"

#include <Unit_Baselang.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Every test works on one file in a temporary directory that is removed with the test object, and
// cleanup deletes the file after each test.
class TstSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString Path() const { return m_dir.filePath(QLatin1String(SettingsFileName)); }

    // Truncate makes each call replace the whole file, and the byte count check fails the test on
    // a short write.
    void Put(const QByteArray &content) {
        QFile f(Path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(content), content.size());
    }
    QByteArray Content() const {
        QFile f(Path());
        // A file that cannot be opened reads as an empty array, which no content check matches.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The language a file without a choice falls back to: the system's. ctest also runs the
    // defaults under a Chinese and an English locale with N6_EXPECT_SYSTEM_CHINESE set, where
    // "follows the system" and "always English" differ.
    static bool SystemLanguageIsChinese() {
        // A non-empty variable overrides the system check: "1" means Chinese, and any other value
        // means English.
        const QByteArray expected = qgetenv("N6_EXPECT_SYSTEM_CHINESE");
        if (!expected.isEmpty())
            return expected == "1";
        return TLangList::SystemIsChinese();
    }

    // Splitting on '\n' leaves each line's '\r' at its end, but the key is only the text before
    // '='. For example, "ZNum=1\r" gives "ZNum", while "[System]\r" and a line starting with '='
    // give nothing.
    static QStringList KeysOf(const QByteArray &content) {
        QStringList keys;
        for (const QByteArray &line : content.split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                keys << QString::fromLatin1(line.left(eq));
        }
        return keys;
    }

private slots:
    void cleanup() { QFile::remove(Path()); }

    void noFileGivesTheDefaults() {
        const TSettings s = ReadSettings(Path());
        QCOMPARE(s.chinese, SystemLanguageIsChinese());
        QVERIFY(s.realTimeHelp);
        QCOMPARE(s.localCom, QStringLiteral("COM1"));
        QCOMPARE(s.zNum, 1);
        QCOMPARE(s.cycleInterval, QStringLiteral("1000"));
        QVERIFY(s.userName.isEmpty() && s.upgradeIP.isEmpty() && s.upgradeMAC.isEmpty() &&
                s.upgradeFileName.isEmpty() && s.filePath.isEmpty());
        // Reading a missing file must not create it, or later defaults tests would find a file.
        QVERIFY(!QFile::exists(Path())); // reading creates nothing
    }

    void values_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("chinese"); // -1: the system's language
        QTest::addColumn<bool>("realTimeHelp");
        QTest::addColumn<int>("zNum");
        QTest::addColumn<QString>("localCom");
        QTest::newRow("English chosen") << QByteArray("Language=0") << 0 << true << 1 << "COM1";
        QTest::newRow("Chinese chosen") << QByteArray("Language=1") << 1 << true << 1 << "COM1";
        // A language value that is no number counts as no choice, so the system's language
        // applies.
        QTest::newRow("Language=abc falls back")
            << QByteArray("Language=abc") << -1 << true << 1 << "COM1";
        // The key in lower case with a hex value still reads as Chinese, so the key is found
        // regardless of case and 0x numbers are accepted.
        QTest::newRow("Language in hex") << QByteArray("language=0x1") << 1 << true << 1 << "COM1";
        QTest::newRow("RealTimeHelp=0: hints off")
            << QByteArray("RealTimeHelp=0") << -1 << false << 1 << "COM1";
        // Out-of-range models read as 1: 7 and 0 fall back, while 3 is kept.
        QTest::newRow("ZNum=7 reads as 1") << QByteArray("ZNum=7") << -1 << true << 1 << "COM1";
        QTest::newRow("ZNum=0 reads as 1") << QByteArray("ZNum=0") << -1 << true << 1 << "COM1";
        QTest::newRow("ZNum=3") << QByteArray("ZNum=3") << -1 << true << 3 << "COM1";
        QTest::newRow("ZNum=0x2") << QByteArray("ZNum=0x2") << -1 << true << 2 << "COM1";
        // Any text is kept as the port, not only COMn names.
        QTest::newRow("a device path as port")
            << QByteArray("LocalCom=/dev/ttyUSB0") << -1 << true << 1 << "/dev/ttyUSB0";
    }
    void values() {
        QFETCH(QByteArray, lines);
        QFETCH(int, chinese);
        QFETCH(bool, realTimeHelp);
        QFETCH(int, zNum);
        QFETCH(QString, localCom);
        // Each row's line is the only key in a fresh System section with CRLF endings, so every
        // other field shows its default.
        Put("[System]\r\n" + lines + "\r\n");
        const TSettings s = ReadSettings(Path());
        // A chinese of -1 compares with the system's language, as in the Language=abc row.
        QCOMPARE(s.chinese, chinese < 0 ? SystemLanguageIsChinese() : chinese == 1);
        QCOMPARE(s.realTimeHelp, realTimeHelp);
        QCOMPARE(s.zNum, zNum);
        QCOMPARE(s.localCom, localCom);
    }

    // The serial tab's rate: a positive number, else the default.
    void comRate_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("rate");
        // ZNum=2 keeps the section non-empty while the rate key is absent.
        QTest::newRow("absent") << QByteArray("ZNum=2") << 9600;
        QTest::newRow("listed rate") << QByteArray("ComBaudRate=115200") << 115200;
        // 250000 is not a listed rate but is positive, so it is kept.
        QTest::newRow("custom rate") << QByteArray("ComBaudRate=250000") << 250000;
        QTest::newRow("zero") << QByteArray("ComBaudRate=0") << 9600;
        QTest::newRow("negative") << QByteArray("ComBaudRate=-5") << 9600;
        QTest::newRow("no number") << QByteArray("ComBaudRate=fast") << 9600;
    }
    void comRate() {
        QFETCH(QByteArray, lines);
        QFETCH(int, rate);
        Put("[System]\r\n" + lines + "\r\n");
        QCOMPARE(ReadSettings(Path()).comRate, rate);
    }

    // Watch's interval: seconds from 0.2 to 3600, else 5; a run keeps the line as written.
    void watchInterval_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<double>("seconds");
        QTest::newRow("absent") << QByteArray("ZNum=2") << 5.0;
        QTest::newRow("whole seconds") << QByteArray("WatchInterval=10") << 10.0;
        QTest::newRow("a fraction") << QByteArray("WatchInterval=0.5") << 0.5;
        QTest::newRow("lowest") << QByteArray("WatchInterval=0.2") << 0.2;
        // A value below 0.2 falls back to 5 rather than being raised to 0.2; 3601 does the same at
        // the top.
        QTest::newRow("below the lowest") << QByteArray("WatchInterval=0.1") << 5.0;
        QTest::newRow("above an hour") << QByteArray("WatchInterval=3601") << 5.0;
        QTest::newRow("no number") << QByteArray("WatchInterval=often") << 5.0;
    }
    void watchInterval() {
        QFETCH(QByteArray, lines);
        QFETCH(double, seconds);
        Put("[System]\r\n" + lines + "\r\n");
        const TSettings s = ReadSettings(Path());
        QCOMPARE(s.watchIntervalS, seconds);
        // Writes the read settings back to check the line kept as written. For example,
        // "WatchInterval=0.1" reads as 5 yet must come back unchanged; rows without the key check
        // no content.
        QVERIFY(WriteSettings(Path(), s));
        if (lines.startsWith("WatchInterval"))
            QVERIFY2(Content().contains("\r\n" + lines + "\r\n"), Content().constData());
    }

    void roundTripKeepsEveryValue() {
        TSettings s;
        // The opposite of the system's language, so the read cannot match by falling back to the
        // default.
        s.chinese = !TLangList::SystemIsChinese();
        s.realTimeHelp = false;
        s.localCom = QStringLiteral("COM12");
        s.zNum = 3;
        s.userName = QStringLiteral("admin");
        s.upgradeIP = QStringLiteral("192.168.0.7");
        s.upgradeMAC = QStringLiteral("001122334455");
        // The semicolon inside the value must not be read as the start of an INI comment, and the
        // Chinese folder name must survive the encoding.
        s.upgradeFileName = QString::fromUtf8("D:\\固件\\n6 v2;final.bin");
        s.filePath = QStringLiteral("C:\\Tools\\x;y");
        s.comRate = 57600;
        s.cycleInterval = QStringLiteral("250");
        QString error;
        // The failure message is the error text WriteSettings reports.
        QVERIFY2(WriteSettings(Path(), s, &error), qPrintable(error));
        const TSettings r = ReadSettings(Path());
        QCOMPARE(r.chinese, s.chinese);
        QCOMPARE(r.realTimeHelp, s.realTimeHelp);
        QCOMPARE(r.localCom, s.localCom);
        QCOMPARE(r.zNum, s.zNum);
        QCOMPARE(r.upgradeIP, s.upgradeIP);
        QCOMPARE(r.upgradeMAC, s.upgradeMAC);
        QCOMPARE(r.upgradeFileName, s.upgradeFileName);
        QCOMPARE(r.filePath, s.filePath);
        QCOMPARE(r.comRate, s.comRate);
        QCOMPARE(r.cycleInterval, s.cycleInterval);
        QVERIFY(r.userName.isEmpty()); // written, never read
        // The user name is checked in the raw file, since reading gives it back empty.
        QVERIFY(Content().contains("\r\nUserName=admin\r\n"));
    }

    // A default TSettings must produce exactly these keys in this order, with no Password key and
    // no window or log keys.
    void keysWrittenInOrderWithoutPassword() {
        QVERIFY(WriteSettings(Path(), TSettings()));
        QCOMPARE(KeysOf(Content()), (QStringList{"Language", "RealTimeHelp", "LocalCom", "ZNum",
                                                 "UserName", "UpgradeIP", "UpgradeMAC",
                                                 "UpgradeFileName", "FilePath", "ComBaudRate",
                                                 "CycleInterval"}));
        // The section header comes first, with CRLF line ends.
        QVERIFY(Content().startsWith("[System]\r\n"));
    }

    // The main window's place and the log's times: kept when set, a bad rectangle read as none,
    // and each key gone again once it is back at its default.
    void windowKeys_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QRect>("window");
        QTest::newRow("a rectangle")
            << QByteArray("Window=-20,40,1300,900") << QRect(-20, 40, 1300, 900);
        // Blanks around the numbers are accepted.
        QTest::newRow("blanks around") << QByteArray("Window= 1 , 2 , 3 , 4 ") << QRect(1, 2, 3, 4);
        QTest::newRow("three numbers") << QByteArray("Window=1,2,3") << QRect();
        QTest::newRow("not a number") << QByteArray("Window=1,2,x,4") << QRect();
        // A zero width gives the null rectangle, the same as a malformed line.
        QTest::newRow("no width") << QByteArray("Window=1,2,0,4") << QRect();
    }
    void windowKeys() {
        QFETCH(QByteArray, line);
        QFETCH(QRect, window);
        // WindowMaximized and LogTimes are set in every row, so they are read independently of the
        // Window line.
        Put("[System]\r\n" + line + "\r\nWindowMaximized=1\r\nLogTimes=1\r\n");
        TSettings s = ReadSettings(Path());
        QCOMPARE(s.window, window);
        QVERIFY(s.windowMaximized);
        QVERIFY(s.logTimes);
        QVERIFY(WriteSettings(Path(), s));
        // A rectangle written back reads the same, and a rejected one stays none.
        QCOMPARE(ReadSettings(Path()).window, window);
        // With every field back at its default, the keys must leave the file. The "Window" check
        // also covers WindowMaximized.
        s.window = QRect();
        s.windowMaximized = false;
        s.logTimes = false;
        QVERIFY(WriteSettings(Path(), s));
        const TSettings r = ReadSettings(Path());
        QCOMPARE(r.window, QRect());
        QVERIFY(!r.windowMaximized);
        QVERIFY(!r.logTimes);
        QVERIFY2(!Content().contains("Window") && !Content().contains("LogTimes"),
                 Content().constData());
    }

    // A file as a run of the program finds it: hand-written path, a model that does not exist,
    // an old plain-text password. The window holds model 2 when it closes.
    void aRunKeepsPathsAndDropsThePassword() {
        // A comment line before the section, an old Password key and a second section after System
        // make up the file a run finds.
        Put("; settings\r\n[System]\r\nLanguage=0\r\nZNum=7\r\nUserName=vexol\r\n"
            "Password=vexol\r\nFilePath=C:\\Tools\\x;y\r\n[Other]\r\nKeep=this\r\n");
        TSettings s = ReadSettings(Path());
        // The missing model 7 reads as 1 before the window sets model 2.
        QCOMPARE(s.zNum, 1);
        s.zNum = 2;
        s.userName = QStringLiteral("vexol");
        QVERIFY(WriteSettings(Path(), s));
        const QByteArray after = Content();
        // FilePath, which s holds from reading, is written back byte for byte, semicolon included.
        QVERIFY2(after.contains("\r\nFilePath=C:\\Tools\\x;y\r\n"), after.constData());
        QVERIFY2(after.contains("\r\nZNum=2\r\n"), after.constData());
        // The password line is removed, since TSettings has no field to write it back.
        QVERIFY2(!after.contains("Password"), after.constData());
        // Text outside the System section is kept where it was: the leading comment before it and
        // the Other section after it.
        QVERIFY2(after.startsWith("; settings\r\n[System]\r\n"), after.constData());
        QVERIFY2(after.endsWith("\r\n[Other]\r\nKeep=this\r\n"), after.constData());
    }

    void zNumWrittenAsAModel_data() {
        QTest::addColumn<int>("held");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("model 2") << 2 << QByteArray("ZNum=2");
        QTest::newRow("model 3") << 3 << QByteArray("ZNum=3");
        // With no model checked, zNum 0 is written as model 1.
        QTest::newRow("no model checked") << 0 << QByteArray("ZNum=1");
    }
    void zNumWrittenAsAModel() {
        QFETCH(int, held);
        QFETCH(QByteArray, line);
        TSettings s;
        s.zNum = held;
        QVERIFY(WriteSettings(Path(), s));
        QVERIFY2(Content().contains("\r\n" + line + "\r\n"), Content().constData());
    }

    void languageWrittenAlone() {
        const QByteArray before = "[System]\r\nLanguage=1\r\nFilePath=C:\\Tools\\x;y\r\n";
        Put(before);
        // Only the Language value changes; FilePath and the line order stay as they were.
        QVERIFY(SaveLanguageSetting(Path(), false));
        QCOMPARE(Content(), QByteArray("[System]\r\nLanguage=0\r\nFilePath=C:\\Tools\\x;y\r\n"));
        QFile::remove(Path());
        // With no file, SaveLanguageSetting creates one holding only the System section and the
        // Language key.
        QVERIFY(SaveLanguageSetting(Path(), true));
        QCOMPARE(Content(), QByteArray("[System]\r\nLanguage=1\r\n"));
    }

    void refusedWritesAreReported() {
        // The missing directory makes the open fail, since neither writer creates directories.
        const QString path = m_dir.filePath(QStringLiteral("missing/Cfg.ini"));
        // The path in the message uses the platform's separators, so it shows backslashes on
        // Windows.
        const QString expected =
            QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(path);
        QString error;
        QVERIFY(!WriteSettings(path, TSettings(), &error));
        QCOMPARE(error, expected);
        error.clear();
        // SaveLanguageSetting reports the same text as WriteSettings.
        QVERIFY(!SaveLanguageSetting(path, true, &error));
        QCOMPARE(error, expected);
    }
};

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_Settings.moc"
