#pragma once

#include "app/projects/task_list_model.h"

#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// The workspace's task list as it shows it: filtered by a chip, searched and
// sorted, over the selected project's TaskListModel. The view sets the
// search text, filter and sort (its own view state); the counters cover all
// tasks of the project, not only the visible ones.
class TaskFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT

    // "all", "running", "attention", "done" or "chat".
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    // "updated", "status" or "created".
    Q_PROPERTY(QString sort READ sortKey WRITE setSortKey NOTIFY sortKeyChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // How many tasks pass the filter and the search now.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int total READ total NOTIFY countsChanged)
    Q_PROPERTY(int running READ running NOTIFY countsChanged)
    Q_PROPERTY(int attention READ attention NOTIFY countsChanged)
    Q_PROPERTY(int done READ done NOTIFY countsChanged)
    Q_PROPERTY(int chat READ chat NOTIFY countsChanged)

public:
    explicit TaskFilterModel(QObject *parent = nullptr);

    [[nodiscard]] QString filter() const { return m_filter; }
    void setFilter(const QString &filter);
    [[nodiscard]] QString sortKey() const { return m_sort; }
    void setSortKey(const QString &sort);
    [[nodiscard]] QString searchText() const { return m_search; }
    void setSearchText(const QString &text);

    [[nodiscard]] int count() const { return rowCount(); }
    [[nodiscard]] int total() const { return m_counts[0]; }
    [[nodiscard]] int running() const { return m_counts[1]; }
    [[nodiscard]] int attention() const { return m_counts[2]; }
    [[nodiscard]] int done() const { return m_counts[3]; }
    [[nodiscard]] int chat() const { return m_counts[4]; }

    // The search and the filter back to their start; the sort stays.
    Q_INVOKABLE void resetFilters();

Q_SIGNALS:
    void filterChanged();
    void sortKeyChanged();
    void searchTextChanged();
    void countsChanged();
    void countChanged();

protected:
    [[nodiscard]] bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    [[nodiscard]] bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    [[nodiscard]] const ServerTask *taskAt(int sourceRow) const;
    // The source's running tasks: the filter, the sort and a counter read them.
    [[nodiscard]] const QSet<QString> &runningIds() const;
    void recount();
    void updateCount();

    QString m_filter = QStringLiteral("all");
    QString m_sort = QStringLiteral("updated");
    QString m_search;
    int m_counts[5] = {0, 0, 0, 0, 0};
    int m_count = 0;
};

} // namespace orvane
