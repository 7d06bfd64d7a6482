#include "SimNetns.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX

#include <QByteArray>

#include <unistd.h>

namespace {

// The target of a /proc/<pid>/ns/net link ("net:[4026531840]"); empty when it cannot be read
// (process 1's needs the rights of its owner).
QByteArray NamespaceOf(const char *link) {
    char buffer[128];
    const ssize_t size = ::readlink(link, buffer, sizeof buffer);
    return size > 0 ? QByteArray(buffer, int(size)) : QByteArray();
}

} // namespace

bool InOwnNetworkNamespace(QString &why) {
    const QByteArray own = NamespaceOf("/proc/self/ns/net");
    const QByteArray first = NamespaceOf("/proc/1/ns/net");
    if (own.isEmpty() || first.isEmpty()) {
        why = QStringLiteral("the network namespaces of this process and of process 1 cannot be "
                             "compared");
        return false;
    }
    if (own == first) {
        why = QStringLiteral("this is the network namespace process 1 runs in");
        return false;
    }
    return true;
}

#else

bool InOwnNetworkNamespace(QString &why) {
    why = QStringLiteral("network namespaces exist on Linux only");
    return false;
}

#endif
