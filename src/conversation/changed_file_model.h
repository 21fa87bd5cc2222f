#pragma once

#include "core/run_review.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// The files one run changed, as the changes list under its transcript shows them.
class ChangedFileModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the task screen's changes list")

    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        // Relative to the project folder; the new name of a rename.
        PathRole = Qt::UserRole + 1,
        // The old name of a rename; "" otherwise.
        OldPathRole,
        // "modified", "added", "deleted", "renamed" or "typeChanged".
        KindRole,
        // "Изменен", "Добавлен", "Удален", "Переименован", "Новый, не в индексе", ...
        KindLabelRole,
        AddedRole,
        RemovedRole,
        BinaryRole,
        UntrackedRole,
    };

    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setFiles(QList<FileChange> files);
    [[nodiscard]] const QList<FileChange> &files() const { return m_files; }

Q_SIGNALS:
    void countChanged();

private:
    QList<FileChange> m_files;
};

} // namespace orvane
