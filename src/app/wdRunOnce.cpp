#include "wdRunOnce.h"

#include <ProgramFiles.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace {

const QByteArray RaiseRequest("raise\n");

} // namespace

QString RunOnceName(const QString &filesDir) {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    // A run given a files folder of its own (tests) is guarded apart.
    const QString key = user + u'\n' + UserConfigFolder() + u'\n' + filesDir;
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("n6config-") + QString::fromLatin1(hash.toHex().left(16));
}

TRunOnce::TRunOnce(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name) {}

TRunOnce::~TRunOnce() {
    if (m_server)
        m_server->close();
}

bool TRunOnce::Listening() const {
    return m_server && m_server->isListening();
}

bool TRunOnce::TryBecomeFirst() {
    if (Listening())
        return true;
    // Starts at the same moment decide one after the other: listening on a name someone else
    // listens on takes it over without an error, so two starts that both asked before either
    // listened would both run. A lock file next to the name orders them; the lock of a start
    // that died while deciding is taken over. Should it not come in time, decide unordered.
    QLockFile deciding(QDir(QDir::tempPath()).filePath(m_name + QStringLiteral(".lock")));
    deciding.tryLock(DecideTimeoutMs);
    if (AskFirstToRaise())
        return false;
    if (Listen())
        return true;
    // The name is taken: either another start took it a moment ago, or a crashed instance left
    // it behind.
    if (AskFirstToRaise())
        return false;
    QLocalServer::removeServer(m_name);
    Listen();
    return true; // listening, or unguarded when even that failed
}

bool TRunOnce::AskFirstToRaise() {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(HandOverTimeoutMs))
        return false;
    // Someone holds the name and answers: this start ends even if the request got lost.
    socket.write(RaiseRequest);
    socket.waitForBytesWritten(HandOverTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool TRunOnce::Listen() {
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &TRunOnce::OnNewConnection);
    }
    return m_server->listen(m_name);
}

void TRunOnce::OnNewConnection() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // One request per connection; the connection ends after it (or after anything else).
        auto check = [this, socket] {
            if (socket->bytesAvailable() < RaiseRequest.size() &&
                !socket->peek(RaiseRequest.size()).contains('\n'))
                return;
            const bool raise = socket->read(RaiseRequest.size()) == RaiseRequest;
            socket->disconnect(this);
            socket->disconnectFromServer();
            if (raise)
                emit OnRaiseRequested();
        };
        connect(socket, &QLocalSocket::readyRead, this, check);
        check();
    }
}
