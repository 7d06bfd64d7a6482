// The two inputs of `n6ctl write`: FIELD=VALUE arguments and a --from JSON file, through the
// public functions only (AssignmentsFromJson, ApplyAssignments, ReadoutToJson).
//
// Input: the text, then one byte: bit 0 chooses JSON or arguments (one per line, split at the
// first "=" as the command line does), bits 1..2 the device model. Checks: a refused set of
// assignments leaves the readout as it was; an accepted one gives the same readout when
// applied again; and the readout's own JSON (what `read --json` prints), fed back, is accepted
// and changes nothing.

#include "FuzzSupport.h"

#include <DeviceFields.h>
#include <Unit_ProFun.h>

#include <QJsonDocument>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

DeviceReadout Readout(int model) {
    DeviceReadout r;
    r.ip = QStringLiteral("127.0.0.131");
    r.name = QByteArray("N6-DEV\0\0\0\0\0\0\0\0", 14);
    r.mac = QStringLiteral("02 4E 36 00 00 A1");
    r.version = model == ModelZ1 ? QStringLiteral("1.5") : QStringLiteral("4017");
    r.model = model;
    if (model == ModelZ1) {
        r.hasZ1 = r.z1Form = true;
        r.z1 = Z1FactoryValues();
        return r;
    }
    QByteArray base(BaseImageSize, '\0');
    base[3] = char(0x80);
    TBaseParam b = DecodeBaseImage(base);
    b.StaticIP = "192.168.0.7";
    b.GatewayIP = "192.168.0.1";
    b.SubnetMask = "255.255.255.0";
    b.DNS = "192.168.0.1";
    b.ModName = QByteArray("N6-DEV").leftJustified(16, '\0');
    EncodeBaseZ2(base, b, 0x80);
    r.base = DecodeBaseImage(base);
    QByteArray port(PortImageSize, '\0');
    TPortParam p = DecodePortImage(port);
    p.BaudRate = 115200;
    p.DataBits = 8;
    p.Parity = 1;
    p.StopBits = 1;
    p.FlowControl = 1;
    p.LocalPort = 20108;
    p.RemotePort = 8234;
    p.RemoteIP = QByteArray("192.168.0.201").leftJustified(30, '\0');
    p.WorkMode = 1;
    p.TCPSvrCount = 1;
    p.TCPStyle = 1;
    EncodePortZ2(port, p, 0);
    port[58] = 0x11; // Z3: one connection, transparent
    r.port = DecodePortImage(port);
    if (model == ModelZ3)
        DecodePortTailZ3(port, r.port);
    r.hasParam = r.hasCloud = r.hasHeartReg = true;
    r.cloud = DecodeCloudImage(QByteArray(CloudImageSize, '\0'));
    r.heartreg = DecodeHeartRegImage(QByteArray(HeartRegImageSize, '\0'));
    if (model == ModelZ2) {
        r.hasHttpd = true;
        r.httpd = {QByteArray("/index"), QByteArray("Host: x")};
        r.modbusLength = 4;
    }
    return r;
}

QByteArray Json(const DeviceReadout &r) {
    return QJsonDocument(ReadoutToJson(r)).toJson(QJsonDocument::Compact);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::App();
    for (int model : {ModelZ1, ModelZ2, ModelZ3}) {
        DeviceReadout r = Readout(model);
        QList<QPair<QString, QString>> fromJson;
        QString error;
        QStringList errors, changed;
        if (!AssignmentsFromJson(Json(r), fromJson, error) ||
            !ApplyAssignments(r, fromJson, errors, changed) || !changed.isEmpty()) {
            std::fprintf(stderr, "the starting readout of %s does not read back: %s\n",
                         qPrintable(ModelName(model)),
                         qPrintable(errors.join(QStringLiteral("; "))));
            std::abort();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider in(bytes, size);
    const uint8_t mode = in.ConsumeIntegral<uint8_t>();
    const std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();
    const QByteArray text(reinterpret_cast<const char *>(rest.data()), qsizetype(rest.size()));
    const int models[4] = {ModelZ2, ModelZ3, ModelZ1, ModelZ2};

    QList<QPair<QString, QString>> assignments;
    if (mode & 1) {
        QString error;
        if (!AssignmentsFromJson(text, assignments, error)) {
            FUZZ_CHECK(!error.isEmpty());
            return 0;
        }
    } else {
        for (const QByteArray &line : text.split('\n')) {
            const QString arg = QString::fromUtf8(line);
            const qsizetype eq = arg.indexOf(u'=');
            if (eq > 0)
                assignments.append({arg.left(eq), arg.mid(eq + 1)});
        }
    }

    // The starting readouts and their JSON, made once.
    static const DeviceReadout start[4] = {Readout(models[0]), Readout(models[1]),
                                           Readout(models[2]), Readout(models[3])};
    static const QByteArray startJson[4] = {Json(start[0]), Json(start[1]), Json(start[2]),
                                            Json(start[3])};
    DeviceReadout r = start[(mode >> 1) & 3];
    const QByteArray &before = startJson[(mode >> 1) & 3];
    QStringList errors, changed;
    const bool ok = ApplyAssignments(r, assignments, errors, changed);
    FUZZ_CHECK(ok == errors.isEmpty());
    if (!ok) {
        FUZZ_CHECK(Json(r) == before);
        return 0;
    }
    const QByteArray after = Json(r);
    ReadoutToLines(r);

    // The same assignments again change nothing.
    QStringList errors2, changed2;
    FUZZ_CHECK(ApplyAssignments(r, assignments, errors2, changed2));
    FUZZ_CHECK(Json(r) == after);

    // What `read --json` would print for the result is accepted back as it is (the readout
    // the target starts from is one whose own JSON is accepted: checked at start).
    QList<QPair<QString, QString>> fromJson;
    QString error;
    FUZZ_CHECK(AssignmentsFromJson(after, fromJson, error));
    QStringList errors3, changed3;
    const bool back = ApplyAssignments(r, fromJson, errors3, changed3);
    if (!back) {
        for (const QString &e : errors3)
            std::fprintf(stderr, "read --json fed back: %s\n", qPrintable(e));
    }
    FUZZ_CHECK(back);
    FUZZ_CHECK(Json(r) == after);
    return 0;
}
