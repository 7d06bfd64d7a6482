#pragma once
// TIniFile: an initialisation file read and written the way the Windows profile functions do,
// so that a value written by hand (a path like C:\Tools\x;y) comes back exactly as it stands.
//
//   [Section]          section names and keys compare without regard to case
//   ; a comment        only where ";" is the first character of the line (after blanks)
//   Key = some value   the value is the text after the first "=", blanks trimmed, and one pair
//                      of surrounding quotes ("..." or '...') dropped; nothing else is special
//
// The file is read whole when the object is made (a missing file reads as empty) and kept as
// its lines. Of two sections of one name (or two lines of one key) only the first counts, as
// for the profile functions. Writes change the lines in memory: a key found is rewritten in
// place, a new key is appended after the last line of its section, a new section at the end.
// Every other line (comments, other sections and keys, unknown lines) stays byte for byte; line
// ends become CR LF, and the last line gets one. UpdateFile writes the whole content back.
// Texts are in the 8-bit code page (GBK); a file that starts with the UTF-8 byte order mark is
// read and written as UTF-8.

#include <QByteArray>
#include <QList>
#include <QString>

class TIniFile {
public:
    // Reads `fileName`; a missing or unreadable file gives an empty object.
    explicit TIniFile(const QString &fileName);

    QString FileName() const { return m_fileName; }

    bool ValueExists(const QString &section, const QString &key) const;
    // The value, or `def` when the section or key is missing.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // The value as a number (ParseIniInteger), else `def`.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    // Read as an integer: any number but 0 is true; a missing key or no number gives `def`.
    bool ReadBool(const QString &section, const QString &key, bool def) const;

    // Sets a key (line breaks in `value` become blanks: a value is one line).
    void WriteString(const QString &section, const QString &key, const QString &value);
    // Decimal.
    void WriteInteger(const QString &section, const QString &key, int value);
    // "1" or "0".
    void WriteBool(const QString &section, const QString &key, bool value);
    // Removes every line of the key in every section of that name. Reads see only the first of
    // each, but a file edited by hand may hold copies, and a value removed (a password) must
    // not stay behind in one of them.
    void DeleteKey(const QString &section, const QString &key);

    // Writes the content to the file. On failure the file keeps its previous content and
    // `error` (when given) holds "Unable to write to <file>".
    bool UpdateFile(QString *error = nullptr) const;

    // The content UpdateFile writes: the lines joined with CR LF, a CR LF after the last.
    QByteArray Content() const;

private:
    // The line of `key` inside `section`, or -1; `sectionEnd` receives the index after the last
    // non-blank line of the section (-1 when the section is missing).
    int FindKey(const QString &section, const QString &key, int *sectionEnd = nullptr) const;
    QString Decode(const QByteArray &raw) const;
    QByteArray Encode(const QString &text) const;

    QString m_fileName;
    QList<QByteArray> m_lines;
    bool m_utf8 = false;
};

// A profile integer: decimal with an optional sign, or "0x" / "0X" followed by up to eight hex
// digits (taken as 32 bits, so 0xFFFFFFFF is -1); blanks around it are ignored. Anything else,
// and a decimal beyond 32 bits, gives `def`.
int ParseIniInteger(const QString &text, int def);

// The message of a refused write: "Unable to write to <file>".
QString IniWriteErrorText(const QString &fileName);
