#include "ComSession.h"

#include <ImageEncoders.h>
#include <Pauses.h>
#include <Unit_ProFun.h>

ComZ2Write BuildZ2ComWrite(const QByteArray &startBase, const QByteArray &startPort,
                           quint8 baseFlags, quint8 portFlags, const TBaseParam &base,
                           const TPortParam &port) {
    ComZ2Write w;
    w.baseImage = startBase;
    const EncodeResult r = EncodeBaseZ2(w.baseImage, base, baseFlags);
    if (!r.ok)
        w.badFields.append(r.badField);
    w.portImage = startPort;
    EncodePortZ2(w.portImage, port, portFlags);
    w.frames = {BaseWriteFrame(w.baseImage), PortWriteFrame(w.portImage), RestartFrame()};
    return w;
}

quint8 ComReadType(int model) {
    return model == ModelZ2 ? scReadZ2 : scReadZ1;
}

TComSession::TComSession(QObject *parent)
    : QObject(parent) {
    m_wait.setSingleShot(true);
    connect(&m_wait, &QTimer::timeout, this, &TComSession::EndWait);
    // A coarse timer may fire up to 5 % early; a frame must never reach the device sooner than
    // its pause after the previous one.
    m_pause.setTimerType(Qt::PreciseTimer);
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &TComSession::SendNextFrame);
    connect(&m_port, &TComPort::OnChunkReceived, this, &TComSession::ComDataReceived);
    connect(&m_port, &TComPort::OnPortLost, this, &TComSession::PortLost);
    connect(&m_port, &TComPort::OnWritten, this,
            [this](const QByteArray &frame) { FrameDone(frame, true); });
    connect(&m_port, &TComPort::OnWriteFailed, this,
            [this](const QByteArray &frame) { FrameDone(frame, false); });
    m_clock.start();
}

TComSession::~TComSession() {
    m_wait.stop();
    m_pause.stop();
    m_port.Close();
}

void TComSession::SetPort(const QString &name, const QString &rateText) {
    m_portName = name;
    m_rateText = rateText;
}

bool TComSession::OpenCom() {
    if (m_portName.isEmpty()) {
        emit OnComOpenFailed(QString());
        return false;
    }
    QString reason;
    m_inFlight.clear(); // nothing of an earlier open is reported any more
    if (!m_port.Open(m_portName, ComRateFromText(m_rateText), &reason)) {
        emit OnComOpenFailed(reason);
        return false;
    }
    emit OnComOpened();
    return true;
}

void TComSession::CloseCom() {
    m_port.Close();
    m_inFlight.clear(); // the port reports nothing of a closed open
    emit OnComClosed();
}

void TComSession::SendComFrame(const QByteArray &frame) {
    HandFrame(frame, false);
}

bool TComSession::HandFrame(const QByteArray &frame, bool ofOperation) {
    if (!m_port.Write(frame)) {
        emit OnSendFailed(frame);
        return false;
    }
    m_inFlight.append(ofOperation);
    return true;
}

// The port reports its writes in order.
void TComSession::FrameDone(const QByteArray &frame, bool sent) {
    if (m_inFlight.isEmpty())
        return;
    const bool ofOperation = m_inFlight.takeFirst();
    if (sent)
        emit OnFrameSent(frame);
    else
        emit OnSendFailed(frame);
    if (ofOperation)
        FrameFinished();
}

void TComSession::RunFrames(const QList<QByteArray> &frames) {
    m_frames = frames;
    m_nextFrame = 0;
    SendNextFrame();
}

void TComSession::SendNextFrame() {
    if (!m_busy || m_nextFrame >= m_frames.size())
        return;
    // The timer fired early (it should not): wait for the rest of the pause.
    if (m_nextFrame > 0) {
        const qint64 waited = m_clock.elapsed() - m_pauseFrom;
        if (waited < m_pauseMs) {
            m_pause.start(int(m_pauseMs - waited));
            return;
        }
    }
    if (!HandFrame(m_frames.at(m_nextFrame++), true))
        FrameFinished(); // a send that failed takes its place in the sequence all the same
}

