#include "api/session_tokens.h"

#include "core/errors.h"

#include <QPointer>

#include <memory>
#include <utility>

namespace orvane {

namespace {

std::optional<QString> tokenOrNone(std::optional<QString> token)
{
    if (!token || token->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return token;
}

ConnectionError tokensClosed()
{
    return ConnectionError(QStringLiteral("request aborted: the session was closed"));
}

} // namespace

SessionTokens::SessionTokens(Renewer renew, QObject *parent)
    : QObject(parent)
    , m_renew(std::move(renew))
{
}

SessionTokens::~SessionTokens()
{
    if (m_renewing) {
        // Requests waiting for the renewal end instead of waiting forever.
        m_lastFailure = std::make_exception_ptr(tokensClosed());
        m_renewing = false;
        m_closed = true;
        finishRenewal();
    }
}

void SessionTokens::finishRenewal()
{
    const std::vector<std::coroutine_handle<>> waiting = std::exchange(m_waiting, {});
    for (const std::coroutine_handle<> request : waiting) {
        request.resume();
    }
}

void SessionTokens::set(std::optional<QString> accessToken, std::optional<QString> refreshToken)
{
    m_accessToken = tokenOrNone(std::move(accessToken));
    m_refreshToken = tokenOrNone(std::move(refreshToken));
    ++m_generation;
}

QCoro::Task<bool> SessionTokens::renewAfterUnauthorized(quint64 sentGeneration)
{
    QPointer<SessionTokens> self(this);
    while (m_renewing) {
        co_await RenewalWait{this};
        if (!self || m_closed) {
            throw tokensClosed();
        }
        if (!m_renewing && sentGeneration == m_generation && m_lastFailure) {
            // The renewal this request waited for could not reach the server.
            std::rethrow_exception(m_lastFailure);
        }
    }
    if (sentGeneration != m_generation) {
        // Renewed (or signed in again) since the request was sent.
        co_return m_accessToken.has_value();
    }
    if (!m_refreshToken || m_refusedGeneration == m_generation) {
        co_return false;
    }

    m_renewing = true;
    m_lastFailure = nullptr;
    const quint64 startGeneration = m_generation;
    std::optional<Renewed> renewed;
    std::exception_ptr failure;
    try {
        const Renewer renew = m_renew;
        renewed = co_await renew(*m_refreshToken);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_closed) {
        throw tokensClosed();
    }
    if (renewed && m_generation == startGeneration) {
        // Saved before any request sends the pair: the server has already
        // retired the old refresh token, so a crash must not leave it on disk.
        if (m_adopter) {
            const Adopter adopter = m_adopter;
            try {
                co_await adopter(*renewed);
            } catch (...) {
                // The pair is good whether or not it could be saved.
            }
            if (!self || m_closed) {
                throw tokensClosed();
            }
        }
        if (m_generation == startGeneration) {
            m_accessToken = tokenOrNone(renewed->accessToken);
            m_refreshToken = tokenOrNone(renewed->refreshToken);
            ++m_generation;
        }
    }
    const bool refusedWhileCurrent = !failure && !renewed && m_generation == startGeneration;
    if (refusedWhileCurrent) {
        m_refusedGeneration = m_generation;
    }
    const bool resend = !failure && m_generation != sentGeneration && m_accessToken.has_value();
    m_lastFailure = failure;
    m_renewing = false;
    finishRenewal();
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (refusedWhileCurrent && self) {
        Q_EMIT refreshRefused();
    }
    co_return resend;
}

} // namespace orvane
