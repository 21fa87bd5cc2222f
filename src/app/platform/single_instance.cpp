#include "app/platform/single_instance.h"

#include "core/data_dir.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QWindow>

namespace orvane {

namespace {

// What a later start sends; the holder answers by closing the connection.
constexpr char kShowRequest[] = "show\n";
// A connection that sends nothing sensible is dropped after this long.
constexpr std::chrono::seconds kRequestLimit{5};
// Pause between connection attempts while the holder is still starting.
constexpr std::chrono::milliseconds kConnectRetryPause{50};

QString canonicalOrAbsolute(const QString &dir)
{
    const QFileInfo info(dir);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool pathsIgnoreCase()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

} // namespace

QString singleInstanceServerName(const QString &canonicalDataDir, bool caseInsensitivePaths)
{
    const QString key = caseInsensitivePaths ? canonicalDataDir.toCaseFolded() : canonicalDataDir;
    // Short and plain: on Unix the name becomes a socket file in the temporary
    // folder, whose path has a small length limit.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QStringLiteral("orvane-desktop-") + QString::fromLatin1(digest);
}

void bringWindowForward(QWindow *window)
{
    if (!window) {
        return;
    }
    if (window->windowStates() & Qt::WindowMinimized) {
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
    window->requestActivate();
}

SingleInstance::SingleInstance(const QString &dataDir, QObject *parent)
    : QObject(parent)
    , m_dataDir(dataDir)
{
    if (QFileInfo(dataDir).isDir()) {
        m_serverName = singleInstanceServerName(canonicalOrAbsolute(dataDir), pathsIgnoreCase());
    }
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock: whoever takes the lock next finds
    // the name free.
    stopListening();
    m_lock.reset();
}

QString SingleInstance::lockPath() const
{
    return QDir(m_dataDir).filePath(QStringLiteral("orvane-desktop.lock"));
}

SingleInstance::Lock SingleInstance::tryLock()
{
    if (m_lock && m_lock->isLocked()) {
        return Lock::Taken;
    }
    if (!makeDirectory(m_dataDir)) {
        return Lock::Unavailable;
    }
    m_serverName = singleInstanceServerName(canonicalOrAbsolute(m_dataDir), pathsIgnoreCase());
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Held for the whole run, so never stale by age: only a holder that is no
    // longer alive on this host (or a lock from before a reboot) is.
    m_lock->setStaleLockTime(std::chrono::milliseconds::zero());
    if (m_lock->tryLock()) {
        return Lock::Taken;
    }
    const QLockFile::LockError error = m_lock->error();
    m_lock.reset();
    return error == QLockFile::LockFailedError ? Lock::HeldByAnother : Lock::Unavailable;
}

bool SingleInstance::listen()
{
    if (!m_lock || !m_lock->isLocked()) {
        return false;
    }
    if (m_server) {
        return m_server->isListening();
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    // We hold the lock, so a socket of this name is what a crashed copy left.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        // Before the log is open: the message goes to the standard error.
        qWarning().noquote() << "Could not listen for a second start:" << m_server->errorString();
        return false;
    }
    return true;
}

void SingleInstance::stopListening()
{
    delete m_server;
    m_server = nullptr;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kRequestLimit, socket, [socket] { socket->abort(); });
        const auto readRequest = [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                }
                return;
            }
            const QByteArray line = socket->readLine(64);
            socket->disconnectFromServer();
            if (line == kShowRequest) {
                Q_EMIT activationRequested();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequest);
        // What came before the connection was taken is already waiting.
        if (socket->bytesAvailable() > 0) {
            readRequest();
        }
    }
}

SingleInstance::HandOver SingleInstance::askHolderToShow(std::chrono::milliseconds within)
{
    const QDeadlineTimer deadline(within);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 0)))) {
            break;
        }
        socket.abort();
        if (deadline.hasExpired()) {
            return HandOver::NoAnswer;
        }
        QThread::msleep(ulong(std::min<qint64>(kConnectRetryPause.count(), deadline.remainingTime())));
    }
    socket.write(kShowRequest);
    const auto remaining = [&deadline] { return int(std::max<qint64>(deadline.remainingTime(), 0)); };
    if (!socket.waitForBytesWritten(remaining()) && socket.bytesToWrite() > 0) {
        return HandOver::NoAnswer;
    }
    if (socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(remaining())) {
        return HandOver::Answered;
    }
    return HandOver::Sent;
}

} // namespace orvane
