// The command list file: the lines it reads (the worked examples, quotes, blanks, line counts,
// line ends), what a save writes and what survives a save and a load, its encodings, file
// errors; the line writer; the bytes a row sends and the pause a delay text gives.

#include <CmdListFile.h>
#include <GbkText.h>
#include <uTxtLog.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>

// Tests the command list file: how lines of "|"-separated fields become a fixed count of rows,
// what a save writes and what a load gives back, which text encodings a load accepts, how file
// errors are reported, which path is loaded and saved, the log line writer, the bytes a row sends
// and the pause a delay text gives. Registering TCmdRow as a metatype lets it be a data column,
// and toString lets QCOMPARE print both rows when they differ. Every data function feeds the test
// slot of the same name, one row at a time.
Q_DECLARE_METATYPE(TCmdRow)

char *toString(const TCmdRow &row) {
    // The two-argument arg fills %2 and %3 in one pass, so a "%3" inside a name is not replaced
    // again by the command.
    const QString text =
        QStringLiteral("{choose %1, name \"%2\", command \"%3\", hex %4, delay \"%5\"}")
            .arg(row.choose)
            .arg(row.name, row.command)
            .arg(row.hex)
            .arg(row.delay);
    // QTest takes ownership of the returned string and frees it with delete[], which matches
    // qstrdup's allocation.
    return qstrdup(text.toUtf8().constData());
}

