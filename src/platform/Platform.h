#pragma once
// Platform-specific functions, one small function per need; #ifdefs live only in this folder.

#include <QHostAddress>
#include <QStringList>

#include <optional>

class QUdpSocket;

// Fills `list` with the dotted IPv4 addresses of the interfaces that are up and running,
// loopback excluded, in interface order, and returns their number. `bindOverride`, when set,
// replaces the list (tests, demo, unusual networks). With no address at all the result is 0
// and `list` is left as it was.
int GetLocalIPList(QStringList &list, const std::optional<QStringList> &bindOverride);
// The same with the override from the environment variable N6_BIND (comma-separated), for
// callers that are not given their settings yet.
int GetLocalIPList(QStringList &list);

// Where every LAN datagram goes: 255.255.255.255, or `override` when it is an address.
QHostAddress BroadcastAddress(const QString &override);
// The same with the override from the environment variable N6_BROADCAST.
QHostAddress BroadcastAddress();

// Comma-separated addresses, blanks trimmed, empty entries dropped.
QStringList AddressList(const QString &text);

// Windows: switches SIO_UDP_CONNRESET on the socket (whether an ICMP port-unreachable is
// reported as a reset on the next receive); true when the control call succeeds. Elsewhere there
// is nothing to switch and the result is true.
bool SetUdpConnReset(QUdpSocket *socket, bool enable);

// Windows: starts a hidden, detached "arp -d" to flush the ARP cache. Elsewhere nothing.
void FlushArpCache();

// What lets this program bind a UDP or TCP port below 1024 where that takes a right it may not
// have (Linux: root or the cap_net_bind_service capability); empty where no right is needed.
QString LowPortRightHint();

// The same as a value, for texts in the user's language: which right this system asks for.
enum class LowPortRight { NotNeeded, Root, RootOrCapability };
LowPortRight LowPortRightNeeded();
// The command that grants this program the capability (RootOrCapability only).
QString LowPortCapabilityCommand();
