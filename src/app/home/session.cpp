/*
 * Keeps the session in two places: the saved fields (token, refresh token, e-mail) and m_tokens,
 * whose pair the clients send. Sign-in sets both at once, while a renewed pair is written to disk
 * before m_tokens gets it. A change to be saved runs in one order: fields, sessionChanged() for
 * the views, changed() to ask for the write, the wait on m_waitSaved(), then the signals that rely
 * on the write having ended. The coroutines test a QPointer after a wait, since the session may be
 * destroyed while they are suspended.
 */
#include "app/home/session.h"

#include "api/api_client.h"
#include "api/human_error.h"
#include "core/errors.h"
#include "core/logger.h"

#include <QPointer>
#include <QTimer>

#include <memory>

namespace orvane {

namespace {

bool notBlank(const std::optional<QString> &text)
{
    return text.has_value() && !text->trimmed().isEmpty();
}

// A member that holds a text; anything else counts as missing.
std::optional<QString> textMember(const Json &object, const char *key)
{
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return json::toQString(*it);
}

// Latin and Russian letters. ё is tested by itself because its code point lies outside the range а
// to я; without that test it would count as no letter.
bool isLowerLetter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'а' && c <= U'я') || c == U'ё';
}

bool isUpperLetter(char32_t c)
{
    return (c >= U'A' && c <= U'Z') || (c >= U'А' && c <= U'Я') || c == U'Ё';
}

// 0x21 to 0x7e is printable ASCII without the space; taking out digits and letters leaves signs
// such as ! and _. A sign outside ASCII, such as №, does not count.
bool isAsciiPunctuation(char32_t c)
{
    return c >= 0x21 && c <= 0x7e && !(c >= U'0' && c <= U'9') && !(c >= U'a' && c <= U'z')
        && !(c >= U'A' && c <= U'Z');
}

} // namespace

const QString Session::kStaleSessionMessage = QStringLiteral(
    "Локальная сессия устарела: пользователь из сохранённого токена не найден в текущей базе. Войдите или "
    "зарегистрируйтесь заново.");

Session::Session(SavedStateWait waitSaved, QObject *parent)
    : QObject(parent)
    , m_waitSaved(std::move(waitSaved))
    , m_tokens(new SessionTokens(&ApiClient::renewWithDefaultOptions, this))
{
    QPointer<Session> self(this);
    // The lambda holds a guarded pointer, not this: a renewal may end after the session is
    // destroyed, and adoptRenewed() then saves nothing.
    m_tokens->setAdopter([self](SessionTokens::Renewed renewed) { return adoptRenewed(self, std::move(renewed)); });
}

std::shared_ptr<ApiClient> Session::api() const
{
    // No manager given: the client takes the program's shared one, made at
    // the first request (a signed-out start makes none). The client reads the
    // session's pair at each send, however long it lives.
    return std::make_shared<ApiClient>(m_tokens, ApiClient::defaultOptions());
}

std::shared_ptr<ApiClient> Session::anonymousApi()
{
    return std::make_shared<ApiClient>(QString(), QString(), ApiClient::SessionRefreshed(),
                                       ApiClient::defaultOptions());
}

void Session::setTokens(std::optional<QString> token, std::optional<QString> refreshToken)
{
    // Copied here, because both arguments are moved into m_tokens below.
    m_token = token;
    m_refreshToken = refreshToken;
    m_tokens->set(std::move(token), std::move(refreshToken));
}

QCoro::Task<> Session::adoptRenewed(QPointer<Session> session, SessionTokens::Renewed renewed)
{
    if (session) {
        co_await session->storePair(std::move(renewed.accessToken), std::move(renewed.refreshToken),
                                    std::move(renewed.user), true);
    }
}

bool Session::isUsableToken(const std::optional<QString> &token)
{
    return notBlank(token);
}

void Session::restore(std::optional<QString> token, std::optional<QString> refreshToken, std::optional<QString> email)
{
    // A blank token is no session: the sign-in screen shows, as the log says.
    if (!notBlank(token)) {
        token.reset();
    }
    setTokens(std::move(token), std::move(refreshToken));
    m_email = std::move(email);
    // changed() is not emitted: these values come from the saved state, so there is nothing new to
    // write.
    Q_EMIT sessionChanged();
}

