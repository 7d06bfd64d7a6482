// The settings file Cfg.ini as the program reads it from disk: GBK or UTF-8 with its byte
// order mark, invalid sequences, very long lines, no line end, odd sections and keys.
//
// Input: the file's bytes. Checks: reading keeps every line byte for byte (the content written
// back unchanged is the lines that were read); every key found can be read as text, number and
// flag; a value written (a Windows path with a semicolon) reads back exactly, in memory and
// after the file is written and read again; a deleted key is gone.

#include "FuzzSupport.h"

#include <IniFile.h>

namespace {

const QString Section = QStringLiteral("Setting");
const QString Key = QStringLiteral("CmdFilePath");
const QString Value = QStringLiteral("C:\\Tools\\x;y = \"z\"");

QByteArray ExpectedContent(const QByteArray &data) {
    const QByteArray bom("\xEF\xBB\xBF");
    const bool utf8 = data.startsWith(bom);
    const QByteArray body = data.mid(utf8 ? 3 : 0);
    QByteArray out = utf8 ? bom : QByteArray();
    if (body.isEmpty())
        return out;
    QList<QByteArray> lines = body.split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        out += line + "\r\n";
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::App();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(size));
    const QString path = fuzz::TempPath(QStringLiteral("Cfg.ini"));
    FUZZ_CHECK(fuzz::WriteFile(path, data));

    TIniFile ini(path);
    FUZZ_CHECK(ini.Content() == ExpectedContent(data));

    // Every key of the first lines, read in every form, under the section it stands in.
    QString section;
    int lines = 0;
    for (const QByteArray &raw : data.split('\n')) {
        if (++lines > 40)
            break;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            section = line.mid(1, line.indexOf(u']') - 1);
        } else if (const qsizetype eq = line.indexOf(u'='); eq >= 0) {
            const QString key = line.left(eq).trimmed();
            ini.ReadString(section, key, QString());
            ini.ReadInteger(section, key, -7);
            ini.ReadBool(section, key, true);
            ini.ValueExists(section, key);
        }
    }

    ini.WriteString(Section, Key, Value);
    ini.WriteInteger(Section, QStringLiteral("Lang"), -12345);
    FUZZ_CHECK(ini.ReadString(Section, Key, QString()) == Value);
    FUZZ_CHECK(ini.ReadInteger(Section, QStringLiteral("Lang"), 0) == -12345);
    FUZZ_CHECK(ini.UpdateFile());
    const TIniFile again(path);
    FUZZ_CHECK(again.ReadString(Section, Key, QString()) == Value);
    FUZZ_CHECK(again.ReadInteger(Section, QStringLiteral("Lang"), 0) == -12345);
    FUZZ_CHECK(again.Content() == ini.Content());

    // One delete takes every line of the key (the file may repeat it, also in a repeated
    // section); the other key stays, and the key stays gone once the file is written and read
    // again.
    const QString Lang = QStringLiteral("Lang");
    const qsizetype before = ini.Content().count('\n');
    ini.DeleteKey(Section, Lang);
    FUZZ_CHECK(ini.Content().count('\n') < before);
    FUZZ_CHECK(!ini.ValueExists(Section, Lang));
    const QByteArray gone = ini.Content();
    ini.DeleteKey(Section, Lang); // deleting what is not there changes nothing
    FUZZ_CHECK(ini.Content() == gone);
    FUZZ_CHECK(ini.ReadInteger(Section, Lang, 77) == 77);
    FUZZ_CHECK(ini.ReadString(Section, Key, QString()) == Value);
    FUZZ_CHECK(ini.UpdateFile());
    const TIniFile reread(path);
    FUZZ_CHECK(!reread.ValueExists(Section, Lang));
    FUZZ_CHECK(reread.ReadString(Section, Key, QString()) == Value);
    return 0;
}
