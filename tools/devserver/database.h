#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <optional>
#include <unordered_map>

namespace orvane::devserver {

// The SQLite store. Every statement goes through run() with bound values only.
class Database
{
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (creating when needed) DIR/devserver.sqlite in WAL mode and applies pending migrations. A statement
    // that meets a lock held elsewhere waits busyTimeoutMs, then fails with HttpError 503.
    void open(const QString &dataDir, int busyTimeoutMs = 500);

    QSqlQuery run(const QString &sql, const QVariantList &values = {});
    // For the statements every request runs (token check, ownership checks, event insert): prepared once and
    // kept. The first row is read out and the statement reset at once, so no result outlives the call.
    std::optional<QVariantList> firstPrepared(const QString &sql, const QVariantList &values = {});
    void runPrepared(const QString &sql, const QVariantList &values);
    // A bound value that stores NULL for an empty text (run() stores an empty or null QString as '').
    [[nodiscard]] static QVariant nullIfEmpty(const QString &text)
    {
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    // The first row of a query, or none.
    std::optional<QSqlQuery> first(const QString &sql, const QVariantList &values = {});
    int changed(const QString &sql, const QVariantList &values = {});

    [[nodiscard]] int schemaVersion();

    // BEGIN IMMEDIATE ... COMMIT; rolled back when left by an exception.
    class Transaction
    {
    public:
        explicit Transaction(Database &db);
        ~Transaction();
        void commit();

    private:
        Database &m_db;
        bool m_done = false;
    };

private:
    void migrate();
    QSqlQuery &execPrepared(const QString &sql, const QVariantList &values);

    QString m_connection;
    std::unordered_map<QString, QSqlQuery> m_prepared;
};

} // namespace orvane::devserver
