/*
 * Turns the window's command rows into list-file text and back, and reads and writes that file.
 * Loading reads the bytes with a size limit. ParseCmdFile then decodes lines by their byte order
 * mark, splits each line into fields with SplitCmdLine, and fills a fixed set of rows. Saving
 * quotes each row's fields through FormatCmdLine, picks GBK or UTF-8 in FormatCmdFile, and writes
 * through QSaveFile, so the file changes only on commit. DelayMs, CmdBytes and CmdHexValid read a
 * row's fields for sending.
 */
#include "CmdListFile.h"

#include <GbkText.h>
#include <Unit_ProFun.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");
const QByteArray Utf16LeBom("\xFF\xFE");
const QByteArray Utf16BeBom("\xFE\xFF");
const QString CrLf = QStringLiteral("\r\n");
constexpr QChar Delimiter = QLatin1Char('|');
constexpr QChar Quote = QLatin1Char('"');

// Nothing that large is a command list; reading stops there instead of filling the memory.
constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

// Tab counts as a control character; DEL (0x7F) does not.
bool IsControl(QChar c) {
    return c.unicode() < 0x20;
}

// Only the ASCII space is removed; tabs and other blanks stay.
QString RemoveBlanks(QString text) {
    return text.remove(QLatin1Char(' '));
}

// Cuts `content` into lines: a line ends at CR, LF or CR LF; a line end at the very end does
// not start another line.
template <typename Text> QList<Text> SplitLines(const Text &content) {
    QList<Text> lines;
    qsizetype start = 0;
    const qsizetype n = content.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = content.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines.append(content.mid(start, i - start));
        // CR followed by LF is one line end, so "a\r\nb" gives two lines, not three.
        if (c == '\r' && i + 1 < n && content.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    // "a\n" gives one line, "\n\n" two empty lines, and empty content none.
    if (start < n)
        lines.append(content.mid(start));
    return lines;
}

// A UTF-16 file may hold a surrogate without its partner. Such a unit is no character and could
// not be written back (it would turn into "?"): it reads as U+FFFD, like invalid bytes in the
// other encodings.
QString ReplaceLoneSurrogates(QString text) {
    // A valid high-low pair is stepped over whole; a high surrogate at the end or a low one
    // without a high before it is replaced.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

// The decoded lines of a file's content, by its byte order mark.
QStringList DecodeLines(const QByteArray &content) {
    QStringList lines;
    const bool utf16le = content.startsWith(Utf16LeBom), utf16be = content.startsWith(Utf16BeBom);
    // UTF-16 is decoded before splitting because its line ends are two bytes wide. UTF-8 and GBK
    // are split as raw bytes and then decoded line by line, since CR and LF bytes never occur
    // inside their multi-byte characters.
    if (utf16le || utf16be) {
        QStringDecoder decoder(utf16le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        const QString text = ReplaceLoneSurrogates(decoder.decode(content.mid(2)));
        return SplitLines(text);
    }
    const bool utf8 = content.startsWith(Utf8Bom);
    for (const QByteArray &raw : SplitLines(utf8 ? content.mid(Utf8Bom.size()) : content))
        lines.append(utf8 ? QString::fromUtf8(raw) : GbkToUnicode(raw));
    return lines;
}

QString QuoteIfNeeded(QString field) {
    // Line breaks become blanks before the quoting test, so they never force quotes; a tab still
    // does.
    field.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    bool needs = false;
    for (QChar c : field)
        needs = needs || c == Delimiter || c == Quote || IsControl(c);
    if (!needs)
        return field;
    // Quotes inside are doubled, e.g. a"b is written as "a""b".
    return Quote + field.replace(Quote, QStringLiteral("\"\"")) + Quote;
}

QString FlagText(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// True when GBK holds every character of `text` (it comes back unchanged).
bool GbkHolds(const QString &text) {
    return GbkToUnicode(UnicodeToGbk(text)) == text;
}

} // namespace

TCmdRow TCmdRow::Cleared(const QString &name) {
    TCmdRow row;
    row.name = name;
    return row;
}

bool TCmdRow::operator==(const TCmdRow &other) const {
    return choose == other.choose && name == other.name && command == other.command &&
           hex == other.hex && delay == other.delay;
}

// The length limit keeps the accumulated value within an int. "70000" passes it but exceeds the
// maximum and gives 0, and a blank or sign inside gives 0 too.
int DelayMs(const QString &delay) {
    const QString text = delay.trimmed();
    if (text.isEmpty() || text.size() > 5)
        return 0;
    int value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        value = value * 10 + (c.unicode() - '0');
    }
    return value <= MaxCmdDelayMs ? value : 0;
}

QByteArray CmdBytes(const QString &command, bool hex) {
    const QByteArray text = UnicodeToGbk(command);
    if (!hex)
        return text;
    QByteArray bytes;
    TryHexTextToBytes(text, bytes);
    return bytes;
}

bool CmdHexValid(const QString &command, QString *badPair) {
    const QString text = RemoveBlanks(command);
    const auto isHex = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    };
    // Pairs are taken two at a time and a lone last digit is checked alone. "414" passes as "41"
    // and "4", while "4G1" fails with "4G"; an empty command passes.
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const QString pair = text.mid(i, 2);
        if (!isHex(pair.at(0)) || (pair.size() > 1 && !isHex(pair.at(1)))) {
            if (badPair)
                *badPair = pair;
            return false;
        }
    }
    return true;
}

