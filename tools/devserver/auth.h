#pragma once

#include "common.h"
#include "database.h"
#include "settings.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <deque>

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

// Failed logins per e-mail and per client address within a sliding window. An attempt counts as failed from the
// moment it starts, so attempts still being hashed cannot overrun the limit; a success takes its own back.
class LoginLimiter
{
public:
    LoginLimiter(int perAccount, int perAddress, qint64 windowMs)
        : m_perAccount(perAccount)
        , m_perAddress(perAddress)
        , m_windowMs(windowMs)
    {
    }

    // Seconds until the e-mail and the address may try again; 0 when they may now.
    [[nodiscard]] int waitSeconds(const QString &email, const QString &address, qint64 now);
    void attempted(const QString &email, const QString &address, qint64 at);
    void succeeded(const QString &email, const QString &address, qint64 at);

private:
    using Times = std::deque<qint64>;
    void forgetOld(QHash<QString, Times> &all, qint64 now);
    [[nodiscard]] qint64 waitFor(QHash<QString, Times> &all, const QString &key, int limit, qint64 now);
    static void add(QHash<QString, Times> &all, const QString &key, int limit, qint64 at);

    int m_perAccount;
    int m_perAddress;
    qint64 m_windowMs;
    QHash<QString, Times> m_accounts;
    QHash<QString, Times> m_addresses;
};

// What a login needs from the database; deriving the key from the password runs on a pool thread.
struct LoginAttempt {
    QString email;
    QString address;
    qint64 startedAt = 0;
    QString password;
    QByteArray salt;
    int rounds = 0;
    QByteArray storedHash;
    std::optional<User> user;

    [[nodiscard]] QByteArray derive() const;
};

// A registration checked and salted, waiting for its password hash.
struct NewUser {
    QString email;
    QString password;
    bool active = true;
    QByteArray salt;
    int rounds = 0;

    [[nodiscard]] QByteArray derive() const;
};

class Auth
{
public:
    Auth(Database &db, const Settings &settings)
        : m_db(db)
        , m_settings(settings)
        , m_limiter(settings.loginFailuresPerAccount, settings.loginFailuresPerAddress,
                    settings.loginFailureWindowSeconds * 1000)
    {
    }

    // Creates the user with a wallet holding the starting balance; 409 when the e-mail is taken.
    User createUser(const QString &email, const QString &password, bool active, bool enforcePolicy);
    [[nodiscard]] std::optional<User> findByEmail(const QString &email);
    [[nodiscard]] std::optional<User> findById(const QString &id);
    void setActive(const QString &userId, bool active);

    // Registration and login in two steps around the password hash, which the caller runs where it likes.
    [[nodiscard]] NewUser beginRegistration(const Json &body);
    Json finishRegistration(const NewUser &user, const QByteArray &hash);
    // 429 with Retry-After once the e-mail or the address has failed too often.
    [[nodiscard]] LoginAttempt beginLogin(const Json &body, const QString &address);
    Json finishLogin(const LoginAttempt &attempt, const QByteArray &derived);

    Json refresh(const Json &body);
    // Ends the presented access token and every token of its sign-in, refreshed ones included.
    void logout(const QByteArray &authorizationHeader);

    // The user an "Authorization: Bearer" header belongs to; 401/403 otherwise.
    User authenticate(const QByteArray &authorizationHeader);

private:
    [[nodiscard]] NewUser prepareUser(const QString &email, const QString &password, bool active, bool enforcePolicy);
    User insertUser(const NewUser &user, const QByteArray &hash);
    Json issueSession(const User &user, const QString &familyId = {});
    // The time the login limiter goes by: the system clock, or the one a test moves (Settings::loginClockFile).
    [[nodiscard]] qint64 loginClock() const;

    Database &m_db;
    const Settings &m_settings;
    LoginLimiter m_limiter;
};

} // namespace orvane::devserver
