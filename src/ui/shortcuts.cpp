/*
 * Defines each key sequence once, in a static function, and pairs it with its label in entries().
 * The constructor copies that list into a model whose rows never change afterwards, so no change
 * signals are needed.
 */
#include "ui/shortcuts.h"

using namespace Qt::StringLiterals;

namespace orvane {

ShortcutListModel::ShortcutListModel(QList<ShortcutEntry> entries, QObject *parent)
    : QAbstractListModel(parent)
    , m_entries(std::move(entries))
{
}

int ShortcutListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ShortcutListModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid, foreign and out-of-range indexes, so that at() below stays within the
    // list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ShortcutEntry &entry = m_entries.at(index.row());
    switch (role) {
    case SequenceRole:
        return entry.sequence;
    case LabelRole:
    case Qt::DisplayRole:
        return entry.label;
    default:
        return {};
    }
}

QHash<int, QByteArray> ShortcutListModel::roleNames() const
{
    // These names are how QML delegates reach the roles.
    return {{SequenceRole, "sequence"}, {LabelRole, "label"}};
}

Shortcuts::Shortcuts(QObject *parent)
    : QObject(parent)
    , m_model(new ShortcutListModel(entries(), this))
{
}

QString Shortcuts::newChat()
{
    return u"Ctrl+N"_s;
}

QString Shortcuts::find()
{
    return u"Ctrl+F"_s;
}

QString Shortcuts::send()
{
    return u"Ctrl+Enter"_s;
}

QString Shortcuts::close()
{
    return u"Esc"_s;
}

QString Shortcuts::stop()
{
    return u"Ctrl+."_s;
}

QString Shortcuts::help()
{
    return u"F1"_s;
}

QString Shortcuts::tooltip(const QString &label, const QString &sequence)
{
    return sequence.isEmpty() ? label : label + u" ("_s + sequence + u')';
}

QList<ShortcutEntry> Shortcuts::entries()
{
    // The order here is the row order of the model.
    return {
        {newChat(), u"Новый чат в текущем проекте"_s},
        {find(), u"Найти в задаче"_s},
        {send(), u"Отправить сообщение"_s},
        {stop(), u"Остановить запуск"_s},
        {close(), u"Закрыть окно или панель"_s},
        {help(), u"Горячие клавиши"_s},
    };
}

} // namespace orvane
