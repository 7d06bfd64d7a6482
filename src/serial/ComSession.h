#pragma once
// TComSession: the serial configuration operations, shared by the window and n6ctl.
//
// Every operation is self-contained: open the port, send its frames, handle whatever arrives
// for 2000 ms, close the port. Received chunks are told apart by their length alone
// (ClassifyComChunk) and reported through the signals below, whichever operation is running;
// a 137-byte Z2 answer is followed at once by the read-more request 55 C1.
//
//   read        55 BD (Z2) or 55 BC (Z1, Z3)                    answers: 137 + 115, or 32
//   Z2 write    BaseWriteFrame, 500 ms, PortWriteFrame, 500 ms,  answers: 4B each
//               RestartFrame
//   Z1 write    Z1WriteFrame                                      answer: 4B
//
// Nothing here blocks the caller: a frame is handed to the port's thread and reported sent (or
// failed) when the line took it; the 500 ms between two frames is a precise timer that starts
// when the earlier frame was written, and the time is measured again before the next one goes,
// so no frame leaves sooner. The 2000 ms wait starts when the last frame was written; answers
// that come meanwhile (a 4B after each write frame) are reported as they arrive. OnOperationDone
// reports the end. One operation at a time: a second one started while another runs would reopen
// and then close the port under the first and lose its answers, so Start... refuses it.
//
// A port that goes away while open (a USB adapter pulled) ends the operation at once: OnComLost,
// then the port is closed and OnOperationDone follows. A read that got no answer by the end of
// its wait says so (OnReadUnanswered) after the port is closed.
//
// The Z2 write starts from the images of the last 137-byte answer of this session, kept here,
// so the bytes the page does not show travel back to the device as it sent them.

#include "Unit_Comm.h"

#include <SerialFrames.h>
#include <Unit_Public.h>
#include <Z1Block.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

// The answer wait of every operation (never scaled: a device answers when it answers), and the
// pause between the frames of a Z2 write (scaled by N6_PAUSE_SCALE).
inline constexpr int ComWaitMs = 2000;
inline constexpr int ComFramePauseMs = 500;

// The three frames of a Z2 serial write and the images they carry.
struct ComZ2Write {
    QByteArray baseImage;     // 67 bytes
    QByteArray portImage;     // 63 bytes
    QList<QByteArray> frames; // BaseWriteFrame, PortWriteFrame, RestartFrame
    // Fields the encoders could not write (an address or MAC text that does not convert):
    // nothing may be sent then.
    QList<QByteArray> badFields;
};

// Encodes the page's values on top of the starting images (and the flag bytes of the same
// answer) the way a LAN write does, and frames them. The session's Z2 write uses it with the
// images of its last answer.
ComZ2Write BuildZ2ComWrite(const QByteArray &startBase, const QByteArray &startPort,
                           quint8 baseFlags, quint8 portFlags, const TBaseParam &base,
                           const TPortParam &port);

// The read type of a model: scReadZ2 for ModelZ2, scReadZ1 for the others (Z1 and Z3 answer
// the Z1 block on the cable).
quint8 ComReadType(int model);

// Whether a write started, and why not.
struct ComWriteStart {
    enum Result {
        Started,
        Busy,      // another operation runs
        NoZ2Reply, // no Z2 answer of this session to start from
        OtherPort, // the answer came on another port than the one chosen now
        BadField,  // a value cannot be encoded: nothing was opened or sent
    };
    Result result = Started;
    // BadField: the field (Z2) or the conversion's words (Z1).
    QString badField;
    explicit operator bool() const { return result == Started; }
};

class TComSession : public QObject {
    Q_OBJECT
public:
    explicit TComSession(QObject *parent = nullptr);
    ~TComSession() override;

    // The port name and the rate text the next open uses (the serial tab's choice).
    void SetPort(const QString &name, const QString &rateText);
    QString PortName() const { return m_portName; }
    // The answer wait of the operations started from now on (ComWaitMs unless set).
    void SetAnswerWait(int ms) { m_answerWaitMs = ms; }
    int AnswerWait() const { return m_answerWaitMs; }

    // ---- Operations (false, and nothing done, while another one runs) ----
    bool StartRead(quint8 readType);
    // The page's values written on top of this session's last Z2 answer (BuildZ2ComWrite), as
    // base, port and restart frames 500 ms apart. Refused when there is no Z2 answer to start
    // from, or when it came on another port than the one chosen now (its images are another
    // device's), or when a value cannot be encoded.
    ComWriteStart StartWriteZ2(const TBaseParam &base, const TPortParam &port);
    // The Z1 block of `values` as one Z1 write frame; refused when a value cannot be encoded.
    ComWriteStart StartWriteZ1(const Z1Values &values);
    bool Busy() const { return m_busy; }
    // Ends the running operation's wait now (n6ctl, once every expected answer arrived).
    void FinishNow();

