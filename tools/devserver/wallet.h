#pragma once

#include "common.h"
#include "database.h"
#include "settings.h"

namespace orvane::devserver {

// Balances in hundredths of a ruble. A run's reserve leaves the balance when the run starts; at its end the
// metered cost (never more than the reserve) is kept and the rest goes back.
class Wallets
{
public:
    Wallets(Database &db, const Settings &settings)
        : m_db(db)
        , m_settings(settings)
    {
    }

    void create(const QString &userId);
    [[nodiscard]] Json walletJson(const QString &userId);
    [[nodiscard]] qint64 balance(const QString &userId);

    // Call inside a transaction. 402 "недостаточно средств" when the balance is short.
    void reserve(const QString &userId, qint64 amount, const QString &runId);
    // Call inside a transaction. Returns the amount charged.
    qint64 settle(const QString &userId, const QString &runId, qint64 reserved, qint64 cost);
    void topUp(const QString &userId, qint64 amount);

    [[nodiscard]] qint64 costOf(qint64 tokens) const;
    [[nodiscard]] Json usage(const QString &userId);

private:
    void entry(const QString &walletId, const char *kind, qint64 amount, const QString &runId);
    [[nodiscard]] QString walletId(const QString &userId);

    Database &m_db;
    const Settings &m_settings;
};

} // namespace orvane::devserver