QString Session::passwordPolicyError(const QString &password, const QString &email)
{
    // Counted in code points, not UTF-16 units: an emoji stored as a surrogate pair is one
    // character towards the 12 and the 128, not two.
    const QList<uint> points = password.toUcs4();
    if (points.size() < 12) {
        return QStringLiteral("Пароль должен быть не короче 12 символов.");
    }
    if (points.size() > 128) {
        return QStringLiteral("Пароль должен быть не длиннее 128 символов.");
    }
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool punctuation = false;
    // Whitespace ends the check at once, before the missing kinds of characters are reported. A
    // letter outside the two alphabets, such as é, is accepted but fills none of the four kinds.
    for (const uint point : points) {
        const auto c = char32_t(point);
        if (QChar::isSpace(point)) {
            return QStringLiteral("Пароль не должен содержать пробелы.");
        }
        lower = lower || isLowerLetter(c);
        upper = upper || isUpperLetter(c);
        digit = digit || (c >= U'0' && c <= U'9');
        punctuation = punctuation || isAsciiPunctuation(c);
    }
    if (!lower || !upper || !digit || !punctuation) {
        return QStringLiteral("Пароль должен содержать строчные и заглавные буквы, цифру и спецсимвол.");
    }
    const QString address = email.trimmed().toLower();
    const qsizetype at = address.indexOf(u'@');
    const QString name = at >= 0 ? address.left(at) : address;
    if (name.size() >= 4 && password.toLower().contains(name)) {
        return QStringLiteral("Пароль не должен содержать имя из email.");
    }
    return {};
}

void Session::signIn(const QString &email, const QString &password)
{
    // The task is not awaited. submit() takes its arguments by value, so its copies outlive the
    // references given here.
    submit(false, email, password);
}

void Session::registerAccount(const QString &email, const QString &password)
{
    submit(true, email, password);
}

void Session::forgotPassword(const QString &email)
{
    recoverPassword(email);
}

void Session::clearMessages()
{
    setMessages({}, {});
}

void Session::logout()
{
    // Not at once: signing out replaces the signed-in face, and the button
    // whose click got here must not be destroyed inside its own handler.
    QMetaObject::invokeMethod(
        this, [this] { signOut(); }, Qt::QueuedConnection);
}

void Session::setBusy(bool busy)
{
    if (busy != m_busy) {
        m_busy = busy;
        Q_EMIT busyChanged();
    }
}

void Session::setMessages(QString error, QString notice)
{
    // Both messages are replaced together, so setting an error with an empty notice also takes the
    // old notice off the screen. Each signal is sent for a real change of its own text.
    if (error != m_error) {
        m_error = std::move(error);
        Q_EMIT errorChanged();
    }
    if (notice != m_notice) {
        m_notice = std::move(notice);
        Q_EMIT noticeChanged();
    }
}

