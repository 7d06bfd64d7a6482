/*
 * Starts the program with the given variables added to the inherited environment, polls until it
 * ends while the test's events keep being processed, and collects its exit code and both output
 * streams.
 */
#include "CtlRun.h"

#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

QJsonObject CtlResult::json() const {
    return QJsonDocument::fromJson(out).object();
}

CtlResult RunCtl(const QString &program, const QStringList &args,
                 const QList<QPair<QString, QString>> &env, int timeoutMs) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : env)
        e.insert(name, value);
    p.setProcessEnvironment(e);
    p.start(program, args);
    CtlResult r;
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash gives -1, but its output is still kept.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
