/*
 * Loads token usage per task and offers it to the views as a row model and a searchable proxy.
 * Usage calls the injected m_fetch, turns the JSON answer into UsageRow values and resets
 * UsageRowModel with them; UsageFilterModel narrows those rows by title. open() and close()
 * advance m_generation, and an answer is applied when the number it started with is still current,
 * so a late reply cannot fill a dialog that has been closed or reopened.
 */
#include "app/home/usage.h"

#include "api/human_error.h"
#include "app/home/row_count_signals.h"
#include "core/records.h"
#include "presentation/usage_numbers.h"

#include <QPointer>

namespace orvane {

QList<UsageRow> UsageRow::fromAnswer(const Json &answer)
{
    QList<UsageRow> rows;
    // An answer that is no object, or has no by_task array, gives an empty list and not an error;
    // a member that is no object is skipped and the rest are kept.
    if (!answer.is_object()) {
        return rows;
    }
    const auto byTask = answer.find("by_task");
    if (byTask == answer.end() || !byTask->is_array()) {
        return rows;
    }
    for (const Json &member : *byTask) {
        if (!member.is_object()) {
            continue;
        }
        UsageRow row;
        const auto title = member.find("task_title");
        // A missing or null title marks usage without a task, which data() shows as a placeholder.
        // An empty string still counts as a title.
        row.hasTaskTitle = title != member.end() && !title->is_null();
        row.taskTitle = usageText(member, "task_title");
        row.projectTitle = usageText(member, "project_title");
        row.runs = usageInt(member, "runs");
        row.inputTokens = usageInt(member, "input_tokens");
        row.cacheTokens = usageCacheTokens(member);
        row.outputTokens = usageInt(member, "output_tokens");
        row.totalTokens = usageTotalTokens(member);
        row.costRub = usageInt(member, "actual_cost_rub");
        rows.append(row);
    }
    return rows;
}

int UsageRowModel::rowCount(const QModelIndex &parent) const
{
    // The rows are a flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant UsageRowModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const UsageRow &row = m_rows.at(index.row());
    switch (role) {
    case TaskTitleRole:
        return row.hasTaskTitle ? row.taskTitle : QStringLiteral("Без задачи");
    case TaskTitleTextRole:
        // The title without the placeholder, for the search: otherwise typing a part of the
        // placeholder's text would be compared with words that no task has.
        return row.taskTitle;
    case ProjectTitleRole:
        return row.projectTitle;
    case RunsRole:
        return formatTokens(row.runs);
    case InputTokensRole:
        return formatTokens(row.inputTokens);
    case CacheTokensRole:
        return formatTokens(row.cacheTokens);
    case OutputTokensRole:
        return formatTokens(row.outputTokens);
    case TotalTokensRole:
        return formatTokens(row.totalTokens);
    case CostRole:
        return formatRubles(row.costRub);
    case CostRubRole:
        return row.costRub;
    default:
        return {};
    }
}

QHash<int, QByteArray> UsageRowModel::roleNames() const
{
    return {{TaskTitleRole, "taskTitle"},
            {TaskTitleTextRole, "taskTitleText"},
            {ProjectTitleRole, "projectTitle"},
            {RunsRole, "runs"},
            {InputTokensRole, "inputTokens"},
            {CacheTokensRole, "cacheTokens"},
            {OutputTokensRole, "outputTokens"},
            {TotalTokensRole, "totalTokens"},
            {CostRole, "cost"},
            {CostRubRole, "costRub"}};
}

void UsageRowModel::setRows(QList<UsageRow> rows)
{
    // Compared before the move replaces the old rows. The signal waits until the reset has ended,
    // when rowCount() gives the new number.
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChanges) {
        Q_EMIT countChanged();
    }
}

UsageFilterModel::UsageFilterModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // Listens to the proxy's own signals, so the count follows a new search as well as new source
    // rows.
    connectRowCountChanges(this, this, &UsageFilterModel::countChanged);
    connect(this, &QAbstractProxyModel::sourceModelChanged, this, &UsageFilterModel::countChanged);
}

void UsageFilterModel::setSearchText(const QString &text)
{
    if (text == m_search) {
        return;
    }
    // Stored before the filter is run again, because filterAcceptsRow() reads m_search.
    m_search = text;
    invalidateRowsFilter();
    Q_EMIT searchTextChanged();
}

bool UsageFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return usageTitlesMatch(index.data(UsageRowModel::TaskTitleTextRole).toString(),
                            index.data(UsageRowModel::ProjectTitleRole).toString(), m_search);
}

Usage::Usage(Fetch fetch, QObject *parent)
    : QObject(parent)
    , m_fetch(std::move(fetch))
{
}

void Usage::open()
{
    // Makes replies to earlier loads stale. If a load starts with generation 1 and the dialog is
    // closed (2) and opened again (3), the reply carrying 1 is dropped.
    ++m_generation;
    m_rows.setRows({});
    load();
}

void Usage::load()
{
    // Keeps the rows and the generation, so loading again leaves the old rows in view and clears
    // just the error.
    setLoading(true);
    setError(std::nullopt);
    doLoad(m_generation);
}

void Usage::close()
{
    ++m_generation;
    m_rows.setRows({});
    setError(std::nullopt);
    // Needed here, because the load made stale above returns from doLoad() without lowering the
    // flag.
    setLoading(false);
}

QCoro::Task<> Usage::doLoad(quint64 generation)
{
    // The generation can be compared only while the object exists, so the check after the wait
    // tests this pointer first.
    QPointer<Usage> self(this);
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer = co_await m_fetch();
    } catch (...) {
        failure = humanError(std::current_exception());
    }
    // The dialog that asked has closed (or reopened) meanwhile.
    if (!self || generation != m_generation) {
        co_return;
    }
    if (answer) {
        m_rows.setRows(UsageRow::fromAnswer(*answer));
    } else {
        // The previous rows stay behind the error.
        setError(failure);
    }
    setLoading(false);
    // Sent after a failure too, but not for a stale load.
    Q_EMIT loadFinished();
}

void Usage::setLoading(bool loading)
{
    if (loading != m_loading) {
        m_loading = loading;
        Q_EMIT loadingChanged();
    }
}

void Usage::setError(std::optional<QString> error)
{
    if (error != m_error) {
        m_error = std::move(error);
        Q_EMIT errorChanged();
    }
}

} // namespace orvane
