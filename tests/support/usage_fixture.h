#pragma once

#include "app/home/usage.h"

#include <QObject>
#include <QString>

#include <stdexcept>

// A Usage controller whose backend is an answer given from QML, for the
// view tests and the shots (the real one asks the backend through AppHome).
class UsageFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(orvane::Usage *usage READ usage CONSTANT)
    // The JSON text of the next answers; an unreadable text is a failed load.
    Q_PROPERTY(QString answer READ answer WRITE setAnswer NOTIFY answerChanged)
    // When set, every load fails with this error text.
    Q_PROPERTY(QString failure READ failure WRITE setFailure NOTIFY failureChanged)

public:
    explicit UsageFixture(QObject *parent = nullptr)
        : QObject(parent)
        , m_usage([this] { return fetch(m_answer, m_failure); }, this)
    {
    }

    [[nodiscard]] orvane::Usage *usage() { return &m_usage; }
    [[nodiscard]] QString answer() const { return m_answer; }
    void setAnswer(const QString &answer)
    {
        m_answer = answer;
        Q_EMIT answerChanged();
    }
    [[nodiscard]] QString failure() const { return m_failure; }
    void setFailure(const QString &failure)
    {
        m_failure = failure;
        Q_EMIT failureChanged();
    }

Q_SIGNALS:
    void answerChanged();
    void failureChanged();

private:
    static QCoro::Task<orvane::Json> fetch(QString answer, QString failure)
    {
        if (!failure.isEmpty()) {
            throw std::runtime_error(failure.toStdString());
        }
        co_return orvane::Json::parse(answer.isEmpty() ? std::string("{}") : answer.toStdString());
    }

    QString m_answer;
    QString m_failure;
    orvane::Usage m_usage;
};
