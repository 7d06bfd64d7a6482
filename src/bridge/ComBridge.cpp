/*
 * Joins a local pseudo-terminal, which an application opens as a serial port, to a device over
 * TCP, passing bytes both ways and reconnecting when the link drops. Start opens the pty (and an
 * optional symlink to it), then Connect opens the socket; ReadPty and WritePty move data under the
 * HighWater and LowWater marks, which UpdateNotifiers enforces by turning the pty notifiers on and
 * off. With rfc2217 set, the stream is telnet: HandleTelnet negotiates the Com Port option, and
 * SendSettings and HandleComPort make the device follow the line settings the application sets on
 * the pty. Every step is reported as a BridgeEvent, which BridgeEventText turns into log text.
 */
#include "ComBridge.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QStringList>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcBridge, "n6.bridge")

namespace {

// Above this many bytes waiting for one side, the other side is not read until it drained to
// the low mark: memory stays bounded and the sender is slowed by the kernel and TCP.
constexpr qint64 HighWater = 256 * 1024;
// The gap between the two marks keeps reading from stopping and starting again on every few bytes.
constexpr qint64 LowWater = 64 * 1024;
// How often CheckSettings reads the pty's line settings when the pty gives no packet-mode notice
// of changes.
constexpr int PollMs = 200;

QString Endpoint(const ComBridgeOptions &o) {
    return o.host + ':' + QString::number(o.port);
}

// Names the lines set in the upper four bits of a modem state: 0x30 gives "CTS DSR" and 0 gives
// "none".
QString ModemText(quint8 state) {
    QStringList on;
    if (state & 0x10)
        on << QStringLiteral("CTS");
    if (state & 0x20)
        on << QStringLiteral("DSR");
    if (state & 0x40)
        on << QStringLiteral("RI");
    if (state & 0x80)
        on << QStringLiteral("CD");
    return on.isEmpty() ? QStringLiteral("none") : on.join(' ');
}

} // namespace

// For Ready, text is the pty's own path and other is the name the application opens; for LinkDown,
// other is the retry interval in seconds.
QString BridgeEventText(const BridgeEvent &e) {
    switch (e.kind) {
    case BridgeEvent::Ready:
        return QStringLiteral("local device %1 ready (%2)").arg(e.other, e.text);
    case BridgeEvent::Connecting:
        return QStringLiteral("connecting to %1").arg(e.text);
    case BridgeEvent::Connected:
        return QStringLiteral("connected to %1").arg(e.text);
    case BridgeEvent::Reconnected:
        return QStringLiteral("link up again: connected to %1").arg(e.text);
    case BridgeEvent::LinkDown:
        return QStringLiteral("link down: %1; trying again every %2 s").arg(e.text, e.other);
    case BridgeEvent::SettingsSent:
        return QStringLiteral("line settings sent to the device: %1").arg(e.text);
    case BridgeEvent::SettingsConfirmed:
        return QStringLiteral("line settings confirmed by the device: %1").arg(e.text);
    case BridgeEvent::SettingsDiffer:
        return QStringLiteral("the device did not take the line settings %1: it uses %2")
            .arg(e.text, e.other);
    case BridgeEvent::SettingsUnanswered:
        return QStringLiteral("the device did not answer the line settings %1").arg(e.text);
    case BridgeEvent::OptionRefused:
        return QStringLiteral("the device does not take RFC 2217 (Com Port Control): line "
                              "settings do not follow the application");
    case BridgeEvent::NotFollowed:
        return QStringLiteral("the application set %1; plain TCP mapping: the device keeps its "
                              "own line settings (they do not follow without RFC 2217)")
            .arg(e.text);
    case BridgeEvent::ModemState:
        return QStringLiteral("device modem lines: %1 (a pseudo-terminal cannot pass them on)")
            .arg(e.text);
    case BridgeEvent::Failed:
        return QStringLiteral("stopped: %1").arg(e.text);
    case BridgeEvent::Stopped:
        return QStringLiteral("stopped");
    }
    // Reached only for a kind value outside the enumeration.
    return {};
}

