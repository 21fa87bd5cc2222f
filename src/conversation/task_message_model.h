#pragma once

#include "conversation/prompts.h"
#include "core/records.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvane {

// The conversation of the task screen, one row per message in the backend's
// order. A reload that keeps the start of the conversation only changes the
// rows after it, so the list keeps its place while replies arrive.
class TaskMessageModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("TaskDetailViewState.messages is the one instance")

    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // "messageId" (text)
        RoleRole,                  // "role": "user", "assistant" ... (text)
        TextRole,                  // "text": what the bubble shows; "" draws nothing (text)
        IsUserRole,                // "isUser" (bool)
        CreatedAtRole,             // "createdAt" (date-time)
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<TaskMessage> &messages() const { return m_messages; }
    void setMessages(const QList<TaskMessage> &messages);

    // A user message's trimmed text; a reply cleaned of engine noise.
    [[nodiscard]] static QString displayText(const TaskMessage &message);

Q_SIGNALS:
    void countChanged();

private:
    QList<TaskMessage> m_messages;
    // displayText of each row, computed when first asked for: a long
    // conversation opens without cleaning the replies nobody scrolls to.
    mutable QList<std::optional<QString>> m_texts;
};

// The composer's ready-made suggestions.
class ComposerSuggestionModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("TaskDetailViewState.suggestions is the one instance")

    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        IconRole = Qt::UserRole + 1, // "icon": Material Icons name (text)
        LabelRole,                   // "label" (text)
        TextRole,                    // "text": put into the composer (text)
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setSuggestions(const QList<ComposerSuggestion> &suggestions);

Q_SIGNALS:
    void countChanged();

private:
    QList<ComposerSuggestion> m_suggestions;
};

} // namespace orvane
