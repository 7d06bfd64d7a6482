// n6sim: plays any number of Z1/Z2/Z3 devices on the LAN side and on serial lines of their own,
// so every flow of the tool can be run and seen without hardware. `n6sim --help` documents the
// options and the output lines.

#include "BootPackets.h"
#include "FactoryImages.h"
#include "SimControl.h"
#include "SimDevice.h"
#include "SimLog.h"
#include "SimNetns.h"
#include "SimOptions.h"
#include "SimPty.h"
#include "SimSerial.h"
#include "SimServer.h"
#include "SimState.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <StopSignals.h>

#include <cstdio>

namespace {

// Reads the MAC as a big-endian integer, adds step and writes back the low six bytes, so a carry
// moves into the next byte: 00:00:00:00:00:FF plus 1 gives 00:00:00:00:01:00, and anything past 48
// bits is dropped.
QByteArray NextMac(const QByteArray &mac, quint64 step) {
    quint64 value = 0;
    for (const char byte : mac)
        value = (value << 8) | quint8(byte);
    value += step;
    QByteArray out(6, '\0');
    for (int i = 5; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    return out;
}

// Z2 takes the general version option; the Z1 and Z3 have options of their own.
quint16 ModelVersion(const SimOptions &options, SimModel model) {
    switch (model) {
    case SimModel::Z1:
        return options.versionZ1;
    case SimModel::Z2:
        return options.version;
    case SimModel::Z3:
        return options.versionZ3;
    }
    return 0;
}

// The device at `index` of the overall order (LAN devices first, then serial ones): its MAC and
// address count from there. A Z3 on the serial line speaks the Z1 block, so it gets one, built
// like a Z1's from its own address.
SimDevice MakeDevice(const SimOptions &options, int index, SimModel model, const QByteArray &suffix,
                     bool serial) {
    const QList<quint32> &ips = options.firstIps;
    FactorySpec spec;
    spec.model = model;
    // Indexes past the end of firstIps go on from its last address, one per index: with two
    // addresses given, index 3 gets the last address plus 2. This relies on firstIps holding at
    // least one address.
    spec.ip = index < ips.size() ? ips.at(index) : ips.last() + quint32(index - ips.size() + 1);
    spec.mac = NextMac(options.firstMac, quint64(index));
    // The joined name keeps only its first 16 bytes, so a long --name can cut off the model and
    // the suffix that tell devices apart.
    spec.name = (options.name + '-' + SimModelName(model).toLatin1() + '-' + suffix).left(16);
    spec.user = options.user;
    spec.password = options.password;
    spec.version = ModelVersion(options, model);
    spec.modbus = options.modbus;
    spec.httpPort = options.httpPort;
    // Only LAN devices that are not a Z1 and whose overall index is below comServers get one;
    // since Z2s come first, the count goes to Z2s before any Z3.
    spec.comServer = !serial && model != SimModel::Z1 && index < options.comServers;
    SimImages images = FactoryImages(spec);
    // The Z1 image is built from the same spec with only the model changed, so it shares the
    // device's address, MAC, name and credentials.
    if (serial && model == SimModel::Z3) {
        FactorySpec z1 = spec;
        z1.model = SimModel::Z1;
        images.z1 = FactoryImages(z1).z1;
    }
    return SimDevice(model, spec.mac, spec.version, images, options.user, options.password);
}

std::vector<SimDevice> MakeLanDevices(const SimOptions &options) {
    std::vector<SimDevice> devices;
    // The group order fixes the overall index, which sets each device's MAC and address: all Z2s
    // first, then Z3s, then Z1s.
    const struct {
        SimModel model;
        int count;
    } groups[] = {
        {SimModel::Z2, options.z2}, {SimModel::Z3, options.z3}, {SimModel::Z1, options.z1}};
    // devices.size() is the running overall index, while the suffix n restarts at 1 in each group.
    for (const auto &group : groups)
        for (int n = 1; n <= group.count; ++n)
            devices.push_back(MakeDevice(options, int(devices.size()), group.model,
                                         QByteArray::number(n), false));
    return devices;
}

std::vector<SimDevice> MakeSerialDevices(const SimOptions &options, int firstIndex) {
    std::vector<SimDevice> devices;
    // Serial indexes carry on after the LAN devices, and the suffix counts from COM0.
    for (int k = 0; k < options.serial.size(); ++k)
        devices.push_back(MakeDevice(options, firstIndex + k, options.serial.at(k),
                                     "COM" + QByteArray::number(k), true));
    return devices;
}

// --make-firmware: a sample file for --model, carrying --firmware-version when it has room.
int WriteSampleFirmware(const SimOptions &options) {
    const QByteArray id = options.firmwareId.isEmpty()
                              ? BootLoader::DefaultFirmwareId(options.firmwareModel)
                              : options.firmwareId;
    int version = options.firmwareVersion;
    // A negative version means none was asked for, so a per-model default is used.
    if (version < 0)
        version = options.firmwareModel == SimModel::Z1 ? 0x22 : 4022;
    // A file too small for the version header gets -1 instead, so no version is written into it.
    if (options.firmwareSize < BootLoader::VersionHeaderSize)
        version = -1;
    QSaveFile file(options.makeFirmware);
    const QByteArray bytes = BootLoader::MakeSampleFirmware(id, options.firmwareSize, version);
    // A short write counts as a failure, and commit only replaces the target when everything went
    // through.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "n6sim: cannot write %s: %s\n", qPrintable(options.makeFirmware),
                     qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    SimOptions options;
    int exitCode = 0;
    // A false result means the program stops with the exit code the parser set.
    if (!ParseSimOptions(app.arguments(), options, exitCode))
        return exitCode;
    if (!options.makeFirmware.isEmpty())
        return WriteSampleFirmware(options);
    QString why;
    if (options.dataLab && !InOwnNetworkNamespace(why)) {
        std::fprintf(stderr,
                     "n6sim: --data-lab is taken only in a network namespace of its own (the "
                     "network lab): %s\n",
                     qPrintable(why));
        return 2;
    }
    if (!options.serial.isEmpty() && !SimPty::Supported()) {
        std::fputs("n6sim: --serial is not supported on this platform\n", stderr);
        return 2;
    }

    std::vector<SimDevice> lanDevices = MakeLanDevices(options);
    // With no fault MAC given, every LAN device gets the fault field; otherwise only the device
    // with that MAC does. Serial devices never get it.
    for (SimDevice &device : lanDevices)
        if (options.faultStoreMac.isEmpty() || device.Mac() == options.faultStoreMac)
            device.faultStoreField = options.faultStoreField;
    std::vector<SimDevice> serialDevices = MakeSerialDevices(options, int(lanDevices.size()));
    SimState state(options.stateFile);
    QString error;
    // Both lists are loaded before they are moved into the server and the serial side, and any
    // load error ends the program with 1.
    if (state.Enabled() && (!state.Load(lanDevices, error) || !state.Load(serialDevices, error))) {
        std::fprintf(stderr, "n6sim: cannot read the state file: %s\n", qPrintable(error));
        return 1;
    }
    SimLog log(options.log);
    if (options.dataLab)
        log.Remark("data side: addresses beyond loopback allowed in network namespace " + why);
    SimServer server(options, std::move(lanDevices), &state, log);
    SimSerial serial(options, std::move(serialDevices), &state, log);
    // Because of the short-circuit, the serial side is not started when the server fails.
    if (!server.Start(error) || !serial.Start(error)) {
        std::fprintf(stderr, "n6sim: %s\n", qPrintable(error));
        return 1;
    }
    // SIGTERM and SIGINT end the event loop, so that the --serial-link links are removed on the
    // way out.
    QuitOnStopSignals(&app);
    SimControl control(server, log);
    control.Start(options.control, options.blinks);
    // These lines go out only after both sides have started, one per serial path with its index
    // and lowercased model, and "ready" comes last.
    const QStringList paths = serial.Paths();
    for (int k = 0; k < paths.size(); ++k)
        PrintLine("serial " + QByteArray::number(k) + ' ' +
                  SimModelName(serial.Devices().at(size_t(k)).Model()).toLower().toLatin1() + ' ' +
                  paths.at(k).toLocal8Bit());
    PrintLine("ready");
    return app.exec();
}
