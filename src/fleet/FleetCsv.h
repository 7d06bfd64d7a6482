#pragma once
// The CSV form of fleet sheets: comma-separated records, fields in double quotes where they
// hold a comma, a quote (doubled inside) or a line break; records end in CR LF or LF.
//
// Files are read as UTF-8 (with or without byte order mark) or, when the bytes are not valid
// UTF-8, as GBK, the form spreadsheets on Chinese systems save. They are written as UTF-8 with
// a byte order mark and CR LF, so that spreadsheets show Chinese names right.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The text of a sheet file; false with `error` when it holds zero bytes (no text file).
bool DecodeSheetBytes(const QByteArray &bytes, QString &text, QString &error);

// The records of a CSV text, each a list of fields. A line break at the very end makes no
// record. False with `error` (naming the 1-based record, the header being record 1) for an
// unterminated quoted field or text after a closing quote.
bool ParseCsv(const QString &text, QList<QStringList> &records, QString &error, int &errorRecord);

// Records as file bytes: UTF-8 with byte order mark, CR LF after every record.
QByteArray WriteCsv(const QList<QStringList> &records);