// Leading control characters are skipped. Text after a closing quote becomes another field, so
// `"a"x|b` gives three fields and its row stays cleared. An empty line gives no fields. "a||b"
// gives a, an empty field, and b.
QStringList SplitCmdLine(const QString &line) {
    QStringList fields;
    const qsizetype n = line.size();
    qsizetype i = 0;
    const auto skipControls = [&] {
        while (i < n && IsControl(line.at(i)))
            ++i;
    };
    skipControls();
    while (i < n) {
        QString field;
        if (line.at(i) == Quote) {
            // Runs to the closing quote (or the line's end); a doubled quote stands for one.
            for (++i; i < n; ++i) {
                if (line.at(i) != Quote) {
                    field.append(line.at(i));
                } else if (i + 1 < n && line.at(i + 1) == Quote) {
                    field.append(Quote);
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        } else {
            const qsizetype start = i;
            while (i < n && line.at(i) != Delimiter && !IsControl(line.at(i)))
                ++i;
            field = line.mid(start, i - start);
        }
        fields.append(field);
        skipControls();
        if (i < n && line.at(i) == Delimiter) {
            if (i + 1 == n)
                fields.append(QString()); // a "|" at the end adds an empty last field
            // The delimiter is consumed before the next field; without the append above, a final
            // "|" would lose its empty field because the loop ends here.
            ++i;
            skipControls();
        }
    }
    return fields;
}

// The flags are "true" or "false" and never need quotes; the field order is the one ParseCmdFile
// reads.
QString FormatCmdLine(const TCmdRow &row) {
    return QStringList{FlagText(row.choose), QuoteIfNeeded(row.name), QuoteIfNeeded(row.command),
                       FlagText(row.hex), QuoteIfNeeded(row.delay)}
        .join(Delimiter);
}

QList<TCmdRow> ParseCmdFile(const QByteArray &content, const QString &clearedName) {
    // Every row starts cleared, so rows past the file's lines and malformed lines keep the cleared
    // name.
    QList<TCmdRow> rows(CmdRowCount, TCmdRow::Cleared(clearedName));
    const QStringList lines = DecodeLines(content);
    for (int i = 0; i < CmdRowCount && i < lines.size(); ++i) {
        const QStringList fields = SplitCmdLine(lines.at(i));
        if (fields.size() != 5)
            continue;
        TCmdRow &row = rows[i];
        row.choose = RemoveBlanks(fields.at(0)) == QLatin1String("true");
        row.name = fields.at(1);
        row.hex = RemoveBlanks(fields.at(3)) == QLatin1String("true");
        // The hex flag is read first because it decides whether blanks are removed from the
        // command.
        row.command = row.hex ? RemoveBlanks(fields.at(2)) : fields.at(2);
        row.delay = RemoveBlanks(fields.at(4));
    }
    return rows;
}

// Every line, the last included, ends with CR LF. GBK is tested on the whole text, so one
// character it cannot hold makes the whole file UTF-8.
QByteArray FormatCmdFile(const QList<TCmdRow> &rows) {
    QString text;
    for (const TCmdRow &row : rows)
        text += FormatCmdLine(row) + CrLf;
    if (GbkHolds(text))
        return UnicodeToGbk(text);
    return Utf8Bom + text.toUtf8();
}

TCmdListLoad LoadCmdList(const QString &path, const QString &clearedName) {
    TCmdListLoad result;
    result.reason.path = path;
    // Returns a copy of the result with the error filled in, so each failure path ends in one
    // statement.
    const auto fail = [&result](CmdFileError error, CmdFileReason::Kind kind) {
        result.error = error;
        result.reason.kind = kind;
        return result;
    };
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return fail(CmdFileError::NotFound, CmdFileReason::Kind::Missing);
    if (info.isDir())
        return fail(CmdFileError::ReadFailed, CmdFileReason::Kind::IsFolder);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.reason.systemError = file.errorString();
        return fail(CmdFileError::ReadFailed, CmdFileReason::Kind::Unreadable);
    }
    // Reading one byte past the limit tells a file of exactly the limit from a larger one without
    // reading the whole larger file.
    const QByteArray content = file.read(MaxFileBytes + 1);
    if (content.size() > MaxFileBytes) {
        result.reason.limit = MaxFileBytes;
        return fail(CmdFileError::ReadFailed, CmdFileReason::Kind::TooLarge);
    }
    if (file.error() != QFileDevice::NoError) {
        result.reason.systemError = file.errorString();
        return fail(CmdFileError::ReadFailed, CmdFileReason::Kind::Unreadable);
    }
    // On success the path is cleared together with the kind left as None, so the reason carries
    // nothing.
    result.reason.path.clear();
    result.rows = ParseCmdFile(content, clearedName);
    return result;
}

CmdFileError SaveCmdList(const QString &path, const QList<TCmdRow> &rows, CmdFileReason *reason) {
    QSaveFile file(path);
    // The reason is reset before filling, so no field from an earlier call remains; the system
    // text is kept only for Unwritable.
    const auto fail = [&](CmdFileError error, CmdFileReason::Kind kind) {
        if (reason) {
            *reason = CmdFileReason();
            reason->kind = kind;
            reason->path = path;
            if (kind == CmdFileReason::Kind::Unwritable)
                reason->systemError = file.errorString();
        }
        return error;
    };
    if (path.isEmpty())
        return fail(CmdFileError::NoFileName, CmdFileReason::Kind::NoFileName);
    // A folder where a new file cannot be made but the file itself is writable: write in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return fail(CmdFileError::WriteFailed, CmdFileReason::Kind::Unwritable);
    const QByteArray content = FormatCmdFile(rows);
    // A short write and a failed commit are both failures; without a commit QSaveFile leaves the
    // old file as it was.
    if (file.write(content) != content.size() || !file.commit())
        return fail(CmdFileError::WriteFailed, CmdFileReason::Kind::Unwritable);
    if (reason)
        *reason = CmdFileReason();
    return CmdFileError::None;
}

QString DefaultCmdFilePath(const QString &programFolder) {
    return QDir(programFolder).filePath(QStringLiteral("DataSelf.txt"));
}

// The given path is used even when the file is missing, so loading reports NotFound for it.
QString CmdFileToLoad(const QString &cmdFilePath, const QString &programFolder) {
    return cmdFilePath.isEmpty() ? DefaultCmdFilePath(programFolder) : cmdFilePath;
}

// When the chosen file no longer exists, saving goes to the default file instead of recreating it.
QString CmdFileToSave(const QString &cmdFilePath, const QString &programFolder) {
    return !cmdFilePath.isEmpty() && QFileInfo::exists(cmdFilePath)
               ? cmdFilePath
               : DefaultCmdFilePath(programFolder);
}