namespace {

// The name a cleared row carries; loads use it for every row the file does not fill, and it
// appears in the saved cleared line "false|Right custom name||false|".
const QString Cleared = QStringLiteral("Right custom name");

// Keeps the Chinese literals independent of the compiler's execution character set.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

TCmdRow Row(bool choose, const QString &name, const QString &command, bool hex,
            const QString &delay) {
    // Aggregate order is choose, name, command, hex, delay, as toString prints them.
    return TCmdRow{choose, name, command, hex, delay};
}

QList<TCmdRow> ClearedRows() {
    // The save tests expect 50 lines from this list and write to rows[49], so they rely on
    // CmdRowCount being 50.
    return QList<TCmdRow>(CmdRowCount, TCmdRow::Cleared(Cleared));
}

QByteArray ReadAll(const QString &path) {
    QFile file(path);
    // A marker instead of an empty array, so an unreadable file can never pass a comparison with
    // empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class tst_CmdListFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // One line of a file and the row it gives (row 0; the other rows stay cleared).
    void readLine_data() {
        // A row needs exactly five fields; four, six or none leave it cleared. Only the exact
        // lowercase "true" sets a flag.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<TCmdRow>("row");
        QTest::newRow("cleared row, blanks of the name kept")
            << QByteArray("false|Right custom name||false|") << TCmdRow::Cleared(Cleared);
        QTest::newRow("chosen plain row with delay") << QByteArray("true|Read|AT+VER|false|100")
                                                     << Row(true, "Read", "AT+VER", false, "100");
        QTest::newRow("flags are case-sensitive")
            << QByteArray("TRUE|a|b|False|1") << Row(false, "a", "b", false, "1");
        QTest::newRow("4 fields: cleared")
            << QByteArray("true|a|b|false") << TCmdRow::Cleared(Cleared);
        QTest::newRow("6 fields: cleared")
            << QByteArray("true|a|b|false|1|x") << TCmdRow::Cleared(Cleared);
        QTest::newRow("empty line: cleared") << QByteArray("") << TCmdRow::Cleared(Cleared);
        QTest::newRow("plain command keeps its blanks")
            << QByteArray("true|Set A|AT+SET A 1|false|")
            << Row(true, "Set A", "AT+SET A 1", false, "");
        QTest::newRow("hex command loses its blanks")
            << QByteArray("true|h|41 42  43|true|") << Row(true, "h", "414243", true, "");
        // Blanks are trimmed around the two flags and the delay but kept in the name and the
        // command.
        QTest::newRow("blanks around flags and delay do not count")
            << QByteArray(" true|a|b| true |100 ") << Row(true, "a", "b", true, "100");
        // Quoting works as in CSV: "say ""hi""|x" reads as say "hi"|x, and a quoted "|" does not
        // split fields.
        QTest::newRow("quoted fields with | and doubled quotes")
            << QByteArray(R"(true|"a|b"|"say ""hi""|x"|false|5)")
            << Row(true, "a|b", "say \"hi\"|x", false, "5");
        // A quote only opens a quoted field at the start of the field; anywhere else it is kept as
        // a character.
        QTest::newRow("quote inside an unquoted field is a character")
            << QByteArray(R"(false|it"s|x"y|false|)") << Row(false, "it\"s", "x\"y", false, "");
        QTest::newRow("delay taken as written")
            << QByteArray("false|a|b|false|70000") << Row(false, "a", "b", false, "70000");
    }
    void readLine() {
        QFETCH(QByteArray, line);
        QFETCH(TCmdRow, row);
        // The line end is appended so the row is read as a complete line; every parse returns
        // CmdRowCount rows, whatever the input.
        const QList<TCmdRow> rows = ParseCmdFile(line + "\r\n", Cleared);
        QCOMPARE(rows.size(), CmdRowCount);
        QCOMPARE(rows.at(0), row);
        for (int i = 1; i < CmdRowCount; ++i)
            QCOMPARE(rows.at(i), TCmdRow::Cleared(Cleared));
    }

    void lineCountsAndEnds_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QByteArray>("lineEnd");
        // Lines past the row count are dropped. With fewer lines the remaining rows come back
        // cleared.
        QTest::newRow("60 lines: the first 50 count") << 60 << QByteArray("\r\n");
        QTest::newRow("3 lines: the rest cleared") << 3 << QByteArray("\r\n");
        QTest::newRow("LF line ends") << 50 << QByteArray("\n");
        QTest::newRow("CR line ends") << 50 << QByteArray("\r");
        QTest::newRow("last line without an end") << 3 << QByteArray();
    }
    void lineCountsAndEnds() {
        QFETCH(int, lines);
        QFETCH(QByteArray, lineEnd);
        QByteArray content;
        for (int i = 0; i < lines; ++i) {
            content += "true|n" + QByteArray::number(i) + "|c|false|" + QByteArray::number(i);
            // Every line except the last gets an end. When the row's lineEnd is empty the last
            // line goes without one and the others use CRLF, so 3 lines give "…0\r\n…1\r\n…2".
            if (i + 1 < lines || !lineEnd.isEmpty())
                content += lineEnd.isEmpty() ? QByteArray("\r\n") : lineEnd;
        }
        const QList<TCmdRow> rows = ParseCmdFile(content, Cleared);
        QCOMPARE(rows.size(), CmdRowCount);
        for (int i = 0; i < CmdRowCount; ++i) {
            const TCmdRow expected =
                i < lines ? Row(true, QStringLiteral("n%1").arg(i), "c", false, QString::number(i))
                          : TCmdRow::Cleared(Cleared);
            QCOMPARE(rows.at(i), expected);
        }
    }

    void mixedLineEndsAndEmptyLines() {
        const QList<TCmdRow> rows =
            ParseCmdFile("true|a|1|false|\r\rtrue|b|2|false|\n\ntrue|c|3|false|\r\n", Cleared);
        QCOMPARE(rows.at(0).name, QStringLiteral("a"));
        QCOMPARE(rows.at(1), TCmdRow::Cleared(Cleared));
        QCOMPARE(rows.at(2).name, QStringLiteral("b"));
        QCOMPARE(rows.at(3), TCmdRow::Cleared(Cleared));
        QCOMPARE(rows.at(4).name, QStringLiteral("c"));
        QCOMPARE(rows.at(5), TCmdRow::Cleared(Cleared));
    }

    void saveClearedRowsWritesFiftyIdenticalLines() {
        const QString path = m_dir.filePath("cleared.txt");
        QCOMPARE(SaveCmdList(path, ClearedRows()), CmdFileError::None);
        // A cleared row saves with an empty command and delay and a false hex flag, and each line
        // ends in CRLF.
        QCOMPARE(ReadAll(path), QByteArray("false|Right custom name||false|\r\n").repeated(50));
    }

