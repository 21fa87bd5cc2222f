#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QWindow;

namespace orvane {

// The local socket name of the copy that holds a data folder, from the
// folder's canonical path: one name for one folder, another for another.
// Paths are compared without case where the file system ignores it.
[[nodiscard]] QString singleInstanceServerName(const QString &canonicalDataDir, bool caseInsensitivePaths);

// Shows a window above the others: unminimised, raised and activated.
void bringWindowForward(QWindow *window);

// One copy of the program per data folder. Two copies would both poll,
// claim and rewrite the whole state.json, each dropping what the other
// saved. The first start holds a lock file in the data folder and listens
// on a local socket named after the folder; a later start finds the lock
// held, asks the holder to bring its window forward and leaves.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Lock {
        // This process holds the data folder.
        Taken,
        // Another live copy holds it.
        HeldByAnother,
        // The folder or its lock file cannot be made: nothing to coordinate
        // with, so the program runs as before.
        Unavailable,
    };
    enum class HandOver {
        // The holder read the request and closed the connection.
        Answered,
        // The request is in the holder's socket, not read yet: it is still
        // starting, and reads it once its event loop runs.
        Sent,
        // Nobody listened within the given while.
        NoAnswer,
    };

    explicit SingleInstance(const QString &dataDir, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Creates the data folder when missing and takes its lock. A lock left by
    // a copy that died on this host is taken over. Needs no application
    // object, so a later start learns it has to leave before building one.
    Lock tryLock();
    // The holder, once an application object exists: listens for later
    // starts. A socket name a crashed copy left behind is removed first,
    // which only the lock's holder may do. False when listening failed;
    // the program then runs without being brought forward.
    bool listen();
    // A later start: asks the holder to bring its window forward. While the
    // holder starts it may hold the lock without listening yet; connecting
    // is then tried again for up to `within`.
    HandOver askHolderToShow(std::chrono::milliseconds within);
    // Closes the socket; the lock stays until this object goes.
    void stopListening();

    [[nodiscard]] QString dataDir() const { return m_dataDir; }
    [[nodiscard]] QString serverName() const { return m_serverName; }
    [[nodiscard]] QString lockPath() const;

Q_SIGNALS:
    // A later start asked for the window.
    void activationRequested();

private:
    void acceptConnections();

    QString m_dataDir;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace orvane
