#include "auth.h"

#include "wallet.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace orvane::devserver {

namespace {

constexpr qsizetype kKeyLength = 32;

bool isAsciiPunct(char32_t c)
{
    return c >= 0x21 && c <= 0x7e && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z');
}

bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

User userFrom(const QSqlQuery &row)
{
    return User{row.value(0).toString(), row.value(1).toString(), row.value(2).toInt() != 0, row.value(3).toString()};
}

const QString kUserColumns = QStringLiteral("id, email, is_active, created_at");

} // namespace

Json User::toJson() const
{
    return Json{{"id", str(id)}, {"email", str(email)}, {"is_active", active}, {"created_at", str(createdAt)}};
}

std::optional<std::string> passwordPolicyError(const QString &password, const QString &email)
{
    const QList<uint> points = password.toUcs4();
    if (points.size() < 12)
        return "password must be at least 12 characters";
    if (points.size() > 128)
        return "password must be no more than 128 characters";
    bool lower = false, upper = false, digit = false, punct = false;
    for (uint c : points) {
        if (QChar::isSpace(c))
            return "password must not contain whitespace";
        lower = lower || (c >= 'a' && c <= 'z') || (c >= 0x0430 && c <= 0x044f) || c == 0x0451;
        upper = upper || (c >= 'A' && c <= 'Z') || (c >= 0x0410 && c <= 0x042f) || c == 0x0401;
        digit = digit || (c >= '0' && c <= '9');
        punct = punct || isAsciiPunct(c);
    }
    if (!lower || !upper || !digit || !punct)
        return "password must include lower-case and upper-case letters, a digit and a special character";
    QString name = email.trimmed().toLower();
    const qsizetype at = name.indexOf(QLatin1Char('@'));
    if (at >= 0)
        name.truncate(at);
    if (name.size() >= 4 && password.toLower().contains(name))
        return "password must not contain the email name";
    return std::nullopt;
}

QString normalizeEmail(const QString &email)
{
    return email.trimmed().toLower();
}

bool looksLikeEmail(const QString &email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return email.size() <= 254 && at > 0 && at == email.lastIndexOf(QLatin1Char('@')) && at < email.size() - 1
        && !email.contains(QLatin1Char(' '));
}

QByteArray hashPassword(const QString &password, const QByteArray &salt, int rounds)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, rounds, kKeyLength);
}

QByteArray randomBytes(qsizetype size)
{
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), size);
}

