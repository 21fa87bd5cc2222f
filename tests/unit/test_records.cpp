/*
 * Feeds JSON literals to the records' readers and compares the fields, the derived state and the
 * text written back. Qt Test calls a slot once for each row that its _data twin adds, and the
 * slots share no state, so each can be run alone. Bad input is expected to end in different ways:
 * a wrong JSON type throws for the whole object, an unreadable time text falls back to the present
 * or to no value, and an unknown status text becomes Other.
 */
#include "core/records.h"

#include <QMetaEnum>

#include <QTest>

using namespace orvane;

class TestRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatRubles_data();
    void formatRubles();
    void serverTaskDefaultsAndLegacyForm();
    void subtaskDerivedState_data();
    void subtaskDerivedState();
    void mcpServerArgsAndEnv();
    void credentialsModel_data();
    void credentialsModel();
    void wrongTypesFailTheWholeObject_data();
    void wrongTypesFailTheWholeObject();
    void integersTruncateTowardZero_data();
    void integersTruncateTowardZero();
    void timesReadAndWrite_data();
    void timesReadAndWrite();
    void timesRejected_data();
    void timesRejected();
    void missingTimeIsNow();
    void recordsRoundTrip();
    void newLocalIdShape();
    void statusesConvertAtTheEdge();
};

void TestRecords::formatRubles_data()
{
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0,00 ₽");
    // The whole part of -5 divided by 100 is 0, which carries no sign, so the minus has to be
    // written apart from the digits.
    QTest::newRow("negative kopecks") << qint64(-5) << QStringLiteral("-0,05 ₽");
    QTest::newRow("no grouping") << qint64(123456) << QStringLiteral("1234,56 ₽");
    QTest::newRow("large negative") << qint64(-100001) << QStringLiteral("-1000,01 ₽");
    // The smallest qint64 has no positive counterpart, so negating it before formatting would
    // overflow. The row pins all its digits: -9223372036854775808 splits into 92233720368547758
    // and 08.
    QTest::newRow("minimum") << std::numeric_limits<qint64>::min() << QStringLiteral("-92233720368547758,08 ₽");
}

void TestRecords::formatRubles()
{
    QFETCH(qint64, amount);
    QFETCH(QString, text);
    // The namespace is needed here: without it the name would find this slot itself, which takes
    // no arguments.
    QCOMPARE(orvane::formatRubles(amount), text);
}

void TestRecords::serverTaskDefaultsAndLegacyForm()
{
    // Neither status nor mode is given, so both defaults show: the status "discussion" and chat
    // mode.
    const auto plain = ServerTask::fromServerJson(Json::parse(R"({"id": "t1", "title": "x"})"));
    QVERIFY(plain.isChatMode());
    QCOMPARE(plain.status, QStringLiteral("discussion"));

    // The older form has a "done" flag in place of a status: true reads as "done" in chat mode.
    // Its description is dropped, so the "z" given here must not come back.
    const auto legacyDone = ServerTask::fromJson(Json::parse(R"({"id": "a", "done": true, "description": "z"})"));
    QCOMPARE(legacyDone.id, QStringLiteral("a"));
    QCOMPARE(legacyDone.status, QStringLiteral("done"));
    QCOMPARE(legacyDone.taskMode, QStringLiteral("chat"));
    QVERIFY(legacyDone.description.isEmpty());
    QVERIFY(legacyDone.isDone());

    // A missing id is filled in rather than left empty, so the record can still be told from
    // others.
    const auto legacyOpen = ServerTask::fromJson(Json::parse(R"({"done": false})"));
    QVERIFY(!legacyOpen.id.isEmpty());
    QCOMPARE(legacyOpen.status, QStringLiteral("discussion"));

    // In the older form the update time follows created_at: the 2030 value in the JSON is ignored
    // and the 2024 one is expected.
    const auto legacyTimes = ServerTask::fromJson(Json::parse(
        R"({"done": true, "created_at": "2024-01-02T03:04:05.000Z", "updated_at": "2030-01-01T00:00:00Z"})"));
    QCOMPARE(legacyTimes.updatedAt.toIso(), QStringLiteral("2024-01-02T03:04:05.000Z"));

    const auto staged = ServerTask::fromServerJson(Json::parse(R"({"status": "testing", "task_mode": "staged"})"));
    QVERIFY(!staged.isChatMode());
    QVERIFY(staged.isRunning());
}

