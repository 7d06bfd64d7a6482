#pragma once
// Runs a command-line program (n6ctl) as a child process for a test and gives back its exit code
// and output. The test's event loop keeps running meanwhile, so a peer that lives in the test
// process (a minimal device on a pty, a minimal boot loader) goes on answering.
//
//   const CtlResult r = RunCtl(QStringLiteral(N6CTL_PATH), {"read", mac}, {{"N6_BIND", ip}});

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct CtlResult {
    int exitCode = -1; // -1: it crashed or did not end within the time
    QByteArray out;
    QByteArray err;
    // stdout as one JSON object (empty when it is none).
    QJsonObject json() const;
};

// `env` is set on top of this process's environment. A program still running after `timeoutMs`
// is killed (exitCode -1, no output).
CtlResult RunCtl(const QString &program, const QStringList &args,
                 const QList<QPair<QString, QString>> &env = {}, int timeoutMs = 60000);