QCoro::Task<> Session::submit(bool registering, QString email, QString password)
{
    // m_busy is shared with recoverPassword(), so a second click or another operation during a
    // request is dropped without a message.
    if (m_busy) {
        co_return;
    }
    QPointer<Session> self(this);
    setBusy(true);
    setMessages({}, {});
    const QString address = email.trimmed();
    // Sign-in skips the policy, so an existing password that breaks it can still be sent. A broken
    // rule ends registration before any request is made.
    if (registering) {
        const QString broken = passwordPolicyError(password, address);
        if (!broken.isEmpty()) {
            setMessages(broken, {});
            setBusy(false);
            co_return;
        }
    }
    // No session yet: a client without tokens.
    const std::shared_ptr<ApiClient> api = anonymousApi();
    try {
        // Not a conditional expression: GCC 12 miscompiles co_await inside ?:.
        Json answer;
        if (registering) {
            answer = co_await api->registerAccount(address, password);
        } else {
            answer = co_await api->login(address, password);
        }
        if (!self) {
            co_return;
        }
        // Such an answer brings no session, so it must be handled before the token is looked for;
        // otherwise it would end as a missing token error.
        if (textMember(answer, "status") == QStringLiteral("verification_required")) {
            setMessages({}, QStringLiteral("Аккаунт создан. Мы отправили письмо для подтверждения email."));
            Q_EMIT verificationRequired();
            setBusy(false);
            co_return;
        }
        const QString token =
            textMember(answer, "access_token").value_or(textMember(answer, "token").value_or(QString()));
        if (token.trimmed().isEmpty()) {
            // Caught by the handler below, so it reaches the screen as an error like a failed
            // request does.
            throw TextError(QStringLiteral("Access token is missing"));
        }
        const QString refresh = textMember(answer, "refresh_token").value_or(token);
        const Json user = answer.is_object() && answer.contains("user") ? answer["user"] : Json();
        // The typed address stands in when the answer names no e-mail for the user.
        const QString userEmail = textMember(user, "email").value_or(address);
        co_await setSession(token, refresh, userEmail);
    } catch (...) {
        if (self) {
            setMessages(humanError(std::current_exception()), {});
        }
    }
    if (self) {
        setBusy(false);
    }
}

QCoro::Task<> Session::recoverPassword(QString email)
{
    if (m_busy) {
        co_return;
    }
    // Checked before m_busy is raised, so an empty field shows its error without a busy flicker.
    const QString address = email.trimmed();
    if (address.isEmpty()) {
        setMessages(QStringLiteral("Введите email для восстановления пароля."), {});
        co_return;
    }
    QPointer<Session> self(this);
    setBusy(true);
    setMessages({}, {});
    const std::shared_ptr<ApiClient> api = anonymousApi();
    try {
        co_await api->forgotPassword(address);
        if (self) {
            setMessages({},
                        QStringLiteral("Если аккаунт существует, мы отправили письмо со ссылкой для восстановления."));
        }
    } catch (...) {
        if (self) {
            setMessages(humanError(std::current_exception()), {});
        }
    }
    if (self) {
        setBusy(false);
    }
}

QCoro::Task<> Session::setSession(QString token, QString refreshToken, QString email)
{
    QPointer<Session> self(this);
    Logger::info(QStringLiteral("Session set for ") + email);
    setTokens(std::move(token), std::move(refreshToken));
    m_email = std::move(email);
    Q_EMIT sessionChanged();
    // Must come before the wait: m_waitSaved() covers the writes asked for so far, and this signal
    // is what asks for this one.
    Q_EMIT changed();
    co_await m_waitSaved();
    if (!self) {
        co_return;
    }
    // The session's work starts here and not at setTokens(), so that it does not begin before the
    // write of the new pair has ended.
    Q_EMIT signedIn();
    Q_EMIT sessionSaved();
}

QCoro::Task<> Session::validateSession()
{
    // While a reset is still being saved, a new check would only test a session that is already
    // being dropped.
    if (!m_token || m_resetting) {
        co_return;
    }
    QPointer<Session> self(this);
    std::exception_ptr failure;
    try {
        const std::shared_ptr<ApiClient> client = api();
        const Json answer = expectObject(co_await client->me());
        if (!self) {
            co_return;
        }
        // AppHome arms and settles the run journal on this signal. It is sent as soon as me()
        // succeeds, so the e-mail save and the token trade below do not hold that up.
        Q_EMIT sessionValidated();
        const std::optional<QString> email = textMember(answer, "email");
        if (notBlank(email) && email != m_email) {
            m_email = email->trimmed();
            Q_EMIT sessionChanged();
            Q_EMIT changed();
            co_await m_waitSaved();
            if (!self) {
                co_return;
            }
        }
        if (!notBlank(m_refreshToken)) {
            // A session saved without a refresh token trades its access token for a pair.
            try {
                const std::shared_ptr<ApiClient> renew = this->api();
                // The access token goes where a refresh token normally would. A failure of this
                // trade is swallowed: me() has just accepted the access token, so the session
                // stays and validationFinished() still follows. An answer lacking either token
                // changes nothing.
                const Json pair = co_await renew->refreshAuthToken(m_token);
                if (!self) {
                    co_return;
                }
                const std::optional<QString> access = notBlank(textMember(pair, "access_token"))
                    ? textMember(pair, "access_token")
                    : textMember(pair, "token");
                const std::optional<QString> refresh = textMember(pair, "refresh_token");
                if (notBlank(access) && notBlank(refresh)) {
                    co_await updateSessionFromRefresh(*access, *refresh, std::nullopt);
                }
            } catch (...) {
            }
            if (!self) {
                co_return;
            }
        }
        Q_EMIT validationFinished();
    } catch (...) {
        // A failure that is neither a missing record nor an authorization error, such as a dropped
        // connection, keeps the session, but validationFinished() is not sent for it.
        failure = std::current_exception();
    }
    // Awaiting is not allowed inside a handler.
    if (self && failure && isMissingOrAuthError(failure)) {
        Logger::warn(QStringLiteral("Session validation failed: ") + errorText(failure));
        co_await resetStaleSession(kStaleSessionMessage);
    }
}

