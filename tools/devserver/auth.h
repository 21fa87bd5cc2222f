#pragma once

#include "common.h"
#include "database.h"
#include "settings.h"

#include <QByteArray>
#include <QString>

namespace orvane::devserver {

struct User {
    QString id;
    QString email;
    bool active = true;
    QString createdAt;

    [[nodiscard]] Json toJson() const;
};

// The English phrase the client maps to a Russian sentence, or none when the password is acceptable.
[[nodiscard]] std::optional<std::string> passwordPolicyError(const QString &password, const QString &email);

[[nodiscard]] QString normalizeEmail(const QString &email);
[[nodiscard]] bool looksLikeEmail(const QString &email);

[[nodiscard]] QByteArray hashPassword(const QString &password, const QByteArray &salt, int rounds);
// Bytes from the system's secure random source.
[[nodiscard]] QByteArray randomBytes(qsizetype size);
[[nodiscard]] QString newSecretToken();
[[nodiscard]] QString tokenHash(const QString &token);

// The token of an "Authorization: Bearer <token>" header; 401 "missing bearer token" when there is none.
[[nodiscard]] QString bearerToken(const QByteArray &authorizationHeader);

class Auth
{
public:
    Auth(Database &db, const Settings &settings)
        : m_db(db)
        , m_settings(settings)
    {
    }

    // Creates the user with a wallet holding the starting balance; 409 when the e-mail is taken.
    User createUser(const QString &email, const QString &password, bool active, bool enforcePolicy);
    [[nodiscard]] std::optional<User> findByEmail(const QString &email);
    [[nodiscard]] std::optional<User> findById(const QString &id);
    void setActive(const QString &userId, bool active);

    Json registerUser(const Json &body);
    Json login(const Json &body);
    Json refresh(const Json &body);

    // The user an "Authorization: Bearer" header belongs to; 401/403 otherwise.
    User authenticate(const QByteArray &authorizationHeader);

private:
    Json issueSession(const User &user);

    Database &m_db;
    const Settings &m_settings;
};

} // namespace orvane::devserver
