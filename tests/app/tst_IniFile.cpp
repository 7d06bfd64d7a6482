// The settings file format: values read as the Windows profile functions read them (raw text,
// no escapes, comments only at line start, names without case), integers, and writes that
// change only their own line.
#include "IniFile.h"

#include <GbkText.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
// Turns a UTF-8 literal into GBK bytes, so a row can spell the exact bytes a GBK file holds.
QByteArray Gbk(const char *utf8) {
    return UnicodeToGbk(QString::fromUtf8(utf8));
}
} // namespace

// All test functions share one temporary folder, and FileWith always writes t.ini there, so each
// call replaces the previous test's file.
class TstIniFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Truncates and rewrites t.ini. A short or failed write stops the whole run with qFatal,
    // rather than letting a test read a partial file.
    QString FileWith(const QByteArray &content) {
        const QString path = m_dir.filePath(QStringLiteral("t.ini"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // An unreadable file yields a marker that no expected content equals, so it fails the
    // comparison instead of passing as empty.
    static QByteArray ReadAll(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

private slots:
    void readString_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // "<default>" when the key is not found

        // Values are raw text: backslashes are not escapes, and a ';' inside a value, or at its
        // start after '=', is kept.
        QTest::newRow("backslashes and ';' inside a value stay")
            << QByteArray("[System]\r\nFilePath=C:\\Tools\\x;y\r\n") << "FilePath"
            << "C:\\Tools\\x;y";
        QTest::newRow("a value starting with ';' is a value")
            << QByteArray("[System]\r\nFilePath=;x\r\n") << "FilePath"
            << ";x";
        QTest::newRow("blanks around key and value trimmed, inside kept")
            << QByteArray("[System]\r\n  FilePath \t=  a  b \t\r\n") << "FilePath"
            << "a  b";
        // Only one pair of matching quotes is taken off. The backslash before the closing quote is
        // not an escape, so the value ends in a backslash.
        QTest::newRow("surrounding double quotes dropped")
            << QByteArray("[System]\r\nFilePath=\"C:\\My Files\\\"\r\n") << "FilePath"
            << "C:\\My Files\\";
        QTest::newRow("surrounding single quotes dropped")
            << QByteArray("[System]\r\nFilePath='x y'\r\n") << "FilePath"
            << "x y";
        QTest::newRow("unmatched quotes kept")
            << QByteArray("[System]\r\nFilePath=\"x y'\r\n") << "FilePath"
            << "\"x y'";
        QTest::newRow("inner quotes kept")
            << QByteArray("[System]\r\nFilePath=a\"b\"c\r\n") << "FilePath"
            << "a\"b\"c";
        QTest::newRow("the first '=' separates")
            << QByteArray("[System]\r\nFilePath=a=b\r\n") << "FilePath"
            << "a=b";
        QTest::newRow("empty value") << QByteArray("[System]\r\nFilePath=\r\n") << "FilePath"
                                     << "";
        // Blanks inside the brackets are trimmed as well, and the lookup of System and FILEPATH
        // finds sYSTEM and filepath.
        QTest::newRow("section and key names without case")
            << QByteArray("[ sYSTEM ]\r\nfilepath=v\r\n") << "FILEPATH"
            << "v";
        QTest::newRow("a comment line is no key")
            << QByteArray("[System]\r\n;FilePath=x\r\n") << "FilePath"
            << "<default>";
        QTest::newRow("an indented comment line is no key")
            << QByteArray("[System]\r\n   ; FilePath=x\r\n") << "FilePath"
            << "<default>";
        QTest::newRow("a key of another section is not found")
            << QByteArray("[Other]\r\nFilePath=x\r\n[System]\r\nZNum=2\r\n") << "FilePath"
            << "<default>";
        QTest::newRow("a key before any section is not found")
            << QByteArray("FilePath=x\r\n[System]\r\n") << "FilePath"
            << "<default>";
        // For repeated keys, and below for repeated sections, only the first occurrence is looked
        // at: a second [System] section is never merged into the first.
        QTest::newRow("the first of two equal keys")
            << QByteArray("[System]\r\nFilePath=1\r\nfilepath=2\r\n") << "FilePath"
            << "1";
        QTest::newRow("of two [System] sections the first counts")
            << QByteArray("[System]\r\nFilePath=1\r\n[Other]\r\n[system]\r\nFilePath=2\r\n")
            << "FilePath"
            << "1";
        QTest::newRow("a key only a second [System] section holds is not found")
            << QByteArray("[System]\r\nZNum=2\r\n[System]\r\nFilePath=x\r\n") << "FilePath"
            << "<default>";
        QTest::newRow("LF line ends and no end at the last line")
            << QByteArray("[System]\nA=1\nFilePath=x") << "FilePath"
            << "x";
        // Without a byte order mark, the file is taken as GBK.
        QTest::newRow("GBK value")
            << (QByteArray("[System]\r\nFilePath=") + Gbk("D:\\数据\\命令.txt") + "\r\n")
            << "FilePath" << QString::fromUtf8("D:\\数据\\命令.txt");
        QTest::newRow("file with UTF-8 byte order mark read as UTF-8")
            << QByteArray("\xEF\xBB\xBF[System]\r\nFilePath=\xE6\x95\xB0\xE6\x8D\xAE\r\n")
            << "FilePath" << QString::fromUtf8("数据");
    }
    // ValueExists must agree with the lookup: it is true exactly when the default marker did not
    // come back, so the empty-value row counts as present.
    void readString() {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const TIniFile ini(FileWith(content));
        QCOMPARE(ini.ReadString(QStringLiteral("System"), key, QStringLiteral("<default>")),
                 expected);
        QCOMPARE(ini.ValueExists(QStringLiteral("System"), key),
                 expected != QLatin1String("<default>"));
    }

    // A file that does not exist gives every default and empty content instead of an error.
    void missingFileReadsAsEmpty() {
        const TIniFile ini(m_dir.filePath(QStringLiteral("none.ini")));
        QCOMPARE(ini.ReadString("System", "A", "d"), QStringLiteral("d"));
        QCOMPARE(ini.ReadInteger("System", "A", 5), 5);
        QCOMPARE(ini.Content(), QByteArray());
    }

    // A value is read only when the whole text is a 32-bit number: 0xFFFFFFFF wraps to -1, while
    // trailing letters, a fraction or nine hex digits give the default 42.
    void integer_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // the default is 42
        QTest::newRow("decimal") << "7" << 7;
        QTest::newRow("blanks around") << " 12 " << 12;
        QTest::newRow("negative") << "-5" << -5;
        QTest::newRow("plus sign") << "+3" << 3;
        QTest::newRow("hex 0x") << "0x1A" << 26;
        QTest::newRow("hex 0X, small digits") << "0X1a" << 26;
        QTest::newRow("hex of 32 bits") << "0xFFFFFFFF" << -1;
        QTest::newRow("hex beyond 32 bits") << "0x123456789" << 42;
        QTest::newRow("0x alone") << "0x" << 42;
        QTest::newRow("bad hex digit") << "0x1G" << 42;
        QTest::newRow("letters") << "abc" << 42;
        QTest::newRow("digits then letters") << "12abc" << 42;
        QTest::newRow("fraction") << "1.5" << 42;
        QTest::newRow("empty") << "" << 42;
        QTest::newRow("sign alone") << "-" << 42;
        QTest::newRow("decimal beyond 32 bits") << "99999999999" << 42;
        QTest::newRow("Delphi hex is no number") << "$1A" << 42;
    }
    // The same text goes through ParseIniInteger directly and through ReadInteger from a file, so
    // both paths must agree. toLatin1 is enough because every row is ASCII.
    void integer() {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(ParseIniInteger(text, 42), expected);
        const TIniFile ini(FileWith("[S]\r\nK=" + text.toLatin1() + "\r\n"));
        QCOMPARE(ini.ReadInteger("S", "K", 42), expected);
    }

    // A boolean is read as an integer: 0 (also written 0x0) is false, any other number is true,
    // and text such as 'true' gives the default.
    void boolean_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("def");
        QTest::addColumn<bool>("expected");
        QTest::newRow("0 is false") << QByteArray("0") << true << false;
        QTest::newRow("1 is true") << QByteArray("1") << false << true;
        QTest::newRow("any other number is true") << QByteArray("-7") << false << true;
        QTest::newRow("hex zero is false") << QByteArray("0x0") << true << false;
        QTest::newRow("'true' is no number: default") << QByteArray("true") << false << false;
        QTest::newRow("no number: default true") << QByteArray("abc") << true << true;
    }
    void boolean() {
        QFETCH(QByteArray, value);
        QFETCH(bool, def);
        QFETCH(bool, expected);
        const TIniFile ini(FileWith("[S]\r\nK=" + value + "\r\n"));
        QCOMPARE(ini.ReadBool("S", "K", def), expected);
    }

    // Each row gives the file before, the write, and the exact bytes after. Lines come out with
    // CRLF ends even when the file had LF ones.
    void write_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("empty file: section and key")
            << QByteArray() << "System"
            << "FilePath"
            << "C:\\Tools\\x;y" << QByteArray("[System]\r\nFilePath=C:\\Tools\\x;y\r\n");
        // The key keeps the file's spelling and loses its blanks. The comment lines and the quoted
        // X value are copied byte for byte.
        QTest::newRow("key rewritten in place, spelling, comments and others kept")
            << QByteArray("; made by hand\r\n[system]\r\n  language = 1 \r\n;note\r\nX=\"q\"\r\n")
            << "System"
            << "Language"
            << "0"
            << QByteArray("; made by hand\r\n[system]\r\nlanguage=0\r\n;note\r\nX=\"q\"\r\n");
        // A new key goes after the section's last non-blank line, so the blank line still
        // separates it from [Other].
        QTest::newRow("new key after the section's last line, blank line and next section kept")
            << QByteArray("[System]\r\nA=1\r\n\r\n[Other]\r\nB=2\r\n") << "System"
            << "C"
            << "3" << QByteArray("[System]\r\nA=1\r\nC=3\r\n\r\n[Other]\r\nB=2\r\n");
        QTest::newRow("new section appended at the end")
            << QByteArray("[Other]\nB=2\n") << "System"
            << "C"
            << "3" << QByteArray("[Other]\r\nB=2\r\n[System]\r\nC=3\r\n");
        // CR and LF each become a blank, so "a", CR, LF, "Password=x" cannot start a Password line
        // of its own and is read back as "a  Password=x".
        QTest::newRow("a line break in a value is written as a blank")
            << QByteArray() << "System"
            << "FilePath"
            << "a\r\nPassword=x" << QByteArray("[System]\r\nFilePath=a  Password=x\r\n");
        QTest::newRow("GBK value")
            << QByteArray() << "System"
            << "FilePath" << QString::fromUtf8("D:\\数据")
            << (QByteArray("[System]\r\nFilePath=") + Gbk("D:\\数据") + "\r\n");
        // A file that starts with the UTF-8 mark keeps the mark and gets its new value in UTF-8,
        // not GBK.
        QTest::newRow("UTF-8 file stays UTF-8 with its mark")
            << QByteArray("\xEF\xBB\xBF[System]\r\n") << "System"
            << "K" << QString::fromUtf8("数据")
            << QByteArray("\xEF\xBB\xBF[System]\r\nK=\xE6\x95\xB0\xE6\x8D\xAE\r\n");
        // A final line without a line end gets CRLF before anything is added after it.
        QTest::newRow("last line without line end: the new key on a line of its own")
            << QByteArray("[System]\r\nA=1") << "System"
            << "C"
            << "3" << QByteArray("[System]\r\nA=1\r\nC=3\r\n");
        QTest::newRow("LF lines, the last without end: the new key on a line of its own")
            << QByteArray("[System]\nA=1") << "System"
            << "C"
            << "3" << QByteArray("[System]\r\nA=1\r\nC=3\r\n");
        QTest::newRow("last line without line end is the key: rewritten, a line end added")
            << QByteArray("[System]\r\nC=1") << "System"
            << "C"
            << "3" << QByteArray("[System]\r\nC=3\r\n");
        QTest::newRow("another section's last line without end: the new section after it")
            << QByteArray("[Other]\r\nB=2") << "System"
            << "C"
            << "3" << QByteArray("[Other]\r\nB=2\r\n[System]\r\nC=3\r\n");
        QTest::newRow("last line a comment without end: the new key after it")
            << QByteArray("[System]\r\nA=1\r\n;end") << "System"
            << "C"
            << "3" << QByteArray("[System]\r\nA=1\r\n;end\r\nC=3\r\n");
        QTest::newRow("two [System] sections: the first's key rewritten, the second kept")
            << QByteArray("[System]\r\nC=1\r\n[System]\r\nC=2\r\n") << "System"
            << "C"
            << "3" << QByteArray("[System]\r\nC=3\r\n[System]\r\nC=2\r\n");
        // Reads see only the first [System], so the key is added there, after A=1 and before the
        // blank line. The second section's C=2 is left as it is.
        QTest::newRow("two [System] sections: a key only the second holds goes into the first")
            << QByteArray("[System]\r\nA=1\r\n\r\n[System]\r\nC=2") << "System"
            << "C"
            << "3" << QByteArray("[System]\r\nA=1\r\nC=3\r\n\r\n[System]\r\nC=2\r\n");
        // Bytes of other lines are copied unchanged, even where they are not valid GBK.
        QTest::newRow("bytes that are no GBK text stay in other lines")
            << QByteArray("[System]\r\nOld=\xFF\xFE\x80\r\n") << "System"
            << "K"
            << "1" << QByteArray("[System]\r\nOld=\xFF\xFE\x80\r\nK=1\r\n");
    }
    // WriteString changes only memory, and the change reaches the disk only through UpdateFile. A
    // fresh TIniFile then reads the value back.
    void write() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        const QString path = FileWith(before);
        TIniFile ini(path);
        ini.WriteString(section, key, value);
        // A sentinel: a successful UpdateFile must leave the error text alone.
        QString error = QStringLiteral("untouched");
        QVERIFY(ini.UpdateFile(&error));
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(ReadAll(path), after);
        // Read back, line breaks come out as the blanks they were written as.
        QCOMPARE(TIniFile(path).ReadString(section, key, QString()),
                 QString(value).replace(u'\r', u' ').replace(u'\n', u' '));
    }

    void deleteKeyRemovesOnlyItsLine() {
        const QString path = FileWith("[System]\r\nA=1\r\nPassword=secret\r\nB=2\r\n");
        TIniFile ini(path);
        // Key names match without case, and deleting a key that is absent changes nothing.
        ini.DeleteKey("System", "password");
        ini.DeleteKey("System", "Missing");
        QVERIFY(ini.UpdateFile());
        QCOMPARE(ReadAll(path), QByteArray("[System]\r\nA=1\r\nB=2\r\n"));
    }

    // Reads see only the first copy, so removing only that one would bring the next to light.
    void deleteKeyRemovesEveryCopy() {
        const QString path = FileWith("[System]\r\nPassword=a\r\nA=1\r\npassword=b\r\n"
                                      "[Other]\r\nPassword=kept\r\n[SYSTEM]\r\nPassword=c\r\nB=2");
        TIniFile ini(path);
        ini.DeleteKey("System", "Password");
        // The deletion is visible to reads before the file is written.
        QVERIFY(!ini.ValueExists("System", "Password"));
        QVERIFY(ini.UpdateFile());
        // The copies in both [System] and [SYSTEM] go, the one under [Other] stays, and the final
        // line B=2 gains its CRLF.
        QCOMPARE(ReadAll(path),
                 QByteArray("[System]\r\nA=1\r\n[Other]\r\nPassword=kept\r\n[SYSTEM]\r\nB=2\r\n"));
    }

    // These are paths no file can be written to: a missing chain of folders, a parent that is a
    // file, and a name that is a folder.
    void refusedWriteIsReported_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("folder missing") << "missing/sub/Cfg.ini";
        QTest::newRow("parent is a file") << "plain/Cfg.ini";
        QTest::newRow("the name is a folder") << "folder";
    }
    void refusedWriteIsReported() {
        QFETCH(QString, where);
        FileWith("x");
        // t.ini becomes the file named plain, so plain/Cfg.ini has a file for its parent. plain is
        // removed at the end so that the next row's rename, which does not overwrite, can succeed.
        QFile::rename(m_dir.filePath("t.ini"), m_dir.filePath("plain"));
        QDir(m_dir.path()).mkpath("folder");
        TIniFile ini(m_dir.filePath(where));
        ini.WriteString("System", "Language", "1");
        QString error;
        QVERIFY(!ini.UpdateFile(&error));
        // The message names the path in native separators.
        QCOMPARE(error, QStringLiteral("Unable to write to ") +
                            QDir::toNativeSeparators(m_dir.filePath(where)));
        QFile::remove(m_dir.filePath("plain"));
    }

    void readOnlyFileIsRefusedAndKept() {
#ifdef Q_OS_UNIX
        // Root can write despite the permission bits, so the refusal could not happen.
        if (geteuid() == 0)
            QSKIP("root writes read-only files");
#endif
        const QString path = FileWith("[System]\r\nLanguage=1\r\n");
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        TIniFile ini(path);
        ini.WriteString("System", "Language", "0");
        QString error;
        QVERIFY(!ini.UpdateFile(&error));
        QCOMPARE(error, QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(path));
        // Write permission comes back so that later tests can rewrite t.ini through FileWith.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The refused write left the file as it was.
        QCOMPARE(ReadAll(path), QByteArray("[System]\r\nLanguage=1\r\n"));
    }
};

QTEST_GUILESS_MAIN(TstIniFile)
#include "tst_IniFile.moc"
