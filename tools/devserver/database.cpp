/*
 * Keeps one SQLite connection per Database object, brings its schema up to date and turns SQL
 * failures into exceptions. open() has to come first: it names the connection that later calls
 * look up through m_connection, and it ends by running migrate(). One-off statements get a fresh
 * query from run(), which first(), changed() and Transaction build on, while repeated ones stay in
 * m_prepared and go through execPrepared(). Both paths share bindable() for values and fail() for
 * errors, and both use the same connection, so an open Transaction covers either.
 */
#include "database.h"

#include "common.h"

#include <QDir>
#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>

#include <stdexcept>

namespace orvane::devserver {

namespace {

// Applied in order, once each; the index + 1 is the schema version after the step.
const char *const kMigrations[] = {
    R"sql(
CREATE TABLE users (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    password_hash BLOB NOT NULL,
    password_salt BLOB NOT NULL,
    password_rounds INTEGER NOT NULL,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL
);
CREATE TABLE auth_tokens (
    token_hash TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id),
    kind TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX auth_tokens_user ON auth_tokens(user_id);
CREATE TABLE wallets (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL UNIQUE REFERENCES users(id),
    balance_rub INTEGER NOT NULL,
    reserved_rub INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE wallet_entries (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    wallet_id TEXT NOT NULL REFERENCES wallets(id),
    kind TEXT NOT NULL,
    amount_rub INTEGER NOT NULL,
    run_id TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE projects (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id),
    title TEXT NOT NULL,
    description TEXT NOT NULL,
    type TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT
);
CREATE INDEX projects_user ON projects(user_id);
CREATE TABLE tasks (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES projects(id),
    user_id TEXT NOT NULL REFERENCES users(id),
    title TEXT NOT NULL,
    description TEXT NOT NULL,
    status TEXT NOT NULL,
    task_mode TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    deleted_at TEXT
);
CREATE INDEX tasks_project ON tasks(project_id);
CREATE TABLE task_messages (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    task_id TEXT NOT NULL REFERENCES tasks(id),
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    run_id TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX task_messages_task ON task_messages(task_id);
CREATE TABLE subtasks (
    id TEXT PRIMARY KEY,
    task_id TEXT NOT NULL REFERENCES tasks(id),
    title TEXT NOT NULL,
    description TEXT NOT NULL,
    sort_order INTEGER NOT NULL,
    status TEXT NOT NULL,
    agent_run_id TEXT,
    estimated_cost_rub INTEGER NOT NULL DEFAULT 0,
    actual_cost_rub INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX subtasks_task ON subtasks(task_id);
CREATE TABLE desktop_agents (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id),
    name TEXT NOT NULL,
    kind TEXT NOT NULL,
    version TEXT NOT NULL,
    metadata TEXT NOT NULL,
    created_at TEXT NOT NULL,
    last_seen_at TEXT NOT NULL
);
CREATE TABLE runs (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id),
    project_id TEXT NOT NULL REFERENCES projects(id),
    task_id TEXT,
    origin TEXT NOT NULL,
    status TEXT NOT NULL,
    prompt TEXT NOT NULL,
    workspace_path TEXT NOT NULL,
    title TEXT NOT NULL,
    task_run_mode TEXT NOT NULL,
    desktop_agent_id TEXT,
    reserve_rub INTEGER NOT NULL,
    cost_rub INTEGER NOT NULL DEFAULT 0,
    input_tokens INTEGER NOT NULL DEFAULT 0,
    output_tokens INTEGER NOT NULL DEFAULT 0,
    proxy_token_hash TEXT UNIQUE,
    summary TEXT,
    output TEXT,
    error_message TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    claimed_at TEXT,
    completed_at TEXT
);
CREATE INDEX runs_queue ON runs(status, project_id);
CREATE INDEX runs_task ON runs(task_id);
CREATE TABLE run_events (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    run_id TEXT NOT NULL REFERENCES runs(id),
    event_type TEXT NOT NULL,
    payload TEXT NOT NULL,
    summary TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX run_events_run ON run_events(run_id);
)sql",
    // Tokens of one sign-in share a family, kept through refreshes, so a sign-out can end all of them; older
    // rows form a family of their own.
    R"sql(
ALTER TABLE auth_tokens ADD COLUMN family_id TEXT;
UPDATE auth_tokens SET family_id = token_hash;
CREATE INDEX auth_tokens_family ON auth_tokens(family_id);
)sql",
    // The part of a run's input tokens that the model read from its prompt cache.
    R"sql(
ALTER TABLE runs ADD COLUMN cached_input_tokens INTEGER NOT NULL DEFAULT 0;
)sql",
};

// A lock held by another connection (SQLITE_BUSY, SQLITE_LOCKED and their extended codes) is worth a retry;
// every other failure is a fault.
[[noreturn]] void fail(const QSqlError &error, const char *what)
{
    // Extended SQLite codes keep the primary code in their low byte: 517 (busy snapshot) % 256 is
    // 5, and 262 (locked, shared cache) % 256 is 6.
    const int code = error.nativeErrorCode().toInt();
    if (code % 256 == 5 || code % 256 == 6)
        throw HttpError(503, "Сервер занят, повторите запрос через секунду.", 1);
    throw std::runtime_error(std::string(what) + error.text().toStdString());
}

// A null QString would be stored as NULL; only an invalid QVariant means NULL here.
QVariant bindable(const QVariant &value)
{
    // An empty but non-null string passes through unchanged. The invalid QVariant from
    // nullIfEmpty() has no QString type, so it also passes and is stored as NULL.
    if (value.typeId() == QMetaType::QString && value.toString().isNull())
        return QStringLiteral("");
    return value;
}

} // namespace