QString newSecretToken()
{
    const QByteArray bytes = randomBytes(32);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString tokenHash(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString bearerToken(const QByteArray &authorizationHeader)
{
    const QByteArray header = authorizationHeader.trimmed();
    if (!header.toLower().startsWith("bearer "))
        throw HttpError(401, "missing bearer token");
    const QString token = QString::fromUtf8(header.mid(7)).trimmed();
    if (token.isEmpty())
        throw HttpError(401, "missing bearer token");
    return token;
}

User Auth::createUser(const QString &rawEmail, const QString &password, bool active, bool enforcePolicy)
{
    const QString email = normalizeEmail(rawEmail);
    if (email.isEmpty() || password.isEmpty())
        throw HttpError(400, "email and password are required");
    if (!looksLikeEmail(email))
        throw HttpError(400, "invalid email address");
    if (enforcePolicy) {
        if (auto error = passwordPolicyError(password, email))
            throw HttpError(400, *error);
    }
    const QByteArray salt = randomBytes(16);
    const QByteArray hash = hashPassword(password, salt, m_settings.passwordRounds);

    Database::Transaction transaction(m_db);
    if (m_db.first(QStringLiteral("SELECT 1 FROM users WHERE email = ?"), {email}))
        throw HttpError(409, "user already exists (duplicate key)");
    User user{newId(), email, active, nowIso()};
    m_db.run(QStringLiteral("INSERT INTO users (id, email, password_hash, password_salt, password_rounds, "
                            "is_active, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {user.id, email, hash, salt, m_settings.passwordRounds, active ? 1 : 0, user.createdAt});
    Wallets(m_db, m_settings).create(user.id);
    transaction.commit();
    return user;
}

std::optional<User> Auth::findByEmail(const QString &email)
{
    auto row =
        m_db.first(QStringLiteral("SELECT %1 FROM users WHERE email = ?").arg(kUserColumns), {normalizeEmail(email)});
    if (!row)
        return std::nullopt;
    return userFrom(*row);
}

std::optional<User> Auth::findById(const QString &id)
{
    auto row = m_db.first(QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(kUserColumns), {id});
    if (!row)
        return std::nullopt;
    return userFrom(*row);
}

void Auth::setActive(const QString &userId, bool active)
{
    m_db.run(QStringLiteral("UPDATE users SET is_active = ? WHERE id = ?"), {active ? 1 : 0, userId});
}

Json Auth::issueSession(const User &user)
{
    const QString access = newSecretToken();
    const QString refresh = newSecretToken();
    const qint64 now = nowMs();
    const auto keep = [&](const QString &token, const QString &kind, qint64 ttlSeconds) {
        m_db.run(QStringLiteral("INSERT INTO auth_tokens (token_hash, user_id, kind, expires_at, created_at) "
                                "VALUES (?, ?, ?, ?, ?)"),
                 {tokenHash(token), user.id, kind, now + ttlSeconds * 1000, nowIso()});
    };
    keep(access, QStringLiteral("access"), m_settings.accessTtlSeconds);
    keep(refresh, QStringLiteral("refresh"), m_settings.refreshTtlSeconds);
    // Expired rows are useless; dropping them here keeps the table small without a timer.
    m_db.run(QStringLiteral("DELETE FROM auth_tokens WHERE expires_at < ?"), {now});
    return Json{{"status", "ok"},
                {"access_token", str(access)},
                {"refresh_token", str(refresh)},
                {"token_type", "bearer"},
                {"expires_in", m_settings.accessTtlSeconds},
                {"user", user.toJson()}};
}

Json Auth::registerUser(const Json &body)
{
    const QString email = optString(body, "email").value_or(QString());
    const QString password = optString(body, "password").value_or(QString());
    const bool verify = m_settings.requireEmailVerification;
    const User user = createUser(email, password, !verify, true);
    if (verify)
        return Json{{"status", "verification_required"}, {"user", user.toJson()}};
    Database::Transaction transaction(m_db);
    Json answer = issueSession(user);
    transaction.commit();
    return answer;
}

Json Auth::login(const Json &body)
{
    const QString email = normalizeEmail(optString(body, "email").value_or(QString()));
    const QString password = optString(body, "password").value_or(QString());
    if (email.isEmpty() || password.isEmpty())
        throw HttpError(400, "email and password are required");
    auto row = m_db.first(QStringLiteral("SELECT id, password_hash, password_salt, password_rounds, email, "
                                         "is_active, created_at FROM users WHERE email = ?"),
                          {email});
    if (!row) {
        // Spend the same work as for a real account so the answer time does not reveal which e-mails exist.
        (void)hashPassword(password, QByteArrayLiteral("no-such-user-salt"), m_settings.passwordRounds);
        throw HttpError(401, "invalid credentials");
    }
    const User user{row->value(0).toString(), row->value(4).toString(), row->value(5).toInt() != 0,
                    row->value(6).toString()};
    const QByteArray stored = row->value(1).toByteArray();
    const QByteArray salt = row->value(2).toByteArray();
    const int rounds = row->value(3).toInt();
    row.reset();
    if (!constantTimeEqual(hashPassword(password, salt, rounds), stored))
        throw HttpError(401, "invalid credentials");
    if (!user.active)
        throw HttpError(403, "user is not active");
    Database::Transaction transaction(m_db);
    Json answer = issueSession(user);
    transaction.commit();
    return answer;
}

Json Auth::refresh(const Json &body)
{
    const QString token = optString(body, "refresh_token").value_or(QString()).trimmed();
    if (token.isEmpty())
        throw HttpError(401, "invalid token");
    Database::Transaction transaction(m_db);
    auto row = m_db.first(QStringLiteral("SELECT user_id, expires_at FROM auth_tokens "
                                         "WHERE token_hash = ? AND kind = 'refresh'"),
                          {tokenHash(token)});
    if (!row)
        throw HttpError(401, "invalid token");
    const QString userId = row->value(0).toString();
    const qint64 expiresAt = row->value(1).toLongLong();
    row.reset();
    // Rotation: a refresh token works once.
    m_db.run(QStringLiteral("DELETE FROM auth_tokens WHERE token_hash = ?"), {tokenHash(token)});
    if (expiresAt < nowMs()) {
        transaction.commit();
        throw HttpError(401, "invalid token");
    }
    const auto user = findById(userId);
    if (!user)
        throw HttpError(401, "invalid token");
    if (!user->active)
        throw HttpError(403, "user is not active");
    Json answer = issueSession(*user);
    transaction.commit();
    return answer;
}

User Auth::authenticate(const QByteArray &authorizationHeader)
{
    const QString token = bearerToken(authorizationHeader);
    const auto row = m_db.firstPrepared(QStringLiteral("SELECT u.id, u.email, u.is_active, u.created_at, t.expires_at "
                                                       "FROM auth_tokens t JOIN users u ON u.id = t.user_id "
                                                       "WHERE t.token_hash = ? AND t.kind = 'access'"),
                                        {tokenHash(token)});
    if (!row || row->at(4).toLongLong() < nowMs())
        throw HttpError(401, "invalid token");
    User user{row->at(0).toString(), row->at(1).toString(), row->at(2).toInt() != 0, row->at(3).toString()};
    if (!user.active)
        throw HttpError(403, "user is not active");
    return user;
}

} // namespace orvane::devserver
