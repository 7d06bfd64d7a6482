/*
 * Platform calls for a dedicated UDP reader thread. WaitReadable takes the reader's sockets
 * together with WakeUp::waitEnd. ReceiveDatagramNow then takes datagrams from the readable sockets
 * without blocking, and ClearWakeUp rearms the wake-up after another thread signalled it. On
 * Linux, SpreadReceiving adds sockets to the same port and StampArrivals lets datagrams read from
 * several sockets be ordered by kernel arrival time. Windows uses Winsock calls, Linux an eventfd
 * and other POSIX systems a pipe.
 */
#include "UdpReading.h"

#include <cstring>

#ifdef Q_OS_WIN
#include <winsock2.h>

#include <ws2tcpip.h>
#else
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/filter.h>
#include <linux/sock_diag.h>
#include <sys/eventfd.h>
#endif

qintptr DuplicateSocket(qintptr descriptor) {
#ifdef Q_OS_WIN
    WSAPROTOCOL_INFOW info;
    // WSADuplicateSocketW fills a protocol-info record for this process, and WSASocketW builds
    // from it a second handle to the same socket.
    if (WSADuplicateSocketW(SOCKET(descriptor), GetCurrentProcessId(), &info) != 0)
        return -1;
    const SOCKET copy = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                   &info, 0, WSA_FLAG_OVERLAPPED);
    if (copy == INVALID_SOCKET)
        return -1;
    u_long nonBlocking = 1; // ReceiveDatagramNow must never wait
    ::ioctlsocket(copy, FIONBIO, &nonBlocking);
    return qintptr(copy);
#else
    // The copy shares the open file's status flags with the original, so it is not switched to
    // non-blocking here; ReceiveDatagramNow passes MSG_DONTWAIT on each receive instead.
    return ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
#endif
}

void CloseSocketDescriptor(qintptr descriptor) {
    // A negative value is ignored, so the -1 of a failed DuplicateSocket may be passed.
    if (descriptor < 0)
        return;
#ifdef Q_OS_WIN
    ::closesocket(SOCKET(descriptor));
#else
    ::close(int(descriptor));
#endif
}

bool WaitReadable(const std::vector<qintptr> &descriptors, int timeoutMs,
                  std::vector<char> &readable) {
    // The flags are reset first, so a failed or interrupted wait reports nothing readable.
    readable.assign(descriptors.size(), 0);
#ifdef Q_OS_WIN
    std::vector<WSAPOLLFD> fds(descriptors.size());
    for (size_t i = 0; i < descriptors.size(); ++i) {
        fds[i].fd = SOCKET(descriptors[i]);
        fds[i].events = POLLRDNORM;
    }
    const int n = ::WSAPoll(fds.data(), ULONG(fds.size()), timeoutMs);
#else
    std::vector<pollfd> fds(descriptors.size());
    for (size_t i = 0; i < descriptors.size(); ++i) {
        fds[i].fd = int(descriptors[i]);
        fds[i].events = POLLIN;
    }
    const int n = ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
    // A signal arriving during the wait counts as a wait that ended with nothing readable, not as
    // a failure.
    if (n < 0 && errno == EINTR)
        return true;
#endif
    if (n < 0)
        return false;
    for (size_t i = 0; i < fds.size(); ++i)
        readable[i] = fds[i].revents != 0;
    return true;
}

WakeUp OpenWakeUp() {
    WakeUp w;
#ifdef Q_OS_WIN
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return w;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = int(sizeof self);
    u_long nonBlocking = 1;
    // The socket binds an ephemeral loopback port, reads back the port the system chose, and
    // connects to that same address, so that send() on it delivers to itself.
    if (::bind(s, reinterpret_cast<const sockaddr *>(&self), size) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&self), &size) != 0 ||
        ::connect(s, reinterpret_cast<const sockaddr *>(&self), size) != 0 ||
        ::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        ::closesocket(s);
        return w;
    }
    w.waitEnd = w.signalEnd = qintptr(s);
#elif defined(Q_OS_LINUX)
    // An eventfd counter serves as both ends: each write adds to it, and it stays readable while
    // it is non-zero.
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd >= 0)
        w.waitEnd = w.signalEnd = fd;
#else
    int ends[2];
    if (::pipe(ends) != 0)
        return w;
    // Both pipe ends are non-blocking, so a full pipe does not stall SignalWakeUp and
    // ClearWakeUp's read loop ends once the pipe is empty.
    for (int fd : ends) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    w.waitEnd = ends[0];
    w.signalEnd = ends[1];
#endif
    return w;
}

