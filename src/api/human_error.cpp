/*
 * Turns backend messages and exceptions into sentences a user can read, mostly by looking for
 * known phrases in the lower-case text. humanBackendError handles a message with its HTTP status:
 * phrases come first, then a text already in Russian, and the status only when neither helps.
 * humanError handles the text form of any error and shares just the account phrases with it; its
 * other checks are written out in order, from specific to general. isMissingOrAuthError answers a
 * yes/no question about the same errors and produces no text. Matching is by substring and the
 * first hit wins, so the order of rows and checks is part of the behaviour.
 */
#include "api/human_error.h"

#include "core/errors.h"

#include <array>
#include <optional>
#include <span>

namespace orvane {

namespace {

// Both pointers refer to string literals, so rows own nothing and the tables can be constexpr.
// `phrase` must be written in lower case: it is compared case-sensitively with text that has
// already been lowered, and a capital letter would keep the row from ever matching.
struct PhraseRow {
    const char16_t *phrase;
    const char16_t *sentence;
};

// These three sentences are used both by the phrase table and by the status switch, so a 403 reads
// the same whether it was recognised by "forbidden" or by its number.
constexpr const char16_t *kSessionExpired = u"Сессия истекла. Войдите в аккаунт ещё раз.";
constexpr const char16_t *kNoRights = u"Недостаточно прав для этого действия.";
constexpr const char16_t *kNotFound = u"Запрошенный объект не найден или у вас нет к нему доступа.";

// Sign-in and password phrases: both the backend wording and humanError try
// these first, in this order.
constexpr std::array kAccountPhrases{
    PhraseRow{u"invalid credentials", u"Неверный email или пароль."},
    PhraseRow{u"email and password", u"Укажите email и пароль."},
    PhraseRow{u"password must be at least 12", u"Пароль должен быть не короче 12 символов."},
    PhraseRow{u"password must be no more than 128", u"Пароль должен быть не длиннее 128 символов."},
    PhraseRow{u"password must not contain whitespace", u"Пароль не должен содержать пробелы."},
    PhraseRow{u"password must include", u"Пароль должен содержать строчные и заглавные буквы, цифру и спецсимвол."},
    PhraseRow{u"password must not contain the email name", u"Пароль не должен содержать имя из email."},
};

// Matched in order against the lower-case backend message after the account
// phrases; the first hit wins.
constexpr std::array kBackendPhrases{
    PhraseRow{u"missing bearer token", kSessionExpired},
    PhraseRow{u"invalid token", kSessionExpired},
    PhraseRow{u"unauthorized", kSessionExpired},
    PhraseRow{u"user is not active", u"Аккаунт заблокирован или ещё не активирован."},
    PhraseRow{u"admin only", kNoRights},
    PhraseRow{u"forbidden", kNoRights},
    PhraseRow{u"title is required", u"Укажите название."},
    PhraseRow{u"content is required", u"Введите сообщение."},
    PhraseRow{u"prompt is required", u"Опишите задачу перед запуском."},
    PhraseRow{u"amount_rub must be positive", u"Сумма пополнения должна быть больше нуля."},
    PhraseRow{u"not found", kNotFound},
    PhraseRow{u"no rows in result set", kNotFound},
    PhraseRow{u"approve brief first", u"Сначала согласуйте описание проекта."},
    PhraseRow{u"plan must be approved", u"Сначала согласуйте план."},
    PhraseRow{u"task is not in a chat phase", u"Эта задача уже вышла из этапа обсуждения."},
    PhraseRow{u"chat runs are available only for chat tasks",
              u"Рабочий чат доступен только для задач, созданных в режиме чата."},
    PhraseRow{u"task plan can only be generated", u"План можно сформировать только до начала разработки."},
    PhraseRow{u"task plan can only be updated", u"План можно обновить только до начала разработки."},
    PhraseRow{u"task development has already", u"Разработка по этой задаче уже запущена."},
    PhraseRow{u"task development is already", u"Разработка по этой задаче уже запущена."},
    PhraseRow{u"local development can start only after plan discussion",
              u"Локальную разработку можно запустить после обсуждения плана."},
    PhraseRow{u"task plan is empty", u"План задачи пуст. Сформируйте план заново."},
    PhraseRow{u"subtasks are required", u"План задачи пуст. Сформируйте план заново."},
    PhraseRow{u"could not parse plan json",
              u"AI вернул план в неподходящем формате. Попробуйте сформировать план ещё раз."},
    PhraseRow{u"empty plan", u"AI вернул пустой план. Добавьте деталей в задачу и попробуйте снова."},
    PhraseRow{u"deepseek api key not configured", u"API-ключ AI не настроен. Добавьте ключ в админке."},
    PhraseRow{u"api key is not configured", u"API-ключ AI не настроен. Добавьте ключ в админке."},
    PhraseRow{u"недостаточно средств", u"Недостаточно средств для запуска разработки."},
    PhraseRow{u"duplicate key", u"Такая запись уже существует."},
    PhraseRow{u"unique constraint", u"Такая запись уже существует."},
    PhraseRow{u"invalid input syntax for type uuid", u"Некорректный идентификатор объекта."},
};

// The last resort of humanBackendError: by now the message is not empty, holds no known phrase and
// has no Russian letters. `trimmed` comes back unchanged only for a status with no sentence of its
// own, such as 418.
QString backendStatusSentence(int status, const QString &trimmed)
{
    switch (status) {
    case 400:
        return QStringLiteral("Проверьте заполненные поля и попробуйте ещё раз.");
    case 401:
        return QString::fromUtf16(kSessionExpired);
    case 403:
        return QString::fromUtf16(kNoRights);
    case 404:
        return QString::fromUtf16(kNotFound);
    case 409:
        return QStringLiteral("Действие сейчас недоступно из-за текущего состояния объекта.");
    case 402:
        return QStringLiteral("Недостаточно средств для выполнения действия.");
    case 502:
        return QStringLiteral("AI-сервис временно недоступен. Попробуйте позже.");
    default:
        break;
    }
    // Has to follow the switch, since 502 is also above 500 and has its own sentence. A 500 or a
    // 503 ends up here.
    if (status >= 500) {
        return QStringLiteral("Внутренняя ошибка сервера. Попробуйте позже или обратитесь в поддержку.");
    }
    return trimmed;
}

// The sentence of the first row whose phrase the lower-case text holds.
std::optional<QString> phraseSentence(const QString &lower, std::span<const PhraseRow> rows)
{
    // Row order decides, not the position in the text: "not found: invalid token" gives the
    // expired-session sentence, because the "invalid token" row stands before the "not found" row.
    for (const PhraseRow &row : rows) {
        if (lower.contains(QStringView(row.phrase))) {
            return QString::fromUtf16(row.sentence);
        }
    }
    return std::nullopt;
}

// Compares case-sensitively, so callers pass lowered text and lower-case needles. An empty list of
// needles gives false.
bool containsAny(const QString &text, std::initializer_list<const char16_t *> needles)
{
    for (const char16_t *needle : needles) {
        if (text.contains(QStringView(needle))) {
            return true;
        }
    }
    return false;
}

// Used by humanError alone. humanBackendError has its own wording for a missing API key in
// kBackendPhrases, so a change to one does not reach the other.
const QString kWrongEngineKey = QStringLiteral("DeepSeek отклонил API-ключ. Проверьте ключ в админке.");
const QString kEngineKeyMissing = QStringLiteral("API-ключ DeepSeek не настроен. Добавьте ключ в админке.");
const QString kLoginFailed = QStringLiteral("Авторизация не прошла. Проверьте логин и пароль.");
const QString kNoWslNeeded = QStringLiteral(
    "Локальный запуск больше не требует WSL. Проверьте, что приложение собрано с локальным движком Orvane.");

} // namespace

QString humanBackendError(const QString &message, int status)
{
    const QString trimmed = message.trimmed();
    // Checked before the status is looked at: an empty message gives this general sentence even
    // for a 401 or a 404.
    if (trimmed.isEmpty()) {
        return QStringLiteral("Не удалось выполнить запрос. Попробуйте ещё раз.");
    }
    const QString lower = trimmed.toLower();
    if (const auto sentence = phraseSentence(lower, kAccountPhrases)) {
        return *sentence;
    }
    // A phrase outranks the status: "no rows in result set" sent with a 500 is shown as a missing
    // object, not as a server failure.
    if (const auto sentence = phraseSentence(lower, kBackendPhrases)) {
        return *sentence;
    }
    // The backend already wrote a sentence for the user.
    if (hasCyrillic(trimmed)) {
        // Returned with its original capitals, not the lowered copy, and whatever the status is.
        // Being after the tables, it applies only to Russian texts that no phrase has caught.
        return trimmed;
    }
    return backendStatusSentence(status, trimmed);
}

// A single letter is enough. Ё and ё are tested separately because Unicode places them outside the
// А–я range. Letters of other Cyrillic alphabets, such as і, do not count.
bool hasCyrillic(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'А' && u <= u'я') || u == u'Ё' || u == u'ё') {
            return true;
        }
    }
    return false;
}

