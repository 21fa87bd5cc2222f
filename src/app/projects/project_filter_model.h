#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// The sidebar's list: the linked projects whose title or folder path contains
// the search text, in the home state's order. Roles are those of
// ProjectListModel. The sidebar creates one and keeps it for its lifetime, so
// the search survives switching between the two forms.
class ProjectFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit ProjectFilterModel(QObject *parent = nullptr);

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
    int m_titleRole = 0;
    int m_pathRole = 0;
};

} // namespace orvane