void TestRecords::subtaskDerivedState_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("queued");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("done");
    QTest::addColumn<bool>("failed");
    // Pending alone does not mean queued: this row and the next differ only in agent_run_id, and
    // only the one with a run id counts as queued.
    QTest::newRow("pending with run") << R"({"status": "pending", "agent_run_id": "r"})" << true << false << false
                                      << false;
    QTest::newRow("pending without run") << R"({"status": "pending"})" << false << false << false << false;
    // The flags do not exclude each other. The step's own status still says running while its run
    // has completed, so both running and done are true; callers that test them in turn must choose
    // the order with care.
    QTest::newRow("run completed") << R"({"status": "running", "agent_run_status": "completed"})" << false << true
                                   << true << false;
    // The run's status is enough by itself: the step status "x" matches nothing, yet the step
    // counts as queued.
    QTest::newRow("run queued") << R"({"status": "x", "agent_run_status": "queued"})" << true << false << false
                                << false;
    QTest::newRow("failed") << R"({"agent_run_status": "failed"})" << false << false << false << true;
}

void TestRecords::subtaskDerivedState()
{
    QFETCH(QString, json);
    const auto s = TaskSubtask::fromJson(Json::parse(json.toStdString()));
    QTEST(s.isQueued(), "queued");
    QTEST(s.isRunning(), "running");
    QTEST(s.isDone(), "done");
    QTEST(s.isFailed(), "failed");
}

void TestRecords::mcpServerArgsAndEnv()
{
    // Arguments that are not text are kept as their JSON text, so 3, null and true become "3",
    // "null" and "true". Variable names are trimmed and a blank name is dropped, which leaves two
    // of the three; values keep their blanks, as "x y " shows.
    const auto c = McpServerConfig::fromJson(
        Json::parse(R"({"args": ["-y", 3, null, true], "env": {" KEY ": 5, "   ": "dropped", "B": "x y "}})"));
    QCOMPARE(c.args, (QStringList{"-y", "3", "null", "true"}));
    QCOMPARE(c.env.size(), size_t(2));
    QCOMPARE(c.env[0].first, QStringLiteral("KEY"));
    QCOMPARE(c.env[0].second, QStringLiteral("5"));
    QCOMPARE(c.env[1].second, QStringLiteral("x y "));
    QCOMPARE(c.transport, QStringLiteral("stdio"));
    QVERIFY(c.enabled);

    // Names equal after trimming are one variable (a repeated key would make
    // config.toml unreadable): the later value wins, in the first one's place.
    const auto twice =
        McpServerConfig::fromJson(Json::parse(R"({"env": {"PATH_X": "1", "B": "b", " PATH_X": "2", "PATH_X ": "3"}})"));
    QCOMPARE(twice.env,
             (EnvList{{QStringLiteral("PATH_X"), QStringLiteral("3")}, {QStringLiteral("B"), QStringLiteral("b")}}));

    // A wrong container type for args or env gives an empty list and does not throw, unlike the
    // wrong field types further below.
    const auto odd = McpServerConfig::fromJson(Json::parse(R"({"args": "x", "env": [1]})"));
    QVERIFY(odd.args.isEmpty());
    QVERIFY(odd.env.empty());

    const auto copy = c.copyWith(false);
    QVERIFY(!copy.enabled);
    QCOMPARE(copy.args, c.args);

    // The written text is searched instead of the parsed object because the key order is part of
    // what is checked: "id" comes first, and bearer_token last, right before the closing brace.
    const std::string keys = c.toJson().dump();
    QVERIFY(keys.find(R"({"id":)") == 0);
    QVERIFY(keys.find(R"("bearer_token_env_var":"","bearer_token":""})") != std::string::npos);
}