    void saveWritesExampleLine() {
        QList<TCmdRow> rows = ClearedRows();
        rows[0] = Row(true, "Read", "AT+VER", false, "100");
        const QByteArray content = FormatCmdFile(rows);
        QVERIFY(content.startsWith("true|Read|AT+VER|false|100\r\nfalse|"));
    }

    // What a save writes comes back unchanged from a load.
    void saveAndLoadKeepRows_data() {
        QTest::addColumn<TCmdRow>("row");
        // Only the start is compared, because the other 49 lines are the same for every row.
        QTest::addColumn<QByteArray>("fileStart"); // the start of the written file
        QTest::newRow("command with blanks") << Row(true, "Set A", "AT+SET A 1", false, "20")
                                             << QByteArray("true|Set A|AT+SET A 1|");
        // A field holding "|", a quote or a tab is written quoted with its quotes doubled. Leading
        // and trailing blanks are written unquoted and still survive a load.
        QTest::newRow("command and name with |")
            << Row(false, "a|b", "x|y|z", false, "") << QByteArray(R"(false|"a|b"|"x|y|z"|)");
        QTest::newRow("quotes, also leading") << Row(true, "\"q\"", "say \"hi\"", false, "")
                                              << QByteArray(R"(true|"""q"""|"say ""hi"""|)");
        QTest::newRow("tab inside a command")
            << Row(true, "t", "a\tb", false, "") << QByteArray("true|t|\"a\tb\"|");
        QTest::newRow("leading and trailing blanks")
            << Row(true, " n ", "  c  ", false, "") << QByteArray("true| n |  c  |");
        // Text that GBK can hold is saved as GBK without a mark; the emoji row shows the fall-back
        // to UTF-8 with a byte order mark.
        QTest::newRow("Chinese name in GBK") << Row(true, U("读版本"), "AT+VER", true, "1")
                                             << UnicodeToGbk(U("true|读版本|AT+VER|true|1"));
        QTest::newRow("hex without blanks")
            << Row(true, "h", "4142", true, "") << QByteArray("true|h|4142|true|");
        QTest::newRow("character GBK cannot hold: UTF-8 with its mark")
            << Row(true, U("emoji \U0001F600"), "x", false, "")
            << QByteArray("\xEF\xBB\xBFtrue|emoji \xF0\x9F\x98\x80|x|");
    }
    void saveAndLoadKeepRows() {
        QFETCH(TCmdRow, row);
        QFETCH(QByteArray, fileStart);
        QList<TCmdRow> rows = ClearedRows();
        rows[0] = row;
        // The row is set at both the first and the last index, so the last line is checked as
        // well.
        rows[49] = row;
        const QString path = m_dir.filePath("roundtrip.txt");
        QCOMPARE(SaveCmdList(path, rows), CmdFileError::None);
        // On failure the message shows the first 60 bytes of the written file.
        QVERIFY2(ReadAll(path).startsWith(fileStart), ReadAll(path).left(60).constData());
        const TCmdListLoad loaded = LoadCmdList(path, Cleared);
        QCOMPARE(loaded.error, CmdFileError::None);
        QCOMPARE(loaded.rows, rows);
    }

    void lineBreakInsideFieldBecomesBlank() {
        QList<TCmdRow> rows = ClearedRows();
        rows[0] = Row(true, "a\r\nb", "c\nd", false, "");
        rows[1] = Row(true, "next", "row", false, "");
        const QList<TCmdRow> back = ParseCmdFile(FormatCmdFile(rows), Cleared);
        // After a format and a parse, each CR and each LF inside a field becomes one blank, so
        // "a\r\nb" comes back as "a  b". The break never splits the row, as row 1 shows.
        QCOMPARE(back.at(0), Row(true, "a  b", "c d", false, ""));
        QCOMPARE(back.at(1), rows.at(1));
    }

