#pragma once
// Marks a serial link path as served by this simulator: "<link>.lock" beside the link, locked
// for as long as the simulator runs. A second simulator asked for the same link finds the lock
// held and refuses, instead of taking the link over from the running one (whose tool would then
// lose its port when the second one ends and removes the link). A lock left by a simulator that
// died is free again (the system drops it with the process). Unix only; elsewhere Acquire()
// succeeds without a lock.

#include <QByteArray>
#include <QString>

class SimLinkLock {
public:
    SimLinkLock() = default;
    SimLinkLock(const SimLinkLock &) = delete;
    SimLinkLock &operator=(const SimLinkLock &) = delete;
    // Removes the lock file (while still holding it) and releases it.
    ~SimLinkLock();

    // Locks the file beside `linkPath`; false with `error` when another process holds it or
    // the file cannot be made.
    bool Acquire(const QString &linkPath, QString &error);

private:
    int m_fd = -1;
    QByteArray m_path;
};
