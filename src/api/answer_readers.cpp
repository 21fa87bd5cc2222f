/*
 * Checks the outer shape of a decoded answer before the record's own fromJson reads the inside, so
 * a wrong shape ends in an exception, an empty map or no value.
 */
#include "api/answer_readers.h"

#include "core/json.h"

namespace orvane {

Wallet readWallet(const Json &answer)
{
    // The emptiness test guards front() below; elements after the first are ignored.
    if (!answer.is_array() || answer.empty()) {
        // Deliberately untranslated: callers test for it.
        throw ApiException(QStringLiteral("Wallet not found"), 404, QStringLiteral("/wallet"));
    }
    const Json &first = answer.front();
    if (!first.is_object()) {
        throw RecordParseError("expected a wallet object");
    }
    return Wallet::fromJson(first);
}

QMap<QString, QString> readTaskPrompts(const Json &answer)
{
    QMap<QString, QString> prompts;
    if (answer.is_object()) {
        for (const auto &[key, value] : answer.items()) {
            prompts.insert(QString::fromStdString(key), json::textForm(value));
        }
    }
    return prompts;
}

std::optional<DesktopLocalRunClaim> readClaim(const Json &answer)
{
    if (!answer.is_object()) {
        return std::nullopt;
    }
    const auto run = answer.find("run");
    // A "run" that is null or a list counts as no claim.
    if (run == answer.end() || !run->is_object()) {
        return std::nullopt;
    }
    return DesktopLocalRunClaim::fromJson(*run);
}

} // namespace orvane
