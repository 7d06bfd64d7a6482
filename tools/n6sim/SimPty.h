#pragma once
// One pseudo-terminal pair: the simulated device owns the master side, the tool opens the slave
// path as its COM port. Unix only; elsewhere Supported() is false and Open() fails.
//
// The slave is set raw (no echo, no line editing, no output processing) and the simulator keeps
// one descriptor of it open for its whole life, so that the master does not see a hang-up each
// time the tool closes its side.

#include "SimLinkLock.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class SimPty : public QObject {
    Q_OBJECT
public:
    static bool Supported();

    explicit SimPty(QObject *parent = nullptr);
    ~SimPty() override;

    // Creates the pair; false with `error` on failure.
    bool Open(QString &error);
    QString SlavePath() const { return m_slavePath; }
    // Makes `path` a symbolic link to the slave, replacing a symbolic link already there (any
    // other file there is an error) unless another running simulator serves that path. The link
    // is removed again by the destructor while it still points at this slave.
    bool Link(const QString &path, QString &error);
    // One Write() to the master: the bytes reach the tool as one burst. Returns how many bytes
    // the pty took (fewer when its buffer is full), -1 on an error.
    qint64 Write(const QByteArray &bytes);
    // The device end goes away for good, as a pulled USB adapter does: both ends this side are
    // closed (the tool's open port reports an I/O error), and the link is removed.
    void Vanish();

signals:
    // Bytes the tool wrote, as they were read from the master.
    void OnReceived(const QByteArray &bytes);

private:
    void ReadMaster();

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_link;
    SimLinkLock m_linkLock;
    QSocketNotifier *m_notifier = nullptr;
};
