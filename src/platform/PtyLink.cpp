/*
 * Turns a pseudo-terminal pair into a local serial device on Unix, with stubs elsewhere that
 * report it as unsupported. OpenPtyLink opens the master and a raw, non-blocking slave at the
 * requested speed and, where EXTPROC and TIOCPKT exist, switches the master to packet mode.
 * PtyRead then tells data from a status byte that signals a change of the slave's settings, which
 * PtyReadLine reads back as baud, data bits, parity, stop bits and flow control. The symlink
 * helpers give the slave a stable name.
 */
#include "PtyLink.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The default argument reads errno at the call, so the message must be built before any other
// system call can change it.
QString SystemError(const QString &what, int code = errno) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

// Adds O_NONBLOCK when asked, else writes the flags back unchanged, and always sets close-on-exec;
// false when any fcntl fails.
bool SetFdFlags(int fd, bool nonBlocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

struct SpeedCode {
    speed_t code;
    int baud;
};

const SpeedCode SpeedCodes[] = {
    {B50, 50},           {B75, 75},         {B110, 110},       {B134, 134},     {B150, 150},
    {B200, 200},         {B300, 300},       {B600, 600},       {B1200, 1200},   {B1800, 1800},
    {B2400, 2400},       {B4800, 4800},     {B9600, 9600},     {B19200, 19200}, {B38400, 38400},
    {B57600, 57600},     {B115200, 115200}, {B230400, 230400},
#ifdef B460800
    {B460800, 460800},
#endif
#ifdef B921600
    {B921600, 921600},
#endif
#ifdef B1000000
    {B1000000, 1000000},
#endif
};

speed_t CodeOf(int baud) {
    for (const SpeedCode &s : SpeedCodes)
        if (s.baud == baud)
            return s.code;
    // An unknown baud such as 12345 opens at 9600.
    return B9600;
}

int BaudOf(speed_t code) {
    for (const SpeedCode &s : SpeedCodes)
        if (s.code == code)
            return s.baud;
    return 0;
}

} // namespace

bool PtyLinkSupported() {
    return true;
}

bool OpenPtyLink(PtyEnds &ends, int baud, QString &error) {
    ends = PtyEnds();
    ends.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (ends.master < 0) {
        error = SystemError(QStringLiteral("posix_openpt"));
        return false;
    }
    // On a later failure the error text is built while errno still holds the failing call's code,
    // and only then are both ends closed.
    const auto fail = [&ends, &error](const QString &what) {
        error = SystemError(what);
        ClosePtyLink(ends);
        return false;
    };
    if (::grantpt(ends.master) != 0 || ::unlockpt(ends.master) != 0)
        return fail(QStringLiteral("grantpt/unlockpt"));
    const char *name = ::ptsname(ends.master);
    if (!name)
        return fail(QStringLiteral("ptsname"));
    ends.slavePath = QFile::decodeName(name);
    // The slave is opened here as well, so its settings can be set now and read back by
    // PtyReadLine.
    ends.slave = ::open(name, O_RDWR | O_NOCTTY);
    if (ends.slave < 0)
        return fail("open " + ends.slavePath);
    termios settings;
    if (::tcgetattr(ends.slave, &settings) != 0)
        return fail(QStringLiteral("tcgetattr"));
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, CodeOf(baud));
    ::cfsetospeed(&settings, CodeOf(baud));
#ifdef EXTPROC
    // EXTPROC on the slave makes a packet-mode master receive a status byte when the slave's
    // settings change.
    settings.c_lflag |= EXTPROC;
#endif
    if (::tcsetattr(ends.slave, TCSANOW, &settings) != 0)
        return fail(QStringLiteral("tcsetattr"));
    if (!SetFdFlags(ends.master, true) || !SetFdFlags(ends.slave, true))
        return fail(QStringLiteral("fcntl"));
#if defined(TIOCPKT) && defined(EXTPROC)
    int on = 1;
    // packetMode records whether TIOCPKT took effect; PtyRead expects a status byte only then.
    ends.packetMode = ::ioctl(ends.master, TIOCPKT, &on) == 0;
#endif
    return true;
}

void ClosePtyLink(PtyEnds &ends) {
    if (ends.master >= 0)
        ::close(ends.master);
    if (ends.slave >= 0)
        ::close(ends.slave);
    ends.master = ends.slave = -1;
}

qint64 PtyRead(const PtyEnds &ends, QByteArray &data, bool &settingsChanged, QString &error) {
    settingsChanged = false;
    data.resize(64 * 1024);
    const ssize_t n = ::read(ends.master, data.data(), size_t(data.size()));
    if (n < 0) {
        data.clear();
        // No data yet on the non-blocking master, or an interrupted call, counts as 0 bytes, not
        // an error.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return 0;
        error = SystemError(QStringLiteral("read"));
        return -1;
    }
    if (!ends.packetMode) {
        data.resize(int(n));
        return n;
    }
    // Packet mode: a first byte of 0 is followed by data; anything else is a status byte alone.
    if (n == 0) {
        data.clear();
        return 0;
    }
    const unsigned char status = static_cast<unsigned char>(data.at(0));
    // A status byte with TIOCPKT_IOCTL set, after the other side changes its baud rate, sets
    // settingsChanged and carries no data.
    if (status != TIOCPKT_DATA) {
        data.clear();
#ifdef TIOCPKT_IOCTL
        settingsChanged = (status & TIOCPKT_IOCTL) != 0;
#endif
        return 0;
    }
    // Drops the status byte: a 5-byte read of 0 plus 4 data bytes yields those 4.
    data = data.mid(1, int(n) - 1);
    return data.size();
}

