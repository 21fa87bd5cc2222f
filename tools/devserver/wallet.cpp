/*
 * Moves money in the wallets table by SQL arithmetic and records each movement in wallet_entries,
 * so that a wallet's signed entries add up to its balance_rub. A run passes through reserve and
 * then settle, which must be given the same amount that was reserved; both leave the transaction
 * to the caller, while topUp opens its own. Methods that change an existing wallet find it through
 * walletId and fail with 404 when there is none, whereas the reads answer with an empty value. The
 * usage report is built from the runs table, not from the entries.
 */
#include "wallet.h"

#include <QSqlQuery>

namespace orvane::devserver {

void Wallets::create(const QString &userId)
{
    const QString id = newId();
    const QString now = nowIso();
    m_db.run(QStringLiteral("INSERT INTO wallets (id, user_id, balance_rub, reserved_rub, created_at, updated_at) "
                            "VALUES (?, ?, ?, 0, ?, ?)"),
             {id, userId, m_settings.startingBalanceRub, now, now});
    // The opening amount is an entry too; without it the entries would fall short of the balance
    // by that sum.
    entry(id, "start", m_settings.startingBalanceRub, QString());
}

QString Wallets::walletId(const QString &userId)
{
    auto row = m_db.first(QStringLiteral("SELECT id FROM wallets WHERE user_id = ?"), {userId});
    if (!row)
        throw HttpError(404, "wallet not found");
    return row->value(0).toString();
}

// Answers with an array of at most one wallet; a user without one gets an empty array, not the 404
// of walletId.
Json Wallets::walletJson(const QString &userId)
{
    auto row = m_db.first(QStringLiteral("SELECT id, user_id, balance_rub, created_at, updated_at FROM wallets "
                                         "WHERE user_id = ?"),
                          {userId});
    if (!row)
        return Json::array();
    return Json::array({Json{{"id", str(row->value(0).toString())},
                             {"user_id", str(row->value(1).toString())},
                             {"balance_rub", row->value(2).toLongLong()},
                             {"created_at", str(row->value(3).toString())},
                             {"updated_at", str(row->value(4).toString())}}});
}

qint64 Wallets::balance(const QString &userId)
{
    auto row = m_db.first(QStringLiteral("SELECT balance_rub FROM wallets WHERE user_id = ?"), {userId});
    // A user without a wallet reads as 0, the same as an empty wallet.
    return row ? row->value(0).toLongLong() : 0;
}

void Wallets::reserve(const QString &userId, qint64 amount, const QString &runId)
{
    const QString id = walletId(userId);
    // The balance test sits in the UPDATE itself, so checking and deducting are one statement and
    // the balance cannot drop below zero between them.
    const int changed = m_db.changed(QStringLiteral("UPDATE wallets SET balance_rub = balance_rub - ?, "
                                                    "reserved_rub = reserved_rub + ?, updated_at = ? "
                                                    "WHERE id = ? AND balance_rub >= ?"),
                                     {amount, amount, nowIso(), id, amount});
    // walletId has already found the row, so no changed row means that the balance was short.
    if (changed != 1)
        throw HttpError(402, "недостаточно средств");
    entry(id, "reserve", -amount, runId);
}

qint64 Wallets::settle(const QString &userId, const QString &runId, qint64 reserved, qint64 cost)
{
    const QString id = walletId(userId);
    // Needs reserved >= 0, as std::clamp is undefined when its bounds are reversed. A cost above
    // the reserve is cut to it: with 500 reserved, a cost of 700 charges 500.
    const qint64 charged = std::clamp<qint64>(cost, 0, reserved);
    m_db.run(QStringLiteral("UPDATE wallets SET balance_rub = balance_rub + ?, reserved_rub = reserved_rub - ?, "
                            "updated_at = ? WHERE id = ?"),
             {reserved - charged, reserved, nowIso(), id});
    // Two entries stand for one balance change. With 500 reserved and a cost of 320, the update
    // returns 180 to the balance and takes 500 off reserved_rub; the entries are +500 and -320,
    // again 180.
    entry(id, "release", reserved, runId);
    entry(id, "charge", -charged, runId);
    return charged;
}

void Wallets::topUp(const QString &userId, qint64 amount)
{
    if (amount <= 0)
        throw HttpError(400, "amount_rub must be positive");
    // Covers the update and its entry together; commit is reached only when both have gone
    // through.
    Database::Transaction transaction(m_db);
    const QString id = walletId(userId);
    m_db.run(QStringLiteral("UPDATE wallets SET balance_rub = balance_rub + ?, updated_at = ? WHERE id = ?"),
             {amount, nowIso(), id});
    entry(id, "top_up", amount, QString());
    transaction.commit();
}

qint64 Wallets::costOf(qint64 tokens) const
{
    // Rounds up to a whole hundredth of a ruble. At a price of 50, 1000 tokens give 50999 / 1000 =
    // 50 and 1001 give 51049 / 1000 = 51; a single token costs 1 and zero tokens cost 0.
    return (tokens * m_settings.pricePer1000TokensRub + 999) / 1000;
}

Json Wallets::usage(const QString &userId)
{
    // The LEFT JOIN keeps runs that have no task; SQL groups NULLs together, so these form one row
    // per project. Queued runs are left out. The columns are read by position below, so a new one
    // belongs at the end of the SELECT.
    QSqlQuery query = m_db.run(
        QStringLiteral(
            "SELECT r.task_id, t.title, r.project_id, p.title, COUNT(*), SUM(r.input_tokens - r.cached_input_tokens), "
            "SUM(r.output_tokens), SUM(r.cost_rub), MAX(r.created_at), SUM(r.cached_input_tokens) FROM runs r "
            "JOIN projects p ON p.id = r.project_id LEFT JOIN tasks t ON t.id = r.task_id "
            "WHERE r.user_id = ? AND r.status <> 'queued' "
            "GROUP BY r.task_id, r.project_id ORDER BY MAX(r.created_at) DESC"),
        {userId});
    Json rows = Json::array();
    qint64 totalRuns = 0, totalIn = 0, totalCached = 0, totalOut = 0, totalCost = 0;
    while (query.next()) {
        Json row = Json::object();
        // The task keys are omitted, not set to null, when the run has no task or the task row is
        // not found.
        if (!query.value(0).isNull()) {
            row["task_id"] = str(query.value(0).toString());
            if (!query.value(1).isNull())
                row["task_title"] = str(query.value(1).toString());
        }
        row["project_id"] = str(query.value(2).toString());
        row["project_title"] = str(query.value(3).toString());
        row["runs"] = query.value(4).toLongLong();
        row["input_tokens"] = query.value(5).toLongLong();
        // input_tokens is what the cache did not hold, so the three add up to what was metered.
        row["input_cache_hit_tokens"] = query.value(9).toLongLong();
        row["input_cache_miss_tokens"] = 0;
        row["output_tokens"] = query.value(6).toLongLong();
        row["actual_cost_rub"] = query.value(7).toLongLong();
        row["last_run_at"] = str(query.value(8).toString());
        totalRuns += query.value(4).toLongLong();
        totalIn += query.value(5).toLongLong();
        totalCached += query.value(9).toLongLong();
        totalOut += query.value(6).toLongLong();
        totalCost += query.value(7).toLongLong();
        rows.push_back(std::move(row));
    }
    return Json{{"by_task", rows},
                {"total",
                 Json{{"runs", totalRuns},
                      {"input_tokens", totalIn},
                      {"input_cache_hit_tokens", totalCached},
                      {"output_tokens", totalOut},
                      {"actual_cost_rub", totalCost}}}};
}

// The amount is signed from the balance's side: positive adds, negative takes away. An empty runId
// marks an entry that belongs to no run.
void Wallets::entry(const QString &walletId, const char *kind, qint64 amount, const QString &runId)
{
    m_db.run(QStringLiteral("INSERT INTO wallet_entries (wallet_id, kind, amount_rub, run_id, created_at) "
                            "VALUES (?, ?, ?, ?, ?)"),
             {walletId, QString::fromLatin1(kind), amount, Database::nullIfEmpty(runId), nowIso()});
}

} // namespace orvane::devserver
