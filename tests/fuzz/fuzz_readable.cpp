// Arbitrary stored events and assistant replies through the readable form,
// the display cleaning and the transcript. Besides not crashing: shown texts
// are clipped, never raw JSON, and every event keeps a title.
//
// Input: lines; each line is one event "kind<US>title<US>detail<US>metadata
// JSON" (US = 0x1F, missing fields empty). The whole input is also read as an
// assistant reply and as one event text.

#include "presentation/readable_event.h"
#include "presentation/run_transcript.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace orvane;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void checkShown(const QString &text, qsizetype limit, const QString &fallback)
{
    if (text == fallback) {
        return;
    }
    require(!text.isEmpty() && text.size() <= limit + 3);
    require(!text.startsWith(u'{') && !text.startsWith(u'['));
    require(!text.contains(QChar(0)) && !text.contains(QChar(0x1B)));
}

QString field(std::string_view line, int index)
{
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = line.find('\x1F', start);
        if (start == std::string_view::npos) {
            return {};
        }
        ++start;
    }
    const std::size_t end = line.find('\x1F', start);
    const std::string_view part = line.substr(start, end == std::string_view::npos ? line.npos : end - start);
    return QString::fromUtf8(part.data(), qsizetype(part.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const QString whole = QString::fromUtf8(input.data(), qsizetype(input.size()));
    const Timestamp time = Timestamp::fromUsecs(1'700'000'000'000'000, false);

    (void)cleanAssistantText(whole);
    (void)readableEventFromJson(whole, time);
    (void)readableEventFromClippedJson(whole, time);
    for (const qsizetype limit : {0, 80, 220, 4000}) {
        checkShown(cleanEventDisplayText(whole, u"F"_qs, limit), limit, u"F"_qs);
    }
    checkShown(cleanEventDisplayJson(Json(std::string(input)), u"F"_qs, 220), 220, u"F"_qs);

    QList<ProcessEvent> events;
    std::size_t start = 0;
    while (start <= input.size() && events.size() < 100) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        const std::string_view line = input.substr(start, end - start);
        const QString detail = field(line, 2);
        const QByteArray metadataText = field(line, 3).toUtf8();
        Json metadata =
            Json::parse(metadataText.constData(), metadataText.constData() + metadataText.size(), nullptr, false);
        if (metadata.is_discarded()) {
            metadata = Json::object();
        }
        ProcessEvent event(field(line, 0), field(line, 1), detail.isEmpty() ? std::nullopt : std::optional(detail),
                           std::move(metadata), time);
        const ReadableProcessEvent readable = ReadableProcessEvent::from(event);
        require(!readable.title.isEmpty());
        require(readable.metadata.is_object());
        if (readable.detail) {
            checkShown(*readable.detail, 4000, QString());
        }
        (void)isUsefulReadableEvent(readable);
        events.append(std::move(event));
        start = end + 1;
    }
    for (const bool active : {false, true}) {
        const RunTranscript transcript = RunTranscript::from(events, active);
        require(transcript.entries.size() <= kTranscriptEntryLimit);
        for (const RunTranscriptEntry &entry : transcript.entries) {
            require(!entry.text.isEmpty());
            for (const RunAction &action : entry.actions) {
                if (action.output) {
                    // Its own lines: JSON shows as it is; a last line may say what was cut.
                    require(!action.output->isEmpty() && action.output->size() <= kTranscriptOutputLimit + 64);
                    require(!action.output->contains(QChar(0)) && !action.output->contains(QChar(0x1B)));
                }
            }
        }
    }
    return 0;
}
