// The mappings kept in Cfg.ini: written and read back as they were (paths with blanks and
// semicolons, names in Chinese), a shorter list leaves no keys of the longer one behind, the
// System section is left alone, and entries a hand edit broke are skipped.

#include <IniFile.h>
#include <MappingSettings.h>
#include <Unit_Ini.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Baud follows rfc2217 (115200 with it, 4800 without), so the two round-trip entries also differ
// in baud and a baud dropped on write or read shows up.
MapEntry Entry(const QString &link, const QString &device, const QString &host, quint16 port,
               bool rfc2217, quint8 dataBits, quint8 parity) {
    MapEntry e;
    e.device = device;
    e.options.link = link;
    e.options.host = host;
    e.options.port = port;
    e.options.rfc2217 = rfc2217;
    e.options.dataBits = dataBits;
    e.options.parity = parity;
    e.options.baud = rfc2217 ? 115200 : 4800;
    return e;
}

// Compares every field the round trip must keep; a field added to MapEntry goes unchecked until it
// is added here.
bool Same(const MapEntry &a, const MapEntry &b) {
    return a.device == b.device && a.options.link == b.options.link &&
           a.options.host == b.options.host && a.options.port == b.options.port &&
           a.options.rfc2217 == b.options.rfc2217 && a.options.dataBits == b.options.dataBits &&
           a.options.parity == b.options.parity && a.options.baud == b.options.baud;
}

} // namespace

class TstMappingSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString Path() const { return m_dir.filePath(QStringLiteral("Cfg.ini")); }

private slots:
    // Qt Test runs init before each test function, so every test starts without a Cfg.ini in the
    // temporary directory.
    void init() { QFile::remove(Path()); }

    void roundTrip() {
        // The first link holds a blank and a semicolon and its device holds Chinese text, brackets
        // and colons; the second entry's device equals its host.
        const QList<MapEntry> entries = {
            Entry("/home/tech/.local/share/n6config/ttyN6-Pump 7;a", "泵站 7 [ Mac : 02 4E ]",
                  "192.168.0.7", 20108, true, 8, 3),
            Entry("/tmp/ttyN6-x", "192.168.0.8", "192.168.0.8", 4001, false, 7, 1),
        };
        // Writing the System section first lets the mapRestore checks show that both WriteMappings
        // calls leave that section untouched.
        TSettings s;
        s.mapRestore = true;
        QVERIFY(WriteSettings(Path(), s));
        QVERIFY(WriteMappings(Path(), entries));
        const QList<MapEntry> back = ReadMappings(Path());
        QCOMPARE(back.size(), entries.size());
        // On a mismatch the message names the link of the entry that differed.
        for (int i = 0; i < back.size(); ++i)
            QVERIFY2(Same(back.at(i), entries.at(i)), qPrintable(back.at(i).options.link));
        QVERIFY(ReadSettings(Path()).mapRestore);

        // One left: none of the second entry's keys stays behind.
        QVERIFY(WriteMappings(Path(), entries.mid(0, 1)));
        // The raw keys are read through TIniFile because ReadMappings with Count=1 would never
        // look at leftover index-2 keys.
        const TIniFile ini(Path());
        QCOMPARE(ini.ReadInteger("Mappings", "Count", -1), 1);
        // Keys are the field name plus a 1-based index, so "Rfc22172" is Rfc2217 for entry 2.
        for (const char *key : {"Link2", "Device2", "Host2", "Port2", "Rfc22172"})
            QVERIFY2(!ini.ValueExists("Mappings", key), key);
        QVERIFY(ReadSettings(Path()).mapRestore);
    }

    // Each row is a whole file written byte for byte, and kept is how many entries ReadMappings
    // must return from it.
    void brokenEntriesAreSkipped_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("kept");
        const QByteArray good = "Link1=/tmp/a\r\nHost1=10.0.0.1\r\nPort1=4001\r\n";
        QTest::newRow("whole") << "[Mappings]\r\nCount=1\r\n" + good << 1;
        QTest::newRow("no link") << QByteArray(
                                        "[Mappings]\r\nCount=1\r\nHost1=10.0.0.1\r\nPort1=1\r\n")
                                 << 0;
        // Only ports 1 to 65535 are kept; this row and the next test each side of that range.
        QTest::newRow("port 0")
            << QByteArray("[Mappings]\r\nCount=1\r\nLink1=/tmp/a\r\nHost1=h\r\nPort1=0\r\n") << 0;
        QTest::newRow("port beyond 65535")
            << QByteArray("[Mappings]\r\nCount=1\r\nLink1=/tmp/a\r\nHost1=h\r\nPort1=70000\r\n")
            << 0;
        // Count=3 with only entry 1 present: entries 2 and 3 have no link, are skipped, and one
        // entry is kept.
        QTest::newRow("count larger than the entries") << "[Mappings]\r\nCount=3\r\n" + good << 1;
        QTest::newRow("no section") << QByteArray("[System]\r\nLanguage=1\r\n") << 0;
    }

    void brokenEntriesAreSkipped() {
        QFETCH(QByteArray, file);
        QFETCH(int, kept);
        // Writes the bytes directly, bypassing TIniFile, so the file is exactly the row's text.
        QFile f(Path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        const QList<MapEntry> entries = ReadMappings(Path());
        QCOMPARE(entries.size(), kept);
        // What a hand edit left out is the default: no option, 8 bits, no parity.
        for (const MapEntry &e : entries) {
            QCOMPARE(e.options.rfc2217, false);
            QCOMPARE(int(e.options.dataBits), 8);
            QCOMPARE(int(e.options.parity), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TstMappingSettings)
#include "tst_MappingSettings.moc"
