#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <exception>

namespace orvane {

class Session;

// The wallet of the signed-in user as the sidebar shows it: the value, a read
// in flight, and whether a value has been read for this session at all.
class Balance : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppHome.balance is the one instance")

    // Hundredths of a ruble.
    Q_PROPERTY(qint64 rub READ rub NOTIFY rubChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    // Until a value is read the view says it is loading.
    Q_PROPERTY(bool known READ isKnown NOTIFY rubChanged)

public:
    explicit Balance(Session *session, QObject *parent = nullptr);

    [[nodiscard]] qint64 rub() const { return m_rub; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isKnown() const { return m_known; }

    // Reads the wallet; one read at a time, only with a session. A missing
    // wallet is told through errorReported; a user the backend no longer
    // knows ends the session.
    QCoro::Task<> fetch();
    // The session ended: 0 and no value read yet.
    void reset();

Q_SIGNALS:
    // The value, or whether one is known, changed.
    void rubChanged();
    // A read started or ended; on its own it changes nothing shown.
    void loadingChanged();
    // The sentence the home shows above the task list.
    void errorReported(const QString &message);

private:
    QCoro::Task<> handleError(std::exception_ptr error);
    void set(qint64 rub);

    Session *m_session;
    qint64 m_rub = 0;
    bool m_loading = false;
    bool m_known = false;
};

} // namespace orvane
