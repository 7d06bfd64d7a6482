/*
 * Keeps an initialisation file as its raw byte lines and decodes a line only when a lookup or an
 * edit reaches it, so lines no call touches go back out unchanged. The constructor fills m_lines
 * once. FindKey is the one lookup behind every read and WriteString. DeleteKey scans on its own
 * because it must reach every copy. Content joins the lines, and UpdateFile saves them through
 * QSaveFile.
 */
#include "IniFile.h"

#include <GbkText.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

enum class LineKind { Blank, Comment, Section, Key, Other };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    QString name;  // section name or key, trimmed
    QString value; // key lines: trimmed, one pair of surrounding quotes dropped
};

ParsedLine ParseLine(const QString &line) {
    ParsedLine p;
    const QString t = line.trimmed();
    if (t.isEmpty()) {
        p.kind = LineKind::Blank;
    } else if (t.startsWith(u';')) {
        p.kind = LineKind::Comment;
    } else if (t.startsWith(u'[')) {
        p.kind = LineKind::Section;
        const qsizetype close = t.indexOf(u']');
        // With no closing bracket, mid(1, -1) takes the rest: "[Ports" names "Ports", and "[ A ]x"
        // names "A".
        p.name = t.mid(1, close < 0 ? -1 : close - 1).trimmed();
    } else if (const qsizetype eq = t.indexOf(u'='); eq >= 0) {
        p.kind = LineKind::Key;
        p.name = t.left(eq).trimmed();
        p.value = t.mid(eq + 1).trimmed();
        // "'abc'" gives abc; "\"a'" keeps both marks because they differ; a lone quote stays,
        // since two characters are needed.
        if (p.value.size() >= 2 && (p.value.front() == u'"' || p.value.front() == u'\'') &&
            p.value.back() == p.value.front())
            p.value = p.value.mid(1, p.value.size() - 2);
    }
    return p;
}

