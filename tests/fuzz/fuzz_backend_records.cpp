// The backend's answers as the client reads them into records: lists of
// tasks, messages, plan steps and marketplace servers, the wallet, a run's
// credentials and a claim, the task prompts, and the stored events of runs,
// which become progress events and are merged with cached and live ones.
// RecordParseError and the wallet's "not found" are the only failures
// allowed; stored events are read whatever they hold; every record read
// writes back to JSON.
//
// Input: an answer body.

#include "api/answer_decoding.h"
#include "api/answer_readers.h"
#include "conversation/event_merge.h"
#include "core/errors.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace orvane;

namespace {

template<typename Read>
void attempt(Read read)
{
    try {
        read();
    } catch (const RecordParseError &) {
    } catch (const ApiException &error) {
        FUZZ_REQUIRE(error.statusCode() == 404);
    }
}

template<typename Record>
void readBothWays(const Json &value)
{
    attempt([&] { (void)Record::fromJson(value).toJson().dump(); });
    attempt([&] {
        for (const Record &record : readList<QList<Record>>(value, &Record::fromJson)) {
            (void)record.toJson().dump();
        }
    });
}

void readRecords(const Json &value)
{
    readBothWays<ServerTask>(value);
    readBothWays<TaskMessage>(value);
    readBothWays<ChatMessage>(value);
    readBothWays<LocalProject>(value);
    readBothWays<McpServerConfig>(value);
    readBothWays<LocalTaskSchedule>(value);
    attempt([&] {
        for (const ServerTask &task : readList<QList<ServerTask>>(value, &ServerTask::fromServerJson)) {
            (void)task.toJson().dump();
        }
    });
    attempt([&] { (void)readList<QList<McpMarketplaceServer>>(value, &McpMarketplaceServer::fromJson); });
    attempt([&] { (void)McpMarketplaceTool::fromJson(value); });
    attempt([&] {
        const QList<TaskSubtask> steps = readList<QList<TaskSubtask>>(value, &TaskSubtask::fromJson);
        QStringList runs = storedEventRunIds(steps);
        FUZZ_REQUIRE(runs.size() <= kStoredEventRuns && runs.removeDuplicates() == 0);
    });
    attempt([&] { (void)readWallet(value); });
    attempt([&] { (void)LocalRunCredentials::fromJson(value); });
    attempt([&] { (void)readClaim(value); });
    (void)readTaskPrompts(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    Json answer;
    try {
        answer = decodeBody(body, QByteArrayLiteral("application/json"));
    } catch (const DecodeError &) {
        return 0;
    }
    readRecords(answer);
    if (answer.is_object()) {
        for (const auto &[key, value] : answer.items()) {
            readRecords(value);
        }
    }

    // Stored run events, as a list answer: each one is read, whatever it holds.
    std::vector<Json> stored;
    attempt([&] { stored = readList<std::vector<Json>>(answer, [](const Json &element) { return element; }); });
    if (stored.empty() && !answer.is_array()) {
        stored.push_back(answer);
    }
    QList<ProcessEvent> events;
    for (const Json &element : stored) {
        (void)runEventCreatedAt(element, element.is_object() ? element.value("payload", Json()) : Json());
        if (auto event = eventFromServerRun(element)) {
            FUZZ_REQUIRE(!event->title.isEmpty() && event->metadata.is_object());
            (void)eventMetadataKey(event->metadata);
            events.append(std::move(*event));
        }
    }
    const QList<ProcessEvent> merged = mergeProcessEvents(events, events);
    FUZZ_REQUIRE(merged.size() <= kTaskEventLimit && merged.size() <= events.size());
    FUZZ_REQUIRE(processEventListsMatch(merged, mergeProcessEvents(merged, {})));
    FUZZ_REQUIRE(appendLiveEvents(merged, events).size() <= kTaskEventLimit);
    return 0;
}
