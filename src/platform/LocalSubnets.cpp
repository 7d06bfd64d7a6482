/*
 * Finds the prefix length of a local IPv4 address by walking the IPv4 address entries of every
 * interface.
 */
#include "LocalSubnets.h"

#include <QHostAddress>
#include <QNetworkInterface>

int LocalSubnetPrefix(const QString &localAddress) {
    const QHostAddress address(localAddress);
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return -1;
    int containing = -1;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &nic : interfaces) {
        for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const int prefix = entry.prefixLength();
            if (prefix < 0 || prefix > 32)
                continue;
            if (entry.ip() == address)
                return prefix;
            if (containing < 0 && address.isInSubnet(entry.ip(), prefix))
                containing = prefix;
        }
    }
    return containing;
}
