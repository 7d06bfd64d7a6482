// A second program for the upgrade tests: starts one upgrade session and prints what it said
// during the start, so that a test can run a start with other rights than its own (without the
// right to bind ports below 1024, say).
//
//   upgrade_start_helper <target IP> <MAC> <local IP> <file> <port offset>
//
// Prints one line per status ("status <status>|kind <reason>|port <port>|<subject>|right <right>|
// <system text>", the enums as numbers) and per end ("finished <outcome>"), then
// "running" when the session is still waiting for the device. Exit code 0, 2 on wrong arguments.
#include <UpgradeSession.h>

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 6)
        return 2;
    const QStringList args = QCoreApplication::arguments();
    TUpgradeSession session;
    session.SetPorts(UpgradePorts().WithOffset(args.at(5).toInt()));
    QObject::connect(&session, &TUpgradeSession::OnStatus, &session,
                     [](UpgradeStatus status, const UpgradeReason &why) {
                         std::printf("status %d|kind %d|port %d|%s|right %d|%s\n", int(status),
                                     int(why.kind), int(why.port), qPrintable(why.subject),
                                     int(why.lowPortRight), qPrintable(why.systemError));
                     });
    QObject::connect(&session, &TUpgradeSession::OnFinished, &session,
                     [](UpgradeOutcome outcome) { std::printf("finished %d\n", int(outcome)); });
    session.Start(args.at(1), args.at(2), args.at(3), args.at(4));
    if (session.Active())
        std::printf("running\n");
    session.Stop();
    return 0;
}
