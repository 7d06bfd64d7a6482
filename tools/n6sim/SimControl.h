#pragma once
// Changes to the simulated network while n6sim runs, so that a watch on the tool's side has
// something to see: a device goes off the network and comes back, or moves to another address.
//
// Control commands, one per line on stdin with --control (a MAC as twelve hex digits, colons or
// dashes between the pairs allowed):
//   silent MAC          the device takes and answers nothing on the LAN (as if unplugged)
//   answer MAC          it is back
//   move MAC ADDRESS    its address (running and stored) becomes ADDRESS; the next search
//                       reply names it
// Each is confirmed by the remark "control: <MAC> silent|answers|moved to <ADDRESS>" (with
// --log), an unusable line by "control: ignored: <why>".
// --blink MAC:SECONDS (repeatable) does the same on its own: the device answers for SECONDS,
// is silent for SECONDS, and so on (the demo's device that leaves and comes back).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class QCommandLineParser;
class QSocketNotifier;
class SimLog;
class SimServer;
struct SimOptions;

// The control options' lines of the help and of the parser, and their parsing.
QList<QPair<QStringList, QStringList>> ControlOptionLines(); // names, {description, value}
bool ParseControlOptions(const QCommandLineParser &parser, SimOptions &options, QString &error);

class SimControl : public QObject {
    Q_OBJECT
public:
    SimControl(SimServer &server, SimLog &log, QObject *parent = nullptr);

    // Reads commands from stdin (`readInput`, Unix only) and starts the blinking devices.
    void Start(bool readInput, const QList<QPair<QByteArray, int>> &blinks);
    // Runs one command line; returns the remark it made.
    QString Execute(const QByteArray &line);

private:
    void ReadInput();
    QString SetSilent(const QByteArray &mac, bool silent);

    SimServer &m_server;
    SimLog &m_log;
    QSocketNotifier *m_input = nullptr;
    QByteArray m_pending;
};
