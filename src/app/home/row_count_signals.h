#pragma once

#include <QAbstractItemModel>

namespace orvane {

// Calls `slot` of `receiver` after every change that can alter the number of
// rows of `model`: a view bound to a count learns of it at once, not at its
// next layout.
template<typename Receiver, typename Slot>
void connectRowCountChanges(QAbstractItemModel *model, Receiver *receiver, Slot slot)
{
    QObject::connect(model, &QAbstractItemModel::rowsInserted, receiver, slot);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, receiver, slot);
    QObject::connect(model, &QAbstractItemModel::modelReset, receiver, slot);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, receiver, slot);
}

} // namespace orvane
