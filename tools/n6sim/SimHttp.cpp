/*
 * Serves each LAN device's status page with one QTcpServer on its running address and web port,
 * and one HttpConnection object for each accepted client. SimHttp keeps one Site per device index
 * that records what it listened on. Start serves every device, and Update serves again only those
 * whose address or port no longer match. Each connection reads one request head, has
 * AnswerHttpRequest build the reply from the current device, writes it, then drains and closes
 * under two timers. A counter shared between a Site and its connections caps how many are open at
 * once.
 */
#include "SimHttp.h"

#include "SimWebPage.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace {

// A client has this long to send its request head.
constexpr int RequestLimitMs = 10000;
// After the answer: a client still sending is read (and ignored) until it paused this long...
constexpr int QuietMs = 300;
// ...and the connection ends at the latest this long after the answer, read or not.
constexpr int AfterAnswerLimitMs = 5000;
// Connections served at once per device; more are turned away with 503.
constexpr int MaxConnections = 16;
// What Qt buffers of a connection (the head itself is read in pieces of at most this).
constexpr qint64 ReadBuffer = 16 * 1024;

QString Endpoint(const QHostAddress &address, quint16 port) {
    // An IPv4-mapped peer is shown as a plain dotted address, so endpoints read "a.b.c.d:port".
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return (ok ? QHostAddress(v4) : address).toString() + ':' + QString::number(port);
}

// One client connection: reads one request head, answers it, closes. Child of the server it
// came from, so that a device that stops serving ends its connections.
class HttpConnection : public QObject {
public:
    using Answer = std::function<HttpReply(const HttpRequestHead &)>;
    using Remark = std::function<void(const QString &)>;

    HttpConnection(QTcpSocket *socket, Answer answer, Remark remark, std::shared_ptr<int> count,
                   QObject *parent)
        : QObject(parent)
        , m_count(std::move(count))
        , m_socket(socket)
        , m_answer(std::move(answer))
        , m_remark(std::move(remark))
        , m_peer(Endpoint(socket->peerAddress(), socket->peerPort())) {
        // The socket becomes a child of the connection, which is itself a child of the server.
        // Destroying the server therefore destroys both.
        socket->setParent(this);
        socket->setReadBufferSize(ReadBuffer);
        // The count rises here and falls in the destructor, so it includes connections still
        // draining after their answer.
        ++*m_count;
        m_limit.setSingleShot(true);
        m_quiet.setSingleShot(true);
        m_quiet.setInterval(QuietMs);
        connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::Read);
        // A disconnect always deletes the connection; it is remarked only when no answer had been
        // sent.
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            if (!m_answered)
                m_remark("web: " + m_peer + " left before a whole request");
            deleteLater();
        });
        // `m_limit` times out twice in a connection's life: before an answer it sends 408, after
        // one it is the hard cap and aborts.
        connect(&m_limit, &QTimer::timeout, this, [this] {
            if (!m_answered) {
                Respond(HttpError(408, "no whole request within " +
                                           QByteArray::number(RequestLimitMs / 1000) + " s"),
                        "timeout", true);
            } else {
                m_socket->abort();
                deleteLater();
            }
        });
        // `m_quiet` closes once the client has paused for QuietMs while draining.
        connect(&m_quiet, &QTimer::timeout, this, [this] { m_socket->disconnectFromHost(); });
        m_limit.start(RequestLimitMs);
        // Bytes that arrived before readyRead was connected would otherwise wait for the next
        // chunk.
        Read(); // bytes that came with the connection
    }
    ~HttpConnection() override { --*m_count; }