// Only wires the timers; nothing opens until Start. The connect limit turns a hanging connect into
// a lost link, shown in whole seconds: a limit of 2500 ms reads "no answer within 2 s".
TComBridge::TComBridge(const ComBridgeOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options) {
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, &TComBridge::Connect);
    m_connectLimit.setSingleShot(true);
    connect(&m_connectLimit, &QTimer::timeout, this, [this] {
        ConnectionLost(
            QStringLiteral("no answer within %1 s").arg(m_options.connectLimitMs / 1000));
    });
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, &TComBridge::CheckSettings);
    m_answerLimit.setSingleShot(true);
    connect(&m_answerLimit, &QTimer::timeout, this, &TComBridge::AnswersOverdue);
}

// Stop does nothing in Idle, Failed or Stopped, so destroying a bridge that never started or
// already failed touches nothing.
TComBridge::~TComBridge() {
    Stop();
}

QString TComBridge::SettingsSource() const {
    return m_pty.packetMode ? QStringLiteral("packet mode") : QStringLiteral("polling");
}

// Emits only on a real change.
void TComBridge::SetState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    emit OnStateChanged(state);
}

void TComBridge::Report(BridgeEvent::Kind kind, const QString &text, const QString &other) {
    BridgeEvent e;
    e.kind = kind;
    e.text = text;
    e.other = other;
    emit OnEvent(e);
}

// Start acts only once: a later call changes nothing and returns true unless the bridge failed. A
// failure on the way goes through Fail, whose TearDown closes what was already opened.
bool TComBridge::Start() {
    if (m_state != State::Idle)
        return m_state != State::Failed;
    QString error;
    if (!OpenPtyLink(m_pty, m_options.baud, error)) {
        Fail(error);
        return false;
    }
    if (!m_options.link.isEmpty()) {
        if (!MakePtySymlink(m_pty.slavePath, m_options.link, error)) {
            Fail(error);
            return false;
        }
        m_linked = true;
    }
    // The write notifier starts off and is on only while bytes wait for the pty, or it would fire
    // on every pass of the event loop while the pty is writable.
    m_ptyRead = new QSocketNotifier(m_pty.master, QSocketNotifier::Read, this);
    connect(m_ptyRead, &QSocketNotifier::activated, this, &TComBridge::ReadPty);
    m_ptyWrite = new QSocketNotifier(m_pty.master, QSocketNotifier::Write, this);
    m_ptyWrite->setEnabled(false);
    connect(m_ptyWrite, &QSocketNotifier::activated, this, &TComBridge::WritePty);
    // The baseline CheckSettings compares against; a failed read leaves it unknown, so the first
    // good read counts as a change.
    m_appLineKnown = PtyReadLine(m_pty, m_appLine);
    // In packet mode, ReadPty learns of changes from the pty itself; otherwise they are polled.
    if (!m_pty.packetMode)
        m_poll.start();
    Report(BridgeEvent::Ready, m_pty.slavePath,
           m_options.link.isEmpty() ? m_pty.slavePath : m_options.link);
    Connect();
    return true;
}

// After Stop the state is no longer Idle, so Start does not open the bridge again.
void TComBridge::Stop() {
    if (m_state == State::Stopped || m_state == State::Idle || m_state == State::Failed)
        return;
    TearDown();
    SetState(State::Stopped);
    Report(BridgeEvent::Stopped);
}

