/*
 * Feeds the task screen's two lists, the conversation and the composer's suggestions. setMessages
 * compares the new conversation with the held one, keeps the rows of their common start and
 * replaces everything after it, so a view sees small changes instead of a reset. Display texts are
 * computed in data() on first request and kept in a second list parallel to the messages, so each
 * insertion or removal must touch both lists alike. Suggestions are simply replaced as a whole
 * when they differ.
 */
#include "conversation/task_message_model.h"

#include "presentation/readable_event.h"

namespace orvane {

int TaskMessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant TaskMessageModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const TaskMessage &message = m_messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole: {
        // The row indexes both lists, which is why m_texts must have one entry per message. An
        // empty optional means not computed yet; a computed blank text is stored too and is not
        // worked out again.
        std::optional<QString> &text = m_texts[index.row()];
        if (!text) {
            text = displayText(message);
        }
        return *text;
    }
    case IdRole:
        return message.id;
    case RoleRole:
        return message.role;
    case IsUserRole:
        return message.role == QLatin1String("user");
    case CreatedAtRole:
        return message.createdAt.dateTime();
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskMessageModel::roleNames() const
{
    return {
        {IdRole, "messageId"},  {RoleRole, "role"},           {TextRole, "text"},
        {IsUserRole, "isUser"}, {CreatedAtRole, "createdAt"},
    };
}

QString TaskMessageModel::displayText(const TaskMessage &message)
{
    if (message.role == QLatin1String("user")) {
        return message.content.trimmed();
    }
    return cleanAssistantText(message.content);
}

void TaskMessageModel::setMessages(const QList<TaskMessage> &messages)
{
    // The rows that say the same stay; a message sent here and then stored on
    // the server keeps its row although its id changes.
    qsizetype same = 0;
    // Ids are left out of the comparison. With held messages A, B, C and new ones A, B, D, E, same
    // becomes 2: row 2 is removed, then rows 2 to 3 are inserted.
    while (same < messages.size() && same < m_messages.size() && messages.at(same).role == m_messages.at(same).role
           && messages.at(same).content == m_messages.at(same).content) {
        ++same;
    }
    const qsizetype oldCount = m_messages.size();
    for (qsizetype i = 0; i < same; ++i) {
        const bool changed = messages.at(i).id != m_messages.at(i).id;
        // The cached text stays valid here, because displayText reads only the role and the
        // content, and both are equal for these rows.
        m_messages[i] = messages.at(i);
        if (changed) {
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at, {IdRole, CreatedAtRole});
        }
    }
    if (same < oldCount) {
        // Qt expects the last row inclusive, hence the minus one; the guard above keeps the range
        // from being empty.
        beginRemoveRows({}, int(same), int(oldCount - 1));
        m_messages.resize(same);
        m_texts.resize(same);
        endRemoveRows();
    }
    if (same < messages.size()) {
        beginInsertRows({}, int(same), int(messages.size() - 1));
        for (qsizetype i = same; i < messages.size(); ++i) {
            m_messages.append(messages.at(i));
            m_texts.append(std::nullopt);
        }
        endInsertRows();
    }
    // Compared with the size before any change, so replacing one tail by another of equal length
    // does not signal a new count.
    if (m_messages.size() != oldCount) {
        Q_EMIT countChanged();
    }
}

int ComposerSuggestionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_suggestions.size());
}

QVariant ComposerSuggestionModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const ComposerSuggestion &suggestion = m_suggestions.at(index.row());
    switch (role) {
    case IconRole:
        return suggestion.icon;
    case Qt::DisplayRole:
    case LabelRole:
        return suggestion.label;
    case TextRole:
        return suggestion.text;
    default:
        return {};
    }
}

QHash<int, QByteArray> ComposerSuggestionModel::roleNames() const
{
    return {{IconRole, "icon"}, {LabelRole, "label"}, {TextRole, "text"}};
}

void ComposerSuggestionModel::setSuggestions(const QList<ComposerSuggestion> &suggestions)
{
    // A reset makes views rebuild their rows, so an equal list must not cause one.
    if (suggestions == m_suggestions) {
        return;
    }
    beginResetModel();
    m_suggestions = suggestions;
    endResetModel();
    Q_EMIT countChanged();
}

} // namespace orvane
