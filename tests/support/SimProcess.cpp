/*
 * Runs the n6sim simulator as a child process with --log and turns its stdout, line by line, into
 * a ready flag, serial port names, "# " remarks and parsed datagram records. Tests query the
 * records by direction and serial device and wait on them through waitFor(), which moves the
 * test's event loop and the child's output forward together. Marker datagrams from waitForMarker()
 * are kept apart from the records and show that earlier traffic has reached the simulator.
 * finish() judges each run once, turning a timeout, crash, non-zero exit or sanitizer output into
 * a fault that stop() reports.
 */
#include "SimProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Starts every marker datagram: no request of any kind (no FF lead, not a Z1 block's length).
const QByteArray MarkerPrefix = "n6 test marker ";
constexpr int AnyLine = -2; // select(): datagrams and every serial device's lines
// Generous: under the sanitizers and a loaded machine the leak check at exit takes a while.
constexpr int EndTimeoutMs = 30000;

// What AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer print for a finding.
bool HasSanitizerReport(const QByteArray &stderrText) {
    // Matches headers such as "ERROR: AddressSanitizer", sanitizer summary lines and "runtime
    // error: " lines anywhere in stderr.
    static const QRegularExpression report(
        QStringLiteral(R"((ERROR|WARNING): \w+Sanitizer|SUMMARY: \w+Sanitizer|runtime error: )"));
    return report.match(QString::fromLocal8Bit(stderrText)).hasMatch();
}

// Fails the running test; outside a test function (a member simulator destroyed after the
// run) nothing can fail any more, so the program ends with a non-zero code.
void ReportFault(const QString &fault) {
    const QByteArray text = fault.toLocal8Bit();
    if (!QTest::currentTestFunction()) {
        std::fprintf(stderr, "FAIL: %s\n", text.constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (QTest::currentTestFailed())
        qWarning("%s", text.constData()); // the test failed already; a second failure is noise
    else
        QTest::qFail(text.constData(), __FILE__, __LINE__);
}

// Returns the index of the n-th space, or -1 when there are fewer than n; readOutput() calls it
// only on lines with at least three spaces.
int nthSpace(const QByteArray &line, int n) {
    int at = -1;
    for (int i = 0; i < n; ++i)
        at = int(line.indexOf(' ', at + 1));
    return at;
}

} // namespace

// A record has six space-separated fields: ms, in or out, peer:port, local port, length, and hex
// bytes or "-" for none. For example, "120 in com3:0 9 2 0102" gives a 2-byte incoming line of
// serial device 3 rather than a network peer.
bool SimDatagram::parse(const QByteArray &line, SimDatagram &out) {
    const QList<QByteArray> f = line.trimmed().split(' ');
    if (f.size() != 6 || (f[1] != "in" && f[1] != "out"))
        return false;
    // The last colon splits peer from port, so IPv6 peers containing colons still parse.
    const int colon = int(f[2].lastIndexOf(':'));
    bool okMs = false, okPeer = false, okPort = false, okLocal = false, okLen = false;
    SimDatagram d;
    d.ms = f[0].toLongLong(&okMs);
    d.in = f[1] == "in";
    const QByteArray peer = f[2].left(colon);
    if (peer.startsWith("com")) {
        d.com = peer.mid(3).toInt(&okPeer);
        okPeer = okPeer && d.com >= 0;
    } else {
        d.peer = QHostAddress(QString::fromLatin1(peer));
        okPeer = !d.peer.isNull();
    }
    d.peerPort = f[2].mid(colon + 1).toUShort(&okPort);
    d.localPort = f[3].toUShort(&okLocal);
    const int length = f[4].toInt(&okLen);
    d.bytes = f[5] == "-" ? QByteArray() : QByteArray::fromHex(f[5]);
    if (!okMs || colon < 0 || !okPeer || !okPort || !okLocal || !okLen || length != d.bytes.size())
        return false;
    out = d;
    return true;
}

SimProcess::SimProcess(QObject *parent)
    : QObject(parent) {
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SimProcess::readOutput);
}

SimProcess::~SimProcess() {
    stop();
}

QString SimProcess::program() {
    return QStringLiteral(N6SIM_PATH);
}

