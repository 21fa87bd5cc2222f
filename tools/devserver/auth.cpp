/*
 * Manages accounts, passwords, sessions and the limit on login attempts. Registration and login
 * each run in three steps: a begin call checks the input and returns a plain value, derive() on
 * that value does the slow hashing without the database, and a finish call stores or compares the
 * result and issues tokens. Clients get random tokens while the database keeps only their hashes,
 * and an access token and its refresh token share a family id. LoginLimiter keeps recent attempts
 * in memory by e-mail and by address. Refusals are thrown as HttpError with the status to answer.
 */
#include "auth.h"

#include "wallet.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace orvane::devserver {

namespace {

// Length of the derived hash in bytes, equal to one SHA-256 output. Existing accounts depend on
// it: with another length constantTimeEqual would refuse their stored hashes.
constexpr qsizetype kKeyLength = 32;

// Visible ASCII from '!' to '~' without letters and digits. The space and signs outside ASCII,
// such as '€', do not count.
bool isAsciiPunct(char32_t c)
{
    return c >= 0x21 && c <= 0x7e && !(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z');
}

// Gathers the differences of all bytes before deciding, so the time taken does not tell how many
// leading bytes matched. Only a difference in length returns early.
bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Reads by position, so the query must select kUserColumns in exactly that order.
User userFrom(const QSqlQuery &row)
{
    return User{row.value(0).toString(), row.value(1).toString(), row.value(2).toInt() != 0, row.value(3).toString()};
}

const QString kUserColumns = QStringLiteral("id, email, is_active, created_at");

} // namespace

// Returns 0 when a login may go ahead, otherwise the longer of the two waits. Milliseconds are
// rounded up: a wait of 1 ms becomes 1 second, not 0, which would mean no lock.
int LoginLimiter::waitSeconds(const QString &email, const QString &address, qint64 now)
{
    const qint64 waitMs =
        std::max(waitFor(m_accounts, email, m_perAccount, now), waitFor(m_addresses, address, m_perAddress, now));
    return static_cast<int>((waitMs + 999) / 1000);
}

// Sliding window: below the limit there is no wait, and at the limit the wait lasts until the
// oldest attempt leaves the window. With a window of 60000, a limit of 3 and attempts at 10000,
// 20000 and 30000, a call at 40000 gives 10000 + 60000 - 40000 = 30000 ms.
qint64 LoginLimiter::waitFor(QHash<QString, Times> &all, const QString &key, int limit, qint64 now)
{
    auto it = all.find(key);
    if (it == all.end())
        return 0;
    Times &times = it.value();
    // Attempts are appended as they come, so the oldest is in front and the loop can stop at the
    // first one still within the window.
    while (!times.empty() && times.front() <= now - m_windowMs)
        times.pop_front();
    // Dropping the key frees its memory and keeps empty lists out of the map, which forgetOld
    // relies on.
    if (times.empty()) {
        all.erase(it);
        return 0;
    }
    if (static_cast<int>(times.size()) < limit)
        return 0;
    return times.front() + m_windowMs - now;
}

// Trimming to the limit also makes the front entry the one whose expiry opens the next slot, which
// waitFor uses for its answer.
void LoginLimiter::add(QHash<QString, Times> &all, const QString &key, int limit, qint64 at)
{
    Times &times = all[key];
    times.push_back(at);
    // Only the newest `limit` attempts decide anything.
    while (static_cast<int>(times.size()) > limit)
        times.pop_front();
}

void LoginLimiter::forgetOld(QHash<QString, Times> &all, qint64 now)
{
    // Many keys mean many e-mails or addresses tried: keep only the ones within the window.
    if (all.size() < 10000)
        return;
    // The last entry is the newest, so a key goes only when its attempts have all expired. Calling
    // back() needs a non-empty list, hence the erasing in waitFor and succeeded.
    all.removeIf([&](QHash<QString, Times>::iterator entry) { return entry.value().back() <= now - m_windowMs; });
}

// Counts the attempt against both the account and the address before its outcome is known;
// succeeded takes it back.
void LoginLimiter::attempted(const QString &email, const QString &address, qint64 at)
{
    forgetOld(m_accounts, at);
    forgetOld(m_addresses, at);
    add(m_accounts, email, m_perAccount, at);
    add(m_addresses, address, m_perAddress, at);
}

// A correct password clears the account's history, but only this one attempt is taken off the
// address. Otherwise a login to one account would wipe out the failures the same address caused on
// others.
void LoginLimiter::succeeded(const QString &email, const QString &address, qint64 at)
{
    m_accounts.remove(email);
    auto it = m_addresses.find(address);
    if (it == m_addresses.end())
        return;
    Times &times = it.value();
    // The attempt is found by its start time, so the caller must pass the value it gave to
    // attempted. Two attempts in the same millisecond are interchangeable, and one that was
    // already trimmed away is simply not found.
    if (auto own = std::find(times.begin(), times.end(), at); own != times.end())
        times.erase(own);
    if (times.empty())
        m_addresses.erase(it);
}

Json User::toJson() const
{
    return Json{{"id", str(id)}, {"email", str(email)}, {"is_active", active}, {"created_at", str(createdAt)}};
}

// Returns the message of the first broken rule, or nothing when the password is acceptable.
std::optional<std::string> passwordPolicyError(const QString &password, const QString &email)
{
    // Length is counted in code points, so a character outside the basic plane, such as an emoji,
    // counts once although it takes two UTF-16 units.
    const QList<uint> points = password.toUcs4();
    if (points.size() < 12)
        return "password must be at least 12 characters";
    if (points.size() > 128)
        return "password must be no more than 128 characters";
    bool lower = false, upper = false, digit = false, punct = false;
    for (uint c : points) {
        if (QChar::isSpace(c))
            return "password must not contain whitespace";
        // Cyrillic letters count as well as Latin ones. The letters ё (0x0451) and Ё (0x0401) lie
        // outside the contiguous ranges and need their own tests.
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
    // The name is the part before '@', compared without case: for the name "demo" a password
    // containing "DeMo" is refused. Names shorter than 4 characters are skipped because they would
    // turn up by chance too often.
    if (name.size() >= 4 && password.toLower().contains(name))
        return "password must not contain the email name";
    return std::nullopt;
}

// The queries compare e-mails exactly, so storing and looking up must both go through this
// function.
QString normalizeEmail(const QString &email)
{
    return email.trimmed().toLower();
}

// A rough check of the shape. Equal first and last positions prove there is exactly one '@', and
// the bounds require something on either side of it.
bool looksLikeEmail(const QString &email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return email.size() <= 254 && at > 0 && at == email.lastIndexOf(QLatin1Char('@')) && at < email.size() - 1
        && !email.contains(QLatin1Char(' '));
}

// The same password, salt and rounds give the same bytes. Salt and rounds are stored per user, so
// a changed rounds setting does not invalidate older accounts.
QByteArray hashPassword(const QString &password, const QByteArray &salt, int rounds)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, rounds, kKeyLength);
}

