#pragma once
// Reading a UDP socket on a thread of its own while its owner keeps sending on it: a second
// descriptor of the same kernel socket, a wait for datagrams, a receive that never blocks, and
// the kernel's count of datagrams it dropped because the socket's receive buffer was full.

#include <QByteArray>
#include <QHostAddress>
#include <QtGlobal>

#include <vector>

// A second descriptor of the same kernel socket (POSIX dup, Windows WSADuplicateSocket); -1
// when none can be made. Closing either leaves the other working; the socket (and its port)
// goes away with the last one.
qintptr DuplicateSocket(qintptr descriptor);
// Closes a descriptor made by DuplicateSocket.
void CloseSocketDescriptor(qintptr descriptor);

// Waits at most timeoutMs (-1: without end) until one of `descriptors` has something to read
// (or a pending error); `readable` gets one flag per descriptor. False when the wait itself
// failed.
bool WaitReadable(const std::vector<qintptr> &descriptors, int timeoutMs,
                  std::vector<char> &readable);

// A wake-up for a thread sleeping in WaitReadable: `waitEnd` goes among the descriptors it
// waits on, and any other thread makes it readable with SignalWakeUp (Linux: one eventfd;
// other POSIX systems: a pipe; Windows: a loopback UDP socket that sends to itself, since
// WSAPoll waits on sockets only). Signals given before the sleeper clears it are not lost.
struct WakeUp {
    qintptr waitEnd = -1;
    qintptr signalEnd = -1;
    bool IsOpen() const { return waitEnd >= 0; }
};
// Not open (IsOpen false) when the system has no descriptor left for it.
WakeUp OpenWakeUp();
// Makes waitEnd readable until the next ClearWakeUp; from any thread.
void SignalWakeUp(const WakeUp &wakeUp);
// Takes back every signal given so far (waitEnd no longer readable); never blocks.
void ClearWakeUp(const WakeUp &wakeUp);
void CloseWakeUp(WakeUp &wakeUp);

// Takes one waiting datagram without blocking: its first maxSize bytes go to `buffer`, its
// source to `peer`/`peerPort`, and (where StampArrivals was asked for and the platform tells)
// the moment it arrived to `arrivedNs` (nanoseconds of the system clock; 0 when not known).
// Returns its size (at most maxSize), or -1 when none is waiting or the receive failed.
qint64 ReceiveDatagramNow(qintptr descriptor, char *buffer, qint64 maxSize, QHostAddress &peer,
                          quint16 &peerPort, qint64 &arrivedNs);

// Asks the kernel to note when each datagram arrives at the socket (Linux: SO_TIMESTAMPNS);
// false where it cannot. The stamps are for ordering datagrams among themselves only: they
// follow the system clock, which may be stepped at any time.
bool StampArrivals(qintptr descriptor);

// More sockets on the bound IPv4 address and port of `descriptor`, so that a burst larger than
// one socket's receive buffer (the kernel caps each at net.core.rmem_max) finds room: the
// kernel spreads arriving datagrams at random over `descriptor` and the new sockets (Linux:
// SO_REUSEPORT with a classic BPF program choosing a random member). Each new socket gets the
// receive buffer `receiveBufferBytes`, does not block, and stamps arrivals, so a reader can put
// what it reads back in arrival order. Returns the new descriptors (the caller closes them with
// CloseSocketDescriptor), or none where the platform cannot, or when a step fails (then
// nothing is changed but SO_REUSEPORT on `descriptor`).
std::vector<qintptr> SpreadReceiving(qintptr descriptor, int extraSockets, int receiveBufferBytes);
// The receive buffer the kernel granted to a socket, in the bytes asked for (Linux reports
// twice what it grants room for); -1 when unknown.
qint64 GrantedReceiveBuffer(qintptr descriptor);

// How many datagrams the kernel has dropped on this socket since it was created because its
// receive buffer was full (Linux: the drop count of SO_MEMINFO, a 32-bit counter that wraps).
// -1 where the platform does not tell.
qint64 SocketDropCount(qintptr descriptor);

// Gives the calling thread, which only moves datagrams from sockets into a queue, precedence
// over ordinary threads where the system allows it (POSIX: round-robin real-time scheduling at
// the lowest real-time priority, which needs the privilege or an RLIMIT_RTPRIO; Windows: the
// time-critical thread priority). Such a thread is woken at once when a datagram arrives,
// instead of waiting for the CPU of a busy thread (on the same host, often the sender's). False
// when it keeps its ordinary priority.
bool PreferThisReadingThread();
