#pragma once

// A home state over a data folder and a credential storage of its own, as a
// restart would find them: a test writes the saved state, starts the home,
// and reads back what a next start would read.

#include "app/home/app_home.h"
#include "core/local_store.h"
#include "core/logger.h"
#include "core/secret_store.h"

#include "file_helpers.h"
#include "task_runner.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace orvane::testing {

// Hands every store the same secrets, so that a reopened store sees what the
// home state saved.
class SharedSecrets : public SecretStore
{
public:
    explicit SharedSecrets(std::shared_ptr<MemorySecretStore> memory)
        : m_memory(std::move(memory))
    {
    }
    QCoro::Task<Result> read(QString key) override { co_return co_await m_memory->read(std::move(key)); }
    QCoro::Task<Result> write(QString key, QString value) override
    {
        co_return co_await m_memory->write(std::move(key), std::move(value));
    }
    QCoro::Task<Result> remove(QString key) override { co_return co_await m_memory->remove(std::move(key)); }

private:
    std::shared_ptr<MemorySecretStore> m_memory;
};

// A data directory and credential storage of its own for every test.
class SavedHome
{
public:
    SavedHome()
    {
        qputenv("APPDATA", m_tmp.path().toUtf8());
        Logger::resetForTests();
    }
    ~SavedHome()
    {
        home.reset();
        Logger::resetForTests();
        qunsetenv("APPDATA");
    }

    [[nodiscard]] QString dir() const { return m_tmp.path() + QStringLiteral("/Orvane Desktop"); }

    void writeState(const QByteArray &json, const QString &token, const QString &refresh)
    {
        QDir().mkpath(dir());
        writeAll(dir() + QStringLiteral("/state.json"), json);
        // The tokens live in the credential storage under the store's own keys.
        auto store = LocalStore::openIn(dir(), std::make_unique<SharedSecrets>(m_secrets));
        m_secrets->setValue(store->tokenKey(), token);
        m_secrets->setValue(store->refreshTokenKey(), refresh);
    }

    bool start()
    {
        const QString path = dir();
        auto secrets = m_secrets;
        home = std::make_unique<AppHome>(
            [path, secrets] { return LocalStore::openIn(path, std::make_unique<SharedSecrets>(secrets)); });
        QSignalSpy loaded(home.get(), &AppHome::loaded);
        home->start();
        return loaded.count() > 0 || loaded.wait(5000);
    }

    // What a restart would read.
    AppSnapshot reload()
    {
        auto store = LocalStore::openIn(dir(), std::make_unique<SharedSecrets>(m_secrets));
        return runToEnd(store->load()).value.value_or(AppSnapshot{});
    }

    [[nodiscard]] Session *session() const { return home->session(); }

    std::unique_ptr<AppHome> home;

private:
    QTemporaryDir m_tmp;
    std::shared_ptr<MemorySecretStore> m_secrets = std::make_shared<MemorySecretStore>();
};

} // namespace orvane::testing