// Qt wants every query and handle of a connection gone before removeDatabase(), so the kept
// statements go first and the local handle lives in a block of its own. Queries that callers got
// from run() or first() must not outlive this object either.
Database::~Database()
{
    // Without a name open() never registered a connection, so there is nothing to take down.
    if (m_connection.isEmpty())
        return;
    m_prepared.clear();
    {
        // The false stops Qt from opening a closed connection just to have it closed again.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

void Database::open(const QString &dataDir, int busyTimeoutMs)
{
    if (!QDir().mkpath(dataDir))
        throw std::runtime_error("cannot create data directory " + dataDir.toStdString());
    // Qt's connection names are shared by the whole process, and adding a name twice replaces the
    // earlier connection. The random part keeps several Database objects apart.
    m_connection = QStringLiteral("devserver-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(QDir(dataDir).filePath(QStringLiteral("devserver.sqlite")));
    // Connect options take effect only when set before open().
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!db.open())
        throw std::runtime_error("cannot open database: " + db.lastError().text().toStdString());
    run(QStringLiteral("PRAGMA journal_mode=WAL"));
    // SQLite keeps this setting per connection and ignores a change inside a transaction, so it is
    // made on each open and before migrate() begins one.
    run(QStringLiteral("PRAGMA foreign_keys=ON"));
    // Under WAL this skips the sync at each commit: a power cut may lose the latest commits but
    // does not corrupt the file.
    run(QStringLiteral("PRAGMA synchronous=NORMAL"));
    migrate();
}

// Values fill the ? marks in order. The returned query owns its statement, so a SELECT not read to
// its end holds its read snapshot until the query is finished or destroyed.
QSqlQuery Database::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.prepare(sql))
        fail(query.lastError(), "sql prepare failed: ");
    for (const QVariant &value : values)
        query.addBindValue(bindable(value));
    if (!query.exec())
        fail(query.lastError(), "sql failed: ");
    return query;
}

