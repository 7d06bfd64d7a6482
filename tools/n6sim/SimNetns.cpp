/*
 * Compares the device and inode of this process's network namespace link with process 1's, then
 * with each entry under /run/netns; a match there gives true with the entry's name. Without Linux
 * the answer is no.
 */
#include "SimNetns.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

constexpr char NamedNamespaces[] = "/run/netns";

// Two paths name the same namespace when device and inode agree.
bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool InOwnNetworkNamespace(QString &why) {
    struct stat own {};
    // Without our own link there is nothing to compare against, so the answer is no.
    if (::stat("/proc/self/ns/net", &own) != 0) {
        why = QStringLiteral("the network namespace of this process cannot be read");
        return false;
    }
    // Process 1's may be hidden from us; when it is readable it must differ.
    struct stat first {};
    // An unreadable process 1 link gives no verdict either way, so the check goes on.
    if (::stat("/proc/1/ns/net", &first) == 0 && SameFile(own, first)) {
        why = QStringLiteral("this is the network namespace process 1 runs in");
        return false;
    }
    const QDir named(QString::fromLatin1(NamedNamespaces));
    // A stat failure only skips that entry, and an absent directory lists nothing.
    for (const QString &name : named.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat entry {};
        if (::stat(QFile::encodeName(named.filePath(name)).constData(), &entry) == 0 &&
            SameFile(own, entry)) {
            why = name;
            return true;
        }
    }
    why = QStringLiteral("this network namespace was not made with \"ip netns add\"");
    return false;
}

#else

bool InOwnNetworkNamespace(QString &why) {
    why = QStringLiteral("network namespaces exist on Linux only");
    return false;
}

#endif