void TestRecords::credentialsModel_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("model");
    QTest::newRow("none") << R"({})"
                          << "orvane";
    QTest::newRow("codex only") << R"({"codex_model": "c"})"
                                << "c";
    QTest::newRow("both") << R"({"codex_model": "c", "orvane_model": "o"})"
                          << "o";
    // A null counts as missing, so the choice goes on to codex_model. With neither field set, the
    // name "orvane" is used.
    QTest::newRow("null orvane") << R"({"codex_model": "c", "orvane_model": null})"
                                 << "c";
}

void TestRecords::credentialsModel()
{
    QFETCH(QString, json);
    QTEST(LocalRunCredentials::fromJson(Json::parse(json.toStdString())).model, "model");
}

void TestRecords::wrongTypesFailTheWholeObject_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("json");
    QTest::newRow("task title number") << "task"
                                       << R"({"title": 5})";
    QTest::newRow("project title number") << "project"
                                          << R"({"title": 5})";
    QTest::newRow("subtask id number") << "subtask"
                                       << R"({"id": 5})";
    QTest::newRow("subtask sort order text") << "subtask"
                                             << R"({"sort_order": "2"})";
    QTest::newRow("credentials max_turns text") << "credentials"
                                                << R"({"max_turns": "3"})";
    // The budget is the reverse of max_turns: here it is the number that is refused, while above
    // it is the text.
    QTest::newRow("credentials max_budget number") << "credentials"
                                                   << R"({"max_budget_usd": 3})";
    QTest::newRow("wallet id number") << "wallet"
                                      << R"({"id": 1})";
    QTest::newRow("mcp enabled text") << "mcp"
                                      << R"({"enabled": "yes"})";
    // A time of the wrong JSON type throws, whereas a text that merely does not read as a time is
    // tolerated, as missingTimeIsNow shows for last_run_at.
    QTest::newRow("schedule time number") << "schedule"
                                          << R"({"next_run_at": 5})";
    QTest::newRow("claim title list") << "claim"
                                      << R"({"title": []})";
    QTest::newRow("not an object") << "task"
                                   << R"([1])";
}

void TestRecords::wrongTypesFailTheWholeObject()
{
    QFETCH(QString, record);
    QFETCH(QString, json);
    // Parsed outside the lambda, so a typing error in a row's JSON cannot be taken for the
    // exception under test.
    const Json j = Json::parse(json.toStdString());
    // Only the throw matters, so the results are discarded. A record name that matches no branch
    // reads nothing and throws nothing, which fails the row; a new kind of record therefore needs
    // its own branch here.
    const auto parse = [&] {
        if (record == "task")
            (void)ServerTask::fromJson(j);
        else if (record == "project")
            (void)LocalProject::fromJson(j);
        else if (record == "subtask")
            (void)TaskSubtask::fromJson(j);
        else if (record == "credentials")
            (void)LocalRunCredentials::fromJson(j);
        else if (record == "wallet")
            (void)Wallet::fromJson(j);
        else if (record == "mcp")
            (void)McpServerConfig::fromJson(j);
        else if (record == "schedule")
            (void)LocalTaskSchedule::fromJson(j);
        else if (record == "claim")
            (void)DesktopLocalRunClaim::fromJson(j);
    };
    QVERIFY_THROWS_EXCEPTION(RecordParseError, parse());
}

void TestRecords::integersTruncateTowardZero_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("2.9") << "2.9" << qint64(2);
    // Tells cutting from rounding down: -2.9 gives -2, where a floor would give -3.
    QTest::newRow("-2.9") << "-2.9" << qint64(-2);
    QTest::newRow("1e3") << "1e3" << qint64(1000);
    QTest::newRow("null") << "null" << qint64(0);
}

