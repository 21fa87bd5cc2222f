#pragma once

#include "api/session_tokens.h"
#include "app/home/saved_state.h"
#include "core/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace orvane {

class ApiClient;

// The session of the home state (access token, refresh token, e-mail) and
// the sign-in screen's operations. The screen calls signIn, registerAccount
// and forgotPassword and binds to busy, error and notice; tokens never reach
// QML. It owns the pair every backend client sends and hands out those
// clients; what a change of the session means for the rest of the home is
// told through signedIn, signedOut and expired.
class Session : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppHome.session is the one instance")

    // An access token is held.
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY sessionChanged)
    // E-mail of the signed-in user; empty when unknown.
    Q_PROPERTY(QString email READ emailText NOTIFY sessionChanged)
    // A sign-in, registration or recovery request is in flight.
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    // The sign-in screen's error sentence; empty for none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // The sign-in screen's notice; empty for none.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    // `waitSaved` resumes once the state file holds the session's last change.
    explicit Session(SavedStateWait waitSaved, QObject *parent = nullptr);

    // A backend client of the session: it sends the session's tokens of the
    // moment of each request, and a 401 waits for the session's one renewal
    // at a time. Every client shares the program's one network access manager.
    [[nodiscard]] std::shared_ptr<ApiClient> api() const;
    // A client without tokens, for signing in.
    [[nodiscard]] static std::shared_ptr<ApiClient> anonymousApi();

    [[nodiscard]] bool isSignedIn() const { return m_token.has_value(); }
    [[nodiscard]] QString emailText() const { return m_email.value_or(QString()); }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString notice() const { return m_notice; }
    [[nodiscard]] const std::optional<QString> &token() const { return m_token; }
    [[nodiscard]] const std::optional<QString> &refreshToken() const { return m_refreshToken; }
    [[nodiscard]] const std::optional<QString> &email() const { return m_email; }
    // A token that is present and not blank.
    [[nodiscard]] bool hasUsableToken() const { return isUsableToken(m_token); }
    [[nodiscard]] static bool isUsableToken(const std::optional<QString> &token);

    // The first rule of the registration policy that the password breaks;
    // empty when it keeps them all.
    Q_INVOKABLE static QString passwordPolicyError(const QString &password, const QString &email);

    // The sign-in screen. Each ends with busy false and either a session, a
    // notice or an error.
    Q_INVOKABLE void signIn(const QString &email, const QString &password);
    Q_INVOKABLE void registerAccount(const QString &email, const QString &password);
    Q_INVOKABLE void forgotPassword(const QString &email);
    // Switching between the sign-in and registration tabs forgets both messages.
    Q_INVOKABLE void clearMessages();
    // Sign-out from the profile menu: projects and settings stay for the next sign-in.
    Q_INVOKABLE void logout();

    // The home state's operations on the session.
    QCoro::Task<> submit(bool registering, QString email, QString password);
    QCoro::Task<> setSession(QString token, QString refreshToken, QString email);
    QCoro::Task<> validateSession();
    QCoro::Task<> updateSessionFromRefresh(QString token, QString refreshToken, std::optional<Json> user);
    QCoro::Task<> resetStaleSession(QString message);
    QCoro::Task<> signOut();

    // Start-up: the saved session, used at once.
    void restore(std::optional<QString> token, std::optional<QString> refreshToken, std::optional<QString> email);

    // The message of a reset after a failed check of a restored session.
    static const QString kStaleSessionMessage;

Q_SIGNALS:
    void sessionChanged();
    void busyChanged();
    void errorChanged();
    void noticeChanged();
    // A registration waits for its e-mail to be confirmed: the screen returns
    // to the sign-in tab and empties the password field.
    void verificationRequired();
    // A save after a change of the session has finished (or failed).
    void sessionSaved();
    // The backend confirmed the session's check.
    void sessionValidated();
    // The check of a restored session has ended with the session kept.
    void validationFinished();
    // The saved fields (tokens, e-mail) changed.
    void changed();
    // A new session is saved: the session's work starts.
    void signedIn();
    // The user signed out; the saved state is written next.
    void signedOut();
    // The backend no longer knows the session: `message` says why. Emitted
    // before the emptied session is saved.
    void expired(const QString &message);
    // A new pair is in use.
    void pairRenewed();

private:
    QCoro::Task<> recoverPassword(QString email);
    // Saves a pair renewed by a client's 401, before any request sends it. A
    // free function: the coroutine must not refer to a lambda's captures.
    static QCoro::Task<> adoptRenewed(QPointer<Session> session, SessionTokens::Renewed renewed);
    // Saves a new pair; the clients send it once saved (after a renewal, the
    // tokens object switches them itself).
    QCoro::Task<> storePair(QString token, QString refreshToken, std::optional<Json> user, bool fromRenewal);
    // The fields that are saved, and the pair the clients send, become these.
    void setTokens(std::optional<QString> token, std::optional<QString> refreshToken);
    void setBusy(bool busy);
    void setMessages(QString error, QString notice);

    SavedStateWait m_waitSaved;
    SessionTokens *m_tokens;
    std::optional<QString> m_token;
    std::optional<QString> m_refreshToken;
    std::optional<QString> m_email;
    bool m_busy = false;
    bool m_resetting = false;
    QString m_error;
    QString m_notice;
};

} // namespace orvane
