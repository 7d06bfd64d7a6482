/*
 * Writes n6ctl's output: messages to stderr with an "n6ctl: " prefix, and results to stdout as
 * text lines or indented JSON. It also turns a list of device answers into an exit code.
 * ReportSteps ties these together: it gets the code from AnswerExit, prints one entry per step,
 * then lets ReportExit add the failure line.
 */
#include "CtlOutput.h"

#include "CtlCommands.h"

#include <QJsonArray>

#include <cstdio>

void CtlFail(const QString &message) {
    // toLocal8Bit converts the text to the local 8-bit encoding before printing.
    std::fprintf(stderr, "n6ctl: %s\n", message.toLocal8Bit().constData());
}

void CtlPrint(const QString &line) {
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
}

void CtlPrintJson(const QJsonDocument &doc) {
    // Indented JSON from Qt ends in a newline, so fputs adds none.
    std::fputs(doc.toJson(QJsonDocument::Indented).constData(), stdout);
}

// The order matters: a password refusal anywhere outranks any other error, and that outranks
// missing answers. For example, answers {ack, other error} with expected 3 give ExitDeviceError,
// not ExitTimeout.
int AnswerExit(const QList<CtlAnswer> &answers, int expected) {
    for (const CtlAnswer &a : answers)
        if (a.status == stPswdErr)
            return ExitPassword;
    for (const CtlAnswer &a : answers)
        if (a.status != stAck)
            return ExitDeviceError;
    // Having more answers than expected still counts as ExitOk.
    return answers.size() < expected ? ExitTimeout : ExitOk;
}

void ReportExit(int code, const QString &what) {
    switch (code) {
    case ExitPassword:
        CtlFail(what + QStringLiteral(": the device refused the user name or password"));
        break;
    case ExitDeviceError:
        CtlFail(what + QStringLiteral(": the device reported an error"));
        break;
    case ExitTimeout:
        CtlFail(what + QStringLiteral(": the device did not answer"));
        break;
    // ExitOk and any other code print nothing here.
    default:
        break;
    }
}

int ReportSteps(bool json, const QJsonObject &device, const QStringList &steps,
                const QList<CtlAnswer> &answers, const QString &what) {
    // Steps past the end of `answers` count as unanswered. If every answer given was an ack but
    // there are fewer answers than steps, the code is ExitTimeout.
    const int code = AnswerExit(answers, int(steps.size()));
    if (json) {
        QJsonArray list;
        for (int i = 0; i < steps.size(); ++i) {
            QJsonObject o{{"name", steps.at(i)}};
            if (i < answers.size()) {
                const CtlAnswer &a = answers.at(i);
                // The answer codes are K for ack, P for a refused password and E for another
                // error. Any other status is shown as checksum.
                o["answer"] = a.status == stAck        ? "K"
                              : a.status == stPswdErr  ? "P"
                              : a.status == stOtherErr ? "E"
                                                       : "checksum";
                // For a checksum complaint, the answer's text is kept as expectedSum.
                if (a.status == stCheckErr)
                    o["expectedSum"] = a.text;
            } else {
                // A step with no answer gets a JSON null.
                o["answer"] = QJsonValue();
            }
            list.append(o);
        }
        QJsonObject root{{"device", device}, {"steps", list}};
        root["result"] = code == ExitOk ? "ok" : "failed";
        CtlPrintJson(QJsonDocument(root));
    } else {
        for (int i = 0; i < steps.size(); ++i)
            CtlPrint(steps.at(i) + QStringLiteral(": ") +
                     (i < answers.size() ? answers.at(i).Word() : QStringLiteral("no answer")));
    }
    ReportExit(code, what);
    return code;
}