void TestRecords::integersTruncateTowardZero()
{
    QFETCH(QString, value);
    // The value is pasted in without quotes so that it reaches the reader as a JSON number or
    // null. Quoted, it would be a text, which sort_order refuses.
    const auto s = TaskSubtask::fromJson(Json::parse(("{\"sort_order\": " + value + "}").toStdString()));
    QTEST(s.sortOrder, "expected");
}

void TestRecords::timesReadAndWrite_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("written");
    QTest::newRow("utc millis") << "2024-05-01T10:00:00Z"
                                << "2024-05-01T10:00:00.000Z";
    // The fraction is written with three digits when the microseconds end in 000, and with six
    // otherwise; the next row shows the shorter form.
    QTest::newRow("utc micros") << "2024-05-01T10:00:00.123456Z"
                                << "2024-05-01T10:00:00.123456Z";
    QTest::newRow("micros with zero tail") << "2024-05-01T10:00:00.123000Z"
                                           << "2024-05-01T10:00:00.123Z";
    // The seventh digit is cut, not rounded: .1234567 gives .123456, while rounding would give
    // .123457.
    QTest::newRow("nanos cut to micros") << "2024-05-01T10:00:00.1234567Z"
                                         << "2024-05-01T10:00:00.123456Z";
    QTest::newRow("offset becomes utc") << "2024-05-01T13:30:00+03:00"
                                        << "2024-05-01T10:30:00.000Z";
    // Blank separator, one-digit fraction and an offset without a colon in one input. Two hours
    // behind UTC means adding two: 08:00 becomes 10:00, and .5 is filled up to .500.
    QTest::newRow("negative offset") << "2024-05-01 08:00:00.5-0200"
                                     << "2024-05-01T10:00:00.500Z";
    // Without a zone the time is taken as local, and it is written without "Z" so that reading it
    // again does not turn it into UTC.
    QTest::newRow("local stays local") << "2024-05-01T10:00:00.250"
                                       << "2024-05-01T10:00:00.250";
    QTest::newRow("blank separator") << "2024-05-01 10:00:00"
                                     << "2024-05-01T10:00:00.000";
    QTest::newRow("no seconds") << "2024-05-01T10:00Z"
                                << "2024-05-01T10:00:00.000Z";
    QTest::newRow("comma fraction, lower-case z") << "2024-05-01T10:00:00,5z"
                                                  << "2024-05-01T10:00:00.500Z";
    QTest::newRow("blanks around and before the zone") << " \t2024-05-01T10:00:00 +0300\n"
                                                       << "2024-05-01T07:00:00.000Z";
    QTest::newRow("hours-only offset") << "2024-05-01T10:00-05"
                                       << "2024-05-01T15:00:00.000Z";
}

void TestRecords::timesRejected_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("empty") << "";
    QTest::newRow("date only") << "2024-05-01";
    QTest::newRow("short year") << "24-05-01T10:00:00Z";
    QTest::newRow("one-digit second") << "2024-05-01T10:00:5Z";
    QTest::newRow("fraction without digits") << "2024-05-01T10:00:00.Z";
    QTest::newRow("fraction without seconds") << "2024-05-01T10:00.5Z";
    QTest::newRow("three-digit offset") << "2024-05-01T10:00:00+053";
    QTest::newRow("offset with a lone colon") << "2024-05-01T10:00:00+05:";
    QTest::newRow("trailing text") << "2024-05-01T10:00:00Z later";
    QTest::newRow("other separator") << "2024-05-01/10:00:00";
    // QChar::isDigit accepts this character as well, so the parser has to compare against the
    // ASCII digits themselves.
    QTest::newRow("non-ASCII digit") << QStringLiteral("2024-05-01T10:00:0\u0661");
    // 2024 is a leap year, but February still ends on the 29th. The date must be refused, not
    // carried over into March.
    QTest::newRow("no such day") << "2024-02-30T10:00:00Z";
    QTest::newRow("no such hour") << "2024-05-01T24:00:00Z";
    QTest::newRow("offset beyond a day") << "2024-05-01T10:00:00+24:00";
}