private:
    void Read() {
        if (m_answered) {
            // Draining what the client still sends, so that closing does not reset the
            // connection before it read the answer.
            if (m_socket->bytesAvailable() > 0) {
                m_socket->readAll();
                // Each chunk read while draining restarts the quiet timer, pushing the close back,
                // but never past the AfterAnswerLimitMs cap.
                if (m_draining)
                    m_quiet.start();
            }
            return;
        }
        // At most one byte more than MaxRequestHead is ever held, enough for the parser to tell
        // that a head is oversized without buffering more.
        const qint64 room = MaxRequestHead + 1 - m_received.size();
        m_received += m_socket->read(room);
        // The head is parsed again from the start of everything received on each read.
        const HttpParse parse = ParseHttpHead(m_received);
        switch (parse.state) {
        case HttpParse::Incomplete:
            return;
        case HttpParse::Bad:
            Respond(HttpError(parse.status, parse.why), parse.why, true);
            return;
        case HttpParse::Complete:
            break;
        }
        const HttpRequestHead &head = parse.head;
        const HttpReply reply = m_answer(head);
        // Bytes past the head, such as a body or a second request, mean the client may still be
        // sending, so the connection drains before it closes.
        const bool more = m_received.size() > head.size || m_socket->bytesAvailable() > 0;
        // The log line shows the method and at most 200 characters of the target.
        Respond(reply, QString::fromLatin1(head.method + ' ' + head.target.left(200)), more);
    }

    void Respond(const HttpReply &reply, const QString &what, bool drain) {
        // Set first, so that every later Read only drains.
        m_answered = true;
        m_received.clear();
        m_remark(QStringLiteral("web: %1 from %2 -> %3").arg(what, m_peer).arg(reply.status));
        m_socket->write(reply.bytes);
        // Restarting the timer turns it into the post-answer cap.
        m_limit.start(AfterAnswerLimitMs);
        if (!drain) {
            m_socket->disconnectFromHost(); // once the answer is written
            return;
        }
        m_draining = true;
        m_quiet.start();
        // Drains whatever is already buffered, since no readyRead may come for it.
        Read();
    }

    std::shared_ptr<int> m_count; // connections of the server, this one included
    QTcpSocket *m_socket;
    Answer m_answer;
    Remark m_remark;
    QString m_peer;
    QByteArray m_received;
    bool m_answered = false;
    bool m_draining = false;
    QTimer m_limit;
    QTimer m_quiet;
};

} // namespace

