/*
 * Opens a pseudo-terminal master, unlocks it, opens its slave end in raw mode, and watches the
 * master with a socket notifier that turns each read of up to 1024 bytes into received(). A
 * failure while opening or unlocking the master leaves both descriptors at -1; a failed slave open
 * still leaves the master and notifier working.
 */
#include "PtyPair.h"

#include <QSocketNotifier>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

PtyPair::PtyPair() {
#if defined(Q_OS_UNIX)
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return;
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    m_path = QString::fromLocal8Bit(::ptsname(m_master));
    m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
    termios t{};
    if (m_slave >= 0 && ::tcgetattr(m_slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char buf[1024];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        // A read returning zero or an error is dropped without a signal.
        if (n > 0)
            emit received(QByteArray(buf, int(n)));
    });
#endif
}

PtyPair::~PtyPair() {
    // The notifier goes first so it never watches a closed descriptor.
    m_notifier.reset();
    closeEnds();
}

void PtyPair::closeEnds() {
#if defined(Q_OS_UNIX)
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
#endif
    m_slave = m_master = -1;
}

void PtyPair::vanish() {
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater(); // this may be its own signal's handler
    }
    closeEnds();
}

bool PtyPair::write(const QByteArray &bytes) {
#if defined(Q_OS_UNIX)
    // True only when one write call took every byte.
    return m_master >= 0 &&
           ::write(m_master, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
#else
    Q_UNUSED(bytes);
    return false;
#endif
}
