// The firmware upgrade session fed datagrams on each of its ports, in any order, from the
// target or from elsewhere, with timer expiries between them. The session runs without
// sockets: what it sends goes to a sink, what arrives enters through Inject.
//
// Input: the first byte chooses the firmware file (empty payload, one full block, three
// blocks); then a list of steps, each a byte saying what happens next: a raw datagram on one
// of the four ports (its length and bytes follow), a well-formed boot request, read request or
// acknowledgement (a byte or two of parameters follow), or the timer expiring.
//
// Checks, on every step: nothing is sent in answer to a datagram the session must ignore
// (wrong port, not from the target, not the packet of that port); a boot reply answers only a
// boot request with the file's identifier; every data block goes to the target and holds
// exactly the file's bytes for its number; a block moves on only with the acknowledgement of
// the block in flight; a timeout resends at most the block in flight; retries stay within
// their limit; and no block is sent after the session finished.

#include "FuzzSupport.h"

#include <UpgradePackets.h>
#include <UpgradeSession.h>

#include <QHostAddress>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

const QByteArray FirmwareId = QByteArray::fromHex("C0FFEE01");
const char TargetIp[] = "127.0.0.131";
const char LocalIp[] = "127.0.0.130";
const char TargetMac[] = "02 4E 36 00 00 A1";
const quint32 Target = QHostAddress(TargetIp).toIPv4Address();
const quint32 Stranger = QHostAddress("127.0.0.132").toIPv4Address();

struct Firmware {
    QString path;
    QByteArray bytes;
};

Firmware files[3];

QByteArray BootRequest(const QByteArray &id, bool reportMismatch) {
    QByteArray d(BootPacketSize, '\0');
    d[0] = 1;
    d[1] = 1;
    d[2] = 6;
    d.replace(BootIdOffset, FirmwareIdSize, id);
    d[BootReportOffset] = reportMismatch ? 1 : 0;
    return d;
}

struct Sent {
    int binding;
    QByteArray data;
    quint32 to;
    quint16 port;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::App();
    const int payloads[3] = {0, UpgradeBlockSize, 2 * UpgradeBlockSize + 276};
    for (int i = 0; i < 3; ++i) {
        QByteArray bytes = FirmwareId;
        for (int k = 0; k < payloads[i]; ++k)
            bytes.append(char((k * 7 + i) & 0xFF));
        files[i] = {fuzz::TempPath(QStringLiteral("firmware%1.bin").arg(i)), bytes};
        if (!fuzz::WriteFile(files[i].path, bytes))
            std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider in(bytes, size);
    const Firmware &file = files[in.ConsumeIntegral<uint8_t>() % 3];
    const int blockCount = UpgradeBlockCount(file.bytes.size() - FirmwareIdSize);
    const UpgradePorts ports;

    TUpgradeSession session;
    std::vector<Sent> sent;
    session.UseSink([&](int binding, const QByteArray &data, quint32 to, quint16 port) {
        sent.push_back({binding, data, to, port});
    });
    bool finished = false;
    QObject::connect(&session, &TUpgradeSession::OnFinished, &session, [&] { finished = true; });

    FUZZ_CHECK(session.Start(TargetIp, TargetMac, LocalIp, file.path));
    FUZZ_CHECK(sent.size() == 1 && sent[0].binding == TUpgradeSession::BindTrigger &&
               sent[0].data == UpgradeTrigger(TargetMac) && sent[0].port == ports.trigger);
    FUZZ_CHECK(session.Active());

    for (int steps = 0; in.remaining_bytes() > 0 && steps < 64; ++steps) {
        const uint8_t op = in.ConsumeIntegral<uint8_t>();
        int binding = -1;
        QByteArray data;
        quint32 sender = (op & 0x80) ? Stranger : Target;
        bool timer = false;
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
        case 3: {
            binding = op % 4;
            const std::string raw = in.ConsumeRandomLengthString(400);
            data = QByteArray(raw.data(), qsizetype(raw.size()));
            break;
        }
        case 4: // a boot request, with the file's identifier or another
            binding = TUpgradeSession::BindBoot;
            data =
                BootRequest((op & 0x10) ? QByteArray::fromHex("C0FFEE02") : FirmwareId, op & 0x20);
            break;
        case 5:
            binding = TUpgradeSession::BindTftp;
            data = TftpReadRequest();
            break;
        case 6:
            binding = TUpgradeSession::BindData;
            data = TftpAck(in.ConsumeIntegralInRange<int>(0, blockCount + 1));
            break;
        default:
            timer = true;
            break;
        }

        const int blockBefore = session.CurrentBlock();
        const size_t before = sent.size();
        const bool wasFinished = finished;
        if (timer)
            session.ExpireTimer();
        else
            session.Inject(binding, data, sender);
        FUZZ_CHECK(session.RetryCount() <= UpgradeRetries);
        FUZZ_CHECK(sent.size() <= before + 1);
        if (sent.size() == before)
            continue;
        const Sent &s = sent.back();
        if (s.binding == TUpgradeSession::BindBoot) {
            FUZZ_CHECK(!timer && binding == TUpgradeSession::BindBoot && IsBootRequest(data) &&
                       BootRequestId(data) == FirmwareId);
            FUZZ_CHECK(s.port == ports.bootClient && s.data.size() == BootPacketSize);
            continue;
        }
        // Anything else that leaves is a data block to the target, and only while the
        // transfer runs (the bindings stay open after a success, the file is closed).
        FUZZ_CHECK(!wasFinished);
        FUZZ_CHECK(s.binding == TUpgradeSession::BindData && s.to == Target &&
                   s.port == ports.device);
        FUZZ_CHECK(s.data.size() >= 4 && s.data.at(0) == 0 && s.data.at(1) == 3);
        const int block = (quint8(s.data.at(2)) << 8) | quint8(s.data.at(3));
        FUZZ_CHECK(block >= 1 && block <= blockCount);
        FUZZ_CHECK(s.data == TftpDataBlock(block, UpgradeBlockPayload(file.bytes, block)));
        if (timer) {
            FUZZ_CHECK(block == blockBefore); // a timeout only sends the block in flight again
        } else if (binding == TUpgradeSession::BindTftp) {
            FUZZ_CHECK(sender == Target && IsTftpReadRequest(data) && block == 1);
        } else {
            quint16 acked = 0;
            FUZZ_CHECK(binding == TUpgradeSession::BindData && sender == Target &&
                       IsTftpAck(data, acked));
            FUZZ_CHECK(acked == blockBefore && block == blockBefore + 1);
        }
    }
    session.Stop();
    return 0;
}