void SignalWakeUp(const WakeUp &wakeUp) {
    if (wakeUp.signalEnd < 0)
        return;
#ifdef Q_OS_WIN
    const char one = 1;
    ::send(SOCKET(wakeUp.signalEnd), &one, 1, 0); // a full buffer is readable already
#elif defined(Q_OS_LINUX)
    const quint64 one = 1;
    ssize_t done;
    do {
        // The write adds 1 to the counter and is retried only after EINTR; any other failure is
        // ignored.
        done = ::write(int(wakeUp.signalEnd), &one, sizeof one);
    } while (done < 0 && errno == EINTR);
#else
    const char one = 1;
    ssize_t done;
    do {
        done = ::write(int(wakeUp.signalEnd), &one, 1); // a full pipe is readable already
    } while (done < 0 && errno == EINTR);
#endif
}

void ClearWakeUp(const WakeUp &wakeUp) {
    if (wakeUp.waitEnd < 0)
        return;
#ifdef Q_OS_WIN
    char sink[64];
    // The loop receives until the queue is empty, when the non-blocking socket fails and ends it.
    while (::recv(SOCKET(wakeUp.waitEnd), sink, int(sizeof sink), 0) > 0) {
    }
#elif defined(Q_OS_LINUX)
    quint64 count = 0;
    ssize_t done;
    do {
        done = ::read(int(wakeUp.waitEnd), &count, sizeof count); // resets the counter
    } while (done < 0 && errno == EINTR);
#else
    char sink[64];
    ssize_t done;
    // The pipe is read until it is empty (read fails with EAGAIN) or at end of file, and the read
    // is retried after EINTR.
    do {
        done = ::read(int(wakeUp.waitEnd), sink, sizeof sink);
    } while (done > 0 || (done < 0 && errno == EINTR));
#endif
}

void CloseWakeUp(WakeUp &wakeUp) {
#ifdef Q_OS_WIN
    if (wakeUp.waitEnd >= 0)
        ::closesocket(SOCKET(wakeUp.waitEnd));
#else
    if (wakeUp.waitEnd >= 0)
        ::close(int(wakeUp.waitEnd));
    // With eventfd both fields hold one descriptor, which is closed only once.
    if (wakeUp.signalEnd >= 0 && wakeUp.signalEnd != wakeUp.waitEnd)
        ::close(int(wakeUp.signalEnd));
#endif
    // Resetting both ends to -1 makes later Signal, Clear or Close calls on this WakeUp do
    // nothing.
    wakeUp = WakeUp();
}

qint64 ReceiveDatagramNow(qintptr descriptor, char *buffer, qint64 maxSize, QHostAddress &peer,
                          quint16 &peerPort, qint64 &arrivedNs) {
    // sockaddr_storage holds either an IPv4 or an IPv6 source address.
    sockaddr_storage from{};
    arrivedNs = 0;
#ifdef Q_OS_WIN
    int fromSize = int(sizeof from);
    int got = ::recvfrom(SOCKET(descriptor), buffer, int(maxSize), 0,
                         reinterpret_cast<sockaddr *>(&from), &fromSize);
    if (got == SOCKET_ERROR) {
        if (::WSAGetLastError() != WSAEMSGSIZE)
            return -1;
        got = int(maxSize); // longer than maxSize: its first maxSize bytes
    }
#else
    iovec part{buffer, size_t(maxSize)};
    // The buffer has room for one control message carrying a timespec, aligned as the CMSG macros
    // require.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        // MSG_DONTWAIT makes this one call non-blocking whatever the descriptor's flags, so a
        // descriptor shared with the owner need not be switched to non-blocking. An empty queue
        // returns -1 (EAGAIN). A datagram longer than maxSize returns only its first maxSize
        // bytes.
        got = ::recvmsg(int(descriptor), &message, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return -1;
#ifdef SCM_TIMESTAMPNS
    // A socket without SO_TIMESTAMPNS delivers no such message, so arrivedNs stays 0.
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            // For example, tv_sec 2 and tv_nsec 500 give 2000000500 ns.
            arrivedNs = qint64(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
        }
    }
#endif
#endif
    peer = QHostAddress(reinterpret_cast<const sockaddr *>(&from));
    // The port stays 0 for any source family other than IPv4 or IPv6.
    peerPort = 0;
    if (from.ss_family == AF_INET)
        peerPort = ntohs(reinterpret_cast<const sockaddr_in *>(&from)->sin_port);
    else if (from.ss_family == AF_INET6)
        peerPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&from)->sin6_port);
    return qint64(got);
}

