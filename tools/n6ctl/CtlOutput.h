#pragma once
// What n6ctl prints: result lines on stdout, failures on stderr, and the per-step report of a
// write or command with its exit code. Shared by the LAN and the serial commands.

#include "CtlSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// One line on stderr, "n6ctl: " first.
void CtlFail(const QString &message);
// One line on stdout.
void CtlPrint(const QString &line);
void CtlPrintJson(const QJsonDocument &doc);

// The exit code of a list of device answers of which `expected` were due: a refused password,
// then any other complaint, then a missing answer (timeout).
int AnswerExit(const QList<CtlAnswer> &answers, int expected);
// The stderr line of a failed exit code (nothing for ExitOk).
void ReportExit(int code, const QString &what);
// One line (or JSON entry) per step with the device's answer to it, in order; returns the
// exit code. `device` is the "device" object of the JSON report.
int ReportSteps(bool json, const QJsonObject &device, const QStringList &steps,
                const QList<CtlAnswer> &answers, const QString &what);
