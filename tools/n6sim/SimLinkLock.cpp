/*
 * Holds an exclusive flock on "<link path>.lock" for the object's lifetime, so that only one
 * running simulator serves a given link path. On Unix, Acquire opens or creates the file, locks it
 * without waiting and checks that the locked file is still the one at that path, retrying when it
 * is not. The destructor removes the file and then releases the lock. On other platforms Acquire
 * always succeeds and nothing is locked.
 */
#include "SimLinkLock.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

SimLinkLock::~SimLinkLock() {
    // No lock was taken, so there is nothing to remove or close.
    if (m_fd < 0)
        return;
    ::unlink(m_path.constData());
    ::close(m_fd);
}

bool SimLinkLock::Acquire(const QString &linkPath, QString &error) {
    const QByteArray path = QFile::encodeName(linkPath + QStringLiteral(".lock"));
    // The holder removes the file as it ends: a lock taken on a file that was removed (or
    // replaced) meanwhile guards nothing, so take it again on the file now at the path.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // O_CLOEXEC keeps the descriptor, and with it the lock, from passing to child processes.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = QStringLiteral("cannot make %1: %2")
                        .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // LOCK_NB makes a held lock fail at once instead of blocking.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            ::close(fd);
            // EWOULDBLOCK means another process holds the lock; any other error is reported as it
            // is.
            error = code == EWOULDBLOCK
                        ? QStringLiteral("%1 is served by another running simulator (it holds "
                                         "%2); stop that one first or choose another path")
                              .arg(linkPath, QFile::decodeName(path))
                        : QStringLiteral("cannot lock %1: %2")
                              .arg(QFile::decodeName(path),
                                   QString::fromLocal8Bit(std::strerror(code)));
            return false;
        }
        struct stat held;
        struct stat now;
        // The same device and inode prove that the locked file is still the one at the path.
        // Another holder may have removed the file after this process opened it.
        if (::fstat(fd, &held) == 0 && ::stat(path.constData(), &now) == 0 &&
            held.st_dev == now.st_dev && held.st_ino == now.st_ino) {
            m_fd = fd;
            m_path = path;
            return true;
        }
        ::close(fd);
    }
    // After ten attempts that each found a different file at the path, the lock is given up.
    error = QStringLiteral("cannot lock %1: it keeps changing").arg(QFile::decodeName(path));
    return false;
}

#else

SimLinkLock::~SimLinkLock() = default;

bool SimLinkLock::Acquire(const QString &, QString &) {
    return true;
}

#endif