QCoro::Task<> Session::updateSessionFromRefresh(QString token, QString refreshToken, std::optional<Json> user)
{
    // false, because no renewal inside m_tokens is under way here: storePair() itself must hand it
    // the pair.
    co_await storePair(std::move(token), std::move(refreshToken), std::move(user), false);
}

QCoro::Task<> Session::storePair(QString token, QString refreshToken, std::optional<Json> user, bool fromRenewal)
{
    QPointer<Session> self(this);
    // The saved fields first: the pair the clients send follows once it is
    // on disk (after a renewal the tokens object takes it itself).
    m_token = token;
    m_refreshToken = refreshToken;
    // Without a user, or with a blank e-mail in it, the known e-mail stays.
    if (user) {
        const std::optional<QString> email = textMember(*user, "email");
        if (notBlank(email)) {
            m_email = email->trimmed();
        }
    }
    Q_EMIT sessionChanged();
    Q_EMIT changed();
    co_await m_waitSaved();
    if (!self) {
        co_return;
    }
    // The fields may have changed during the write. If signOut() ran meanwhile, m_token is empty
    // and differs from token, so the old pair is not put back into m_tokens. This comparison is
    // why token and refreshToken are copied into the fields above and not moved.
    if (!fromRenewal && m_token == token && m_refreshToken == refreshToken) {
        m_tokens->set(m_token, m_refreshToken);
    }
    Q_EMIT sessionSaved();
    // After the pair is in use: started at once, it would meet the old one.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            Q_EMIT self->pairRenewed();
        }
    });
}

QCoro::Task<> Session::resetStaleSession(QString message)
{
    // Several requests can find the session stale at about the same time; the first one resets it
    // and the others return, so expired() is sent once for them.
    if (m_resetting) {
        co_return;
    }
    QPointer<Session> self(this);
    m_resetting = true;
    // Emptied before expired() is sent, so its listeners already see a signed-out session and new
    // requests carry no old tokens.
    setTokens(std::nullopt, std::nullopt);
    m_email.reset();
    // What belonged to the session goes before the state is written.
    Q_EMIT expired(message);
    // The sign-in screen opens with the reason.
    setMessages(message, {});
    Q_EMIT sessionChanged();
    Q_EMIT changed();
    // m_resetting stays set through this wait, which keeps validateSession() and further resets
    // out until the write has ended.
    co_await m_waitSaved();
    if (!self) {
        co_return;
    }
    Q_EMIT sessionSaved();
    m_resetting = false;
}

QCoro::Task<> Session::signOut()
{
    QPointer<Session> self(this);
    Logger::info(QStringLiteral("Logout"));
    setTokens(std::nullopt, std::nullopt);
    m_email.reset();
    // Sent before changed(), so that what directly connected listeners clear at sign-out is gone
    // when the write is asked for. Unlike a reset, this path leaves no message on the sign-in
    // screen.
    Q_EMIT signedOut();
    Q_EMIT sessionChanged();
    Q_EMIT changed();
    co_await m_waitSaved();
    if (self) {
        Q_EMIT sessionSaved();
    }
}

} // namespace orvane
