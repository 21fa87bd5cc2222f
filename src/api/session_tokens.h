#pragma once

#include "core/json.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <vector>

#include <exception>
#include <functional>
#include <optional>

namespace orvane {

// The tokens of the signed-in session, shared by every backend client of the
// home. A client reads them each time it sends, so a client that lives through
// a renewal (a run's uploads, a task screen) never sends stale ones. Renewals
// run one at a time: a refresh token is accepted once, so a second renewal
// with the same one would be refused and end a session that is fine.
class SessionTokens : public QObject
{
    Q_OBJECT

public:
    struct Renewed {
        QString accessToken;
        QString refreshToken;
        std::optional<Json> user;
    };
    // Told about a renewed pair before any request may send it (the home saves it).
    using Adopter = std::function<QCoro::Task<>(Renewed renewed)>;

    // The exchange of a refresh token for a new pair: none when the server
    // refuses the token; throws when it cannot be reached.
    using Renewer = std::function<QCoro::Task<std::optional<Renewed>>(QString refreshToken)>;

    explicit SessionTokens(Renewer renew, QObject *parent = nullptr);
    ~SessionTokens() override;

    [[nodiscard]] const std::optional<QString> &accessToken() const { return m_accessToken; }
    [[nodiscard]] const std::optional<QString> &refreshToken() const { return m_refreshToken; }
    // Counts every change of the pair; a request remembers the one it was sent with.
    [[nodiscard]] quint64 generation() const { return m_generation; }

    // A new pair from outside a renewal: a sign-in, a sign-out, a reset, a
    // start-up restore. Blank tokens count as none. A renewal under way when
    // the pair changes is not adopted.
    void set(std::optional<QString> accessToken, std::optional<QString> refreshToken);

    void setAdopter(Adopter adopter) { m_adopter = std::move(adopter); }

    // After a 401 to a request sent with the pair of `sentGeneration`: true
    // when the request should be sent once more with the current pair. A
    // renewal under way is waited for instead of starting another; a pair
    // newer than the one sent is used as it is. Throws what the renewal's
    // exchange failed with.
    QCoro::Task<bool> renewAfterUnauthorized(quint64 sentGeneration);

Q_SIGNALS:
    // The server refused the refresh token while it was still the current
    // one: this session cannot be renewed any more.
    void refreshRefused();

private:
    // Suspends a request until the renewal under way has finished. Not a
    // QCoro wait on a signal: QCoro resumes such a wait through a queued
    // call, which a destroyed object never delivers.
    struct RenewalWait {
        SessionTokens *tokens;
        [[nodiscard]] bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { tokens->m_waiting.push_back(waiting); }
        void await_resume() const noexcept { }
    };

    // The renewal has finished: every request that waited goes on.
    void finishRenewal();

    Renewer m_renew;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_refreshToken;
    quint64 m_generation = 0;
    bool m_renewing = false;
    bool m_closed = false;
    // The pair whose refresh token the server refused: not tried again.
    std::optional<quint64> m_refusedGeneration;
    // What the last renewal's exchange failed with; every request that waited
    // for it fails the same way.
    std::exception_ptr m_lastFailure;
    Adopter m_adopter;
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace orvane
