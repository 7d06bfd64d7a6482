// The language file Lang.txt as the program reads it from disk: GBK or UTF-8 with its byte
// order mark, invalid sequences, very long lines, a last line without its end.
//
// Input: the file's bytes. Checks: the rows read from the file are exactly the rows its lines
// give one by one (nothing lost or cut, whatever the line length or bytes); no text of a row
// holds the separator; a row written back as a line reads back as the same row (texts
// without a stray CR or "//"); every text can be looked up in both languages.

#include "FuzzSupport.h"

#include <LangFileFormat.h>
#include <Unit_Baselang.h>

namespace {

bool SameRow(const TLangRow &a, const TLangRow &b) {
    return a.key == b.key && a.chinese == b.chinese && a.english == b.english;
}

// The rows the lines of `data` give, split in memory the way the reader splits the file.
QList<TLangRow> ExpectedRows(const QByteArray &data) {
    QList<TLangRow> rows;
    const bool utf8 = StartsWithUtf8Bom(data);
    QList<QByteArray> lines = data.mid(utf8 ? 3 : 0).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty() && utf8)
        lines.append(QByteArray()); // the mark alone is one empty line
    for (QByteArray raw : lines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        bool skip = false;
        const TLangRow row = ParseLangLine(DecodeLangLine(raw, utf8), &skip);
        if (!skip)
            rows.append(row);
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::App();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(size));
    if (data.isEmpty())
        return 0; // an empty file is replaced by the built-in table, not read
    const QString path = fuzz::TempPath(QStringLiteral("Lang.txt"));
    FUZZ_CHECK(fuzz::WriteFile(path, data));

    TLangList list;
    list.Add(QStringLiteral("lang_Hint_UpSuccess"), QString::fromUtf8("升级成功"),
             QStringLiteral("Upgrade succeeded"));
    FUZZ_CHECK(list.LoadLangFile(path).isEmpty());
    const QList<TLangRow> rows = list.FileRows();
    const QList<TLangRow> expected = ExpectedRows(data);
    FUZZ_CHECK(rows.size() == expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const TLangRow &row = rows.at(i);
        FUZZ_CHECK(SameRow(row, expected.at(i)));
        FUZZ_CHECK(!row.key.contains(u'|') && !row.chinese.contains(u'|') &&
                   !row.english.contains(u'|'));
        // Written back as a line, the row reads the same. (Not for texts with a stray CR or
        // "//": CR LF is written "///" and reads back as LF, and slashes next to a written
        // line break make a different run of three.)
        const QString texts = row.key + row.chinese + row.english;
        if (!texts.contains(u'\r') && !texts.contains(QStringLiteral("//"))) {
            bool skip = true;
            const TLangRow again = ParseLangLine(FormatLangLine(row), &skip);
            FUZZ_CHECK(!skip && SameRow(again, row));
        }
        if (i < 8) {
            list.SetChinese(i % 2 == 0);
            list.GetText(row.key);
            list.GetText(row.english);
        }
    }
    list.GetText(QStringLiteral("lang_Hint_UpSuccess"));
    return 0;
}
