#pragma once
// PtyPair: a pseudo-terminal for tests that play the device end of a serial cable themselves.
// The tool opens slavePath() as its port; the test writes and reads the master end. The slave
// stays open inside the pair too (raw), so the master neither hangs up nor echoes when the tool
// closes its end. Unix only: elsewhere isOpen() is false.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

class PtyPair : public QObject {
    Q_OBJECT
public:
    PtyPair();
    ~PtyPair() override;

    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_path; }
    // Writes to the master end (what the tool reads); false when not all bytes were taken.
    bool write(const QByteArray &bytes);
    // The device end goes away, as a pulled USB adapter does: both ends held here are closed, so
    // the tool's open port gets an I/O error. May be called from a received() handler.
    void vanish();

signals:
    // Bytes the tool wrote, as they come from the master end.
    void received(const QByteArray &bytes);

private:
    void closeEnds();
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