bool SimProcess::start(const QStringList &arguments, int timeoutMs) {
    stop();
    clear();
    m_ready = false;
    m_error.clear();
    m_pending.clear();
    m_stderr.clear();
    m_serialPorts.clear();
    m_endChecked = false;
    QStringList args = arguments;
    args << QStringLiteral("--log");
    const QString netns = qEnvironmentVariable("N6_SIM_NETNS");
    if (netns.isEmpty()) {
        m_process.start(program(), args);
    } else {
        // With N6_SIM_NETNS set, the run becomes "ip netns exec <name> <simulator> args...".
        args.prepend(program());
        args = QStringList{"netns", "exec", netns} + args;
        m_process.start(QStringLiteral("ip"), args);
    }
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("n6sim did not start: ") + m_process.errorString();
        // Marked as checked so a later stop() reports nothing for a process that never ran.
        m_endChecked = true;
        return false;
    }
    // Ends early when the process exits before printing "ready"; finish() then adds its exit fault
    // to the error text instead of reporting it.
    if (!waitFor([this] { return m_ready || m_process.state() == QProcess::NotRunning; },
                 timeoutMs) ||
        !m_ready) {
        m_error = QStringLiteral("n6sim did not report ready");
        const QString fault = finish();
        if (!fault.isEmpty())
            m_error += "; " + fault;
        return false;
    }
    return true;
}

bool SimProcess::stop() {
    const QString fault = finish();
    if (fault.isEmpty())
        return true;
    ReportFault(fault);
    return false;
}

QString SimProcess::finish() {
    if (m_endChecked)
        return {};
    m_endChecked = true;
    QString fault;
    if (m_process.state() != QProcess::NotRunning) {
        // Sends SIGTERM first and kills only after EndTimeoutMs, which itself counts as a fault.
        m_process.terminate();
        if (!m_process.waitForFinished(EndTimeoutMs)) {
            fault =
                QStringLiteral("n6sim did not end within %1 s of SIGTERM").arg(EndTimeoutMs / 1000);
            m_process.kill();
            m_process.waitForFinished(EndTimeoutMs);
        }
    }
    // Drains the output written before the exit so remarks, records and stderr are complete for
    // the checks below.
    readOutput();
    if (fault.isEmpty() && m_process.exitStatus() == QProcess::CrashExit)
        fault = QStringLiteral("n6sim crashed");
    else if (fault.isEmpty() && m_process.exitCode() != 0)
        fault = QStringLiteral("n6sim exited with code %1").arg(m_process.exitCode());
    // A sanitizer report is a fault even when the exit code was 0.
    if (HasSanitizerReport(m_stderr))
        fault += fault.isEmpty() ? QStringLiteral("n6sim wrote a sanitizer report")
                                 : QStringLiteral(" and wrote a sanitizer report");
    if (fault.isEmpty())
        return {};
    return fault + QStringLiteral(" (%1)\n%2")
                       .arg(m_process.arguments().join(' '), QString::fromLocal8Bit(m_stderr));
}

bool SimProcess::isRunning() const {
    return m_process.state() == QProcess::Running;
}

// Lines of direction `in`; of serial device `com` only unless `com` is AnyLine.
QList<SimDatagram> SimProcess::select(bool in, int com) const {
    QList<SimDatagram> out;
    for (const SimDatagram &d : m_datagrams)
        if (d.in == in && (com == AnyLine || d.com == com))
            out.append(d);
    return out;
}

QList<SimDatagram> SimProcess::received() const {
    return select(true, AnyLine);
}

QList<SimDatagram> SimProcess::sent() const {
    return select(false, AnyLine);
}

QList<SimDatagram> SimProcess::serialIn(int com) const {
    return select(true, com);
}

QList<SimDatagram> SimProcess::serialOut(int com) const {
    return select(false, com);
}

int SimProcess::sentAfterLast(const std::function<bool(const SimDatagram &)> &matches) const {
    // Stays -1 until an incoming match is seen; each later match restarts the count, and every
    // outgoing record after the last match is counted. For example, in(match), out, out,
    // in(other), out gives 3.
    int count = -1;
    for (const SimDatagram &d : m_datagrams) {
        if (d.in && matches(d))
            count = 0;
        else if (!d.in && count >= 0)
            ++count;
    }
    return count;
}