// The generator fills whole 32-bit words, so the count is rounded up: 15 bytes need 4 words, and
// the sixteenth byte is left out of the copy.
QByteArray randomBytes(qsizetype size)
{
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), size);
}

// 32 random bytes give 43 characters that can stand in a header or a URL without escaping.
QString newSecretToken()
{
    const QByteArray bytes = randomBytes(32);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// No salt is used, unlike for passwords: the tokens are long and random, and a plain hash can be
// computed again to find the row.
QString tokenHash(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The scheme name is matched without case, but the token is cut from the original header because
// its case matters. 7 is the length of "bearer " with its blank.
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

// Checks the input and collects what hashing and storing need; nothing is written yet. With
// enforcePolicy off only the password rules are skipped, while empty fields and malformed e-mails
// are still refused.
NewUser Auth::prepareUser(const QString &rawEmail, const QString &password, bool active, bool enforcePolicy)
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
    // Checked before the costly hash too; insertUser checks again inside its transaction.
    if (m_db.first(QStringLiteral("SELECT 1 FROM users WHERE email = ?"), {email}))
        throw HttpError(409, "user already exists (duplicate key)");
    // The salt is fresh for each user. The rounds are copied now so that derive and the stored row
    // use the same number even though they run at different times.
    return NewUser{email, password, active, randomBytes(16), m_settings.passwordRounds};
}

// Uses only the fields of this value, so the slow step needs neither Auth nor the database.
QByteArray NewUser::derive() const
{
    return hashPassword(password, salt, rounds);
}

// The e-mail is tested again because another registration may have taken it while the hash was
// computed. User and wallet are created in the same transaction and committed together.
User Auth::insertUser(const NewUser &newUser, const QByteArray &hash)
{
    Database::Transaction transaction(m_db);
    if (m_db.first(QStringLiteral("SELECT 1 FROM users WHERE email = ?"), {newUser.email}))
        throw HttpError(409, "user already exists (duplicate key)");
    User user{newId(), newUser.email, newUser.active, nowIso()};
    m_db.run(QStringLiteral("INSERT INTO users (id, email, password_hash, password_salt, password_rounds, "
                            "is_active, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {user.id, user.email, hash, newUser.salt, newUser.rounds, newUser.active ? 1 : 0, user.createdAt});
    Wallets(m_db, m_settings).create(user.id);
    transaction.commit();
    return user;
}

// Runs the three steps in one call, so the caller waits for the hash.
User Auth::createUser(const QString &rawEmail, const QString &password, bool active, bool enforcePolicy)
{
    const NewUser user = prepareUser(rawEmail, password, active, enforcePolicy);
    return insertUser(user, user.derive());
}

std::optional<User> Auth::findByEmail(const QString &email)
{
    auto row =
        m_db.first(QStringLiteral("SELECT %1 FROM users WHERE email = ?").arg(kUserColumns), {normalizeEmail(email)});
    if (!row)
        return std::nullopt;
    return userFrom(*row);
}

// Inactive users are returned too; the callers test active themselves.
std::optional<User> Auth::findById(const QString &id)
{
    auto row = m_db.first(QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(kUserColumns), {id});
    if (!row)
        return std::nullopt;
    return userFrom(*row);
}

// Tokens are left in place. authenticate and refresh read is_active from the users table, so a
// deactivated user is refused at the next call.
void Auth::setActive(const QString &userId, bool active)
{
    m_db.run(QStringLiteral("UPDATE users SET is_active = ? WHERE id = ?"), {active ? 1 : 0, userId});
}

// Creates an access and a refresh token; this answer is the one place where they appear in the
// clear. An empty familyId starts a new family, as after a login, while refresh passes the
// existing one. The callers open the transaction, so both rows are committed together.
Json Auth::issueSession(const User &user, const QString &familyId)
{
    const QString access = newSecretToken();
    const QString refresh = newSecretToken();
    const QString family = familyId.isEmpty() ? newId() : familyId;
    const qint64 now = nowMs();
    // Expiry is kept in milliseconds: a lifetime of 3600 seconds is stored as now + 3600000.
    const auto keep = [&](const QString &token, const QString &kind, qint64 ttlSeconds) {
        m_db.run(QStringLiteral("INSERT INTO auth_tokens (token_hash, user_id, kind, expires_at, created_at, "
                                "family_id) VALUES (?, ?, ?, ?, ?, ?)"),
                 {tokenHash(token), user.id, kind, now + ttlSeconds * 1000, nowIso(), family});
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

// Absent fields become empty strings, which prepareUser answers with 400. The account starts
// active only when no e-mail verification is required.
NewUser Auth::beginRegistration(const Json &body)
{
    const QString email = optString(body, "email").value_or(QString());
    const QString password = optString(body, "password").value_or(QString());
    return prepareUser(email, password, !m_settings.requireEmailVerification, true);
}

// An account that awaits verification is stored but gets no tokens. insertUser has committed by
// then, so the session needs a transaction of its own.
Json Auth::finishRegistration(const NewUser &newUser, const QByteArray &hash)
{
    const User user = insertUser(newUser, hash);
    if (!user.active)
        return Json{{"status", "verification_required"}, {"user", user.toJson()}};
    Database::Transaction transaction(m_db);
    Json answer = issueSession(user);
    transaction.commit();
    return answer;
}

// Time for the limiter in milliseconds, taken from a file when one is configured. The file is read
// again on each call, so the clock can be moved while the server runs.
qint64 Auth::loginClock() const
{
    if (m_settings.loginClockFile.isEmpty())
        return nowMs();
    QFile file(m_settings.loginClockFile);
    // Becomes true only through a successful parse, so an unopened file, an empty one and one
    // without a number all end in the exception below.
    bool ok = false;
    qint64 now = 0;
    if (file.open(QIODevice::ReadOnly))
        now = file.readAll().trimmed().toLongLong(&ok);
    // A clock that cannot be read must not quietly lift or impose a lock.
    if (!ok)
        throw std::runtime_error("cannot read the login clock from " + str(m_settings.loginClockFile));
    return now;
}

QByteArray LoginAttempt::derive() const
{
    return hashPassword(password, salt, rounds);
}

// Checks the limit before the user is looked up or a hash is computed. A refused attempt throws
// before it is recorded, so trying again during a lock does not prolong it.
LoginAttempt Auth::beginLogin(const Json &body, const QString &address)
{
    LoginAttempt attempt;
    attempt.email = normalizeEmail(optString(body, "email").value_or(QString()));
    attempt.password = optString(body, "password").value_or(QString());
    if (attempt.email.isEmpty() || attempt.password.isEmpty())
        throw HttpError(400, "email and password are required");
    attempt.address = address;
    attempt.startedAt = loginClock();
    if (const int wait = m_limiter.waitSeconds(attempt.email, address, attempt.startedAt); wait > 0) {
        // The text gives minutes rounded up: 61 seconds become (61 + 59) / 60 = 2. The exact
        // number of seconds goes along as the last argument.
        throw HttpError(429,
                        str(QStringLiteral("Слишком много неудачных попыток входа. Попробуйте снова через %1 мин.")
                                .arg((wait + 59) / 60)),
                        wait);
    }
    auto row = m_db.first(QStringLiteral("SELECT id, password_hash, password_salt, password_rounds, email, "
                                         "is_active, created_at FROM users WHERE email = ?"),
                          {attempt.email});
    if (row) {
        // This query selects its columns in another order than kUserColumns, so userFrom cannot be
        // used here.
        attempt.user = User{row->value(0).toString(), row->value(4).toString(), row->value(5).toInt() != 0,
                            row->value(6).toString()};
        attempt.storedHash = row->value(1).toByteArray();
        attempt.salt = row->value(2).toByteArray();
        attempt.rounds = row->value(3).toInt();
    } else {
        // Spend the same work as for a real account so the answer time does not reveal which e-mails exist.
        attempt.salt = QByteArrayLiteral("no-such-user-salt");
        attempt.rounds = m_settings.passwordRounds;
    }
    // Recorded before the hash is computed, so attempts running side by side count against each
    // other instead of all passing the check first.
    m_limiter.attempted(attempt.email, address, attempt.startedAt);
    return attempt;
}

// An unknown e-mail and a wrong password get the same answer. The limiter is cleared only once the
// password has matched.
Json Auth::finishLogin(const LoginAttempt &attempt, const QByteArray &derived)
{
    if (!attempt.user || !constantTimeEqual(derived, attempt.storedHash))
        throw HttpError(401, "invalid credentials");
    m_limiter.succeeded(attempt.email, attempt.address, attempt.startedAt);
    // The account may have changed while the hash was computed.
    const auto user = findById(attempt.user->id);
    if (!user)
        throw HttpError(401, "invalid credentials");
    // Tested after the password, so only someone who knows it learns that the account is inactive.
    if (!user->active)
        throw HttpError(403, "user is not active");
    Database::Transaction transaction(m_db);
    Json answer = issueSession(*user);
    transaction.commit();
    return answer;
}

// Trades a refresh token for a new pair. Look-up, removal and issue share one transaction, so the
// old token goes and the new ones appear together.
Json Auth::refresh(const Json &body)
{
    const QString token = optString(body, "refresh_token").value_or(QString()).trimmed();
    if (token.isEmpty())
        throw HttpError(401, "invalid token");
    Database::Transaction transaction(m_db);
    auto row = m_db.first(QStringLiteral("SELECT user_id, expires_at, family_id FROM auth_tokens "
                                         "WHERE token_hash = ? AND kind = 'refresh'"),
                          {tokenHash(token)});
    if (!row)
        throw HttpError(401, "invalid token");
    const QString userId = row->value(0).toString();
    const qint64 expiresAt = row->value(1).toLongLong();
    const QString family = row->value(2).toString();
    // The values are copied out first because this drops the query. A SELECT still open on the
    // same connection can make a commit fail.
    row.reset();
    // Rotation: a refresh token works once.
    m_db.run(QStringLiteral("DELETE FROM auth_tokens WHERE token_hash = ?"), {tokenHash(token)});
    // Committed before throwing so that the removal of the expired token is kept.
    if (expiresAt < nowMs()) {
        transaction.commit();
        throw HttpError(401, "invalid token");
    }
    const auto user = findById(userId);
    if (!user)
        throw HttpError(401, "invalid token");
    if (!user->active)
        throw HttpError(403, "user is not active");
    // Passing the family on ties the new pair to the original login, so one logout ends the whole
    // chain.
    Json answer = issueSession(*user, family);
    transaction.commit();
    return answer;
}

// Needs an unexpired access token and removes its whole family, so the refresh token of the same
// login stops working too.
void Auth::logout(const QByteArray &authorizationHeader)
{
    const QString hash = tokenHash(bearerToken(authorizationHeader));
    Database::Transaction transaction(m_db);
    auto row = m_db.first(QStringLiteral("SELECT family_id, expires_at FROM auth_tokens "
                                         "WHERE token_hash = ? AND kind = 'access'"),
                          {hash});
    if (!row || row->value(1).toLongLong() < nowMs())
        throw HttpError(401, "invalid token");
    const QVariant family = row->value(0);
    row.reset();
    // A row without a family removes just itself: the token's own hash is bound in place of the
    // family id.
    m_db.run(QStringLiteral("DELETE FROM auth_tokens WHERE token_hash = ? OR family_id = ?"),
             {hash, family.isNull() ? QVariant(hash) : family});
    transaction.commit();
}

// Finds token and user in a single query. Restricting the kind to 'access' keeps a refresh token
// from being used as a bearer token.
User Auth::authenticate(const QByteArray &authorizationHeader)
{
    const QString token = bearerToken(authorizationHeader);
    const auto row = m_db.firstPrepared(QStringLiteral("SELECT u.id, u.email, u.is_active, u.created_at, t.expires_at "
                                                       "FROM auth_tokens t JOIN users u ON u.id = t.user_id "
                                                       "WHERE t.token_hash = ? AND t.kind = 'access'"),
                                        {tokenHash(token)});
    // Expiry must be tested here because an expired row stays in the table until issueSession next
    // clears old ones.
    if (!row || row->at(4).toLongLong() < nowMs())
        throw HttpError(401, "invalid token");
    User user{row->at(0).toString(), row->at(1).toString(), row->at(2).toInt() != 0, row->at(3).toString()};
    if (!user.active)
        throw HttpError(403, "user is not active");
    return user;
}

} // namespace orvane::devserver
