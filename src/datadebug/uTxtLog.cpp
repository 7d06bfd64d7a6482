/*
 * Writes one log line per call. WriteTxtLog first makes sure the file exists through
 * EnsureTxtLogFile, then opens it again for appending, joins the fields with '|' and CR LF, and
 * converts the line to GBK. Fail stores a reason only when the caller passed a pointer, and
 * returns false so each failure path is one statement.
 */
#include "uTxtLog.h"

#include <GbkText.h>

#include <QFile>

namespace {

bool Fail(QString *reason, const QString &why) {
    if (reason)
        *reason = why;
    return false;
}

} // namespace

bool EnsureTxtLogFile(const QString &fileName, QString *reason) {
    if (fileName.isEmpty())
        return Fail(reason, QStringLiteral("no file name"));
    // An existing file is neither opened nor checked here; whether it can be written shows up only
    // at WriteTxtLog's own open.
    if (QFile::exists(fileName))
        return true;
    QFile file(fileName);
    // Append, not truncate: a file another writer created meanwhile keeps its lines.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return Fail(reason,
                    QStringLiteral("cannot create %1: %2").arg(fileName, file.errorString()));
    return true;
}

bool WriteTxtLog(const QString &fileName, const QStringList &fields, QString *reason) {
    if (!EnsureTxtLogFile(fileName, reason))
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return Fail(reason, QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString()));
    const QByteArray line = UnicodeToGbk(fields.join(QLatin1Char('|')) + QStringLiteral("\r\n"));
    // A partial write counts as a failure, and so does a failed flush.
    if (file.write(line) != line.size() || !file.flush())
        return Fail(reason,
                    QStringLiteral("cannot write %1: %2").arg(fileName, file.errorString()));
    return true;
}
