/*
 * Holds the fixed amounts, texts and checks that a run needs around its engine: the reserve, the
 * wording for a dropped connection and the search for a message already stored. The functions keep
 * no state; each result depends only on the arguments and the constants.
 */
#include "runs/run_rules.h"

#include "core/text_clip.h"

#include <algorithm>

namespace orvane {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kReasonLimit = 180;

} // namespace

// Amounts are hundredths of a ruble, so 1500 is 15 rubles. The match is exact, and an unknown mode
// gets the highest reserve, not the lowest.
qint64 reserveForRunMode(const QString &runMode)
{
    if (runMode == u"message") {
        return 1500;
    }
    if (runMode == u"planning") {
        return 5000;
    }
    if (runMode == u"followup") {
        return 10000;
    }
    return 25000; // "development", "chat" and any other mode
}

QString shortReconnectReason(const QString &errorText)
{
    const QString reason = compactClip(errorText, kReasonLimit);
    return reason.isEmpty() ? u"соединение временно недоступно."_s : reason;
}

QString buildReconnectPrompt(int attempt, const QString &reason, const QString &firstPrompt)
{
    return u"Предыдущий локальный запуск Orvane прервался из-за сетевого соединения.\n"
           "Продолжи ту же работу в текущей папке проекта. Сначала коротко проверь текущее состояние файлов и уже "
           "выполненные изменения, чтобы не дублировать работу.\n"
           "\n"
           "Попытка продолжения: "_s
        + QString::number(attempt) + u".\nПричина прерывания: "_s + reason + u"\n\nИсходная задача:\n"_s
        + firstPrompt.trimmed() + u'\n';
}

// For attempt 3 the detail ends in "Попытка 3/8. " and the reason.
ProcessEvent reconnectEvent(int attempt, const QString &reason)
{
    return ProcessEvent(u"running"_s, u"Жду восстановления соединения"_s,
                        u"Сеть прервалась, Orvane продолжит автоматически. Попытка "_s + QString::number(attempt) + u'/'
                            + QString::number(kReconnectLimit) + u". "_s + reason);
}

ProcessEvent connectionRestoredEvent(int attempt)
{
    return ProcessEvent(u"running"_s, u"Соединение восстановлено"_s,
                        u"Продолжаю локальный запуск, попытка "_s + QString::number(attempt) + u'.');
}

bool messagesHoldUserMessage(const QList<TaskMessage> &messages, const QString &text)
{
    const QString wanted = text.trimmed();
    // Without this, a blank text would match a stored blank user message.
    if (wanted.isEmpty()) {
        return false;
    }
    // With 20 messages the search starts at index 12; with 5 the lower bound keeps it at 0.
    const QList<TaskMessage> recent = messages.mid(qMax<qsizetype>(0, messages.size() - kStoredMessageLookback));
    return std::any_of(recent.cbegin(), recent.cend(), [&wanted](const TaskMessage &message) {
        return message.role == u"user" && message.content.trimmed() == wanted;
    });
}

} // namespace orvane
