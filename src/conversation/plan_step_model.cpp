/*
 * Serves plan steps to a list view and keeps view updates small. setSteps resets the model only
 * when the number of steps changes; otherwise it replaces the data and announces a change if a
 * displayed field differs.
 */
#include "conversation/plan_step_model.h"

namespace orvane {

int PlanStepModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_steps.size());
}

QVariant PlanStepModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_steps.size()) {
        return {};
    }
    const TaskSubtask &step = m_steps.at(index.row());
    switch (role) {
    case TitleRole:
        return step.title;
    case DescriptionRole:
        return step.description;
    case CostTextRole:
        // Zero or a negative cost gives an empty text rather than a zero price.
        return step.estimatedCostRub > 0 ? formatRubles(step.estimatedCostRub) : QString();
    case StatusRole:
        return step.status;
    case NumberRole:
        return index.row() + 1;
    case StatusValueRole:
        return int(step.statusValue());
    default:
        return {};
    }
}

QHash<int, QByteArray> PlanStepModel::roleNames() const
{
    return {{TitleRole, "title"},   {DescriptionRole, "description"}, {CostTextRole, "costText"},
            {StatusRole, "status"}, {NumberRole, "number"},           {StatusValueRole, "statusValue"}};
}

void PlanStepModel::setSteps(const QList<TaskSubtask> &steps)
{
    if (steps.size() != m_steps.size()) {
        beginResetModel();
        m_steps = steps;
        endResetModel();
        return;
    }
    bool changed = false;
    // Only fields that data() exposes are compared, and the first difference ends the search.
    for (qsizetype i = 0; i < steps.size() && !changed; ++i) {
        const TaskSubtask &a = steps.at(i);
        const TaskSubtask &b = m_steps.at(i);
        changed = a.title != b.title || a.description != b.description || a.status != b.status
            || a.estimatedCostRub != b.estimatedCostRub;
    }
    // Stored even when nothing visible changed, because steps also carry fields left out of the
    // comparison, such as agentRunId.
    m_steps = steps;
    if (changed) {
        // One difference refreshes the whole range. An empty plan never gets here, so the last
        // index is at least 0.
        Q_EMIT dataChanged(index(0), index(int(m_steps.size()) - 1));
    }
}

} // namespace orvane