qint64 PtyWrite(const PtyEnds &ends, const char *data, qint64 size, QString &error) {
    const ssize_t n = ::write(ends.master, data, size_t(size));
    if (n < 0) {
        // A full buffer returns 0, and the caller must retry the same bytes; a positive result may
        // be fewer than `size`.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return 0;
        error = SystemError(QStringLiteral("write"));
        return -1;
    }
    return n;
}

bool PtyReadLine(const PtyEnds &ends, PtyLine &line) {
    termios t;
    if (ends.slave < 0 || ::tcgetattr(ends.slave, &t) != 0)
        return false;
#ifdef EXTPROC
    // Puts EXTPROC back when the other side's settings cleared it, so later changes keep being
    // reported.
    if (ends.packetMode && (t.c_lflag & EXTPROC) == 0) {
        t.c_lflag |= EXTPROC;
        ::tcsetattr(ends.slave, TCSANOW, &t);
    }
#endif
    line.baud = BaudOf(::cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5:
        line.dataBits = 5;
        break;
    case CS6:
        line.dataBits = 6;
        break;
    case CS7:
        line.dataBits = 7;
        break;
    default:
        line.dataBits = 8;
        break;
    }
    const bool odd = (t.c_cflag & PARODD) != 0;
#ifdef CMSPAR
    const bool stick = (t.c_cflag & CMSPAR) != 0;
#else
    const bool stick = false;
#endif
    // With CMSPAR, PARODD chooses mark or space; otherwise PARODD alone means odd even without
    // PARENB, and PARENB alone means even.
    if (stick)
        line.parity = odd ? PtyLine::Parity::Mark : PtyLine::Parity::Space;
    else if (odd)
        line.parity = PtyLine::Parity::Odd;
    else
        line.parity = (t.c_cflag & PARENB) ? PtyLine::Parity::Even : PtyLine::Parity::NoneOrEven;
    line.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
#ifdef CRTSCTS
    // Hardware flow wins when both are set; IXON or IXOFF alone counts as XON/XOFF.
    if (t.c_cflag & CRTSCTS)
        line.flow = PtyLine::Flow::Hardware;
    else
#endif
        line.flow = (t.c_iflag & (IXON | IXOFF)) ? PtyLine::Flow::XonXoff : PtyLine::Flow::None;
    return true;
}

bool MakePtySymlink(const QString &target, const QString &link, QString &error) {
    const QByteArray linkName = QFile::encodeName(link);
    struct stat info;
    // A real file or folder under the link name is never replaced.
    if (::lstat(linkName.constData(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        error = QStringLiteral("%1 exists and is not a symbolic link; it is left alone").arg(link);
        return false;
    }
    // A new link beside it, renamed over the old one: the name never points nowhere.
    const QByteArray temporary = linkName + ".n6new" + QByteArray::number(::getpid());
    ::unlink(temporary.constData());
    if (::symlink(QFile::encodeName(target).constData(), temporary.constData()) != 0) {
        error = SystemError("cannot create " + link);
        return false;
    }
    if (::rename(temporary.constData(), linkName.constData()) != 0) {
        error = SystemError("cannot create " + link);
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

void RemovePtySymlink(const QString &target, const QString &link) {
    const QByteArray linkName = QFile::encodeName(link);
    char buffer[4096];
    // Unlinks only while the link still points to `target`, so a link taken over by another run
    // stays; a longer target than the buffer is read cut and never matches.
    const ssize_t size = ::readlink(linkName.constData(), buffer, sizeof buffer);
    if (size > 0 && QByteArray(buffer, int(size)) == QFile::encodeName(target))
        ::unlink(linkName.constData());
}

#else

namespace {
const char NotHere[] = "local serial devices from pseudo-terminals are not supported here";
}

// Without Unix pseudo-terminals every operation reports unsupported and clears its outputs;
// closing only resets the ends.
bool PtyLinkSupported() {
    return false;
}

bool OpenPtyLink(PtyEnds &ends, int, QString &error) {
    ends = PtyEnds();
    error = QString::fromLatin1(NotHere);
    return false;
}

void ClosePtyLink(PtyEnds &ends) {
    ends = PtyEnds();
}

qint64 PtyRead(const PtyEnds &, QByteArray &data, bool &settingsChanged, QString &error) {
    data.clear();
    settingsChanged = false;
    error = QString::fromLatin1(NotHere);
    return -1;
}

qint64 PtyWrite(const PtyEnds &, const char *, qint64, QString &error) {
    error = QString::fromLatin1(NotHere);
    return -1;
}

bool PtyReadLine(const PtyEnds &, PtyLine &) {
    return false;
}

bool MakePtySymlink(const QString &, const QString &, QString &error) {
    error = QString::fromLatin1(NotHere);
    return false;
}

void RemovePtySymlink(const QString &, const QString &) {}

#endif
