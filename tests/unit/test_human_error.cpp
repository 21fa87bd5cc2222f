// The Russian wording of failures: what the backend sent, what a screen shows,
// and which errors mean "gone or signed out".

#include "api/human_error.h"
#include "core/errors.h"

#include "../support/error_kinds.h"

#include <QTest>

#include <stdexcept>

using namespace orvane;
using namespace orvane::testing;

// Checks three functions that turn failures into Russian text, humanBackendError, hasCyrillic and
// humanError, and isMissingOrAuthError, which sorts errors into two groups. Table slots ending in
// _data supply named rows, and Qt Test runs the slot of the same name once per row, so a new case
// normally means one new row. Many rows hold text that fits two rules at once, which pins the
// order of the rules and not just their wording. The two tables of wordings overlap yet differ on
// purpose in places, since humanBackendError also receives a status while humanError works from
// finished text.
class TestHumanError : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows come in three groups: recognised message fragments, Russian text that passes through,
    // and fallbacks chosen by status. The status on a recognised row often points to another
    // wording, which proves that the message is looked at first.
    void backendError_data()
    {
        // Qt Test stores a plain string literal streamed into a row as a QString, so text columns
        // must be declared QString; another column type would fail the type check when the row is
        // filled.
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");

        // These three wordings are shared by message rows and status rows, so both routes to the
        // same meaning must give identical text.
        const QString expired = QStringLiteral("Сессия истекла. Войдите в аккаунт ещё раз.");
        const QString notFound = QStringLiteral("Запрошенный объект не найден или у вас нет к нему доступа.");
        const QString internal =
            QStringLiteral("Внутренняя ошибка сервера. Попробуйте позже или обратитесь в поддержку.");

        // Whitespace alone counts as no message, and that check comes before the status: 500 would
        // otherwise give the internal error text expected further down.
        QTest::newRow("blank") << "  \t " << 500 << "Не удалось выполнить запрос. Попробуйте ещё раз.";
        QTest::newRow("empty") << "" << 200 << "Не удалось выполнить запрос. Попробуйте ещё раз.";
        QTest::newRow("case ignored") << "Invalid Credentials" << 401 << "Неверный email или пароль.";
        QTest::newRow("email and password") << "email and password are required" << 400 << "Укажите email и пароль.";
        QTest::newRow("password short") << "Password must be at least 12 characters" << 400
                                        << "Пароль должен быть не короче 12 символов.";
        QTest::newRow("password long") << "password must be no more than 128 characters" << 400
                                       << "Пароль должен быть не длиннее 128 символов.";
        // This message and the one about the email name share the start "password must not
        // contain", so a match on that start alone would give one of them the wrong advice.
        QTest::newRow("password blanks") << "password must not contain whitespace" << 400
                                         << "Пароль не должен содержать пробелы.";
        QTest::newRow("password classes") << "password must include a digit" << 400
                                          << "Пароль должен содержать строчные и заглавные буквы, цифру и спецсимвол.";
        QTest::newRow("password email") << "password must not contain the email name" << 400
                                        << "Пароль не должен содержать имя из email.";
        QTest::newRow("missing bearer") << "missing bearer token" << 401 << expired;
        QTest::newRow("invalid token") << "invalid token: expired" << 401 << expired;
        // Status 403 by itself means missing rights, yet the word in the message decides and the
        // user is asked to sign in again.
        QTest::newRow("unauthorized") << "Unauthorized" << 403 << expired;
        QTest::newRow("inactive") << "user is not active" << 403 << "Аккаунт заблокирован или ещё не активирован.";
        QTest::newRow("admin only") << "admin only" << 403 << "Недостаточно прав для этого действия.";
        // The reverse pairing: status 400 would ask the user to check the fields, but the message
        // yields the rights wording.
        QTest::newRow("forbidden") << "Forbidden" << 400 << "Недостаточно прав для этого действия.";
        QTest::newRow("title") << "title is required" << 400 << "Укажите название.";
        QTest::newRow("content") << "content is required" << 400 << "Введите сообщение.";
        QTest::newRow("prompt") << "prompt is required" << 400 << "Опишите задачу перед запуском.";
        QTest::newRow("amount") << "amount_rub must be positive" << 400 << "Сумма пополнения должна быть больше нуля.";
        // A 500 with a recognised message must not be shown as an internal server error. The row
        // after it does the same for the database's own wording of a missing row.
        QTest::newRow("not found beats status 500") << "task not found" << 500 << notFound;
        QTest::newRow("no rows") << "sql: no rows in result set" << 500 << notFound;
        QTest::newRow("brief") << "approve brief first" << 409 << "Сначала согласуйте описание проекта.";
        QTest::newRow("plan approved") << "plan must be approved" << 409 << "Сначала согласуйте план.";
        QTest::newRow("chat phase") << "task is not in a chat phase" << 409
                                    << "Эта задача уже вышла из этапа обсуждения.";
        QTest::newRow("chat runs") << "chat runs are available only for chat tasks" << 409
                                   << "Рабочий чат доступен только для задач, созданных в режиме чата.";
        QTest::newRow("plan generated") << "task plan can only be generated before development" << 409
                                        << "План можно сформировать только до начала разработки.";
        QTest::newRow("plan updated") << "task plan can only be updated before development" << 409
                                      << "План можно обновить только до начала разработки.";
        QTest::newRow("development has") << "task development has already started" << 409
                                         << "Разработка по этой задаче уже запущена.";
        QTest::newRow("development is") << "task development is already running" << 409
                                        << "Разработка по этой задаче уже запущена.";
        QTest::newRow("local development") << "local development can start only after plan discussion" << 409
                                           << "Локальную разработку можно запустить после обсуждения плана.";
        // Two different messages, an empty plan and missing subtasks, lead to one wording because
        // the user's next step is the same.
        QTest::newRow("plan empty") << "task plan is empty" << 409 << "План задачи пуст. Сформируйте план заново.";
        QTest::newRow("subtasks") << "subtasks are required" << 400 << "План задачи пуст. Сформируйте план заново.";
        QTest::newRow("plan json") << "could not parse plan JSON" << 502
                                   << "AI вернул план в неподходящем формате. Попробуйте сформировать план ещё раз.";
        QTest::newRow("empty plan") << "AI returned an empty plan" << 502
                                    << "AI вернул пустой план. Добавьте деталей в задачу и попробуйте снова.";
        QTest::newRow("deepseek key") << "DeepSeek API key not configured" << 500
                                      << "API-ключ AI не настроен. Добавьте ключ в админке.";
        QTest::newRow("api key") << "the API key is not configured" << 500
                                 << "API-ключ AI не настроен. Добавьте ключ в админке.";
        // This message is already Russian and would pass through unchanged under the later rule,
        // but the funds rule comes first and replaces it. The capital first letter shows that case
        // folding covers Cyrillic too.
        QTest::newRow("no funds, any case")
            << "Недостаточно средств на балансе" << 402 << "Недостаточно средств для запуска разработки.";
        QTest::newRow("duplicate") << "duplicate key value violates" << 500 << "Такая запись уже существует.";
        QTest::newRow("unique") << "UNIQUE constraint failed" << 500 << "Такая запись уже существует.";
        QTest::newRow("uuid") << "invalid input syntax for type uuid: \"x\"" << 400
                              << "Некорректный идентификатор объекта.";
        // The text contains both "unauthorized" and "not found", and the status is 404. The
        // sign-in wording must win, so moving the not-found rule ahead of it breaks this row.
        QTest::newRow("earlier row wins") << "unauthorized: user not found" << 404 << expired;
        // Russian text is taken as ready for the user: it is trimmed and shown in place of the
        // wording for 409.
        QTest::newRow("Russian passes 409") << "  Проект уже удалён " << 409 << "Проект уже удалён";
        QTest::newRow("Russian passes 500") << "Ошибка базы" << 500 << "Ошибка базы";
        // Ё is U+0401, outside the contiguous block from А (U+0410) to я (U+044F), so a plain
        // range test would miss it and show the internal error text.
        QTest::newRow("Ё alone is Russian") << "Ё" << 500 << "Ё";
        // From here the messages match no rule and hold no Russian, so the status alone picks the
        // wording.
        QTest::newRow("400") << "bad" << 400 << "Проверьте заполненные поля и попробуйте ещё раз.";
        QTest::newRow("401") << "HTTP 401" << 401 << expired;
        QTest::newRow("402") << "HTTP 402" << 402 << "Недостаточно средств для выполнения действия.";
        QTest::newRow("403") << "HTTP 403" << 403 << "Недостаточно прав для этого действия.";
        QTest::newRow("404") << "HTTP 404" << 404 << notFound;
        QTest::newRow("409") << "HTTP 409" << 409 << "Действие сейчас недоступно из-за текущего состояния объекта.";
        // 502 has its own wording about the AI service, while 503, 500 and 599 share the general
        // server error. The specific case therefore has to be tested before the 5xx range.
        QTest::newRow("502") << "HTTP 502" << 502 << "AI-сервис временно недоступен. Попробуйте позже.";
        QTest::newRow("503") << "HTTP 503" << 503 << internal;
        QTest::newRow("500") << "oops" << 500 << internal;
        QTest::newRow("599") << "oops" << 599 << internal;
        // A status without a wording of its own returns the message itself, with the surrounding
        // blanks removed.
        QTest::newRow("418 unchanged, trimmed") << " HTTP 418 " << 418 << "HTTP 418";
        // Being non-Latin is not enough to pass through; Greek letters still fall to the wording
        // for status 500.
        QTest::newRow("Greek is not Cyrillic") << "αβγ" << 500 << internal;
    }

    void backendError()
    {
        // QFETCH looks columns up by name and type, so these declarations must stay in step with
        // the addColumn calls of the matching _data slot.
        QFETCH(QString, message);
        QFETCH(int, status);
        QFETCH(QString, expected);
        QCOMPARE(humanBackendError(message, status), expected);
    }

    // Fixes which letters count as Russian, the test that lets a backend message through
    // untranslated. Both ends of the alphabet block and the separate ё are covered.
    void cyrillic_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("latin") << "hello" << false;
        // The middle letter is the Cyrillic А between two Latin x, so one Russian letter anywhere
        // in the text is enough.
        QTest::newRow("А") << "xАx" << true;
        QTest::newRow("я") << "я" << true;
        QTest::newRow("ё") << "ё" << true;
        // This і is the Cyrillic letter U+0456, not the Latin i. It lies past я and is not ё, so
        // the answer is false although Unicode calls it Cyrillic.
        QTest::newRow("Ukrainian і only") << "і" << false;
        // Ђ is U+0402, directly after Ё at U+0401, and guards against widening the range to take
        // in Ё.
        QTest::newRow("Ђ outside the range") << "Ђ" << false;
    }

    void cyrillic()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(hasCyrillic(text), expected);
    }

    // Input here is the complete text of an error, possibly with a class prefix and a request path
    // in brackets. Rows show both what is stripped and which words replace the whole text.
    void humanText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        const QString connection = QStringLiteral(
            "Соединение временно недоступно. Orvane автоматически попробует продолжить, когда сеть восстановится.");
        const QString noWsl = QStringLiteral(
            "Локальный запуск больше не требует WSL. Проверьте, что приложение собрано с локальным движком Orvane.");
        const QString login = QStringLiteral("Авторизация не прошла. Проверьте логин и пароль.");

        // The bracketed path and the blank after it are removed before the text is shown.
        QTest::newRow("ApiException text form")
            << "[/tasks/t1] Запрошенный объект не найден или у вас нет к нему доступа."
            << "Запрошенный объект не найден или у вас нет к нему доступа.";
        QTest::newRow("Exception prefix") << "Exception: something odd"
                                          << "something odd";
        // Prefixes may be stacked: "Exception: ", then "ApiException: ", then "[/x] " all go,
        // leaving one word.
        QTest::newRow("both prefixes") << "Exception: ApiException: [/x] Готово"
                                       << "Готово";
        // Brackets count as a path prefix only with a blank behind them, so ordinary text that
        // starts with a bracket survives whole.
        QTest::newRow("bracket without blank kept") << "[x]y"
                                                    << "[x]y";
        QTest::newRow("credentials") << "Exception: Invalid credentials"
                                     << "Неверный email или пароль.";
        QTest::newRow("email and password") << "email and password required"
                                            << "Укажите email и пароль.";
        // The text stops short of the word "characters" used by the backend row, so a fragment of
        // the message must be enough for a match.
        QTest::newRow("password 12") << "password must be at least 12"
                                     << "Пароль должен быть не короче 12 символов.";
        QTest::newRow("password 128") << "password must be no more than 128"
                                      << "Пароль должен быть не длиннее 128 символов.";
        QTest::newRow("password blanks") << "password must not contain whitespace"
                                         << "Пароль не должен содержать пробелы.";
        QTest::newRow("password include") << "password must include"
                                          << "Пароль должен содержать строчные и заглавные буквы, цифру и спецсимвол.";
        QTest::newRow("password email") << "password must not contain the email name"
                                        << "Пароль не должен содержать имя из email.";
        QTest::newRow("funds as written") << "[/local-runs] недостаточно средств"
                                          << "Недостаточно средств для запуска разработки.";
        // Unlike humanBackendError, the funds rule here respects case. The capital letter prevents
        // the match, and the text merely loses its path: "Недостаточно средств" stays as it was.
        QTest::newRow("funds capitalised does not match row 8") << "[/local-runs] Недостаточно средств"
                                                                << "Недостаточно средств";
        QTest::newRow("key rejected") << "Authentication Fails: bad API key"
                                      << "DeepSeek отклонил API-ключ. Проверьте ключ в админке.";
        // "unauthorized" alone leads to the login wording below, so the rule about a rejected key
        // has to be tried before it.
        QTest::newRow("key rejected, unauthorized") << "unauthorized api key"
                                                    << "DeepSeek отклонил API-ключ. Проверьте ключ в админке.";
        // humanBackendError gives a more general wording for this same message; here the provider
        // is named. The two expectations are not interchangeable.
        QTest::newRow("key missing") << "DeepSeek API key not configured"
                                     << "API-ключ DeepSeek не настроен. Добавьте ключ в админке.";
        QTest::newRow("key missing 2") << "api key is not configured"
                                       << "API-ключ DeepSeek не настроен. Добавьте ключ в админке.";
        // The number is found inside the path, so matching sees the text before the prefix is
        // stripped. Stripping first would return "Готово" and fail this row.
        QTest::newRow("401 in the path") << "[/runs/401] Готово" << login;
        QTest::newRow("unauthorized") << "Unauthorized" << login;
        // Here "not found" beside the name of the engine concerns the bundled program, not a
        // backend object, so the advice is to repackage the application.
        QTest::newRow("engine missing") << "orvane-cli: file not found"
                                        << "Локальный движок Orvane не найден в сборке. Переупакуйте приложение с "
                                           "локальным движком.";
        QTest::newRow("codex missing") << "Codex Not Found"
                                       << "Локальный движок Orvane не найден в сборке. Переупакуйте приложение с "
                                          "локальным движком.";
        QTest::newRow("wsl") << "WSL is not installed" << noWsl;
        QTest::newRow("ubuntu") << "Ubuntu distro missing" << noWsl;
        // Refusal, timeout, a 503 and the Russian word for network all lead to one message that
        // promises a retry.
        QTest::newRow("refused connection") << "ClientException: Connection refused" << connection;
        QTest::newRow("timeout") << "TimeoutException: GET http://h/me timed out after 30000 ms" << connection;
        QTest::newRow("503 text") << "[/wallet] HTTP 503" << connection;
        QTest::newRow("Russian network word") << "Нет сеть" << connection;
        // As with 401, the number in the path is enough to select the wording.
        QTest::newRow("404 in the path") << "[/tasks/404] Готово"
                                         << "Сервер не нашёл запрошенный путь. Проверьте, что бэкенд запущен: "
                                            "docker compose up --build";
        QTest::newRow("no row") << "[/tasks/t1] Проект архивирован"
                                << "Проект архивирован";
        // Empty input stays empty, whereas humanBackendError replaces it with a general request to
        // try again.
        QTest::newRow("empty") << ""
                               << "";
    }

    void humanText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(humanError(text), expected);
    }

    // Covers the overloads that take error objects. They need different argument types, so the
    // cases are written out instead of being table rows.
    void humanErrorOfErrors()
    {
        // The status and path are passed separately from the message, and neither may appear in
        // the result.
        QCOMPARE(humanError(ApiException(QStringLiteral("Укажите название."), 400, QStringLiteral("/projects"))),
                 QStringLiteral("Укажите название."));
        // The transport text goes through the same wording rules as plain text: "Connection
        // refused" selects the retry message, and the method and address disappear.
        QCOMPARE(humanError(ConnectionError(QStringLiteral("GET http://h/me: Connection refused"))),
                 QStringLiteral("Соединение временно недоступно. Orvane автоматически попробует продолжить, когда "
                                "сеть восстановится."));
        // An error that is none of the project's types keeps its what() text when no rule matches.
        QCOMPARE(humanError(std::make_exception_ptr(std::runtime_error("plain failure"))),
                 QStringLiteral("plain failure"));
    }

    // The kind column selects the error type to build, because the function treats backend answers
    // and other errors by different rules.
    void missingOrAuth_data()
    {
        QTest::addColumn<ErrorKind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");

        QTest::newRow("api 401") << ErrorKind::Api << 401 << "anything" << true;
        QTest::newRow("api 404") << ErrorKind::Api << 404 << "anything" << true;
        // For a backend answer the status alone decides: 403 is neither gone nor signed out,
        // whatever the text says. The next row does the same with 500.
        QTest::newRow("api 403 saying not found") << ErrorKind::Api << 403 << "not found" << false;
        QTest::newRow("api 500 saying unauthorized") << ErrorKind::Api << 500 << "unauthorized" << false;
        // Without a backend status the text is searched instead, ignoring case.
        QTest::newRow("text unauthorized") << ErrorKind::Runtime << 0 << "Unauthorized" << true;
        QTest::newRow("text invalid token") << ErrorKind::Runtime << 0 << "Invalid Token" << true;
        QTest::newRow("text missing bearer") << ErrorKind::Runtime << 0 << "missing bearer token" << true;
        QTest::newRow("text not found") << ErrorKind::Runtime << 0 << "user NOT FOUND" << true;
        QTest::newRow("text no rows") << ErrorKind::Runtime << 0 << "no rows in result set" << true;
        QTest::newRow("text other") << ErrorKind::Runtime << 0 << "disk full" << false;
        // Transport errors are judged by text as well, so a failed host lookup counts as missing
        // because it contains "not found". A refused connection does not.
        QTest::newRow("transport") << ErrorKind::Connection << 0 << "Host not found" << true;
        QTest::newRow("transport refused") << ErrorKind::Connection << 0 << "Connection refused" << false;
    }

    void missingOrAuth()
    {
        QFETCH(ErrorKind, kind);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, expected);

        QCOMPARE(isMissingOrAuthError(makeError(kind, text, status)), expected);
        // A null exception pointer must give false and not be rethrown. The check does not depend
        // on the row and simply repeats with each one.
        QVERIFY(!isMissingOrAuthError(std::exception_ptr()));
    }
};

QTEST_APPLESS_MAIN(TestHumanError)
#include "test_human_error.moc"
