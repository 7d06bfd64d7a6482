#include "UdpReading.h"

#ifdef Q_OS_WIN
#include <winsock2.h>

#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/sock_diag.h>
#endif

qintptr DuplicateSocket(qintptr descriptor) {
#ifdef Q_OS_WIN
    WSAPROTOCOL_INFOW info;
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
    return ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
#endif
}

void CloseSocketDescriptor(qintptr descriptor) {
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
    if (n < 0 && errno == EINTR)
        return true;
#endif
    if (n < 0)
        return false;
    for (size_t i = 0; i < fds.size(); ++i)
        readable[i] = fds[i].revents != 0;
    return true;
}

qint64 ReceiveDatagramNow(qintptr descriptor, char *buffer, qint64 maxSize, QHostAddress &peer,
                          quint16 &peerPort) {
    sockaddr_storage from{};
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
    socklen_t fromSize = sizeof from;
    ssize_t got;
    do {
        got = ::recvfrom(int(descriptor), buffer, size_t(maxSize), MSG_DONTWAIT,
                         reinterpret_cast<sockaddr *>(&from), &fromSize);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return -1;
#endif
    peer = QHostAddress(reinterpret_cast<const sockaddr *>(&from));
    peerPort = 0;
    if (from.ss_family == AF_INET)
        peerPort = ntohs(reinterpret_cast<const sockaddr_in *>(&from)->sin_port);
    else if (from.ss_family == AF_INET6)
        peerPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&from)->sin6_port);
    return qint64(got);
}

qint64 SocketDropCount(qintptr descriptor) {
#if defined(Q_OS_LINUX) && defined(SO_MEMINFO)
    quint32 info[SK_MEMINFO_VARS] = {};
    socklen_t size = sizeof info;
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
    param.sched_priority = ::sched_get_priority_min(SCHED_RR);
    return param.sched_priority >= 0 &&
           ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param) == 0;
#endif
}