// The caller must finish() the returned query. The reference stays valid when the map grows, but
// the next call with the same SQL reuses the statement and replaces its result.
QSqlQuery &Database::execPrepared(const QString &sql, const QVariantList &values)
{
    auto it = m_prepared.find(sql);
    // The SQL text is the key and entries stay until the destructor, so the text should be
    // constant, with everything that varies passed as a value.
    if (it == m_prepared.end()) {
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        if (!query.prepare(sql))
            fail(query.lastError(), "sql prepare failed: ");
        it = m_prepared.emplace(sql, std::move(query)).first;
    }
    QSqlQuery &query = it->second;
    // Binding by index overwrites what the previous call left in the kept statement, so the list
    // needs one value for each ? mark.
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, bindable(values[i]));
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        // Finished so that the kept statement holds no lock.
        query.finish();
        fail(error, "sql failed: ");
    }
    return query;
}

std::optional<QVariantList> Database::firstPrepared(const QString &sql, const QVariantList &values)
{
    QSqlQuery &query = execPrepared(sql, values);
    std::optional<QVariantList> row;
    // No row leaves the optional empty, which differs from a row whose columns are NULL.
    if (query.next()) {
        row.emplace();
        for (int i = 0, count = query.record().count(); i < count; ++i)
            row->append(query.value(i));
    }
    // An unfinished statement would keep its read snapshot open.
    query.finish();
    return row;
}

void Database::runPrepared(const QString &sql, const QVariantList &values)
{
    execPrepared(sql, values).finish();
}

// The query comes back already standing on its first row, so callers read value(i) directly;
// calling next() would move on to the second row.
std::optional<QSqlQuery> Database::first(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = run(sql, values);
    if (!query.next())
        return std::nullopt;
    return query;
}

// For an UPDATE, SQLite counts the rows the WHERE clause matched, even where the new values equal
// the old; 0 means that nothing matched.
int Database::changed(const QString &sql, const QVariantList &values)
{
    return run(sql, values).numRowsAffected();
}

// A new database file reports 0, which makes migrate() start with the first script.
int Database::schemaVersion()
{
    auto row = first(QStringLiteral("PRAGMA user_version"));
    return row ? row->value(0).toInt() : 0;
}

// Three scripts make the target 3, so a database at version 1 runs kMigrations[1] and then
// kMigrations[2]. Steps are found by position: new ones belong at the end, and a change to one
// already applied does not reach existing databases.
void Database::migrate()
{
    const int target = static_cast<int>(std::size(kMigrations));
    int version = schemaVersion();
    if (version > target)
        throw std::runtime_error("database schema is newer than this program");
    for (; version < target; ++version) {
        // The script and its version number commit together. A failure rolls back both, and the
        // next start repeats that step from its beginning.
        Transaction transaction(*this);
        // The Qt driver runs one statement per exec, so split the script.
        const QStringList statements = QString::fromUtf8(kMigrations[version]).split(QLatin1Char(';'));
        for (const QString &statement : statements) {
            // The line break after the last semicolon forms a piece of its own, which is dropped
            // here.
            if (!statement.trimmed().isEmpty())
                run(statement);
        }
        run(QStringLiteral("PRAGMA user_version = %1").arg(version + 1));
        transaction.commit();
    }
}

Database::Transaction::Transaction(Database &db)
    : m_db(db)
{
    // IMMEDIATE takes the write lock now, so a competing writer shows up as a 503 here and not
    // halfway through the work. SQLite does not nest BEGIN, so only one Transaction can be open
    // per Database. If this throws, the destructor does not run and no ROLLBACK is sent.
    m_db.run(QStringLiteral("BEGIN IMMEDIATE"));
}

Database::Transaction::~Transaction()
{
    if (!m_done) {
        // This may run while another exception unwinds the stack, where a second one escaping
        // would end the process.
        try {
            m_db.run(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
    }
}

void Database::Transaction::commit()
{
    m_db.run(QStringLiteral("COMMIT"));
    // Set only once COMMIT has succeeded; if it throws, the destructor still rolls back.
    m_done = true;
}

} // namespace orvane::devserver