bool SameName(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

TIniFile::TIniFile(const QString &fileName)
    : m_fileName(fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray data = file.readAll();
    // The mark is dropped so that the first line parses; m_utf8 makes Content write it back.
    if (data.startsWith(Utf8Bom)) {
        m_utf8 = true;
        data.remove(0, Utf8Bom.size());
    }
    if (data.isEmpty())
        return;
    m_lines = data.split('\n');
    // A final newline leaves an empty last piece ("a\nb\n" splits into a, b and ""); without
    // dropping it, each save would add a blank line.
    if (m_lines.last().isEmpty())
        m_lines.removeLast();
    for (QByteArray &line : m_lines) {
        // CR is cut so that CR LF files parse and Content does not write CR CR LF.
        if (line.endsWith('\r'))
            line.chop(1);
    }
}

QString TIniFile::Decode(const QByteArray &raw) const {
    return m_utf8 ? QString::fromUtf8(raw) : GbkToUnicode(raw);
}

QByteArray TIniFile::Encode(const QString &text) const {
    return m_utf8 ? text.toUtf8() : UnicodeToGbk(text);
}

int TIniFile::FindKey(const QString &section, const QString &key, int *sectionEnd) const {
    if (sectionEnd)
        *sectionEnd = -1;
    bool inSection = false;
    bool seenSection = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const ParsedLine p = ParseLine(Decode(m_lines.at(i)));
        if (p.kind == LineKind::Section) {
            if (inSection)
                break; // only the first section of that name counts
            // A second section of the same name finds seenSection already set, so inSection stays
            // false and its lines are skipped.
            inSection = !seenSection && SameName(p.name, section);
            seenSection = seenSection || inSection;
            if (inSection && sectionEnd)
                *sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        // Blank lines do not move sectionEnd, so a new key goes before the blank lines that
        // separate sections. With a header at 0, a key at 1 and a blank at 2, sectionEnd is 2.
        if (p.kind != LineKind::Blank && sectionEnd)
            *sectionEnd = i + 1;
        if (p.kind == LineKind::Key && SameName(p.name, key))
            return i;
    }
    return -1;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const {
    return FindKey(section, key) >= 0;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const {
    const int i = FindKey(section, key);
    return i < 0 ? def : ParseLine(Decode(m_lines.at(i))).value;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const {
    const int i = FindKey(section, key);
    return i < 0 ? def : ParseIniInteger(ParseLine(Decode(m_lines.at(i))).value, def);
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value) {
    QString oneLine = value;
    oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
    int sectionEnd = -1;
    const int i = FindKey(section, key, &sectionEnd);
    if (i >= 0) {
        // Rewritten in place, keeping the key as the file spells it.
        const ParsedLine p = ParseLine(Decode(m_lines.at(i)));
        // The key keeps the spelling found in the file, and the old value is replaced whole.
        m_lines[i] = Encode(p.name + u'=' + oneLine);
    } else if (sectionEnd >= 0) {
        m_lines.insert(sectionEnd, Encode(key + u'=' + oneLine));
    } else {
        // The section is missing, so it and the key go at the end of the file.
        m_lines.append(Encode(u'[' + section + u']'));
        m_lines.append(Encode(key + u'=' + oneLine));
    }
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString &section, const QString &key) {
    bool inSection = false;
    // There is no seenSection here, so every section of that name is searched. After a removal, i
    // stays put because the next line has moved into place.
    for (int i = 0; i < m_lines.size();) {
        const ParsedLine p = ParseLine(Decode(m_lines.at(i)));
        if (p.kind == LineKind::Section) {
            inSection = SameName(p.name, section);
        } else if (inSection && p.kind == LineKind::Key && SameName(p.name, key)) {
            m_lines.removeAt(i);
            continue;
        }
        ++i;
    }
}

QByteArray TIniFile::Content() const {
    QByteArray out = m_utf8 ? Utf8Bom : QByteArray();
    for (const QByteArray &line : m_lines)
        out += line + "\r\n";
    return out;
}

bool TIniFile::UpdateFile(QString *error) const {
    // A read-only file is refused, as the system refuses it; the folder being writable must not
    // let the new content replace it.
    const QFileInfo info(m_fileName);
    // An existing file that is not writable is refused before QSaveFile can replace it through the
    // folder.
    bool ok = !m_fileName.isEmpty() && !(info.exists() && !info.isWritable());
    if (ok) {
        QSaveFile file(m_fileName);
        // A writable file in a folder that takes no new file (no room for the temporary copy)
        // is written in place.
        file.setDirectWriteFallback(true);
        const QByteArray content = Content();
        // commit runs only after every byte has been written; a short write leaves ok false.
        ok = file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
             file.commit();
    }
    if (!ok && error)
        *error = IniWriteErrorText(m_fileName);
    return ok;
}

int ParseIniInteger(const QString &text, int def) {
    const QString t = text.trimmed();
    bool ok = false;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        // More than eight digits cannot fit in 32 bits, so that text gives def rather than a
        // cut-off value.
        if (digits.isEmpty() || digits.size() > 8)
            return def;
        for (const QChar c : digits) {
            const bool hex =
                (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
            if (!hex)
                return def;
        }
        const uint value = digits.toUInt(&ok, 16);
        // Read unsigned, then reinterpreted as a signed value: 0xFFFFFFFF becomes -1 and
        // 0x7FFFFFFF stays 2147483647.
        return ok ? static_cast<int>(static_cast<qint32>(value)) : def;
    }
    // Digits only after an optional sign: toInt alone would take blanks and other forms.
    const qsizetype start = (t.startsWith(u'-') || t.startsWith(u'+')) ? 1 : 0;
    // A lone "+" or "-" has no digits, so it gives def.
    if (t.size() == start)
        return def;
    for (qsizetype i = start; i < t.size(); ++i) {
        if (t.at(i) < u'0' || t.at(i) > u'9')
            return def;
    }
    const int value = t.toInt(&ok, 10);
    // toInt fails beyond 32 bits, so "2147483648" gives def.
    return ok ? value : def;
}

QString IniWriteErrorText(const QString &fileName) {
    return QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(fileName));
}
