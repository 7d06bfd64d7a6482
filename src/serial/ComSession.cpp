#include "ComSession.h"

#include <ImageEncoders.h>
#include <Pauses.h>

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
    connect(&m_port, &TComPort::ChunkReceived, this, &TComSession::ComDataReceived);
    connect(&m_port, &TComPort::PortLost, this, &TComSession::PortLost);
}

TComSession::~TComSession() {
    m_wait.stop();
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
    if (!m_port.Open(m_portName, ComRateFromText(m_rateText), &reason)) {
        emit OnComOpenFailed(reason);
        return false;
    }
    emit OnComOpened();
    return true;
}

void TComSession::CloseCom() {
    m_port.Close();
    emit OnComClosed();
}

void TComSession::SendComFrame(const QByteArray &frame) {
    if (!m_port.Write(frame)) {
        emit OnSendFailed(frame);
        return;
    }
    emit OnFrameSent(frame);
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
    SendComFrame(ReadRequestFrame(readType));
    m_opSent = m_port.IsOpen();
    m_wait.start(m_answerWaitMs);
    return true;
}

bool TComSession::StartWriteZ2(const ComZ2Write &write) {
    if (m_busy || !HasZ2Reply() || m_lastZ2Port != m_portName || write.frames.isEmpty() ||
        !write.badFields.isEmpty())
        return false;
    Begin(false);
    for (int i = 0; i < write.frames.size(); ++i) {
        if (i > 0)
            BlockingPause(ComFramePauseMs);
        SendComFrame(write.frames.at(i));
    }
    m_wait.start(m_answerWaitMs);
    return true;
}

bool TComSession::StartWriteZ1(const QByteArray &frame) {
    if (!Begin(false))
        return false;
    SendComFrame(frame);
    m_wait.start(m_answerWaitMs);
    return true;
}

void TComSession::FinishNow() {
    if (m_busy && m_wait.isActive()) {
        m_wait.stop();
        EndWait();
    }
}

void TComSession::EndWait() {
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
    m_wait.stop();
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
