#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <optional>

namespace orvane {

// The operating system's protected credential storage, one text per key.
// Every operation answers; none throws.
class SecretStore
{
public:
    enum class Status {
        Ok,          // read: found; write/remove: done (removing a missing entry is done too)
        NotFound,    // read only: no entry for the key
        Unavailable, // no storage answered, or it refused: nothing was stored
    };

    struct Result {
        Status status = Status::Ok;
        QString value; // read: the stored text
        QString error; // Unavailable: why, for the log (never holds a secret)
    };

    virtual ~SecretStore() = default;

    [[nodiscard]] virtual QCoro::Task<Result> read(QString key) = 0;
    [[nodiscard]] virtual QCoro::Task<Result> write(QString key, QString value) = 0;
    [[nodiscard]] virtual QCoro::Task<Result> remove(QString key) = 0;
};

// QtKeychain: Secret Service on Linux, Credential Manager on Windows,
// Keychain on macOS. Never falls back to a plain-text file.
class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Orvane Desktop"),
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

    [[nodiscard]] QCoro::Task<Result> read(QString key) override;
    [[nodiscard]] QCoro::Task<Result> write(QString key, QString value) override;
    [[nodiscard]] QCoro::Task<Result> remove(QString key) override;

    [[nodiscard]] const QString &service() const { return m_service; }

    // Whether any storage can answer here. On Linux every storage QtKeychain
    // speaks to (Secret Service, KWallet) is a service of the D-Bus session;
    // without a session bus none can answer, and asking would load libsecret
    // and GLib's I/O stack for nothing. The bus is found as libdbus and GIO
    // find it: the address in the environment, the socket in the runtime
    // directory, or one started on demand for an X11 display.
    [[nodiscard]] static bool storageReachable(const QString &busAddress, const QString &runtimeDir,
                                               const QString &display);
    [[nodiscard]] static bool storageReachable();

private:
    QString m_service;
    // A storage that does not answer in time counts as unavailable, so that a
    // missing or hung Secret Service never stalls start-up or a save.
    std::chrono::milliseconds m_timeout;
};

// Keeps secrets for the life of the object; for tests, and able to play an
// unavailable storage.
class MemorySecretStore : public SecretStore
{
public:
    [[nodiscard]] QCoro::Task<Result> read(QString key) override;
    [[nodiscard]] QCoro::Task<Result> write(QString key, QString value) override;
    [[nodiscard]] QCoro::Task<Result> remove(QString key) override;

    void setAvailable(bool available) { m_available = available; }
    // Refuses removals only, as a storage whose delete fails.
    void setRemovalsRefused(bool refused) { m_removalsRefused = refused; }
    // Answers after this pause, like a storage reached over D-Bus.
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    [[nodiscard]] const QHash<QString, QString> &entries() const { return m_entries; }
    [[nodiscard]] std::optional<QString> value(const QString &key) const;
    void setValue(const QString &key, const QString &value) { m_entries.insert(key, value); }
    // Operations asked of the storage, available or not.
    [[nodiscard]] int operationCount() const { return m_operations; }

private:
    QHash<QString, QString> m_entries;
    bool m_available = true;
    bool m_removalsRefused = false;
    std::chrono::milliseconds m_delay{0};
    int m_operations = 0;
};

} // namespace orvane
