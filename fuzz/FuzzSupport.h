#pragma once
// What the fuzz targets share: the Qt application object (timers and sockets need one), a
// private temporary folder, quiet logging, record comparisons, and FUZZ_CHECK, which turns a
// broken promise of the code under test into a crash that libFuzzer records with its input.

#include <ImageEncoders.h>
#include <Unit_Public.h>
#include <Z1Block.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "fuzz invariant failed: %s (%s:%d)\n", #condition, __FILE__,      \
                         __LINE__);                                                                \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzz {

inline void DropMessage(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        std::abort();
    }
}

// Created on first use and kept for the process: argc/argv must outlive the object.
inline QCoreApplication &App() {
    static int argc = 1;
    static char name[] = "n6fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = [] {
        qInstallMessageHandler(DropMessage);
        return new QCoreApplication(argc, argv);
    }();
    return *app;
}

// A file in the process's own temporary folder (removed at exit), in memory where the system
// has a memory file system: the settings writer syncs its file to disk on every save.
inline QString TempPath(const QString &name) {
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/n6fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/n6fuzz-XXXXXX"));
    return dir.filePath(name);
}

inline bool WriteFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

inline bool Same(const TBaseParam &a, const TBaseParam &b) {
    return a.FlagBit1 == b.FlagBit1 && a.AddrType == b.AddrType && a.HeartTarget == b.HeartTarget &&
           a.RegSendMode == b.RegSendMode && a.LocationURLPort == b.LocationURLPort &&
           a.HTTPServerPort == b.HTTPServerPort && a.StaticIP == b.StaticIP &&
           a.GatewayIP == b.GatewayIP && a.SubnetMask == b.SubnetMask && a.ModName == b.ModName &&
           a.UserName == b.UserName && a.Password == b.Password && a.ExtFlags == b.ExtFlags &&
           a.ClearCache == b.ClearCache && a.ShortConn == b.ShortConn && a.UserMAC == b.UserMAC &&
           a.DNS == b.DNS && a.ShortTime == b.ShortTime;
}

inline bool Same(const TPortParam &a, const TPortParam &b) {
    return a.BaudRate == b.BaudRate && a.DataBits == b.DataBits && a.Parity == b.Parity &&
           a.StopBits == b.StopBits && a.FlowControl == b.FlowControl &&
           a.LocalPort == b.LocalPort && a.RemotePort == b.RemotePort && a.RemoteIP == b.RemoteIP &&
           a.ModbusTCP == b.ModbusTCP && a.BaudSync == b.BaudSync &&
           a.CloudEnable == b.CloudEnable && a.WorkMode == b.WorkMode &&
           a.UARTLength == b.UARTLength && a.TCPSvrCount == b.TCPSvrCount &&
           a.ResetTime == b.ResetTime && a.TCPStyle == b.TCPStyle &&
           a.HttpdMethod == b.HttpdMethod && a.MacReg == b.MacReg && a.KickOld == b.KickOld &&
           a.CustomReg == b.CustomReg;
}

inline bool Same(const TCloudParam &a, const TCloudParam &b) {
    return a.DeviceID == b.DeviceID && a.CommPassword == b.CommPassword;
}

inline bool Same(const HeartRegValues &a, const HeartRegValues &b) {
    return a.NetHeart == b.NetHeart && a.UartHeart == b.UartHeart &&
           a.ConnectWith == b.ConnectWith && a.DataWith == b.DataWith &&
           a.RemoveHttpdHead == b.RemoveHttpdHead && a.UartSetParam == b.UartSetParam &&
           a.HeartHex == b.HeartHex && a.RegHex == b.RegHex && a.HeartTime == b.HeartTime &&
           a.HeartData == b.HeartData && a.RegData == b.RegData;
}

inline bool Same(const Z1Values &a, const Z1Values &b) {
    return a.DeIP == b.DeIP && a.DePort == b.DePort && a.ModuleIP == b.ModuleIP &&
           a.ModulePort == b.ModulePort && a.Gateway == b.Gateway && a.WorkMode == b.WorkMode &&
           a.BaudRate == b.BaudRate && a.Parity == b.Parity && a.DataBits == b.DataBits &&
           a.StopBits == b.StopBits && a.ID == b.ID && a.Flags == b.Flags && a.Mask == b.Mask;
}

// The image checks both the LAN and the serial target make: what a decoder gives, written
// back by its encoder onto the image it came from, decodes to the same record. Where an
// encoder writes every byte of its field from the record, the bytes come back unchanged.
void CheckBaseImage(const QByteArray &image);     // 67 bytes
void CheckPortImage(const QByteArray &image);     // 63 bytes
void CheckCloudImage(const QByteArray &image);    // 50 bytes
void CheckHeartRegImage(const QByteArray &image); // 85 bytes
void CheckHttpdImage(const QByteArray &image);    // 302 bytes
void CheckZ1Image(const QByteArray &image);       // 28 bytes

} // namespace fuzz
