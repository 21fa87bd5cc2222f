#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// One keyboard shortcut: the key sequence, written as a QKeySequence reads it
// and as the person sees it, and what it does.
struct ShortcutEntry {
    QString sequence;
    QString label;
};

// The window's shortcuts, in the order the overlay lists them.
class ShortcutListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The shortcut list comes from Shortcuts.")

public:
    enum Role {
        // The key sequence, e.g. "Ctrl+N".
        SequenceRole = Qt::UserRole + 1,
        // What it does, in Russian.
        LabelRole,
    };
    Q_ENUM(Role)

    explicit ShortcutListModel(QList<ShortcutEntry> entries, QObject *parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    QList<ShortcutEntry> m_entries;
};

// The keyboard shortcuts in one place, reachable from QML as `Shortcuts`: the
// Shortcut items bind their sequences, the controls name them in their
// tooltips and the F1 overlay lists them, so the three cannot disagree.
class Shortcuts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString newChat READ newChat CONSTANT)
    Q_PROPERTY(QString find READ find CONSTANT)
    Q_PROPERTY(QString send READ send CONSTANT)
    Q_PROPERTY(QString close READ close CONSTANT)
    Q_PROPERTY(QString stop READ stop CONSTANT)
    Q_PROPERTY(QString help READ help CONSTANT)
    Q_PROPERTY(ShortcutListModel *model READ model CONSTANT)

public:
    explicit Shortcuts(QObject *parent = nullptr);

    [[nodiscard]] static QString newChat();
    [[nodiscard]] static QString find();
    // The composer reads Ctrl+Enter itself: Enter alone starts a new line there.
    [[nodiscard]] static QString send();
    // Dialogs and bars close themselves on it; no Shortcut binds it.
    [[nodiscard]] static QString close();
    [[nodiscard]] static QString stop();
    [[nodiscard]] static QString help();

    [[nodiscard]] ShortcutListModel *model() const { return m_model; }

    // A control's tooltip naming its key: "Стоп (Ctrl+.)"; the label alone
    // without a sequence.
    Q_INVOKABLE static QString tooltip(const QString &label, const QString &sequence);

    // Every entry, in the overlay's order.
    [[nodiscard]] static QList<ShortcutEntry> entries();

private:
    ShortcutListModel *m_model;
};

} // namespace orvane
