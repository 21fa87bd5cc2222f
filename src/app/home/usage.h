#pragma once

#include "core/json_value.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orvane {

// One line of the usage table, its cells already worded.
struct UsageRow {
    // The task title's text form; empty when the row has none.
    QString taskTitle;
    bool hasTaskTitle = false;
    QString projectTitle;
    qint64 runs = 0;
    qint64 inputTokens = 0;
    qint64 cacheTokens = 0;
    qint64 outputTokens = 0;
    qint64 totalTokens = 0;
    qint64 costRub = 0;

    // The object members of the answer's "by_task" list, in order.
    [[nodiscard]] static QList<UsageRow> fromAnswer(const Json &answer);
};

// The usage rows of the last answer, in the backend's order.
class UsageRowModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppHome.usage.rows")

    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        TaskTitleRole = Qt::UserRole + 1, // "taskTitle": the task's title, or "Без задачи" (text)
        TaskTitleTextRole,                // "taskTitleText": the title as searched, empty when missing (text)
        ProjectTitleRole,                 // "projectTitle": the project's title, or empty (text)
        RunsRole,                         // "runs": number of runs, grouped digits (text)
        InputTokensRole,                  // "inputTokens": grouped digits (text)
        CacheTokensRole,                  // "cacheTokens": cache hits and misses, grouped digits (text)
        OutputTokensRole,                 // "outputTokens": grouped digits (text)
        TotalTokensRole,                  // "totalTokens": input, cache and output, grouped digits (text)
        CostRole,                         // "cost": the price in rubles (text)
        CostRubRole,                      // "costRub": the price in hundredths of a ruble (number)
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<UsageRow> &rows() const { return m_rows; }
    void setRows(QList<UsageRow> rows);

Q_SIGNALS:
    void countChanged();

private:
    QList<UsageRow> m_rows;
};

// The rows whose task or project title contains the search text. The usage
// dialog makes one over AppHome.usage.rows; the search is the view's own.
class UsageFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit UsageFilterModel(QObject *parent = nullptr);

    [[nodiscard]] QString searchText() const { return m_search; }
    void setSearchText(const QString &text);
    [[nodiscard]] int count() const { return rowCount(); }

Q_SIGNALS:
    void searchTextChanged();
    void countChanged();

protected:
    [[nodiscard]] bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_search;
};

// What each task has cost so far, for the usage dialog: loaded when the
// dialog opens and by its refresh button, dropped when it closes.
class Usage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppHome.usage is the one instance")

    // A load is under way (also before the first answer of an opening).
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    // The sentence of the last failed load; empty after a successful one.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(UsageRowModel *rows READ rows CONSTANT)

public:
    // Asks the backend for the usage answer; throws what the request throws.
    using Fetch = std::function<QCoro::Task<Json>()>;

    explicit Usage(Fetch fetch, QObject *parent = nullptr);

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] QString error() const { return m_error.value_or(QString()); }
    [[nodiscard]] UsageRowModel *rows() { return &m_rows; }

    // The dialog opened: no rows, no error, and a load.
    Q_INVOKABLE void open();
    // The refresh button: a load that keeps the rows until its answer.
    Q_INVOKABLE void load();
    // The dialog closed: its rows go, and a load under way is forgotten.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void loadingChanged();
    void errorChanged();
    // A load has ended, with an answer or an error.
    void loadFinished();

private:
    QCoro::Task<> doLoad(quint64 generation);
    void setLoading(bool loading);
    void setError(std::optional<QString> error);

    Fetch m_fetch;
    UsageRowModel m_rows;
    bool m_loading = false;
    std::optional<QString> m_error;
    // Every opening and closing starts a new one; a load's answer for an older one is dropped.
    quint64 m_generation = 0;
};

} // namespace orvane
