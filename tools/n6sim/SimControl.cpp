/*
 * Reads the control and blink options into SimOptions and carries out control commands on the
 * devices SimServer holds. Start connects stdin (Unix only) to ReadInput, which collects bytes and
 * hands each complete non-blank line to Execute. It also gives each blink a repeating timer that
 * flips its device's silent flag through SetSilent. SetSilent and Execute change every device that
 * carries the MAC, so devices sharing a MAC change together. Each logs its remark and also returns
 * it.
 */
#include "SimControl.h"

#include "SimLog.h"
#include "SimOptions.h"
#include "SimServer.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <unistd.h>
#endif

namespace {

// Six bytes of a MAC text (twelve hex digits, colons or dashes between pairs); empty if none.
QByteArray MacOf(const QByteArray &text) {
    // Colons and dashes are removed wherever they stand. QByteArray::fromHex skips characters that
    // are not hex digits, so the round trip through toHex matches the text only when all twelve
    // are hex: "00:1a:2B-3c:4D:5e" becomes "001a2B3c4D5e", passes, and gives six bytes.
    QByteArray hex = text;
    hex.replace(':', "").replace('-', "");
    if (hex.size() != 12 || QByteArray::fromHex(hex).toHex().toUpper() != hex.toUpper())
        return {};
    return QByteArray::fromHex(hex);
}

QString MacText(const QByteArray &mac) {
    return QString::fromLatin1(mac.toHex().toUpper());
}

} // namespace

QList<QPair<QStringList, QStringList>> ControlOptionLines() {
    return {
        {{"control"},
         {"Take control commands on stdin, one per line: silent MAC, answer MAC, move MAC "
          "ADDRESS (see the help's paragraph on control commands).",
          ""}},
        {{"blink"},
         {"The device with MAC answers for SECONDS, then is silent for SECONDS, and so on "
          "(repeatable).",
          "MAC:SECONDS"}},
    };
}

bool ParseControlOptions(const QCommandLineParser &parser, SimOptions &options, QString &error) {
    options.control = parser.isSet("control");
    for (const QString &value : parser.values("blink")) {
        // The MAC is everything before the last colon and the seconds are what follows it, so
        // "00:1A:2B:3C:4D:5E:30" gives that MAC and 30 seconds; a value whose front is not a MAC
        // is refused.
        const QByteArray mac = MacOf(value.section(':', 0, -2).toLatin1());
        bool ok = false;
        const int seconds = value.section(':', -1).toInt(&ok);
        // toInt fails on anything but an integer; seconds run from 1 to 86400, so the timer
        // interval below is at most 86,400,000 ms, which fits in an int.
        if (mac.isEmpty() || !ok || seconds < 1 || seconds > 86400) {
            error = QStringLiteral("--blink wants MAC:SECONDS (1 to 86400), not %1").arg(value);
            return false;
        }
        options.blinks.append({mac, seconds});
    }
    return true;
}

SimControl::SimControl(SimServer &server, SimLog &log, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_log(log) {}

void SimControl::Start(bool readInput, const QList<QPair<QByteArray, int>> &blinks) {
#ifdef Q_OS_UNIX
    if (readInput) {
        m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_input, &QSocketNotifier::activated, this, &SimControl::ReadInput);
    }
#else
    Q_UNUSED(readInput);
#endif
    for (const auto &blink : blinks) {
        auto *timer = new QTimer(this);
        timer->setInterval(blink.second * 1000);
        const QByteArray mac = blink.first;
        // The new state is taken from the first matching device, and SetSilent then gives every
        // device with that MAC the opposite. Because the first flip comes after SECONDS, a device
        // that starts out answering answers for SECONDS first. A MAC that no device has makes the
        // timer do nothing.
        connect(timer, &QTimer::timeout, this, [this, mac] {
            for (const SimDevice &d : m_server.Devices())
                if (d.Mac() == mac) {
                    SetSilent(mac, !d.silent);
                    return;
                }
        });
        timer->start();
    }
}

void SimControl::ReadInput() {
#ifdef Q_OS_UNIX
    char buffer[512];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // At end of input stdin stays readable, so without this the notifier would keep firing.
    if (got <= 0) {
        m_input->setEnabled(false); // end of input (or an error): no more commands
        return;
    }
    m_pending.append(buffer, int(got));
    // A line still missing its newline waits in m_pending for the next read; trimmed also drops a
    // carriage return.
    for (int nl = int(m_pending.indexOf('\n')); nl >= 0; nl = int(m_pending.indexOf('\n'))) {
        const QByteArray line = m_pending.left(nl).trimmed();
        m_pending.remove(0, nl + 1);
        if (!line.isEmpty())
            Execute(line);
    }
#endif
}

QString SimControl::SetSilent(const QByteArray &mac, bool silent) {
    bool found = false;
    for (SimDevice &d : m_server.Devices())
        if (d.Mac() == mac) {
            d.silent = silent;
            found = true;
        }
    const QString remark =
        found ? QStringLiteral("control: %1 %2").arg(MacText(mac), silent ? "silent" : "answers")
              : QStringLiteral("control: ignored: no device %1").arg(MacText(mac));
    m_log.Remark(remark);
    return remark;
}

QString SimControl::Execute(const QByteArray &line) {
    // simplified collapses runs of blanks, so "move  MAC   ADDRESS" still splits into three words;
    // value() gives an empty word where one is missing, and MacOf refuses that.
    const QList<QByteArray> words = line.simplified().split(' ');
    const QByteArray command = words.value(0);
    const QByteArray mac = MacOf(words.value(1));
    QString remark;
    if ((command == "silent" || command == "answer") && words.size() == 2 && !mac.isEmpty())
        return SetSilent(mac, command == "silent");
    if (command == "move" && words.size() == 3 && !mac.isEmpty()) {
        // Text that is not an address, or is an IPv6 one, gives a protocol other than IPv4.
        const QHostAddress address(QString::fromLatin1(words.at(2)));
        if (address.protocol() != QAbstractSocket::IPv4Protocol) {
            remark = QStringLiteral("control: ignored: %1 is no IPv4 address")
                         .arg(QString::fromLatin1(words.at(2)));
        } else {
            bool found = false;
            for (SimDevice &d : m_server.Devices())
                if (d.Mac() == mac) {
                    d.SetAddress(address.toIPv4Address());
                    found = true;
                }
            // The server is told only when some device actually moved.
            if (found)
                m_server.SettingsChanged();
            remark = found ? QStringLiteral("control: %1 moved to %2")
                                 .arg(MacText(mac), address.toString())
                           : QStringLiteral("control: ignored: no device %1").arg(MacText(mac));
        }
    } else if (remark.isEmpty()) {
        remark = QStringLiteral("control: ignored: %1 (silent MAC, answer MAC, move MAC ADDRESS)")
                     .arg(QString::fromLatin1(line));
    }
    m_log.Remark(remark);
    return remark;
}