    // ---- The last Z2 answer of this session (the starting images of a Z2 write) ----
    bool HasZ2Reply() const { return !m_lastBase.isEmpty(); }
    QString LastZ2Port() const { return m_lastZ2Port; }
    QByteArray LastBaseImage() const { return m_lastBase; }
    QByteArray LastPortImage() const { return m_lastPort; }
    quint8 LastBaseFlags() const { return m_lastBaseFlags; }
    quint8 LastPortFlags() const { return m_lastPortFlags; }

    // ---- The steps the operations are made of ----
    // Opens the chosen port (reopens it when open). An empty port name fails at once.
    bool OpenCom();
    void CloseCom();
    bool ComOpened() const { return m_port.IsOpen(); }
    // Hands one frame to the port: OnFrameSent once it was written, or OnSendFailed (at once
    // when the port is closed, later when the port refuses it).
    void SendComFrame(const QByteArray &frame);
    // What a received chunk does (the port calls it; tests may too).
    void ComDataReceived(const QByteArray &chunk);

signals:
    void OnComOpened();
    // `reason`: the system's words (empty when no port was chosen).
    void OnComOpenFailed(const QString &reason);
    void OnComClosed();
    void OnFrameSent(const QByteArray &frame);
    void OnSendFailed(const QByteArray &frame);
    // Every chunk, before what it means is reported.
    void OnChunkReceived(const QByteArray &chunk);
    // A one-byte 4B.
    void OnAck();
    // A valid 32-byte Z1 reply: its 28-byte block; or one with a wrong lead, type or sum.
    void OnZ1Reply(const QByteArray &block);
    void OnZ1ReplyBad();
    // A 137-byte Z2 answer (reported before the read-more request is sent) and the parts of a
    // 115-byte one; the LAN read's signals, from-serial true and ModelZ2.
    void OnParamRead(const TBaseParam &base, const TarrComParam &ports, bool fromSerial, int model);
    void OnCloudRead(const TarrCloudParam &cloud, bool fromSerial, int model);
    void OnHeartRegRead(const QByteArray &image, bool fromSerial, int model);
    // The open port `port` went away during an operation; the operation ends now.
    void OnComLost(const QString &port, const QString &reason);
    // A read sent its request on `port` but nothing that answers a read came within the wait
    // (reported after the port is closed). `bytesCame`: something arrived, none of it an answer
    // (a wrong rate or model garbles them).
    void OnReadUnanswered(const QString &port, bool bytesCame);
    // The running operation closed the port.
    void OnOperationDone();

private:
    bool Begin(bool read);
    // Sends the operation's frames one after another, ComFramePauseMs (scaled) apart, then
    // starts the answer wait.
    void RunFrames(const QList<QByteArray> &frames);
    void SendNextFrame();
    void FrameFinished();
    // Hands a frame to the port; false (OnSendFailed raised) when the port is closed.
    // `ofOperation`: one of the running operation's frames, which go one after another.
    bool HandFrame(const QByteArray &frame, bool ofOperation);
    void FrameDone(const QByteArray &frame, bool sent);
    void EndWait();
    void PortLost(const QString &reason);

    TComPort m_port;
    QTimer m_wait;
    // The running operation's frames: the next to send, and whether each frame handed to the
    // port and not yet reported is one of them (the read-more request is not).
    QList<QByteArray> m_frames;
    int m_nextFrame = 0;
    QList<bool> m_inFlight;
    QTimer m_pause;
    QElapsedTimer m_clock;
    qint64 m_pauseFrom = 0; // when the running pause started, on m_clock
    int m_pauseMs = 0;
    QString m_portName;
    QString m_rateText;
    int m_answerWaitMs = ComWaitMs;
    bool m_busy = false;
    // The running operation: a read; its port opened, its request left, an answer (or a bad Z1
    // answer) or any bytes came.
    bool m_opRead = false;
    bool m_opOpened = false;
    bool m_opSent = false;
    bool m_opAnswered = false;
    bool m_opBytes = false;
    QByteArray m_lastBase;
    QString m_lastZ2Port;
    QByteArray m_lastPort;
    quint8 m_lastBaseFlags = 0;
    quint8 m_lastPortFlags = 0;
};