void SimProcess::clear() {
    // Reads first so lines already waiting are dropped as well; seen markers and serial port names
    // are kept.
    readOutput();
    m_datagrams.clear();
    m_remarks.clear();
}

bool SimProcess::waitForReceived(int count, int timeoutMs) {
    return waitFor([this, count] { return received().size() >= count; }, timeoutMs);
}

bool SimProcess::waitForSent(int count, int timeoutMs) {
    return waitFor([this, count] { return sent().size() >= count; }, timeoutMs);
}

bool SimProcess::waitForSerialIn(int com, int count, int timeoutMs) {
    return waitFor([this, com, count] { return serialIn(com).size() >= count; }, timeoutMs);
}

bool SimProcess::waitForSerialOut(int com, int count, int timeoutMs) {
    return waitFor([this, com, count] { return serialOut(com).size() >= count; }, timeoutMs);
}

bool SimProcess::waitForRemark(const QString &text, int timeoutMs) {
    // Remarks from before the call count too, back to the last clear(); a substring match is
    // enough.
    return waitFor(
        [this, &text] {
            return std::any_of(m_remarks.cbegin(), m_remarks.cend(),
                               [&text](const QString &r) { return r.contains(text); });
        },
        timeoutMs);
}

bool SimProcess::waitForMarker(const QHostAddress &address, const QList<quint16> &ports,
                               const QHostAddress &from, int timeoutMs) {
    QUdpSocket socket;
    if (!socket.bind(from, 0))
        return false;
    QList<QByteArray> due;
    for (quint16 port : ports) {
        // The running counter makes each marker unique, so one left over from an earlier wait
        // cannot satisfy this one.
        const QByteArray marker = MarkerPrefix + QByteArray::number(++m_markers);
        if (socket.writeDatagram(marker, address, port) != marker.size())
            return false;
        due.append(marker);
    }
    return waitFor(
        [this, &due] {
            return std::all_of(due.cbegin(), due.cend(),
                               [this](const QByteArray &m) { return m_markersSeen.contains(m); });
        },
        timeoutMs);
}

QString SimProcess::errorText() const {
    return m_error + (m_stderr.isEmpty() ? QString() : "\n" + QString::fromLocal8Bit(m_stderr));
}

void SimProcess::readOutput() {
    if (!m_process.isOpen())
        return;
    m_stderr += m_process.readAllStandardError();
    m_pending += m_process.readAllStandardOutput();
    int end;
    // Only complete lines are handled; a trailing partial line stays in m_pending for the next
    // call.
    while ((end = int(m_pending.indexOf('\n'))) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        SimDatagram d;
        // Checked in this order. A serial line keeps all text after its third space as a port
        // name, and lines of no known form are dropped.
        if (line == "ready")
            m_ready = true;
        else if (line.startsWith("serial ") && line.count(' ') >= 3)
            m_serialPorts.append(QString::fromLocal8Bit(line.mid(nthSpace(line, 3) + 1)));
        else if (line.startsWith("# "))
            m_remarks.append(QString::fromUtf8(line.mid(2)));
        else if (SimDatagram::parse(line, d)) {
            // Incoming network datagrams that open with the marker prefix go to m_markersSeen
            // instead of the records.
            if (d.in && d.com < 0 && d.bytes.startsWith(MarkerPrefix))
                m_markersSeen.append(d.bytes);
            else
                m_datagrams.append(d);
        }
    }
}

bool SimProcess::waitFor(const std::function<bool()> &done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Reading before the first check lets a condition that is already met return true at once,
    // even with a timeout of 0.
    readOutput();
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Socket events of the test and the simulator's output are both handled here.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_process.waitForReadyRead(5);
        readOutput();
    }
    return true;
}

bool SimProcess::control(const QByteArray &line, int timeoutMs) {
    if (m_process.state() != QProcess::Running)
        return false;
    // Only remarks after this index count, so an earlier reply cannot satisfy this call.
    const qsizetype before = m_remarks.size();
    m_process.write(line + '\n');
    return waitFor(
        [&] {
            // Any new remark starting with "control: " ends the wait; its text is not checked.
            for (qsizetype i = before; i < m_remarks.size(); ++i)
                if (m_remarks.at(i).startsWith(QStringLiteral("control: ")))
                    return true;
            return false;
        },
        timeoutMs);
}
