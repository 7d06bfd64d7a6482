/*
 * Turns sheet file bytes into text, text into records and records back into file bytes. Decoding
 * drops a byte order mark, tries UTF-8 and falls back to GBK when the bytes are not valid UTF-8.
 * Parsing is one pass over the characters driven by a few flags; writing quotes only the cells
 * that need it.
 */
#include "FleetCsv.h"

#include <GbkText.h>

#include <QStringDecoder>

bool DecodeSheetBytes(const QByteArray &bytes, QString &text, QString &error) {
    // GbkToUnicode stops at a zero byte: such a file would lose its rest without a word.
    if (bytes.contains('\0')) {
        error = QStringLiteral("the file holds zero bytes and is no text sheet");
        return false;
    }
    static const QByteArray Bom("\xEF\xBB\xBF");
    // The mark is dropped before either decoder, so it never reaches the first header cell.
    const QByteArray body = bytes.startsWith(Bom) ? bytes.mid(Bom.size()) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(body);
    // Any invalid UTF-8 anywhere in the body sends the whole body to GBK.
    text = utf8.hasError() ? GbkToUnicode(body) : decoded;
    return true;
}

bool ParseCsv(const QString &text, QList<QStringList> &records, QString &error, int &errorRecord) {
    records.clear();
    QStringList record;
    QString field;
    bool quoted = false;     // inside a quoted field
    bool afterQuote = false; // a quoted field has just closed
    bool any = false;        // the current record has begun
    int quoteStart = 0;
    // Runs at every line break, so an empty line between records gives a record holding one empty
    // field.
    const auto endRecord = [&] {
        record << field;
        records << record;
        record.clear();
        field.clear();
        afterQuote = false;
        any = false;
    };
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == '"') {
                if (i + 1 < n && text.at(i + 1) == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                    afterQuote = true;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == ',') {
            record << field;
            field.clear();
            afterQuote = false;
            any = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < n && text.at(i + 1) == '\n')
                ++i;
            endRecord();
        } else if (afterQuote) {
            errorRecord = int(records.size()) + 1;
            error = QStringLiteral("text after a closing quote");
            return false;
        } else if (c == '"' && field.isEmpty()) {
            quoted = true;
            quoteStart = int(records.size()) + 1;
            any = true;
        } else {
            field += c;
            any = true;
        }
    }
    if (quoted) {
        errorRecord = quoteStart;
        error = QStringLiteral("a quoted field is not closed");
        return false;
    }
    // A last record without a line break is kept; after a final line break every flag is clear and
    // no empty record is added.
    if (any || !field.isEmpty() || afterQuote)
        endRecord();
    return true;
}

QByteArray WriteCsv(const QList<QStringList> &records) {
    QByteArray out("\xEF\xBB\xBF");
    for (const QStringList &record : records) {
        QStringList cells;
        for (const QString &cell : record) {
            // Example: the cell say "hi" is written as "say ""hi"""; a cell with none of these
            // characters goes out as it is.
            if (cell.contains(',') || cell.contains('"') || cell.contains('\r') ||
                cell.contains('\n')) {
                QString q = cell;
                q.replace('"', QStringLiteral("\"\""));
                cells << '"' + q + '"';
            } else {
                cells << cell;
            }
        }
        out += cells.join(',').toUtf8();
        out += "\r\n";
    }
    return out;
}
