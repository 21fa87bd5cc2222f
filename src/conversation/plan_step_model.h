#pragma once

#include "core/records.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// The steps of a task's plan as the plan panel shows them.
class PlanStepModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the task screen's plan")

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        DescriptionRole,
        // The estimated cost as rubles ("1 000,00 ₽"); empty when none.
        CostTextRole,
        // As the backend sends it: "pending", "running", "done", ...
        StatusRole,
        // The step's number in the plan, from 1.
        NumberRole,
        // "statusValue": the status as a StepStatus value; Other for a text the client does not know.
        StatusValueRole,
    };

    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Rows keep their delegates while the plan keeps its length.
    void setSteps(const QList<TaskSubtask> &steps);

private:
    QList<TaskSubtask> m_steps;
};

} // namespace orvane
