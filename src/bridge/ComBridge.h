#pragma once
// n6bridge: a device server's serial port as a local serial device. Bytes an application writes
// to the local device (a pseudo-terminal, PtyLink.h) go to the device's TCP server; what the
// device sends comes back to the application, in order, nothing lost: while one side cannot
// take more, the other is not read (the kernel's buffers and TCP's window hold the rest).
//
// With the Com Port Control option (`rfc2217`), the stream is Telnet (TelnetCodec.h): the bridge
// negotiates the option, and each time the application changes the local device's settings it
// sends the matching commands and checks that the device answered with the same values. Without
// it the bytes go as they are, and a settings change only raises a notice.
//
// When the connection drops (the device restarted), the bridge says so and tries again every
// `reconnectMs`; the application keeps its device open meanwhile and what it writes then goes
// out after the reconnect. No widgets here: the window and n6ctl show the events.

#include <PtyLink.h>
#include <TelnetCodec.h>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <bitset>

class QSocketNotifier;
class QTcpSocket;

struct ComBridgeOptions {
    QString link; // the local device's name: a symbolic link to the pseudo-terminal
    QString host; // the device's address
    quint16 port = 0;
    bool rfc2217 = false;
    // The local device's rate until an application sets one: the device's own, so that a
    // mapping changes nothing on the device before the application asks for it.
    int baud = 9600;
    // What a pseudo-terminal cannot carry (PtyLink.h): the data bits always, and which of none
    // and even parity the application chose. Odd, mark and space follow the application.
    quint8 dataBits = 8;
    quint8 parity = ComPort::ParityNone;
    int reconnectMs = 2000;
    int connectLimitMs = 5000;
    int answerWaitMs = 3000; // for the device's answers to negotiation and settings
};

// Something a bridge reports; `text` carries the details in plain words (settings as
// "57600 8E1", a reason from the system), `other` a second value where the kind has one.
struct BridgeEvent {
    enum Kind {
        Ready,              // text: the pseudo-terminal, other: the link
        Connecting,         // text: host:port
        Connected,          // text: host:port
        Reconnected,        // text: host:port (after the link was down)
        LinkDown,           // text: why, other: seconds until the next attempt
        SettingsSent,       // text: settings
        SettingsConfirmed,  // text: settings
        SettingsDiffer,     // text: what was asked, other: what the device uses
        SettingsUnanswered, // text: settings
        OptionRefused,      // the device does not take the Com Port Control option
        NotFollowed,        // text: the application's new settings (plain byte bridge)
        ModemState,         // text: the device's modem lines ("CTS DSR" ...)
        Failed,             // text: why (the bridge stopped)
        Stopped,
    };
    Kind kind = Ready;
    QString text;
    QString other;
};

// The event as one line of plain English (n6ctl's log).
QString BridgeEventText(const BridgeEvent &event);

class TComBridge : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Connecting, Connected, Down, Failed, Stopped };
    Q_ENUM(State)

    explicit TComBridge(const ComBridgeOptions &options, QObject *parent = nullptr);
    ~TComBridge() override;

    // Creates the local device and its link and starts connecting; false (and OnEvent Failed)
    // when the local device cannot be made.
    bool Start();
    // Ends the connection, removes the link and closes the local device.
    void Stop();

    State GetState() const { return m_state; }
    const ComBridgeOptions &Options() const { return m_options; }
    QString SlavePath() const { return m_pty.slavePath; }
    qint64 BytesToDevice() const { return m_toDevice; }
    qint64 BytesFromDevice() const { return m_fromDevice; }
    // Why the bridge failed (State::Failed).
    QString FailureText() const { return m_failure; }
    // How the application's settings are seen: "packet mode" or "polling".
    QString SettingsSource() const;
    // The settings last confirmed by the device (valid once SettingsConfirmed came).
    ComLine DeviceLine() const { return m_deviceLine; }

signals:
    void OnEvent(const BridgeEvent &event);
    void OnStateChanged(TComBridge::State state);

private:
    void SetState(State state);
    void Report(BridgeEvent::Kind kind, const QString &text = {}, const QString &other = {});
    void Fail(const QString &why);
    void TearDown();
    void Connect();
    void ConnectionUp();
    void ConnectionLost(const QString &why);
    void ReadPty();
    void WritePty();
    void ReadSocket();
    void SendToDevice(const QByteArray &data);
    void HandleTelnet(const TelnetEvent &event);
    void Negotiate(quint8 verb, quint8 option);
    void HandleComPort(const QByteArray &sub);
    void CheckSettings();
    ComLine LineFromApp(const PtyLine &app) const;
    void SendSettings(bool all);
    void AnswersOverdue();
    void UpdateNotifiers();

    ComBridgeOptions m_options;
    State m_state = State::Idle;
    PtyEnds m_pty;
    bool m_linked = false;
    QSocketNotifier *m_ptyRead = nullptr;
    QSocketNotifier *m_ptyWrite = nullptr;
    QTcpSocket *m_socket = nullptr;
    QTimer m_reconnect;
    QTimer m_connectLimit;
    QTimer m_poll;        // settings without packet mode
    QTimer m_answerLimit; // negotiation and settings answers
    bool m_wasDown = false;
    QString m_failure;
    QByteArray m_toPty; // received for the application, not yet taken by the pseudo-terminal
    qint64 m_toDevice = 0;
    qint64 m_fromDevice = 0;

    // Telnet state of the current connection.
    TTelnetParser m_parser;
    std::bitset<256> m_sentWill, m_sentDo;
    bool m_optionOn = false;      // the device agreed to the Com Port Control option
    bool m_optionRefused = false; // ... or refused it (said once)
    PtyLine m_appLine;            // what the application set last (as the pty shows it)
    bool m_appLineKnown = false;
    ComLine m_sentLine; // what was sent last
    bool m_sentAny = false;
    ComLine m_askedLine;                 // the settings of the last commands
    ComLine m_deviceLine;                // as the device answered them
    QHash<quint8, QByteArray> m_pending; // command -> value asked, not answered yet
    bool m_answersDiffer = false;
    quint8 m_modemState = 0;
    bool m_modemKnown = false;
};