void TestRecords::timesRejected()
{
    QFETCH(QString, input);
    QVERIFY(!Timestamp::parse(input).has_value());
}

void TestRecords::timesReadAndWrite()
{
    QFETCH(QString, input);
    const auto t = Timestamp::parse(input);
    QVERIFY(t.has_value());
    QTEST(t->toIso(), "written");
    // The written form must be stable: reading it and writing it again gives the same text, so
    // repeated saving cannot shift a time or lose digits.
    QCOMPARE(Timestamp::parse(t->toIso())->toIso(), t->toIso());
}

void TestRecords::missingTimeIsNow()
{
    // Taken before the record is read, so the comparison below proves that the fallback was the
    // clock at reading time and not some fixed date.
    const auto before = Timestamp::nowLocal();
    const auto m = TaskMessage::fromJson(Json::parse(R"({"created_at": "yesterday"})"));
    QVERIFY(!m.createdAt.isUtc());
    QVERIFY(before.usecsSinceEpoch() <= m.createdAt.usecsSinceEpoch());
    QVERIFY(!m.id.isEmpty());

    // An optional time behaves differently from created_at: unreadable text leaves it unset, and
    // it is written as null. Filling in the present here would claim a run that never took place.
    const auto s = LocalTaskSchedule::fromJson(Json::parse(R"({"last_run_at": "garbage"})"));
    QVERIFY(!s.lastRunAt.has_value());
    QCOMPARE(s.title, QStringLiteral("Запланированный запуск"));
    QVERIFY(s.toJson()["last_run_at"].is_null());
}

void TestRecords::recordsRoundTrip()
{
    // The dumps are compared as text, so key order, time precision and the "Z" must survive as
    // well as the values. The literals therefore have no blanks and list their keys in the order
    // toJson writes them.
    const Json project = Json::parse(
        R"({"id":"p","title":"Проект","path":"/x","server_project_id":"s","created_at":"2024-05-01T10:00:00.000Z"})");
    QCOMPARE(LocalProject::fromJson(project).toJson().dump(), project.dump());

    // The two times differ by one microsecond, so updated_at also proves that six digits survive
    // where created_at keeps three.
    const Json task = Json::parse(R"({"id":"t","project_id":"s","title":"T","description":"d","status":"planning",)"
                                  R"("task_mode":"staged","created_at":"2024-05-01T10:00:00.000Z",)"
                                  R"("updated_at":"2024-05-01T10:00:00.000001Z"})");
    QCOMPARE(ServerTask::fromJson(task).toJson().dump(), task.dump());

    const Json schedule = Json::parse(R"({"id":"x","project_id":"p","task_id":"t","title":"T","prompt":"go",)"
                                      R"("schedule_kind":"daily","next_run_at":"2024-05-01T10:00:00.000",)"
                                      R"("enabled":false,"last_run_at":"2024-04-30T10:00:00.000"})");
    QCOMPARE(LocalTaskSchedule::fromJson(schedule).toJson().dump(), schedule.dump());
}