bool StampArrivals(qintptr descriptor) {
#if defined(Q_OS_LINUX) && defined(SO_TIMESTAMPNS)
    const int on = 1;
    // With this option set, each recvmsg carries an SCM_TIMESTAMPNS control message, which
    // ReceiveDatagramNow reads.
    return ::setsockopt(int(descriptor), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
#else
    Q_UNUSED(descriptor);
    return false;
#endif
}

std::vector<qintptr> SpreadReceiving(qintptr descriptor, int extraSockets, int receiveBufferBytes) {
    std::vector<qintptr> made;
#if defined(Q_OS_LINUX) && defined(SO_REUSEPORT) && defined(SO_ATTACH_REUSEPORT_CBPF)
    sockaddr_in bound{};
    socklen_t boundSize = sizeof bound;
    // Nothing is done for zero or negative extras, a socket getsockname cannot describe, a
    // non-IPv4 socket, or one not yet bound to a port.
    if (extraSockets <= 0 ||
        ::getsockname(int(descriptor), reinterpret_cast<sockaddr *>(&bound), &boundSize) != 0 ||
        bound.sin_family != AF_INET || bound.sin_port == 0)
        return made;
    const int on = 1;
    // Set after the bind: the sockets bound below then form one group with this one.
    if (::setsockopt(int(descriptor), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
        return made;
    // The lambda closes every socket made so far and returns the now-empty list, so each failure
    // returns no descriptors; SO_REUSEPORT stays set on `descriptor`.
    auto fail = [&made] {
        for (qintptr d : made)
            ::close(int(d));
        made.clear();
        return made;
    };
    for (int i = 0; i < extraSockets; ++i) {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0)
            return fail();
        // The socket is recorded before it is configured, so fail() also closes it when a
        // setsockopt or the bind fails.
        made.push_back(s);
        // SO_REUSEPORT must be set before the bind for the socket to join the group; Linux lets a
        // socket join only when it has the same effective user as the group.
        if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            ::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
            ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes,
                         sizeof receiveBufferBytes) != 0 ||
            !StampArrivals(s) ||
            ::bind(s, reinterpret_cast<const sockaddr *>(&bound), sizeof bound) != 0)
            return fail();
    }
    // The member for each datagram: a random number modulo the group's size. Attaching it to
    // the first socket fails unless that socket is in the group the new ones joined.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, quint32(SKF_AD_OFF + SKF_AD_RANDOM)),
        BPF_STMT(BPF_ALU | BPF_MOD | BPF_K, quint32(extraSockets + 1)),
        BPF_STMT(BPF_RET | BPF_A, 0),
    };
    // The three instructions load a random 32-bit value, take it modulo extraSockets + 1, and
    // return it as the index of the group member. For example, with 3 extras a random value of 10
    // gives 10 % 4 = 2.
    sock_fprog program{sizeof code / sizeof code[0], code};
    // The program is attached through the original socket and applies to the whole group.
    if (::setsockopt(int(descriptor), SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program,
                     sizeof program) != 0)
        return fail();
#else
    Q_UNUSED(descriptor);
    Q_UNUSED(extraSockets);
    Q_UNUSED(receiveBufferBytes);
#endif
    return made;
}

qint64 GrantedReceiveBuffer(qintptr descriptor) {
    int size = 0;
#ifdef Q_OS_WIN
    int length = int(sizeof size);
    if (::getsockopt(SOCKET(descriptor), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&size),
                     &length) != 0)
        return -1;
    return size;
#else
    socklen_t length = sizeof size;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
        return -1;
#ifdef Q_OS_LINUX
    // Linux reports double what was set. For example, asking for 1048576 bytes (within rmem_max)
    // reads back as 2097152, and this returns 1048576.
    return size / 2;
#else
    return size;
#endif
#endif
}

qint64 SocketDropCount(qintptr descriptor) {
#if defined(Q_OS_LINUX) && defined(SO_MEMINFO)
    quint32 info[SK_MEMINFO_VARS] = {};
    socklen_t size = sizeof info;
    // An older kernel may fill fewer entries; the size check makes sure the drops entry was
    // actually written.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_MEMINFO, info, &size) != 0 ||
        size < socklen_t((SK_MEMINFO_DROPS + 1) * sizeof(quint32)))
        return -1;
    return qint64(info[SK_MEMINFO_DROPS]);
#else
    Q_UNUSED(descriptor);
    return -1;
#endif
}

bool PreferThisReadingThread() {
#ifdef Q_OS_WIN
    return ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
#else
    sched_param param{};
    // The lowest SCHED_RR priority already runs ahead of every ordinary SCHED_OTHER thread.
    // sched_get_priority_min gives -1 on failure, which the check below catches.
    param.sched_priority = ::sched_get_priority_min(SCHED_RR);
    return param.sched_priority >= 0 &&
           ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param) == 0;
#endif
}
