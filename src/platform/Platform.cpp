/*
 * Small platform helpers: local IPv4 addresses and the broadcast target, each overridable for
 * tests, plus Windows-only socket and ARP control and the rights for low ports. The overloads
 * without arguments only fetch N6_BIND or N6_BROADCAST and pass the text to the overload that
 * takes it, so tests can call that one directly.
 */
#include "Platform.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QUdpSocket>

#ifdef Q_OS_WIN
#include <QProcess>

// winsock2.h first: mstcpip.h uses its types and does not include it. MinGW declares
// SIO_UDP_CONNRESET in mswsock.h, not in mstcpip.h; the fallback covers headers that lack it.
#include <winsock2.h>

#include <mstcpip.h>
#include <mswsock.h>
#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif
#endif

namespace {} // namespace

QStringList AddressList(const QString &text) {
    QStringList out;
    // Empty pieces go twice: by SkipEmptyParts and again after trimming, so " a, ,b" gives a and
    // b.
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        const QString address = part.trimmed();
        if (!address.isEmpty())
            out.append(address);
    }
    return out;
}

int GetLocalIPList(QStringList &list) {
    std::optional<QStringList> bind;
    // Only a set variable overrides; a set but empty one gives an empty override, which returns 0
    // and leaves `list` as it was.
    if (qEnvironmentVariableIsSet("N6_BIND"))
        bind = AddressList(qEnvironmentVariable("N6_BIND"));
    return GetLocalIPList(list, bind);
}

int GetLocalIPList(QStringList &list, const std::optional<QStringList> &bindOverride) {
    QStringList found;
    if (bindOverride) {
        found = *bindOverride;
    } else {
        const auto interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &iface : interfaces) {
            const auto flags = iface.flags();
            // Down, not running and loopback interfaces are skipped; the address check below also
            // drops loopback addresses on other interfaces.
            if (!flags.testFlag(QNetworkInterface::IsUp) ||
                !flags.testFlag(QNetworkInterface::IsRunning) ||
                flags.testFlag(QNetworkInterface::IsLoopBack))
                continue;
            for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
                const QHostAddress ip = entry.ip();
                if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                    found.append(ip.toString());
            }
        }
    }
    // On no address the caller's previous contents of `list` stay.
    if (found.isEmpty())
        return 0;
    list = found;
    return int(list.size());
}

QHostAddress BroadcastAddress() {
    return BroadcastAddress(qEnvironmentVariable("N6_BROADCAST"));
}

QHostAddress BroadcastAddress(const QString &override) {
    const QString value = override.trimmed();
    if (!value.isEmpty()) {
        const QHostAddress address(value);
        // Text that does not parse as an address falls back to the limited broadcast, as an empty
        // text does.
        if (!address.isNull())
            return address;
    }
    return QHostAddress(QHostAddress::Broadcast);
}

bool SetUdpConnReset(QUdpSocket *socket, bool enable) {
#ifdef Q_OS_WIN
    // A socket that is not open yet has no descriptor to control, so the result is false.
    if (!socket || socket->socketDescriptor() == -1)
        return false;
    BOOL value = enable ? TRUE : FALSE;
    DWORD returned = 0;
    const int rc = WSAIoctl(SOCKET(socket->socketDescriptor()), SIO_UDP_CONNRESET, &value,
                            sizeof(value), nullptr, 0, &returned, nullptr, nullptr);
    return rc != SOCKET_ERROR;
#else
    Q_UNUSED(socket);
    Q_UNUSED(enable);
    return true;
#endif
}

void FlushArpCache() {
#ifdef Q_OS_WIN
    QProcess process;
    process.setProgram(QStringLiteral("cmd.exe"));
    process.setArguments({QStringLiteral("/c"), QStringLiteral("arp -d")});
    // CREATE_NO_WINDOW keeps the cmd.exe console from appearing; startDetached does not wait, so
    // the outcome of arp is never seen.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *args) { args->flags |= CREATE_NO_WINDOW; });
    process.startDetached();
#endif
}

LowPortRight LowPortRightNeeded() {
#if defined(Q_OS_LINUX)
    return LowPortRight::RootOrCapability;
#elif defined(Q_OS_UNIX)
    return LowPortRight::Root;
#else
    return LowPortRight::NotNeeded;
#endif
}

QString LowPortCapabilityCommand() {
    return QStringLiteral("sudo setcap cap_net_bind_service=+ep %1")
        .arg(QCoreApplication::applicationFilePath());
}

QString LowPortRightHint() {
    // NotNeeded falls through to the empty text, which callers take as no hint.
    switch (LowPortRightNeeded()) {
    case LowPortRight::RootOrCapability:
        return QStringLiteral("ports below 1024 need root or the capability cap_net_bind_service "
                              "(%1)")
            .arg(LowPortCapabilityCommand());
    case LowPortRight::Root:
        return QStringLiteral("ports below 1024 need root");
    case LowPortRight::NotNeeded:
        break;
    }
    return QString();
}
