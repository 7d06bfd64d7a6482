/*
 * Builds a hint a user can act on for a serial port that exists but cannot be opened. On Unix it
 * resolves the port's device path, reads the device's owning group and names that group in the
 * hint. On other systems it returns an empty string.
 */
#include "SerialAccess.h"

#if defined(Q_OS_UNIX)
#include <QFile>

#include <grp.h>
#include <sys/stat.h>
#endif

QString SerialAccessHint(const QString &portPath) {
#if defined(Q_OS_UNIX)
    // Bare names ("ttyUSB0") live in /dev, as the serial port itself resolves them.
    const QString path = portPath.startsWith(u'/') ? portPath : QStringLiteral("/dev/") + portPath;
    struct stat st {};
    // A path that cannot be stat'ed gives no hint, for example a port that does not exist.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    const struct group *g = ::getgrgid(st.st_gid);
    // A group without a name gets no hint, and neither does group 0 (root), since adding users to
    // it is never offered.
    if (!g || !g->gr_name || st.st_gid == 0)
        return QString();
    return QStringLiteral("add your user to the group '%1' and log in again")
        .arg(QString::fromLocal8Bit(g->gr_name));
#else
    Q_UNUSED(portPath);
    return QString();
#endif
}
