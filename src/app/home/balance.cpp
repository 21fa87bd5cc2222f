/*
 * Reads the wallet through the session's client and publishes the amount together with whether it
 * is known. fetch() admits one read at a time through m_loading and passes a failure to
 * handleError(), which asks me() whether the wallet is missing or the whole session is stale.
 * After a wait both test a QPointer, since the object may be gone by then.
 */
#include "app/home/balance.h"

#include "api/api_client.h"
#include "api/human_error.h"
#include "app/home/session.h"

#include <QPointer>

namespace orvane {

Balance::Balance(Session *session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
}

QCoro::Task<> Balance::fetch()
{
    if (!m_session->hasUsableToken() || m_loading) {
        co_return;
    }
    QPointer<Balance> self(this);
    m_loading = true;
    Q_EMIT loadingChanged();
    // Kept for after the handler, because co_await is not allowed inside a catch block.
    std::exception_ptr failure;
    try {
        const std::shared_ptr<ApiClient> client = m_session->api();
        const Wallet wallet = co_await client->getWallet();
        if (!self) {
            co_return;
        }
        set(wallet.balanceRub);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        co_await handleError(failure);
    }
    if (self) {
        m_loading = false;
        Q_EMIT loadingChanged();
    }
}

QCoro::Task<> Balance::handleError(std::exception_ptr error)
{
    // A dropped connection or a server fault keeps the last known balance.
    if (!isMissingOrAuthError(error)) {
        co_return;
    }
    QPointer<Balance> self(this);
    std::exception_ptr meFailure;
    try {
        const std::shared_ptr<ApiClient> client = m_session->api();
        co_await client->me();
    } catch (...) {
        meFailure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!meFailure) {
        set(0);
        Q_EMIT errorReported(QStringLiteral("Кошелёк для текущего пользователя не найден. Попробуйте войти заново или "
                                            "зарегистрировать аккаунт."));
    } else if (isMissingOrAuthError(meFailure)) {
        co_await m_session->resetStaleSession(QStringLiteral(
            "Локальная сессия устарела: текущая база не содержит вашего пользователя и кошелёк. Войдите заново."));
    }
}

void Balance::set(qint64 rub)
{
    // A first read of 0 equals the initial m_rub, so m_known must also be tested, or the view
    // would go on saying it is loading.
    if (rub != m_rub || !m_known) {
        m_rub = rub;
        m_known = true;
        Q_EMIT rubChanged();
    }
}

void Balance::reset()
{
    if (m_rub != 0 || m_known) {
        m_rub = 0;
        m_known = false;
        Q_EMIT rubChanged();
    }
}

} // namespace orvane
