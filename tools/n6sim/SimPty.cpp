/*
 * Opens a Unix pseudo-terminal pair, keeps its own descriptor of the slave open, and passes every
 * byte read from the master to OnReceived, while Write sends answers back through the master. Link
 * publishes the slave path that Open found under a symbolic link, and Vanish closes both
 * descriptors and removes that link only while it still points at this slave. Where there are no
 * pseudo-terminals, each method is a stub that fails or does nothing.
 */
#include "SimPty.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A master read that fails with EIO (no slave open) is retried after this pause rather than at
// once, which would spin.
constexpr int HangUpRetryMs = 200;

// Builds "what: system message". The code defaults to errno, so a caller that makes other calls
// before reporting (the string concatenations for open, symlink and rename) saves errno first and
// passes it in.
QString SystemError(const QString &what, int code = errno) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

// Non-blocking lets ReadMaster's drain loop end at EAGAIN and lets Write return 0 instead of
// stalling on a full buffer. Close-on-exec keeps child processes from inheriting the pty. The
// result is false at the first fcntl that fails, and errno then holds that failure.
bool SetFdFlags(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

} // namespace

bool SimPty::Supported() {
    return true;
}

SimPty::SimPty(QObject *parent)
    : QObject(parent) {}

SimPty::~SimPty() {
    Vanish();
}

// May run more than once (the destructor calls it again after a --serial-vanish): each part checks
// its own state and resets it, so a later call does nothing.
void SimPty::Vanish() {
    if (!m_link.isEmpty()) {
        const QByteArray link = QFile::encodeName(m_link);
        char target[4096];
        // readlink does not terminate the target, so only `size` bytes are compared. A link that
        // some other process has since pointed elsewhere is left alone.
        const ssize_t size = ::readlink(link.constData(), target, sizeof target);
        if (size > 0 && QByteArray(target, int(size)) == QFile::encodeName(m_slavePath))
            ::unlink(link.constData());
        m_link.clear();
    }
    // This may run inside the notifier's own signal (a frame read from the master): it goes
    // later; it is a child, so the destructor takes it at the latest.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    // With -1, Write reports an error and a further Vanish closes nothing twice.
    m_master = m_slave = -1;
}

// The POSIX order is required: grantpt and unlockpt before the slave can be opened, and ptsname
// for its path. The slave descriptor opened here is the one held for the object's life. Raw mode
// set through it applies to the terminal itself, so whoever opens the slave path next finds it
// raw.
bool SimPty::Open(QString &error) {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) {
        error = SystemError(QStringLiteral("posix_openpt"));
        return false;
    }
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        error = SystemError(QStringLiteral("grantpt/unlockpt"));
        return false;
    }
    const char *name = ::ptsname(m_master);
    if (!name) {
        error = SystemError(QStringLiteral("ptsname"));
        return false;
    }
    m_slavePath = QFile::decodeName(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave < 0) {
        const int code = errno;
        error = SystemError("open " + m_slavePath, code);
        return false;
    }
    termios settings;
    if (::tcgetattr(m_slave, &settings) != 0) {
        error = SystemError(QStringLiteral("tcgetattr"));
        return false;
    }
    ::cfmakeraw(&settings);
    if (::tcsetattr(m_slave, TCSANOW, &settings) != 0) {
        error = SystemError(QStringLiteral("tcsetattr"));
        return false;
    }
    if (!SetFdFlags(m_master) || !SetFdFlags(m_slave)) {
        error = SystemError(QStringLiteral("fcntl"));
        return false;
    }
    // Only the master is watched. Each activation runs ReadMaster, which drains everything
    // pending.
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SimPty::ReadMaster);
    return true;
}

// The lock is taken first so that a path served by another running simulator is refused before
// anything on disk changes. A missing path is fine, and an existing symbolic link is replaced.
bool SimPty::Link(const QString &path, QString &error) {
    if (!m_linkLock.Acquire(path, error))
        return false;
    const QByteArray target = QFile::encodeName(m_slavePath);
    const QByteArray link = QFile::encodeName(path);
    struct stat info;
    if (::lstat(link.constData(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        error = QStringLiteral("%1 exists and is not a symbolic link").arg(path);
        return false;
    }
    // A new link under a temporary name renamed over the old one: the path never goes missing.
    const QByteArray temporary = link + ".n6sim-" + QByteArray::number(qint64(::getpid()));
    ::unlink(temporary.constData());
    if (::symlink(target.constData(), temporary.constData()) != 0) {
        const int code = errno;
        error = SystemError("symlink " + path, code);
        return false;
    }
    if (::rename(temporary.constData(), link.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        error = SystemError("link " + path, code);
        return false;
    }
    m_link = path;
    return true;
}

// EINTR is retried. EAGAIN means the pty buffer is full, and it is reported as 0 bytes taken. A
// short count is returned as it is, and SendDue logs the shortfall without resending the rest.
qint64 SimPty::Write(const QByteArray &bytes) {
    if (m_master < 0)
        return -1;
    ssize_t written;
    do {
        written = ::write(m_master, bytes.constData(), size_t(bytes.size()));
    } while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EAGAIN)
        return 0;
    return qint64(written);
}

// Reads until EAGAIN, so that one activation yields one OnReceived holding every byte pending.
// Bytes read before a hang-up are still delivered.
void SimPty::ReadMaster() {
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, int(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // errno is looked at only when got is negative; a read of 0 counts as a hang-up as well.
        // The notifier is paused rather than left enabled, because a hung-up master keeps
        // reporting readable.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // A hang-up (EIO): nothing to read until a slave is open again.
            m_notifier->setEnabled(false);
            // The timer's context object is `this`, so it does not fire after destruction.
            // m_notifier is checked because Vanish may have cleared it during the pause.
            QTimer::singleShot(HangUpRetryMs, this, [this] {
                if (m_notifier)
                    m_notifier->setEnabled(true);
            });
        }
        break;
    }
    if (!bytes.isEmpty())
        emit OnReceived(bytes);
}

#else // no pseudo-terminals here

bool SimPty::Supported() {
    return false;
}

SimPty::SimPty(QObject *parent)
    : QObject(parent) {}

SimPty::~SimPty() = default;

// Open and Link give the same reason, so SimSerial::Start reports one message whichever fails
// first.
bool SimPty::Open(QString &error) {
    error = QStringLiteral("serial devices are not supported on this platform");
    return false;
}

bool SimPty::Link(const QString &, QString &error) {
    error = QStringLiteral("serial devices are not supported on this platform");
    return false;
}

qint64 SimPty::Write(const QByteArray &) {
    return -1;
}

void SimPty::Vanish() {}

void SimPty::ReadMaster() {}

#endif
