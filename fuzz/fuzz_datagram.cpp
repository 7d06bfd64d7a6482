// A datagram from the network: the length classifier, every decoder it reaches, and the LAN
// endpoint that receives it over a real loopback socket.
//
// Input: the datagram, then one byte choosing the peer's port (1500, 1901 or another).
// Checks: the classifier's result is consistent with the bytes; every image it decodes writes
// back through its encoder as that encoder promises (FuzzChecks.cpp); the endpoint reports the
// whole datagram exactly once, emits the one signal its kind calls for, and sends nothing.

#include "FuzzSupport.h"

#include <DatagramClass.h>
#include <LanPackets.h>
#include <TestNet.h>
#include <Unit_Udp.h>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QUdpSocket>

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>

namespace {

// Loopback addresses of this target, in the build's own block (TestNet.h): the endpoint
// listens on the first, the peers send from the second.
const QByteArray EndpointAddress = TestIpLatin1(130);
const QString PeerAddress = TestIp(131);

TLanOptions EndpointOptions() {
    TLanOptions o;
    o.bind = QStringList{QString::fromLatin1(EndpointAddress)};
    o.broadcast = QString::fromLatin1(EndpointAddress);
    return o;
}

struct Endpoint {
    TUdpSvr server{EndpointOptions()};
    std::unique_ptr<QUdpSocket> peers[3];
    int received = 0;
    QByteArray lastReceived;
    int sent = 0;
    int reports = 0; // signals other than OnDataRecv and OnDataSent
    bool ready = false;

    Endpoint() {
        QObject::connect(&server, &TUdpSvr::OnDataRecv, &server, [this](const QByteArray &data) {
            ++received;
            lastReceived = data;
        });
        QObject::connect(&server, &TUdpSvr::OnDataSent, &server, [this] { ++sent; });
        auto count = [this] {
            ++reports;
        };
        QObject::connect(&server, &TUdpSvr::OnDevFound, &server, count);
        QObject::connect(&server, &TUdpSvr::OnParamRead, &server, count);
        QObject::connect(&server, &TUdpSvr::OnCloudRead, &server, count);
        QObject::connect(&server, &TUdpSvr::OnHeartRegRead, &server, count);
        QObject::connect(&server, &TUdpSvr::OnHttpdRead, &server, count);
        QObject::connect(&server, &TUdpSvr::OnStatus, &server, count);
        QObject::connect(&server, &TUdpSvr::OnModbusInfo, &server, count);
        server.UpdateBindings();
        const quint16 ports[3] = {CfgPort, CfgPortZ3, 0};
        for (int i = 0; i < 3; ++i) {
            peers[i] = std::make_unique<QUdpSocket>();
            // Another run may hold a peer port: that peer is then left out.
            if (!peers[i]->bind(QHostAddress(PeerAddress), ports[i],
                                QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
                peers[i].reset();
        }
        ready = server.BindingCount() == 1 && server.BindingPort(0) != 0;
    }
};

Endpoint &TheEndpoint() {
    static Endpoint *endpoint = new Endpoint; // lives until exit, like the program's
    return *endpoint;
}

void CheckClass(const QByteArray &data, quint16 peerPort, const DatagramClass &c) {
    switch (c.kind) {
    case DatagramKind::ParamImage:
        FUZZ_CHECK(data.size() == ParamImageSize);
        fuzz::CheckBaseImage(data.left(BaseImageSize));
        fuzz::CheckPortImage(data.mid(BaseImageSize));
        break;
    case DatagramKind::CloudImage:
        FUZZ_CHECK(data.size() == CloudImageSize);
        fuzz::CheckCloudImage(data);
        break;
    case DatagramKind::HeartRegImage:
        FUZZ_CHECK(data.size() == HeartRegImageSize);
        fuzz::CheckHeartRegImage(data);
        break;
    case DatagramKind::HttpdImage:
        FUZZ_CHECK(data.size() == HttpdImageSize);
        fuzz::CheckHttpdImage(data);
        FUZZ_CHECK(c.url.size() <= 100 && c.header.size() <= 200);
        break;
    case DatagramKind::DevFound:
        FUZZ_CHECK(c.mac.size() == 17);
        if (data.size() == SearchReplySize) {
            FUZZ_CHECK(IsSearchReply(data));
            FUZZ_CHECK(c.name.size() == SearchReplyNameSize);
            // The fields the tool reads, rebuilt, are the bytes that came.
            const QByteArray rebuilt =
                MakeSearchReply(c.ip.toLatin1(), c.mac.toLatin1(), c.version.toInt(), c.name);
            FUZZ_CHECK(rebuilt.left(3) == data.left(3));
            FUZZ_CHECK(rebuilt.mid(5, 12) == data.mid(5, 12));
            FUZZ_CHECK(rebuilt.mid(19, 14) == data.mid(19, 14));
            FUZZ_CHECK(c.model == ModelFromSearchReply(c.version.toInt(), peerPort));
        } else {
            FUZZ_CHECK(data.size() == Z1SearchRecordSize && c.model == ModelZ1);
            fuzz::CheckZ1Image(Z1RecordImage(data));
        }
        break;
    case DatagramKind::ModbusInfo:
        FUZZ_CHECK(c.modbusLength == data.size());
        break;
    case DatagramKind::Status:
        if (c.status == stReceiveOther)
            FUZZ_CHECK(c.statusText.toInt() == data.size());
        break;
    case DatagramKind::Ignored:
        break;
    }
}

void ThroughEndpoint(const QByteArray &data, int peer, const DatagramClass &c) {
    Endpoint &e = TheEndpoint();
    if (!e.ready || !e.peers[peer] || data.size() > 65507)
        return;
    const int received = e.received, sent = e.sent, reports = e.reports;
    if (e.peers[peer]->writeDatagram(data, QHostAddress(QString::fromLatin1(EndpointAddress)),
                                     e.server.BindingPort(0)) != data.size())
        return;
    const QDeadlineTimer deadline(5000);
    while (e.received == received && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    FUZZ_CHECK(e.received == received + 1);
    FUZZ_CHECK(e.lastReceived == data);
    FUZZ_CHECK(e.sent == sent);
    FUZZ_CHECK(e.reports == reports + (c.kind == DatagramKind::Ignored ? 0 : 1));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::App();
    TheEndpoint();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider in(bytes, size);
    const int peer = in.ConsumeIntegral<uint8_t>() % 3;
    const std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();
    const QByteArray data(reinterpret_cast<const char *>(rest.data()), qsizetype(rest.size()));
    const quint16 peerPort = peer == 0 ? CfgPort : peer == 1 ? CfgPortZ3 : 1600;

    const DatagramClass c = ClassifyDatagram(data, peerPort);
    CheckClass(data, peerPort, c);
    ThroughEndpoint(data, peer, c);
    return 0;
}