    void encodings_data() {
        QTest::addColumn<QByteArray>("content");
        // GBK has no mark; the other two are recognised by their byte order marks. The UTF-16
        // content takes two bytes per code unit from utf16().
        QTest::newRow("GBK") << UnicodeToGbk(U("true|读版本|AT+读|false|10\r\n"));
        QTest::newRow("UTF-8 with byte order mark")
            << QByteArray("\xEF\xBB\xBF") + U("true|读版本|AT+读|false|10\r\n").toUtf8();
        QTest::newRow("UTF-16 LE with byte order mark")
            << QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(
                                                       U("true|读版本|AT+读|false|10\r\n").utf16()),
                                                   2 * U("true|读版本|AT+读|false|10\r\n").size());
    }
    void encodings() {
        QFETCH(QByteArray, content);
        const QString path = m_dir.filePath("encoding.txt");
        QVERIFY(WriteAll(path, content));
        const TCmdListLoad loaded = LoadCmdList(path, Cleared);
        QCOMPARE(loaded.error, CmdFileError::None);
        // All three encodings must decode to the same row; the content holds one line, so row 1
        // stays cleared.
        QCOMPARE(loaded.rows.at(0), Row(true, U("读版本"), U("AT+读"), false, "10"));
        QCOMPARE(loaded.rows.at(1), TCmdRow::Cleared(Cleared));
    }

    // UTF-16 content with a surrogate missing its partner: the unit reads as U+FFFD, so the
    // list saves and loads back as it was read (a lone surrogate was saved as "?").
    void utf16LoneSurrogates_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("command");
        // One UTF-16 BE file holding the row true|n|COMMAND|false|1.
        const auto content = [](std::initializer_list<char16_t> command) {
            // Builds a big-endian UTF-16 file: the FE FF mark, then each code unit with its high
            // byte first.
            std::u16string text = u"true|n|";
            text.append(command.begin(), command.end());
            text += u"|false|1\r\n";
            QByteArray out("\xFE\xFF");
            for (char16_t u : text)
                out.append(char(u >> 8)).append(char(u & 0xFF));
            return out;
        };
        QTest::newRow("UTF-16 BE lone low surrogate -> U+FFFD")
            << content({u'A', char16_t(0xDE00), u'B'}) << QStringLiteral("A\uFFFDB");
        QTest::newRow("UTF-16 BE lone high surrogate before a letter -> U+FFFD")
            << content({char16_t(0xD83D), u'x'}) << QStringLiteral("\uFFFDx");
        // A proper high-and-low pair decodes to the single character U+1F600.
        QTest::newRow("UTF-16 BE pair kept") << content({char16_t(0xD83D), char16_t(0xDE00)})
                                             << QString::fromUtf8("\xF0\x9F\x98\x80");
    }
    void utf16LoneSurrogates() {
        QFETCH(QByteArray, content);
        QFETCH(QString, command);
        const QList<TCmdRow> rows = ParseCmdFile(content, Cleared);
        QCOMPARE(rows.at(0), Row(true, "n", command, false, "1"));
        // Formatting and parsing again gives the same rows, so the replacement character survives
        // a save.
        QCOMPARE(ParseCmdFile(FormatCmdFile(rows), Cleared), rows);
    }

    void fileErrors() {
        // A missing file gives NotFound and no rows at all, not cleared ones; an empty path gives
        // the same error.
        const TCmdListLoad missing = LoadCmdList(m_dir.filePath("missing.txt"), Cleared);
        QCOMPARE(missing.error, CmdFileError::NotFound);
        QVERIFY(missing.rows.isEmpty());
        QCOMPARE(LoadCmdList(QString(), Cleared).error, CmdFileError::NotFound);
        const TCmdListLoad folder = LoadCmdList(m_dir.path(), Cleared);
        // A folder is found but cannot be read as a file, and the reason names the folder's path.
        QCOMPARE(folder.error, CmdFileError::ReadFailed);
        QCOMPARE(folder.reason.kind, CmdFileReason::Kind::IsFolder);
        QCOMPARE(folder.reason.path, m_dir.path());

        CmdFileReason reason;
        // An empty name is reported as NoFileName, apart from an ordinary write failure.
        QCOMPARE(SaveCmdList(QString(), ClearedRows(), &reason), CmdFileError::NoFileName);
        const QString lost = m_dir.filePath("no/such/folder/x.txt");
        QCOMPARE(SaveCmdList(lost, ClearedRows(), &reason), CmdFileError::WriteFailed);
        QCOMPARE(reason.kind, CmdFileReason::Kind::Unwritable);
        QCOMPARE(reason.path, lost);
        // The reason carries the operating system's error text, not only its kind.
        QVERIFY(!reason.systemError.isEmpty());
    }

    void failedSaveKeepsOldFile() {
        // A file whose folder can be read but not written, and that cannot be written itself.
        QTemporaryDir dir;
        const QString path = dir.filePath("locked.txt");
        QVERIFY(WriteAll(path, "true|old|row|false|\r\n"));
        // The file becomes read-only and its folder loses write permission, so the save can
        // neither open the file nor replace it with a new one.
        QFile::setPermissions(path, QFileDevice::ReadOwner);
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QFile probe(path);
        // The probe checks whether the permissions really stop writes. If they do not, the folder
        // gets write permission back so QTemporaryDir can remove it, and the test is skipped.
        if (probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
            QSKIP("this user may write anything (root): no write failure to provoke");
        }
        QCOMPARE(SaveCmdList(path, ClearedRows()), CmdFileError::WriteFailed);
        // Write permission is restored before the comparison, because a failing QCOMPARE returns
        // at once and would leave a folder that QTemporaryDir cannot delete.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
        // The failed save must leave the old bytes exactly as they were, neither truncated nor
        // replaced.
        QCOMPARE(ReadAll(path), QByteArray("true|old|row|false|\r\n"));
    }

    void whichFile_data() {
        QTest::addColumn<QString>("cmdFilePath"); // "<existing>" stands for a file that exists
        QTest::addColumn<QString>("toLoad");      // "<default>" for DataSelf.txt in the folder
        QTest::addColumn<QString>("toSave");
        QTest::newRow("never imported") << ""
                                        << "<default>"
                                        << "<default>";
        QTest::newRow("imported file exists") << "<existing>"
                                              << "<existing>"
                                              << "<existing>";
        // When the imported file is gone, a load still names that path, while a save falls back to
        // DataSelf.txt in the program folder.
        QTest::newRow("imported file gone") << "/no/such/list.txt"
                                            << "/no/such/list.txt"
                                            << "<default>";
    }
    void whichFile() {
        QFETCH(QString, cmdFilePath);
        QFETCH(QString, toLoad);
        QFETCH(QString, toSave);
        const QString existing = m_dir.filePath("imported.txt");
        QVERIFY(WriteAll(existing, ""));
        const QString folder = m_dir.filePath("program");
        // Replaces the placeholders with real paths; the default path is joined with "/".
        const auto resolve = [&](QString text) {
            return text.replace("<existing>", existing)
                .replace("<default>", folder + QStringLiteral("/DataSelf.txt"));
        };
        QCOMPARE(CmdFileToLoad(resolve(cmdFilePath), folder), resolve(toLoad));
        QCOMPARE(CmdFileToSave(resolve(cmdFilePath), folder), resolve(toSave));
    }

    void lineWriter() {
        const QString path = m_dir.filePath("log.txt");
        QFile::remove(path);
        // Creates an empty file when none exists.
        QVERIFY(EnsureTxtLogFile(path));
        QCOMPARE(ReadAll(path), QByteArray());
        QVERIFY(WriteTxtLog(path, {"true", U("读"), "", "false", ""}));
        QVERIFY(EnsureTxtLogFile(path)); // an existing file is left as it is
        QVERIFY(WriteTxtLog(path, {"a"}));
        // Fields are joined by "|", each call appends one CRLF-ended line in GBK, and the second
        // ensure left the earlier line in place.
        QCOMPARE(ReadAll(path), UnicodeToGbk(U("true|读||false|\r\na\r\n")));

        QString reason;
        // Both functions report failure by returning false and put the cause into the reason.
        QVERIFY(!WriteTxtLog(m_dir.filePath("no/such/folder/log.txt"), {"a"}, &reason));
        QVERIFY(!reason.isEmpty());
        QVERIFY(!EnsureTxtLogFile(QString(), &reason));
    }

    void cmdBytes_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QByteArray>("bytes");
        // Blanks are ignored in hex. An odd last digit is a byte of its own ("A" becomes 0x0A), a
        // bad first pair gives no bytes at all, and a bad later pair is only skipped.
        QTest::newRow("hex with blanks") << "41 42" << true << QByteArray("AB");
        QTest::newRow("hex odd last digit") << "4142A" << true << QByteArray("AB\x0A");
        QTest::newRow("hex bad first pair: nothing") << "ZZ01" << true << QByteArray();
        QTest::newRow("hex bad later pair skipped") << "01ZZ02" << true << QByteArray("\x01\x02");
        // Plain text is sent as written, with no line end added, and its Chinese characters are
        // converted to GBK.
        QTest::newRow("plain, blanks and no line end")
            << "AT+SET A 1" << false << QByteArray("AT+SET A 1");
        QTest::newRow("plain Chinese in GBK") << U("读") << false << QByteArray("\xB6\xC1");
        QTest::newRow("plain empty") << "" << false << QByteArray();
        QTest::newRow("plain that looks like hex") << "4142" << false << QByteArray("4142");
    }
    void cmdBytes() {
        QFETCH(QString, command);
        QFETCH(bool, hex);
        QFETCH(QByteArray, bytes);
        QCOMPARE(CmdBytes(command, hex), bytes);
    }

    // Which hex commands the window sends: those that convert whole.
    void cmdHexValid_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("badPair"); // empty: valid
        QTest::newRow("pairs with blanks") << "41 42 0d"
                                           << "";
        QTest::newRow("odd last digit is a byte") << "4142A"
                                                  << "";
        // Blanks are dropped before pairing, so "4 1" reads as the pair "41".
        QTest::newRow("blank inside a pair") << "4 1"
                                             << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("bad first pair") << "0G 123"
                                        << "0G";
        QTest::newRow("bad later pair") << "01ZZ02"
                                        << "ZZ";
        // Without blanks this is "414G5": pair 41 is good, 4G is reported, and the lone 5 is never
        // reached.
        QTest::newRow("bad pair before a lone last digit") << "41 4G 5"
                                                           << "4G";
        QTest::newRow("non-ASCII") << U("41读") << U("读");
    }
    void cmdHexValid() {
        QFETCH(QString, command);
        QFETCH(QString, badPair);
        QString bad = QStringLiteral("untouched");
        QCOMPARE(CmdHexValid(command, &bad), badPair.isEmpty());
        QCOMPARE(bad, badPair.isEmpty() ? QStringLiteral("untouched") : badPair);
    }

    void delayMs_data() {
        QTest::addColumn<QString>("delay");
        QTest::addColumn<int>("ms");
        // Only a trimmed decimal from 0 to 65535 gives a pause; overflow, a negative number or any
        // other character gives 0 (no pause), and leading zeros are accepted.
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("100") << "100" << 100;
        QTest::newRow("leading zeros") << "0100" << 100;
        QTest::newRow("blanks around") << " 100 " << 100;
        QTest::newRow("largest") << "65535" << 65535;
        QTest::newRow("above 65535: no pause") << "65536" << 0;
        QTest::newRow("huge: no pause") << "99999999999999999999" << 0;
        QTest::newRow("not a number: no pause") << "1o0" << 0;
        QTest::newRow("negative: no pause") << "-5" << 0;
    }
    void delayMs() {
        QFETCH(QString, delay);
        QFETCH(int, ms);
        QCOMPARE(DelayMs(delay), ms);
    }
};

// Runs with a QCoreApplication; the moc include is needed because the Q_OBJECT class is defined in
// this .cpp file.
QTEST_GUILESS_MAIN(tst_CmdListFile)
#include "tst_CmdListFile.moc"