// The last frame handed to the port was written (or failed): the pause before the next one
// runs from now, or the answer wait when it was the last.
void TComSession::FrameFinished() {
    if (!m_busy)
        return; // a handler ended the operation
    if (m_nextFrame < m_frames.size()) {
        m_pauseMs = ScaledPause(ComFramePauseMs);
        m_pauseFrom = m_clock.elapsed();
        m_pause.start(m_pauseMs);
        return;
    }
    m_wait.start(m_answerWaitMs);
}

bool TComSession::Begin(bool read) {
    if (m_busy)
        return false;
    m_busy = true;
    m_opRead = read;
    m_opSent = m_opAnswered = m_opBytes = false;
    // A failed open is reported; the operation goes on to its sends and its wait.
    m_opOpened = OpenCom();
    return true;
}

bool TComSession::StartRead(quint8 readType) {
    if (!Begin(true))
        return false;
    RunFrames({ReadRequestFrame(readType)});
    m_opSent = m_port.IsOpen();
    return true;
}

ComWriteStart TComSession::StartWriteZ2(const TBaseParam &base, const TPortParam &port) {
    if (m_busy)
        return {ComWriteStart::Busy, {}};
    if (!HasZ2Reply())
        return {ComWriteStart::NoZ2Reply, {}};
    if (m_lastZ2Port != m_portName)
        return {ComWriteStart::OtherPort, {}};
    const ComZ2Write write =
        BuildZ2ComWrite(m_lastBase, m_lastPort, m_lastBaseFlags, m_lastPortFlags, base, port);
    if (!write.badFields.isEmpty())
        return {ComWriteStart::BadField, QString::fromLatin1(write.badFields.first())};
    Begin(false);
    RunFrames(write.frames);
    return {};
}

ComWriteStart TComSession::StartWriteZ1(const Z1Values &values) {
    if (m_busy)
        return {ComWriteStart::Busy, {}};
    QByteArray frame;
    try {
        frame = Z1WriteFrame(EncodeZ1Image(values));
    } catch (const ConvertError &e) {
        return {ComWriteStart::BadField, QString::fromLocal8Bit(e.what())};
    }
    Begin(false);
    RunFrames({frame});
    return {};
}

void TComSession::FinishNow() {
    if (m_busy && m_wait.isActive()) {
        m_wait.stop();
        EndWait();
    }
}

void TComSession::EndWait() {
    m_pause.stop();
    m_frames.clear();
    m_nextFrame = 0;
    CloseCom();
    const bool unanswered = m_opRead && m_opOpened && m_opSent && !m_opAnswered;
    m_busy = false;
    if (unanswered)
        emit OnReadUnanswered(m_portName, m_opBytes);
    emit OnOperationDone();
}

void TComSession::PortLost(const QString &reason) {
    emit OnComLost(m_portName, reason);
    if (!m_busy) {
        CloseCom();
        return;
    }
    m_opRead = false; // the loss is the operation's outcome, not a missing answer
    m_wait.stop();    // and the frames not sent yet are not sent
    EndWait();
}

void TComSession::ComDataReceived(const QByteArray &chunk) {
    emit OnChunkReceived(chunk);
    m_opBytes = true;
    const ComChunkClass c = ClassifyComChunk(chunk);
    switch (c.kind) {
    case ComChunkKind::Ack:
        emit OnAck();
        break;
    case ComChunkKind::Z1Reply:
        m_opAnswered = true;
        emit OnZ1Reply(c.z1Image);
        break;
    case ComChunkKind::Z1ReplyBad:
        m_opAnswered = true;
        emit OnZ1ReplyBad();
        break;
    case ComChunkKind::Z2Reply:
        m_opAnswered = true;
        m_lastBase = c.baseImage;
        m_lastZ2Port = m_portName;
        m_lastPort = c.portImage;
        m_lastBaseFlags = c.baseFlags;
        m_lastPortFlags = c.portFlags;
        emit OnParamRead(c.base, TarrComParam{c.port}, true, ModelZ2);
        SendComFrame(ReadExtRequestFrame());
        break;
    case ComChunkKind::Z2ExtReply:
        emit OnCloudRead(TarrCloudParam{c.cloud}, true, ModelZ2);
        emit OnHeartRegRead(c.heartRegImage, true, ModelZ2);
        break;
    case ComChunkKind::OtherByte:
    case ComChunkKind::Unknown:
        break;
    }
}
