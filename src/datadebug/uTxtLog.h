#pragma once
// The line writer: appends "|"-joined fields as one line (CR LF) to a text file in the system's
// 8-bit code page (GBK), creating the file when it does not exist.
//
// Each call opens, appends and closes the file on its own, so there is no shared file state to
// guard and no lock (everything runs on one thread anyway). The fields are joined as they are:
// quoting a field that holds "|" is the caller's business (FormatCmdLine does it for command rows).

#include <QString>
#include <QStringList>

// Appends the fields joined by "|" and CR LF. False, with the reason, when the file cannot be
// created, opened or written; the file is closed in any case.
bool WriteTxtLog(const QString &fileName, const QStringList &fields, QString *reason = nullptr);

// Creates the file empty when it does not exist. False, with the reason, when that fails.
bool EnsureTxtLogFile(const QString &fileName, QString *reason = nullptr);
