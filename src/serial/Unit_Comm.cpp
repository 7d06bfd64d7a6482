#include "Unit_Comm.h"

#include "ComPortWorker.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>
#include <QTimer>

#include <utility>

// ---- Port list and rate ------------------------------------------------------------------------

QStringList GetComPortList(const ComPortSources &sources) {
    QStringList names;
    if (sources.replaceSystemList) {
        names = sources.ports;
    } else {
        const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &info : ports)
            names.append(info.portName());
    }
    return names + sources.extraPorts;
}

qint32 ComRateFromText(const QString &text) {
    bool ok = false;
    const qint32 rate = text.trimmed().toInt(&ok, 10);
    return ok && rate > 0 ? rate : ComDefaultRate;
}

// ---- Worker (reader thread)
// ------------------------------------------------------------------------

ComPortWorker::ComPortWorker(int idleMs) {
    m_port = new QSerialPort(this);
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    m_idle->setInterval(idleMs);
    connect(m_port, &QSerialPort::readyRead, this, &ComPortWorker::ReadAvailable);
    connect(m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { HandlePortError(int(e)); });
    connect(m_idle, &QTimer::timeout, this, &ComPortWorker::Deliver);
    m_drain = new QTimer(this);
    m_drain->setSingleShot(true);
    connect(m_drain, &QTimer::timeout, this, &ComPortWorker::HandleDrained);
    connect(m_port, &QSerialPort::bytesWritten, this, [this] {
        if (m_port->bytesToWrite() == 0)
            HandleDrained();
    });
}

ComPortWorker::~ComPortWorker() {
    Close();
}

bool ComPortWorker::Open(const QString &name, qint32 rate, quint64 session, QString &reason) {
    Close();
    m_session = session;
    m_port->setPortName(name);
    m_port->setBaudRate(rate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        reason = m_port->errorString();
        m_port->clearError();
        return false;
    }
    // The settings are applied by Open(); a rate the driver refuses shows up here.
    if (m_port->baudRate() != rate && !m_port->setBaudRate(rate)) {
        reason = m_port->errorString();
        Close();
        return false;
    }
    // Pseudo-terminals and some adapters have no modem lines: not an error.
    m_port->setDataTerminalReady(true);
    m_port->setRequestToSend(true);
    m_port->clearError();
    // Whatever the line held before this open is not an answer to this operation.
    m_port->clear(QSerialPort::Input);
    return true;
}

void ComPortWorker::Close() {
    m_idle->stop();
    m_pending.clear();
    // Writes still draining belong to this open; their outcome is of no interest any more.
    m_drain->stop();
    m_draining.clear();
    if (m_port->isOpen())
        m_port->close();
    m_port->clearError();
}

void ComPortWorker::Write(const QByteArray &bytes) {
    if (!m_port->isOpen() || m_port->write(bytes) != bytes.size()) {
        // Reported in the order of the writes: after those still draining.
        if (m_draining.isEmpty())
            emit OnWriteFailed(bytes, m_session);
        else
            m_draining.append({bytes, false});
        return;
    }
    m_port->flush();
    m_draining.append({bytes, true});
    // A frame is small and the line usually takes it at once; otherwise bytesWritten tells when
    // it has, while this thread goes on cutting chunks.
    if (m_port->bytesToWrite() == 0)
        HandleDrained();
    else if (!m_drain->isActive())
        m_drain->start(DrainMs);
}

void ComPortWorker::HandleDrained() {
    m_drain->stop();
    const QList<QPair<QByteArray, bool>> done = std::exchange(m_draining, {});
    for (const auto &[bytes, ok] : done) {
        if (ok)
            emit OnWritten(bytes, m_session);
        else
            emit OnWriteFailed(bytes, m_session);
    }
}

void ComPortWorker::ReadAvailable() {
    m_pending.append(m_port->readAll());
    m_idle->start();
}

// A read that finds the line readable but gets nothing, or an I/O error, means the device behind
// the port is gone; the port would report it again at every turn of the loop, so it is closed at
// once. What arrived before still goes out as a chunk, ahead of the loss.
void ComPortWorker::HandlePortError(int error) {
    if (!m_port->isOpen() ||
        (error != QSerialPort::ResourceError && error != QSerialPort::ReadError))
        return;
    // A read error is a read that found the line readable and got nothing (a hang-up); the
    // port's error text then repeats whatever the last system call left, so it is not used.
    const QString reason =
        error == QSerialPort::ReadError ? QStringLiteral("hang-up") : m_port->errorString();
    m_idle->stop();
    Deliver();
    Close();
    emit OnLost(reason, m_session);
}

void ComPortWorker::Deliver() {
    if (m_pending.isEmpty())
        return;
    emit OnChunk(m_pending, m_session);
    m_pending.clear();
}

// ---- TComPort
// ----------------------------------------------------------------------------------------

TComPort::TComPort(QObject *parent)
    : QObject(parent) {
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("n6-serial"));
    m_worker = new ComPortWorker(ComIdleMs);
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &ComPortWorker::OnChunk, this, &TComPort::HandleChunk, Qt::QueuedConnection);
    connect(m_worker, &ComPortWorker::OnLost, this, &TComPort::HandleLost, Qt::QueuedConnection);
    connect(m_worker, &ComPortWorker::OnWritten, this, &TComPort::HandleWritten,
            Qt::QueuedConnection);
    connect(m_worker, &ComPortWorker::OnWriteFailed, this, &TComPort::HandleWriteFailed,
            Qt::QueuedConnection);
    m_thread->start();
}

TComPort::~TComPort() {
    Close();
    m_thread->quit();
    m_thread->wait();
}

bool TComPort::Open(const QString &name, qint32 rate, QString *reason) {
    ++m_session;
    const quint64 session = m_session;
    QString why;
    bool ok = false;
    QMetaObject::invokeMethod(
        m_worker, [&] { ok = m_worker->Open(name, rate, session, why); },
        Qt::BlockingQueuedConnection);
    m_open = ok;
    if (reason)
        *reason = why;
    return ok;
}

void TComPort::Close() {
    ++m_session; // chunks already on their way belong to the closed port
    if (!m_open)
        return;
    m_open = false;
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->Close(); }, Qt::BlockingQueuedConnection);
}

bool TComPort::Write(const QByteArray &bytes) {
    if (!m_open)
        return false;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, bytes] { worker->Write(bytes); }, Qt::QueuedConnection);
    return true;
}

void TComPort::HandleWritten(const QByteArray &bytes, quint64 session) {
    if (m_open && session == m_session)
        emit OnWritten(bytes);
}

void TComPort::HandleWriteFailed(const QByteArray &bytes, quint64 session) {
    if (m_open && session == m_session)
        emit OnWriteFailed(bytes);
}

void TComPort::HandleChunk(const QByteArray &bytes, quint64 session) {
    if (m_open && session == m_session)
        emit OnChunkReceived(bytes);
}

void TComPort::HandleLost(const QString &reason, quint64 session) {
    if (!m_open || session != m_session)
        return; // closed (or reopened) by the owner meanwhile
    ++m_session;
    m_open = false; // the worker closed it already
    emit OnPortLost(reason);
}