QString humanError(const QString &text)
{
    QString stripped = text;
    // Exception class prefixes of the text form are noise for the user.
    for (const QString &prefix : {QStringLiteral("Exception: "), QStringLiteral("ApiException: ")}) {
        const qsizetype at = stripped.indexOf(prefix);
        if (at >= 0) {
            stripped.remove(at, prefix.size());
        }
    }
    // "[path] message" of an ApiException: keep the message.
    if (stripped.startsWith(u'[')) {
        // For "[/wallet] Wallet not found" the bracket is found at 8, and the text from 10 on,
        // "Wallet not found", is kept. Without a closing "] " the text stays whole, since the
        // bracket may belong to the message itself.
        const qsizetype close = stripped.indexOf(QStringLiteral("] "));
        if (close >= 0) {
            stripped = stripped.mid(close + 2);
        }
    }
    // Taken after the path has been cut off, so words in a request path cannot pass for phrases of
    // the message. Checks that read `text` instead still see the path.
    const QString lower = stripped.toLower();

    if (const auto sentence = phraseSentence(lower, kAccountPhrases)) {
        return *sentence;
    }
    if (text.contains(u"недостаточно средств")) {
        return QStringLiteral("Недостаточно средств для запуска разработки.");
    }
    // Must stand before the general "unauthorized" check: "Unauthorized: bad API key" concerns the
    // engine's key, and the later check would tell the user to correct their login and password.
    // Both parts are needed, the refusal and the mention of an API key.
    if (containsAny(lower, {u"authentication fails", u"unauthorized"}) && lower.contains(u"api key")) {
        return kWrongEngineKey;
    }
    if (lower.contains(u"deepseek api key not configured") || lower.contains(u"api key is not configured")) {
        return kEngineKeyMissing;
    }
    // The raw input on purpose: a path holding 401 in the "[path] " prefix counts.
    if (text.contains(u"401") || lower.contains(u"unauthorized")) {
        return kLoginFailed;
    }
    // The engine's name alone is not enough, and neither is "not found": only together do they
    // mean that the engine is missing from the build.
    if (containsAny(lower, {u"codex", u"orvane-cli"}) && lower.contains(u"not found")) {
        return QStringLiteral(
            "Локальный движок Orvane не найден в сборке. Переупакуйте приложение с локальным движком.");
    }
    if (lower.contains(u"wsl") || lower.contains(u"ubuntu")) {
        return kNoWslNeeded;
    }
    // Given the raw text, and asked only after the specific causes. A text holding 401, for
    // example, has already been answered as a failed login and never gets this far.
    if (isTransientConnectivityError(text)) {
        return QStringLiteral(
            "Соединение временно недоступно. Orvane автоматически попробует продолжить, когда сеть восстановится.");
    }
    // Reads the raw text too, so a 404 in the path part also counts.
    if (text.contains(u"404")) {
        return QStringLiteral(
            "Сервер не нашёл запрошенный путь. Проверьте, что бэкенд запущен: docker compose up --build");
    }
    // Nothing matched, so the user sees the error's own words, without the leading path. An empty
    // input that reaches this point comes back empty; there is no general sentence as in
    // humanBackendError.
    return stripped;
}

QString humanError(const std::exception &error)
{
    // The exception is reduced to its text here, so the string overload decides by words alone and
    // its type and status code play no part.
    return humanError(errorText(error));
}

QString humanError(const std::exception_ptr &error)
{
    return humanError(errorText(error));
}

bool isMissingOrAuthError(const std::exception &error)
{
    // For an ApiException the status alone decides: a 500 whose message says "not found" gives
    // false, and so does a 403. The 404 thrown by getWallet for an absent wallet gives true.
    if (const auto *api = dynamic_cast<const ApiException *>(&error)) {
        return api->statusCode() == 401 || api->statusCode() == 404;
    }
    // Other exceptions carry no status, so their text is searched for the same kind of phrases the
    // backend uses for 401 and 404.
    const QString lower = errorText(error).toLower();
    return containsAny(
        lower, {u"unauthorized", u"invalid token", u"missing bearer token", u"not found", u"no rows in result set"});
}

bool isMissingOrAuthError(const std::exception_ptr &error)
{
    // Passes on the exception object and not its text, so the dynamic_cast in the overload above
    // can still recognise an ApiException and judge it by status.
    return readException(error, false, [](const std::exception &e) { return isMissingOrAuthError(e); });
}

} // namespace orvane
