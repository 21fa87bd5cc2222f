#pragma once

#include "presentation/diff_lines.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// The lines of one file's diff for a virtualised list: rows are appended as
// git's output is read, so the view shows the start while the rest arrives.
class DiffLineModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the diff view's lines")

    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Kind { Context, Added, Removed, Hunk, Note };
    Q_ENUM(Kind)

    enum Role {
        // A Kind.
        KindRole = Qt::UserRole + 1,
        // The line's number in the old and the new file; 0 where it has none.
        OldLineRole,
        NewLineRole,
        TextRole,
    };

    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void append(const QList<DiffLine> &lines);
    void clear();
    [[nodiscard]] const QList<DiffLine> &lines() const { return m_lines; }

Q_SIGNALS:
    void countChanged();

private:
    QList<DiffLine> m_lines;
};

} // namespace orvane
