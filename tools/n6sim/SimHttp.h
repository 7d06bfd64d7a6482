#pragma once
// The web servers of the LAN devices: a Z2 or Z3 device answers HTTP on (its running address,
// the web server port of its running base image, bytes 6..7) with its status page
// (SimWebPage.h), so that the tool's "open the device's web page" meets a real page. A Z1 keeps
// no web port and serves nothing.
//
// One connection, one request: the head is read (at most MaxRequestHead bytes, within
// RequestLimitMs), answered, and the connection closed. Bytes that came after the head are
// read and dropped for a moment before closing, so that the answer is not lost to a reset.
// Garbage, an oversized head or a silent client end with an error answer, never with more.
//
// Like the data side, only loopback is served outside the network lab (--data-lab): a device
// whose address is elsewhere listens nowhere, and a remark says so. A port that cannot be
// listened on (in use, or below 1024 without the right to it) is one warning on stderr; the
// rest of the simulator runs on.
//
// Update() takes the running settings again (after a restart, reset, or upgrade): a device whose
// address or web port changed closes its server, open connections included, and listens anew.

#include "SimDevice.h"
#include "SimLog.h"
#include "SimOptions.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QTcpServer;

class SimHttp : public QObject {
    Q_OBJECT
public:
    // `devices` are the LAN devices; they outlive this object and are not resized.
    SimHttp(const SimOptions &options, const std::vector<SimDevice> &devices, SimLog &log,
            QObject *parent = nullptr);
    ~SimHttp() override;

    // Listens for every device. Returns one warning line (without "n6sim: ") when some port
    // could not be listened on, else an empty text.
    QString Start();
    // Takes every device's running settings again; returns a warning as Start() does.
    QString Update();

private:
    struct Site {
        bool started = false;
        quint32 ip = 0;
        quint16 port = 0;
        std::unique_ptr<QTcpServer> server;
        std::shared_ptr<int> connections = std::make_shared<int>(0); // open ones, of this server
    };

    // Listens for device `index` as its running settings say; false with `why` when a port
    // that should be served cannot be.
    bool Serve(int index, QString &why);
    void Accept(int index);
    void Close(Site &site);
    bool Allowed(quint32 ip) const;
    QString Warning(const QStringList &failures) const;
    void Remark(int index, const QString &text);

    SimOptions m_options;
    const std::vector<SimDevice> &m_devices;
    std::vector<Site> m_sites;
    SimLog &m_log;
};
