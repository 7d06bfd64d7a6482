#pragma once
// TRunOnce: the program runs once per user. The first start listens on a local socket named
// for the user; a later start connects to it, asks it to bring its window forward and ends
// without a window of its own.
//
// A crashed first instance can leave its socket file behind (Unix): a start that finds the name
// taken but nobody answering removes the name and takes it over, so a crash never locks the
// program out. When the name cannot be taken at all, the program runs unguarded. Starts at the
// same moment take turns deciding (a lock file beside the name), so only one of them runs.

#include <QObject>
#include <QString>

class QLocalServer;

// The socket name for this user: "n6config-" and a hash of the user's name and configuration
// folder (names of local sockets are shared by every user of a machine). A run whose files
// folder is named outright (`filesDir`, from N6_FILES_DIR) gets a name of its own, so tests can
// run the program side by side.
QString RunOnceName(const QString &filesDir);

class TRunOnce : public QObject {
    Q_OBJECT
public:
    explicit TRunOnce(const QString &name, QObject *parent = nullptr);
    ~TRunOnce() override;

    // True when this is the first instance (it now listens, or runs unguarded); false when
    // another instance answered and was asked to come forward: the caller ends at once.
    bool TryBecomeFirst();

    QString Name() const { return m_name; }
    // True while this instance holds the name.
    bool Listening() const;

    // How long a later start waits for the first instance to take its request.
    static constexpr int HandOverTimeoutMs = 500;
    // How long a start waits for others that decide at the same moment (each takes a few ms).
    static constexpr int DecideTimeoutMs = 5000;

signals:
    // A later start asked this (the first) instance to restore and raise its window.
    void OnRaiseRequested();

private:
    bool AskFirstToRaise();
    bool Listen();
    void OnNewConnection();

    QString m_name;
    QLocalServer *m_server = nullptr;
};
