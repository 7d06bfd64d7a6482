#pragma once
// The 50 command rows of the data debug window as plain values, the command list file that keeps
// them between uses (DataSelf.txt and exported lists), and the bytes a row sends.
//
// File format: one line per row, CR LF line ends, five fields joined by "|":
//
//   choose | name | command | hex | delay        e.g.  true|Read|AT+VER|false|100
//
// choose and hex are "true" exactly when checked (case matters on reading); the delay is the
// row's text, possibly empty. A field holding "|", a double quote or a control character is
// written in double quotes (a quote inside doubled), so it loads back whole; a line break
// inside a field cannot live in a line-per-row file and is written as a blank.
//
// Reading: a line ends at CR, LF or both; the first 50 lines fill rows 0..49, later lines are
// ignored and rows without a line stay cleared. A line is split at "|" (a field that begins
// with a double quote runs to its closing quote; a control character also ends a field); a
// line that does not give exactly five fields leaves its row cleared. Blanks stay in names and
// plain commands; they are removed from hex commands (where they never mattered) and from the
// two flags and the delay.
//
// Encoding: the system's 8-bit code page (GBK). A file starting with a UTF-8 byte order mark is
// read as UTF-8 (UTF-16 with its mark as UTF-16). A list holding a character that GBK cannot
// represent is written as UTF-8 with the mark, so nothing turns into "?".

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

inline constexpr int CmdRowCount = 50;
// The largest delay a row can hold, in milliseconds.
inline constexpr int MaxCmdDelayMs = 65535;

// One command row.
struct TCmdRow {
    bool choose = false; // takes part in cyclic sending
    QString name;        // the caption of the row's name button
    QString command;     // plain text, or hex digits when `hex`
    bool hex = false;
    QString delay; // pause after the row in cyclic sending, ms; empty: none

    // A new or cleared row: the given name, everything else empty or unchecked.
    static TCmdRow Cleared(const QString &name);
    bool operator==(const TCmdRow &other) const;
    bool operator!=(const TCmdRow &other) const { return !(*this == other); }
};

// The pause after a row: its delay text as a number of milliseconds; 0 (no pause) for an empty
// text, a text that is not a number, and a value above 65535. Blanks around it are ignored.
int DelayMs(const QString &delay);

// The bytes a row sends, exactly, with nothing added: a hex command through TryHexTextToBytes
// (its bytes whether or not the conversion reports success: empty for a bad first pair), a
// plain command in the 8-bit code page.
QByteArray CmdBytes(const QString &command, bool hex);
inline QByteArray CmdBytes(const TCmdRow &row) {
    return CmdBytes(row.command, row.hex);
}
// Whether a hex command converts whole: blanks removed, every pair two hex digits (a lone last
// digit is a byte of its own). False with the first pair that is not, in `badPair`; such a
// command would lose bytes, so the window sends none of it.
bool CmdHexValid(const QString &command, QString *badPair = nullptr);

// ---- Lines and whole files, without touching the disk ----

// The fields of one line, split as described above.
QStringList SplitCmdLine(const QString &line);
// One row as a line (without the line end), quoting the fields that need it.
QString FormatCmdLine(const TCmdRow &row);
// The rows of a file's content: always CmdRowCount rows, those without a well-formed line
// cleared with `clearedName`.
QList<TCmdRow> ParseCmdFile(const QByteArray &content, const QString &clearedName);
// The content of a file holding `rows`, one line each, in GBK or, when GBK cannot hold every
// character, in UTF-8 with its byte order mark.
QByteArray FormatCmdFile(const QList<TCmdRow> &rows);

// ---- Files ----

enum class CmdFileError {
    None,
    NotFound, // loading: the file does not exist (the window says lang_Hint_DataDebug_FileNotExist)
    NoFileName, // saving: an empty file name, nothing written
    ReadFailed,
    WriteFailed,
};

// Why a command list could not be read or written, as values; the window words it.
struct CmdFileReason {
    enum class Kind { None, Missing, NoFileName, IsFolder, TooLarge, Unreadable, Unwritable };
    Kind kind = Kind::None;
    QString path;
    QString systemError; // Unreadable, Unwritable: the file's errorString(), as the system gave it
    qint64 limit = 0;    // TooLarge: the largest size a command list may have
    bool isEmpty() const { return kind == Kind::None; }
};

struct TCmdListLoad {
    CmdFileError error = CmdFileError::None;
    CmdFileReason reason; // what went wrong, for a message; empty on success
    QList<TCmdRow> rows;  // CmdRowCount rows on success, empty otherwise
};

// Loads a command list file; on any error the caller keeps its rows as they are.
TCmdListLoad LoadCmdList(const QString &path, const QString &clearedName);

// Writes `rows` (one line each, in order) as the whole new content of `path`. The file is
// replaced at once: when writing fails, the file as it was stays and the reason is given.
CmdFileError SaveCmdList(const QString &path, const QList<TCmdRow> &rows,
                         CmdFileReason *reason = nullptr);

// Which file the window uses (the program's folder holds DataSelf.txt).
QString DefaultCmdFilePath(const QString &programFolder);
// On showing: `cmdFilePath` when it is not empty, else the default file.
QString CmdFileToLoad(const QString &cmdFilePath, const QString &programFolder);
// On closing: `cmdFilePath` when that file exists, else the default file.
QString CmdFileToSave(const QString &cmdFilePath, const QString &programFolder);