void TestRecords::newLocalIdShape()
{
    const QString id = newLocalId();
    const auto parts = id.split(QLatin1Char('-'));
    QCOMPARE(parts.size(), 2);
    bool ok = false;
    // The && runs its left side first, so ok already holds the outcome of the conversion when it
    // is read.
    QVERIFY(parts[0].toLongLong(&ok) > 1'600'000'000'000'000LL && ok);
    QVERIFY(!parts[1].startsWith(QLatin1Char('0')) || parts[1] == QLatin1String("0"));
    // Only ok is of interest: the second part must be a hexadecimal number that fits 64 bits, and
    // the check above allows it no leading zeros.
    parts[1].toULongLong(&ok, 16);
    QVERIFY(ok);
    QVERIFY(newLocalId() != newLocalId());
}

// Every known wire text becomes its enum value and back; anything else is
// Other, and the record keeps its own text.
void TestRecords::statusesConvertAtTheEdge()
{
    // A QCOMPARE that fails in here returns from the lambda only. The failure is recorded, but the
    // slot goes on with the next enum.
    const auto roundTrips = [](auto values, auto fromWire, auto toWire) {
        for (const auto &[value, wire] : values) {
            QCOMPARE(fromWire(QString::fromLatin1(wire)), value);
            QCOMPARE(toWire(value), QString::fromLatin1(wire));
        }
    };
    // The vector type is spelled out because a generic parameter cannot deduce its type from a
    // bare braced list.
    roundTrips(std::vector<std::pair<TaskStatus::Value, const char *>>{{TaskStatus::Discussion, "discussion"},
                                                                       {TaskStatus::Planning, "planning"},
                                                                       {TaskStatus::Development, "development"},
                                                                       {TaskStatus::Testing, "testing"},
                                                                       {TaskStatus::Done, "done"},
                                                                       {TaskStatus::Failed, "failed"}},
               TaskStatus::fromWire, TaskStatus::toWire);
    roundTrips(std::vector<std::pair<StepStatus::Value, const char *>>{{StepStatus::Pending, "pending"},
                                                                       {StepStatus::Running, "running"},
                                                                       {StepStatus::Done, "done"},
                                                                       {StepStatus::Failed, "failed"}},
               StepStatus::fromWire, StepStatus::toWire);
    roundTrips(std::vector<std::pair<RunStatus::Value, const char *>>{{RunStatus::Completed, "completed"},
                                                                      {RunStatus::Failed, "failed"},
                                                                      {RunStatus::Canceled, "canceled"}},
               RunStatus::fromWire, RunStatus::toWire);
    roundTrips(std::vector<std::pair<EventKind::Value, const char *>>{{EventKind::Running, "running"},
                                                                      {EventKind::Reading, "reading"},
                                                                      {EventKind::Thinking, "thinking"},
                                                                      {EventKind::Writing, "writing"},
                                                                      {EventKind::Checking, "checking"},
                                                                      {EventKind::Done, "done"},
                                                                      {EventKind::Error, "error"}},
               EventKind::fromWire, EventKind::toWire);

    // Matching is exact: a capital letter, a leading blank or an empty text all lead to Other,
    // with no trimming or case folding.
    for (const QString &odd : {QString(), QStringLiteral("Done"), QStringLiteral("review"), QStringLiteral(" done")}) {
        QCOMPARE(TaskStatus::fromWire(odd), TaskStatus::Other);
        QCOMPARE(StepStatus::fromWire(odd), StepStatus::Other);
        QCOMPARE(RunStatus::fromWire(odd), RunStatus::Other);
        QCOMPARE(EventKind::fromWire(odd), EventKind::Other);
    }
    // Other has no wire text of its own, so converting "review" to the enum and back would lose
    // it. Code that passes a status on has to use the record's text.
    QCOMPARE(TaskStatus::toWire(TaskStatus::Other), QString());

    ServerTask task;
    task.status = QStringLiteral("review");
    QCOMPARE(task.statusValue(), TaskStatus::Other);
    QCOMPARE(task.status, QStringLiteral("review"));
    QCOMPARE(ProcessEvent(QStringLiteral("writing"), QStringLiteral("t")).kindValue(), EventKind::Writing);
    // The enums carry their names to QML.
    QCOMPARE(QMetaEnum::fromType<TaskStatus::Value>().valueToKey(TaskStatus::Planning), "Planning");
}

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