// Shared by Stop and Fail: all four timers stop, the socket and notifiers go, the pty closes, and
// bytes still waiting for the pty are lost.
void TComBridge::TearDown() {
    m_reconnect.stop();
    m_connectLimit.stop();
    m_poll.stop();
    m_answerLimit.stop();
    if (m_socket) {
        // Dropping the connections first keeps abort's signals from reaching ConnectionLost and
        // starting a reconnect.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // This may run inside a notifier's own signal: they go later.
    for (QSocketNotifier *notifier : {m_ptyRead, m_ptyWrite}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_ptyRead = m_ptyWrite = nullptr;
    // m_linked is set only after MakePtySymlink succeeded, so a name this bridge did not make is
    // not removed.
    if (m_linked)
        RemovePtySymlink(m_pty.slavePath, m_options.link);
    m_linked = false;
    ClosePtyLink(m_pty);
    m_toPty.clear();
}

// The reason is logged, kept in m_failure and reported; a failed bridge stays failed: Start
// returns false and Stop does nothing.
void TComBridge::Fail(const QString &why) {
    qCWarning(lcBridge) << "bridge to" << Endpoint(m_options) << "failed:" << why;
    TearDown();
    m_failure = why;
    SetState(State::Failed);
    Report(BridgeEvent::Failed, why);
}

// Runs at start and on the reconnect timer. While m_wasDown the state stays Down and no Connecting
// event repeats, so a device that stays away gives one LinkDown, not one per try.
void TComBridge::Connect() {
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_socket = new QTcpSocket(this);
    // A bounded read buffer lets TCP slow the device while the pty is backed up.
    m_socket->setReadBufferSize(HighWater);
    connect(m_socket, &QTcpSocket::connected, this, &TComBridge::ConnectionUp);
    connect(m_socket, &QTcpSocket::readyRead, this, &TComBridge::ReadSocket);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &TComBridge::UpdateNotifiers);
    // The lambda keeps this socket, not m_socket, so the error text comes from the socket that
    // failed.
    QTcpSocket *socket = m_socket;
    connect(m_socket, &QTcpSocket::errorOccurred, this,
            [this, socket] { ConnectionLost(socket->errorString()); });
    connect(m_socket, &QTcpSocket::disconnected, this,
            [this] { ConnectionLost(QStringLiteral("the device closed the connection")); });
    if (!m_wasDown)
        Report(BridgeEvent::Connecting, Endpoint(m_options));
    SetState(m_wasDown ? State::Down : State::Connecting);
    m_connectLimit.start(m_options.connectLimitMs);
    m_socket->connectToHost(m_options.host, m_options.port);
}

// Each connection starts the telnet state afresh: parser, sent negotiations, option status,
// pending answers and modem state are reset, so answers are matched to this connection only, and
// m_sentAny is cleared so the next settings are compared against nothing.
void TComBridge::ConnectionUp() {
    m_connectLimit.stop();
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_parser = TTelnetParser();
    m_sentWill.reset();
    m_sentDo.reset();
    m_optionOn = false;
    m_optionRefused = false;
    m_sentAny = false;
    m_pending.clear();
    m_modemKnown = false;
    SetState(State::Connected);
    Report(m_wasDown ? BridgeEvent::Reconnected : BridgeEvent::Connected, Endpoint(m_options));
    m_wasDown = false;
    if (m_options.rfc2217) {
        // Ask for an 8-bit path both ways, no go-aheads, and the Com Port Control option.
        for (const quint8 option : {Telnet::Binary, Telnet::SuppressGoAhead}) {
            Negotiate(Telnet::Will, option);
            Negotiate(Telnet::Do, option);
        }
        Negotiate(Telnet::Will, Telnet::ComPortOption);
        // If neither a DO nor a refusal of the Com Port option arrives in time, AnswersOverdue
        // counts the option as refused.
        m_answerLimit.start(m_options.answerWaitMs);
    }
    // A failed read keeps what was known.
    m_appLineKnown = PtyReadLine(m_pty, m_appLine) || m_appLineKnown;
    UpdateNotifiers();
    // Sends what the application wrote while the link was down.
    ReadPty();
}

// Acts once per socket: the null check and the Stopped or Failed check keep a second signal or the
// connect timer from reporting twice or reconnecting a stopped bridge. m_socket is cleared before
// anything else so nothing called from here uses it.
void TComBridge::ConnectionLost(const QString &why) {
    if (!m_socket || m_state == State::Stopped || m_state == State::Failed)
        return;
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
    const qint64 unsent = socket->bytesToWrite();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    m_connectLimit.stop();
    m_answerLimit.stop();
    m_pending.clear();
    const bool wasUp = m_state == State::Connected;
    // Reported when a working link drops or the first attempt fails; failed retries while already
    // down stay quiet. A reconnectMs of 2500 shows as "2.5".
    if (wasUp || !m_wasDown) {
        QString text = why;
        if (unsent > 0)
            text += QStringLiteral(" (%1 bytes not delivered)").arg(unsent);
        Report(BridgeEvent::LinkDown, text, QString::number(m_options.reconnectMs / 1000.0));
    }
    m_wasDown = true;
    SetState(State::Down);
    // Without a socket the pty read notifier turns off, so what the application writes waits in
    // the pty until the link is back.
    UpdateNotifiers();
    m_reconnect.start(m_options.reconnectMs);
}

// Reads what the application wrote while the device can take it, and the status packets that
// say the application changed its settings.
void TComBridge::ReadPty() {
    if (m_pty.master < 0)
        return;
    // The pseudo-terminal gives at most a few KiB per read: what one wake-up finds goes to the
    // socket as one block. A settings change sends what came before it first.
    QByteArray block;
    for (;;) {
        // Reading stops once the socket's queue plus this block reach HighWater; the rest stays in
        // the pty until UpdateNotifiers sees the queue below LowWater.
        const bool canSend = m_socket && m_state == State::Connected &&
                             m_socket->bytesToWrite() + block.size() < HighWater;
        if (!canSend)
            break;
        QByteArray data;
        bool changed = false;
        QString error;
        const qint64 n = PtyRead(m_pty, data, changed, error);
        if (n < 0) {
            Fail(QStringLiteral("the local device failed: %1").arg(error));
            return;
        }
        // Bytes written before the change go out before the new settings, and bytes after it
        // follow them, keeping the application's order.
        if (changed) {
            SendToDevice(block);
            block.clear();
            CheckSettings();
            continue;
        }
        // The pty has nothing more for now.
        if (n == 0)
            break;
        block += data;
    }
    SendToDevice(block);
    UpdateNotifiers();
}

void TComBridge::SendToDevice(const QByteArray &data) {
    if (data.isEmpty() || !m_socket)
        return;
    m_toDevice += data.size();
    m_socket->write(m_options.rfc2217 ? EscapeIac(data) : data);
}

void TComBridge::WritePty() {
    // The pseudo-terminal takes a few KiB at a time: the bytes taken are counted from the front
    // and dropped once, not moved down after every write.
    qint64 taken = 0;
    while (taken < m_toPty.size()) {
        QString error;
        const qint64 n =
            PtyWrite(m_pty, m_toPty.constData() + taken, m_toPty.size() - taken, error);
        if (n < 0) {
            Fail(QStringLiteral("the local device failed: %1").arg(error));
            return;
        }
        // The pty takes no more for now; the write notifier stays on for the rest.
        if (n == 0)
            break;
        // Counts only bytes the pty actually took.
        m_fromDevice += n;
        taken += n;
    }
    m_toPty.remove(0, int(taken));
    UpdateNotifiers();
    // Once the pty backlog is below LowWater, data the socket held back is read again without
    // waiting for more to arrive.
    if (m_toPty.size() < LowWater && m_socket && m_socket->bytesAvailable() > 0)
        ReadSocket();
}

// Reads only what keeps m_toPty under HighWater: with 200 KiB waiting, at most 56 KiB more are
// read and the rest stays in the socket. Without RFC 2217 bytes pass unchanged; with it the parser
// separates data from telnet commands.
void TComBridge::ReadSocket() {
    if (!m_socket)
        return;
    while (m_toPty.size() < HighWater && m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray chunk = m_socket->read(HighWater - m_toPty.size());
        if (!m_options.rfc2217) {
            m_toPty += chunk;
            continue;
        }
        for (const TelnetEvent &e : m_parser.Feed(chunk)) {
            if (e.kind == TelnetEvent::Data)
                m_toPty += e.bytes;
            else
                HandleTelnet(e);
            // If handling an event left the bridge without a socket, the rest of this chunk is
            // dropped.
            if (!m_socket)
                return;
        }
    }
    if (!m_toPty.isEmpty())
        WritePty();
}

// The write notifier is on only while bytes wait for the pty; the read notifier only while
// connected and the socket queue is below LowWater. When reading turns back on, a queued ReadPty
// takes what waited meanwhile from the event loop rather than from inside the caller.
void TComBridge::UpdateNotifiers() {
    if (m_ptyWrite)
        m_ptyWrite->setEnabled(!m_toPty.isEmpty());
    if (m_ptyRead) {
        const bool canSend =
            m_socket && m_state == State::Connected && m_socket->bytesToWrite() < LowWater;
        const bool wasEnabled = m_ptyRead->isEnabled();
        m_ptyRead->setEnabled(canSend);
        if (canSend && !wasEnabled)
            QMetaObject::invokeMethod(this, &TComBridge::ReadPty, Qt::QueuedConnection);
    }
}

// Each WILL and DO sent is recorded so the device's matching answer is not answered again; WONT
// and DONT are not recorded.
void TComBridge::Negotiate(quint8 verb, quint8 option) {
    if (verb == Telnet::Will)
        m_sentWill.set(option);
    if (verb == Telnet::Do)
        m_sentDo.set(option);
    if (m_socket)
        m_socket->write(Negotiation(verb, option));
}

void TComBridge::HandleTelnet(const TelnetEvent &e) {
    if (e.kind == TelnetEvent::Subnegotiation) {
        if (e.option == Telnet::ComPortOption)
            HandleComPort(e.bytes.mid(1));
        return;
    }
    if (e.kind != TelnetEvent::Negotiate)
        return; // NOP, go-ahead and the like carry nothing for a serial line
    const quint8 option = e.option;
    // Only these three options are agreed; any other request or offer is refused.
    const bool wanted = option == Telnet::Binary || option == Telnet::SuppressGoAhead ||
                        option == Telnet::ComPortOption;
    switch (e.verb) {
    case Telnet::Do: // the device asks us to use an option
        if (!wanted)
            Negotiate(Telnet::Wont, option);
        else if (!m_sentWill.test(option))
            Negotiate(Telnet::Will, option);
        // The device's DO for the Com Port option turns it on once and sends the full line
        // settings at once.
        if (option == Telnet::ComPortOption && !m_optionOn) {
            m_optionOn = true;
            m_answerLimit.stop();
            SendSettings(true);
        }
        break;
    case Telnet::Will: // the device offers to use an option
        if (!wanted)
            Negotiate(Telnet::Dont, option);
        else if (!m_sentDo.test(option))
            Negotiate(Telnet::Do, option);
        break;
    case Telnet::Dont:
    case Telnet::Wont:
        // A refusal counts only before the option was on and is reported once.
        if (option == Telnet::ComPortOption && !m_optionOn && !m_optionRefused) {
            m_optionRefused = true;
            m_answerLimit.stop();
            Report(BridgeEvent::OptionRefused);
        }
        break;
    default:
        break;
    }
}

// Answers carry the command code plus ServerOffset. A modem notice is reported only when its upper
// four bits change; other answers must match a pending command, so unasked answers and codes at or
// below ServerOffset are ignored.
void TComBridge::HandleComPort(const QByteArray &sub) {
    if (sub.isEmpty())
        return;
    const quint8 command = quint8(sub.at(0));
    const QByteArray value = sub.mid(1);
    if (command == ComPort::NotifyModemState + ComPort::ServerOffset && !value.isEmpty()) {
        const quint8 state = quint8(value.at(0)) & 0xF0;
        if (!m_modemKnown || state != m_modemState)
            Report(BridgeEvent::ModemState, ModemText(state));
        m_modemKnown = true;
        m_modemState = state;
        return;
    }
    if (command <= ComPort::ServerOffset)
        return;
    const quint8 asked = command - ComPort::ServerOffset;
    const auto it = m_pending.find(asked);
    if (it == m_pending.end())
        return;
    // Any answer that differs from what was asked marks the whole round as differing.
    const bool same = it.value() == value;
    m_pending.erase(it);
    // Take the device's value into what it now uses.
    switch (asked) {
    case ComPort::SetBaudRate:
        // Four bytes, most significant first: 00 00 25 80 gives 9600; an answer of another length
        // keeps the old rate.
        if (value.size() == 4)
            m_deviceLine.baud = (quint32(quint8(value[0])) << 24) |
                                (quint32(quint8(value[1])) << 16) |
                                (quint32(quint8(value[2])) << 8) | quint32(quint8(value[3]));
        break;
    case ComPort::SetDataSize:
        m_deviceLine.dataBits = value.isEmpty() ? 0 : quint8(value[0]);
        break;
    case ComPort::SetParity:
        m_deviceLine.parity = value.isEmpty() ? 0 : quint8(value[0]);
        break;
    case ComPort::SetStopSize:
        m_deviceLine.stopBits = value.isEmpty() ? 0 : quint8(value[0]);
        break;
    case ComPort::SetControl:
        m_deviceLine.flow = value.isEmpty() ? 0 : quint8(value[0]);
        break;
    default:
        break;
    }
    if (!same)
        m_answersDiffer = true;
    // The result is reported once, when every command of the round is answered.
    if (!m_pending.isEmpty())
        return;
    m_answerLimit.stop();
    if (m_answersDiffer)
        Report(BridgeEvent::SettingsDiffer, ComLineText(m_askedLine), ComLineText(m_deviceLine));
    else
        Report(BridgeEvent::SettingsConfirmed, ComLineText(m_deviceLine));
}

// A rate of 0 keeps the last rate sent, or 9600 before any; data bits of 8 are taken from the
// options. NoneOrEven, parity the pty cannot tell apart, becomes even only when the options ask
// for even.
ComLine TComBridge::LineFromApp(const PtyLine &app) const {
    ComLine line;
    line.baud = app.baud > 0 ? quint32(app.baud) : (m_sentAny ? m_sentLine.baud : 9600);
    // A pty that keeps the data bits (not Linux) shows what the application chose.
    line.dataBits = app.dataBits != 8 ? quint8(app.dataBits) : m_options.dataBits;
    switch (app.parity) {
    case PtyLine::Parity::Odd:
        line.parity = ComPort::ParityOdd;
        break;
    case PtyLine::Parity::Mark:
        line.parity = ComPort::ParityMark;
        break;
    case PtyLine::Parity::Space:
        line.parity = ComPort::ParitySpace;
        break;
    case PtyLine::Parity::Even:
        line.parity = ComPort::ParityEven;
        break;
    case PtyLine::Parity::NoneOrEven:
        line.parity =
            m_options.parity == ComPort::ParityEven ? ComPort::ParityEven : ComPort::ParityNone;
        break;
    }
    // Anything but 2 stop bits counts as one.
    line.stopBits = app.stopBits == 2 ? ComPort::StopTwo : ComPort::StopOne;
    line.flow = app.flow == PtyLine::Flow::Hardware  ? ComPort::FlowHardware
                : app.flow == PtyLine::Flow::XonXoff ? ComPort::FlowXonXoff
                                                     : ComPort::FlowNone;
    return line;
}

// The application may have changed the local device's settings.
void TComBridge::CheckSettings() {
    // Only a real change acts: without RFC 2217 it is reported as not followed; with it, the
    // settings go out once the option is on, otherwise the option's DO later sends them all.
    PtyLine now;
    if (!PtyReadLine(m_pty, now))
        return;
    const bool changed = !m_appLineKnown || now != m_appLine;
    m_appLine = now;
    m_appLineKnown = true;
    if (!changed)
        return;
    if (!m_options.rfc2217) {
        Report(BridgeEvent::NotFollowed, ComLineText(LineFromApp(now)));
        return;
    }
    if (m_optionOn)
        SendSettings(false);
}

// With all, every setting is sent; otherwise only those differing from m_sentLine, and nothing
// when none differs. A new round, with nothing pending, clears the differ flag, and the first send
// starts m_deviceLine from the line asked.
void TComBridge::SendSettings(bool all) {
    if (!m_socket || !m_optionOn)
        return;
    const ComLine line = LineFromApp(m_appLine);
    const QList<QByteArray> commands =
        ComLineCommands(line, all || !m_sentAny ? nullptr : &m_sentLine);
    if (commands.isEmpty())
        return;
    if (m_pending.isEmpty()) {
        m_answersDiffer = false;
        m_deviceLine = m_sentAny ? m_deviceLine : line;
    }
    for (const QByteArray &command : commands) {
        // Byte 3 of each command is its code, by which its answer is matched; a later command with
        // the same code replaces the value expected.
        const quint8 code = quint8(command.at(3));
        m_pending.insert(code, ComLineValue(line, code));
        m_socket->write(command);
    }
    m_sentLine = line;
    m_askedLine = line;
    m_sentAny = true;
    Report(BridgeEvent::SettingsSent, ComLineText(line));
    m_answerLimit.start(m_options.answerWaitMs);
}

// With the option neither agreed nor refused, it now counts as refused; otherwise an unanswered
// round is reported and dropped, so answers arriving later are ignored.
void TComBridge::AnswersOverdue() {
    if (m_options.rfc2217 && !m_optionOn && !m_optionRefused) {
        m_optionRefused = true;
        Report(BridgeEvent::OptionRefused);
        return;
    }
    if (!m_pending.isEmpty()) {
        m_pending.clear();
        Report(BridgeEvent::SettingsUnanswered, ComLineText(m_askedLine));
    }
}