// `m_sites` is sized once to the device count; site i belongs to device i.
SimHttp::SimHttp(const SimOptions &options, const std::vector<SimDevice> &devices, SimLog &log,
                 QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_devices(devices)
    , m_sites(devices.size())
    , m_log(log) {}

SimHttp::~SimHttp() {
    for (Site &site : m_sites)
        Close(site);
}

// Ends a site's server and its connections without hearing from them again.
void SimHttp::Close(Site &site) {
    if (site.server) {
        // Disconnecting signals from this object keeps a closing server from calling Accept.
        site.server->disconnect(this);
        site.server->close();
    }
    // Assigning a fresh Site destroys the server together with its connections and sockets, and
    // starts a new connection counter.
    site = Site();
}

bool SimHttp::Allowed(quint32 ip) const {
    // In the network lab any address is served; otherwise only loopback.
    return m_options.dataLab || QHostAddress(ip).isLoopback();
}

QString SimHttp::Start() {
    if (!m_options.http) {
        // The remark is logged only when there are devices it would concern.
        if (!m_devices.empty())
            m_log.Remark(QStringLiteral("web pages off (--no-http)"));
        return {};
    }
    QStringList failures;
    for (int i = 0; i < int(m_devices.size()); ++i) {
        QString why;
        if (!Serve(i, why))
            failures << why;
    }
    return Warning(failures);
}

QString SimHttp::Update() {
    if (!m_options.http)
        return {};
    QStringList failures;
    for (int i = 0; i < int(m_devices.size()); ++i) {
        const SimDevice &device = m_devices.at(size_t(i));
        const Site &site = m_sites.at(size_t(i));
        // A Z1 that was started once is never served again. Other devices are served again only
        // when their address or port changed.
        if (site.started && (device.Model() == SimModel::Z1 ||
                             (site.ip == device.Ip() && site.port == device.WebPort())))
            continue;
        Remark(i, QStringLiteral("web: address or port changed: closing the old server"));
        QString why;
        if (!Serve(i, why))
            failures << why;
    }
    return Warning(failures);
}

// Three failures give the first failure's text plus " (and 2 more devices)".
QString SimHttp::Warning(const QStringList &failures) const {
    if (failures.isEmpty())
        return {};
    QString text = QStringLiteral("web page not served: ") + failures.first();
    if (failures.size() > 1)
        text += QStringLiteral(" (and %1 more devices)").arg(failures.size() - 1);
    return text + QStringLiteral("; the rest runs on (--http-port sets the devices' factory web "
                                 "port, --no-http serves none)");
}

bool SimHttp::Serve(int index, QString &why) {
    Site &site = m_sites.at(size_t(index));
    // Closing first ends any old server and its connections before the new address is taken.
    Close(site);
    const SimDevice &device = m_devices.at(size_t(index));
    // The address and port are recorded even when nothing ends up listening, so Update does not
    // retry while they stay the same.
    site.started = true;
    site.ip = device.Ip();
    site.port = device.WebPort();
    const QHostAddress own(site.ip);
    if (device.Model() == SimModel::Z1) {
        Remark(index, QStringLiteral("web: none (a Z1 has no web server port)"));
        return true;
    }
    if (!Allowed(site.ip)) {
        Remark(index, QStringLiteral("web: not served: the device's address %1 is not on loopback")
                          .arg(own.toString()));
        // Not serving by policy, or because the port is 0, is not counted as a failure.
        return true;
    }
    if (site.port == 0) {
        Remark(index, QStringLiteral("web: not served: web server port 0"));
        return true;
    }
    site.server = std::make_unique<QTcpServer>();
    if (!site.server->listen(own, site.port)) {
        why = QStringLiteral("cannot listen on %1: %2")
                  .arg(Endpoint(own, site.port), site.server->errorString());
        Remark(index, "web: not served: " + why);
        // After a failed listen the site stays started with no server, so it is retried only once
        // its address or port changes.
        site.server.reset();
        return false;
    }
    Remark(index, QStringLiteral("web: page on http://%1/").arg(Endpoint(own, site.port)));
    QTcpServer *server = site.server.get();
    // Only the index is captured; Accept looks the site up again and finds no server once it has
    // been closed.
    connect(server, &QTcpServer::newConnection, this, [this, index] { Accept(index); });
    return true;
}

void SimHttp::Accept(int index) {
    Site &site = m_sites.at(size_t(index));
    QTcpServer *server = site.server.get();
    if (!server)
        return;
    // Takes every pending connection, since one signal can stand for several.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        const QString peer = Endpoint(socket->peerAddress(), socket->peerPort());
        // The limit counts this site's connections only.
        if (*site.connections >= MaxConnections) {
            Remark(index, "web: " + peer + " turned away: too many connections");
            socket->write(HttpError(503, "too many connections").bytes);
            socket->disconnectFromHost();
            // The turned-away socket deletes itself once it disconnects; until then the server,
            // its parent, owns it.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        // Owned by the server, so it dies with it. The reply callback reads the device at request
        // time, so the page shows its current settings.
        new HttpConnection(
            socket,
            [this, index](const HttpRequestHead &head) {
                return AnswerHttpRequest(head, m_devices.at(size_t(index)));
            },
            [this, index](const QString &text) { Remark(index, text); }, site.connections, server);
    }
}

void SimHttp::Remark(int index, const QString &text) {
    // Returns early when logging is off, so no text is built.
    if (!m_log.Enabled())
        return;
    const SimDevice &device = m_devices.at(size_t(index));
    // Each remark is prefixed with the device's model name and MAC in uppercase hex.
    m_log.Remark(QStringLiteral("%1 %2: %3")
                     .arg(SimModelName(device.Model()),
                          QString::fromLatin1(device.Mac().toHex().toUpper()), text));
}
