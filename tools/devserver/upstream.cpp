/*
 * Sends one model request from the proxy to a configured HTTP server and turns what comes back
 * into the ModelTurn the proxy answers with. `forward` builds the outgoing body for the wire in
 * use, posts it and returns at once; when the reply finishes, `read` sorts out failures and
 * `turnFromAnswer` picks the parser by wire and by whether the body is an event stream. The
 * parsers that succeed end in `makeTurn`, which fills in usage, id and model. Failures travel as
 * HttpError exceptions up to `forward`, which hands them to the caller's callback instead of
 * letting them escape into the event loop.
 */
#include "upstream.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace orvane::devserver {

namespace {

// An answer the engine could not send back in its next request is of no use; beyond this it is refused.
constexpr qint64 kMaxAnswerBytes = 32 * 1024 * 1024;
// Usage figures beyond this are nonsense and would overflow the cost.
constexpr qint64 kMaxTokens = qint64(1) << 40;
// Tool calls of one streamed answer; the index of a call picks its slot.
constexpr qint64 kMaxStreamedCalls = 256;

void logUpstream(const std::string &text)
{
    std::fprintf(stderr, "%s upstream: %s\n", qPrintable(nowIso()), text.c_str());
}

// Logs the detail, then leaves by a 502. Being [[noreturn]], it can stand as a guard, and the code
// after it may rely on the condition it checked.
[[noreturn]] void malformed(const std::string &what)
{
    logUpstream("unreadable answer: " + what);
    throw HttpError(502, "model answer is malformed: " + what);
}

// A missing key and a non-object both give a shared null, so lookups can be nested without checks
// between them. The result is a reference into `object`, which must therefore outlive it; do not
// pass a temporary and keep the result.
const Json &member(const Json &object, const char *key)
{
    static const Json none;
    if (!object.is_object())
        return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// A missing member, a null and a value of another type all come back as an empty string, so
// callers treat these cases alike.
std::string stringMember(const Json &object, const char *key)
{
    const Json &value = member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// The text of a content value: a string, or a list of parts with "text" members.
std::string textOf(const Json &content, const char *separator)
{
    if (content.is_string())
        return content.get<std::string>();
    std::string text;
    if (content.is_array()) {
        for (const Json &part : content) {
            const std::string piece = part.is_string() ? part.get<std::string>() : stringMember(part, "text");
            if (piece.empty())
                continue;
            // The separator goes only between pieces that hold text: "a", "" and "b" joined with a
            // line break give two lines, not three.
            if (!text.empty())
                text += separator;
            text += piece;
        }
    }
    return text;
}

// Tool arguments travel as JSON text; some servers send the object itself.
std::string argumentsText(const Json &arguments)
{
    if (arguments.is_string())
        return arguments.get<std::string>();
    // An absent member arrives here as null too, so a call without arguments still carries a
    // parseable empty object.
    if (arguments.is_null())
        return "{}";
    return arguments.dump();
}

// Reads a usage figure into the range 0 to kMaxTokens. Negative or non-numeric values give no
// count, which makes `makeTurn` estimate one; larger values are capped rather than dropped.
std::optional<qint64> tokenCount(const Json &value)
{
    if (value.is_number_integer() || value.is_number_unsigned()) {
        // The JSON library counts unsigned numbers as integers as well, so they are taken first.
        // The cap is applied while the value is still unsigned, because one above the signed range
        // would turn negative in the conversion.
        if (value.is_number_unsigned())
            return std::min<qint64>(qint64(std::min<quint64>(value.get<quint64>(), quint64(kMaxTokens))), kMaxTokens);
        const qint64 count = value.get<qint64>();
        return count < 0 ? std::nullopt : std::optional<qint64>(std::min(count, kMaxTokens));
    }
    if (value.is_number_float()) {
        const double count = value.get<double>();
        // Written as a negated comparison so that NaN, which fails every comparison, is turned
        // away together with negative numbers.
        if (!(count >= 0))
            return std::nullopt;
        // The cap is tested before the conversion, since converting a double that does not fit an
        // integer is undefined behaviour. Fractions are cut off: 12.9 counts as 12.
        return count >= double(kMaxTokens) ? kMaxTokens : qint64(count);
    }
    return std::nullopt;
}

// An empty member means the upstream did not report that figure, which `makeTurn` treats
// differently from a reported zero.
struct Usage {
    std::optional<qint64> input;
    std::optional<qint64> output;
    std::optional<qint64> cached;
};

Usage responsesUsage(const Json &usage)
{
    return Usage{tokenCount(member(usage, "input_tokens")), tokenCount(member(usage, "output_tokens")),
                 tokenCount(member(member(usage, "input_tokens_details"), "cached_tokens"))};
}

// Same figures as `responsesUsage` under the chat wire's names. When the details object is
// missing, the nested lookup yields null and the cached count stays empty.
Usage chatUsage(const Json &usage)
{
    return Usage{tokenCount(member(usage, "prompt_tokens")), tokenCount(member(usage, "completion_tokens")),
                 tokenCount(member(member(usage, "prompt_tokens_details"), "cached_tokens"))};
}

Json reasoningItem(const std::string &text)
{
    return Json{{"type", "reasoning"}, {"summary", Json::array({Json{{"type", "summary_text"}, {"text", text}}})}};
}

Json messageItem(const std::string &text)
{
    return Json{{"type", "message"},
                {"role", "assistant"},
                {"content", Json::array({Json{{"type", "output_text"}, {"text", text}}})}};
}

Json callItem(const std::string &callId, const std::string &name, const std::string &arguments)
{
    return Json{{"type", "function_call"}, {"call_id", callId}, {"name", name}, {"arguments", arguments}};
}

// The index keeps ids within one answer apart even if the random parts were to match. Index 0
// gives an id ending in "_1".
std::string generatedCallId(size_t index)
{
    return "call_" + str(newId()).substr(0, 8) + "_" + std::to_string(index + 1);
}

// The proxy's answer, as the scripted model gives it. Usage the upstream does not report is counted the proxy's
// way, from the length of the texts, so metering and the reserve still hold.
ModelTurn makeTurn(Json output, const Usage &usage, const Json &request, std::string id, std::string model)
{
    ModelTurn turn;
    const Json &input = member(request, "input");
    // The estimates are at least 1, so an exchange with unreported usage still costs something. A
    // zero that the upstream does report is kept.
    turn.inputTokens = usage.input.value_or(std::max<qint64>(1, tokensOf(qstr(input.dump()))));
    turn.outputTokens = usage.output.value_or(std::max<qint64>(1, tokensOf(qstr(output.dump()))));
    // Cached tokens are part of the input and cannot exceed it: 150 cached reported against 100
    // input becomes 100.
    turn.cachedInputTokens = std::min(turn.inputTokens, usage.cached.value_or(0));
    if (id.empty())
        id = "resp_" + str(newId());
    if (model.empty())
        model = stringMember(request, "model");
    turn.response = Json{{"id", id},
                         {"object", "response"},
                         {"status", "completed"},
                         {"model", model},
                         {"output", std::move(output)},
                         {"usage",
                          Json{{"input_tokens", turn.inputTokens},
                               {"input_tokens_details", Json{{"cached_tokens", turn.cachedInputTokens}}},
                               {"output_tokens", turn.outputTokens},
                               {"total_tokens", turn.inputTokens + turn.outputTokens}}}};
    return turn;
}

// An error the upstream reports inside a 200 answer or a stream.
[[noreturn]] void reportedError(const Json &error)
{
    // Servers put the reason in either member, so both are searched as one text. A numeric code
    // reads as empty here and leads to the 503 below.
    const std::string code = stringMember(error, "code") + " " + stringMember(error, "type");
    std::string message = error.is_string() ? error.get<std::string>() : stringMember(error, "message");
    // The upstream's own words go only to the log, cut to 300 characters; the engine gets a fixed
    // message.
    logUpstream("reported an error: " + QString::fromStdString(message).left(300).toStdString());
    if (code.find("rate_limit") != std::string::npos)
        throw HttpError(429, "rate limit exceeded");
    throw HttpError(503, "model temporarily unavailable");
}

} // namespace

// Works on a copy and passes unknown members through untouched, since the engine already speaks
// this wire. `stream` is present afterwards only when the upstream is to stream.
Json responsesRequestFor(const Json &request, const QString &model, bool stream)
{
    Json body = request;
    // The working folder is this proxy's own member, unknown upstream; streaming is the upstream's business.
    body.erase("workdir");
    body.erase("stream");
    if (!model.isEmpty())
        body["model"] = str(model);
    if (stream)
        body["stream"] = true;
    return body;
}

// Rebuilds the request member by member for the chat wire, so anything not handled here is left
// out. Instructions come first as a system message, then the input items in their order.
Json chatRequestFor(const Json &request, const QString &model, bool stream)
{
    Json messages = Json::array();
    if (const std::string instructions = stringMember(request, "instructions"); !instructions.empty())
        messages.push_back(Json{{"role", "system"}, {"content", instructions}});
    // A plain string becomes a single user message, and the loop below then runs over an empty
    // list.
    const Json &input = member(request, "input");
    if (input.is_string())
        messages.push_back(Json{{"role", "user"}, {"content", input}});
    // True while the previous item was a function call. Two calls followed by their two outputs
    // become one assistant message with two tool_calls and then two tool messages. Any other item
    // between two calls, even one that is not sent, starts a new assistant message.
    bool lastWasCall = false;
    for (const Json &item : input.is_array() ? input : Json::array()) {
        const std::string type = stringMember(item, "type");
        if (type == "function_call") {
            Json call{
                {"id", stringMember(item, "call_id")},
                {"type", "function"},
                {"function",
                 Json{{"name", stringMember(item, "name")}, {"arguments", argumentsText(member(item, "arguments"))}}}};
            // Calls made in one answer go back as one assistant message.
            if (lastWasCall)
                messages.back()["tool_calls"].push_back(std::move(call));
            else
                messages.push_back(
                    Json{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", Json::array({std::move(call)})}});
            lastWasCall = true;
            continue;
        }
        lastWasCall = false;
        if (type == "function_call_output") {
            messages.push_back(Json{{"role", "tool"},
                                    {"tool_call_id", stringMember(item, "call_id")},
                                    {"content", textOf(member(item, "output"), "\n")}});
        } else if (type.empty() || type == "message") {
            std::string role = stringMember(item, "role");
            // Local servers' chat templates know the system role, not the newer developer one.
            if (role == "developer")
                role = "system";
            // An item whose role is missing or unknown is dropped rather than sent under a guessed
            // role.
            if (role != "system" && role != "user" && role != "assistant")
                continue;
            messages.push_back(Json{{"role", role}, {"content", textOf(member(item, "content"), "\n")}});
        }
        // Reasoning and other items have no place in a chat conversation.
    }

    Json body{{"model", model.isEmpty() ? stringMember(request, "model") : str(model)}, {"messages", messages}};
    Json tools = Json::array();
    for (const Json &tool : member(request, "tools").is_array() ? member(request, "tools") : Json::array()) {
        const std::string type = stringMember(tool, "type");
        const std::string name = stringMember(tool, "name");
        // A tool without a type is taken as a function. Other kinds, and tools without a name,
        // cannot be expressed as a chat function and are skipped.
        if ((type != "function" && !type.empty()) || name.empty())
            continue;
        Json function{{"name", name}};
        if (const std::string description = stringMember(tool, "description"); !description.empty())
            function["description"] = description;
        const Json &parameters = member(tool, "parameters");
        // A tool without a parameter schema gets one describing an object with no properties.
        function["parameters"] =
            parameters.is_object() ? parameters : Json{{"type", "object"}, {"properties", Json::object()}};
        tools.push_back(Json{{"type", "function"}, {"function", std::move(function)}});
    }
    // The choice and the parallel flag refer to tools, so they are sent only when at least one
    // tool survived the filter above.
    if (!tools.empty()) {
        body["tools"] = tools;
        // Strings such as "auto" pass as they are. An object names its function at the top level
        // here but one level deeper on the chat wire, so {"type":"function","name":"run"} is
        // rewrapped; an object without a name is left out.
        const Json &choice = member(request, "tool_choice");
        if (choice.is_string())
            body["tool_choice"] = choice;
        else if (choice.is_object() && !stringMember(choice, "name").empty())
            body["tool_choice"] =
                Json{{"type", "function"}, {"function", Json{{"name", stringMember(choice, "name")}}}};
        if (member(request, "parallel_tool_calls").is_boolean())
            body["parallel_tool_calls"] = member(request, "parallel_tool_calls");
    }
    for (const char *key : {"temperature", "top_p"}) {
        if (member(request, key).is_number())
            body[key] = member(request, key);
    }
    if (member(request, "max_output_tokens").is_number_integer())
        body["max_tokens"] = member(request, "max_output_tokens");
    body["stream"] = stream;
    // On this wire a stream reports usage only when asked to. Without it `makeTurn` would have to
    // estimate both counts.
    if (stream)
        body["stream_options"] = Json{{"include_usage", true}};
    return body;
}

// Turns a complete response object into a turn, with or without streaming:
// `turnFromResponsesStream` hands its final response here too. An empty output list is accepted; a
// missing one is not.
ModelTurn turnFromResponses(const Json &answer, const Json &request)
{
    if (!answer.is_object())
        malformed("not a JSON object");
    const std::string status = stringMember(answer, "status");
    // A normal response may carry a null `error`, so only a non-null one counts, and only if there
    // is no output list. A "failed" status counts whatever else is present.
    if (status == "failed" || (!member(answer, "error").is_null() && !member(answer, "output").is_array()))
        reportedError(member(answer, "error"));
    const Json &output = member(answer, "output");
    if (!output.is_array())
        malformed("no output list");
    Json items = Json::array();
    for (const Json &item : output) {
        if (!item.is_object())
            continue;
        // Messages, reasoning and other items need no change and keep their place in the order.
        if (stringMember(item, "type") != "function_call") {
            items.push_back(item);
            continue;
        }
        // The engine needs a call id, a name and arguments as text to run a call and answer it.
        const std::string name = stringMember(item, "name");
        if (name.empty())
            malformed("a function call without a name");
        // Falls back from `call_id` to the item's `id` and then to a generated one, because the
        // engine's later output must name the call it answers.
        std::string callId = stringMember(item, "call_id");
        if (callId.empty())
            callId = stringMember(item, "id");
        if (callId.empty())
            callId = generatedCallId(items.size());
        // Copying the item keeps its other members; only the id and the arguments are normalised.
        Json call = item;
        call["call_id"] = callId;
        call["arguments"] = argumentsText(member(item, "arguments"));
        items.push_back(std::move(call));
    }
    return makeTurn(std::move(items), responsesUsage(member(answer, "usage")), request, stringMember(answer, "id"),
                    stringMember(answer, "model"));
}

// Rebuilds the engine's output list from the first choice: reasoning, then the message text, then
// the tool calls. Further choices are ignored.
ModelTurn turnFromChat(const Json &answer, const Json &request)
{
    if (!answer.is_object())
        malformed("not a JSON object");
    const Json &choices = member(answer, "choices");
    if (!choices.is_array() || choices.empty()) {
        // An error object explains missing choices better than "no choices" would, so it is looked
        // at first.
        if (!member(answer, "error").is_null())
            reportedError(member(answer, "error"));
        malformed("no choices");
    }
    const Json &message = member(choices.front(), "message");
    if (!message.is_object())
        malformed("no message");
    Json output = Json::array();
    // Servers differ in the name of this member; `reasoning` is read only when `reasoning_content`
    // is empty.
    std::string reasoning = stringMember(message, "reasoning_content");
    if (reasoning.empty())
        reasoning = stringMember(message, "reasoning");
    if (!reasoning.empty())
        output.push_back(reasoningItem(reasoning));
    // Content is often null when the model only calls tools; that reads as empty and adds no
    // message item. Parts are joined without a separator because they are pieces of one text.
    if (const std::string text = textOf(member(message, "content"), ""); !text.empty())
        output.push_back(messageItem(text));
    const Json &calls = member(message, "tool_calls");
    for (const Json &call : calls.is_array() ? calls : Json::array()) {
        const Json &function = member(call, "function");
        const std::string name = stringMember(function, "name");
        if (name.empty())
            malformed("a tool call without a name");
        std::string callId = stringMember(call, "id");
        if (callId.empty())
            callId = generatedCallId(output.size());
        output.push_back(callItem(callId, name, argumentsText(member(function, "arguments"))));
    }
    return makeTurn(std::move(output), chatUsage(member(answer, "usage")), request, stringMember(answer, "id"),
                    stringMember(answer, "model"));
}

// Splits a server-sent event body into the data of its events. Several data lines in one event are
// joined with line breaks: "data: a", "data: b" and a blank line give the single event "a\nb".
// Event names are not returned, because the parsers read the type from the JSON itself.
QList<QByteArray> eventStreamData(const QByteArray &body)
{
    QList<QByteArray> events;
    QByteArray data;
    bool hasData = false;
    for (QByteArray line : body.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // A blank line ends an event. `hasData` rather than the length of `data` decides, so
        // blocks without any data line, such as those after a keep-alive comment, add nothing.
        if (line.isEmpty()) {
            if (hasData)
                events.append(data);
            data.clear();
            hasData = false;
            continue;
        }
        if (line.startsWith(':'))
            continue;
        const qsizetype colon = line.indexOf(':');
        const QByteArray field = colon < 0 ? line : line.left(colon);
        QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
        // The format allows one optional space after the colon; further spaces belong to the
        // value.
        if (value.startsWith(' '))
            value.remove(0, 1);
        if (field == "data") {
            if (hasData)
                data += '\n';
            data += value;
            hasData = true;
        }
    }
    // A last event without its closing blank line is still handed on. Whether the answer was
    // complete is for the stream parsers to decide.
    if (hasData)
        events.append(data);
    return events;
}

namespace {

Json streamEvent(const QByteArray &data)
{
    const Json event = parseUntrusted(std::string_view(data.constData(), size_t(data.size())));
    if (event.is_discarded() || !event.is_object())
        malformed("a stream event that is not a JSON object");
    return event;
}

// A cut stream is answered as a temporary failure (503), unlike unreadable content, which
// `malformed` answers with 502.
[[noreturn]] void cutStream()
{
    logUpstream("the stream ended before the answer was complete");
    throw HttpError(503, "model temporarily unavailable");
}

} // namespace

// Waits for the closing event, which holds the whole response, and skips the deltas before it. An
// incomplete response, for example one stopped by the token limit, is still used. A stream that
// ends or sends [DONE] without a closing event counts as cut.
ModelTurn turnFromResponsesStream(const QList<QByteArray> &events, const Json &request)
{
    for (const QByteArray &data : events) {
        if (data.trimmed() == "[DONE]")
            break;
        const Json event = streamEvent(data);
        const std::string type = stringMember(event, "type");
        if (type == "response.completed" || type == "response.incomplete")
            return turnFromResponses(member(event, "response"), request);
        if (type == "response.failed")
            reportedError(member(member(event, "response"), "error"));
        // Some error events wrap the details in `error`, others carry the code and message
        // directly.
        if (type == "error")
            reportedError(member(event, "error").is_null() ? event : member(event, "error"));
    }
    cutStream();
}

// Assembles the answer from deltas, since this wire never repeats it whole: texts are appended,
// tool calls are gathered by slot, and the output is built once the stream is known to be
// complete.
ModelTurn turnFromChatStream(const QList<QByteArray> &events, const Json &request)
{
    struct Call {
        std::string id;
        std::string name;
        std::string arguments;
    };
    std::string content;
    std::string reasoning;
    std::string id;
    std::string model;
    std::vector<Call> calls;
    Json usage;
    bool complete = false;
    for (const QByteArray &data : events) {
        if (data.trimmed() == "[DONE]") {
            complete = true;
            break;
        }
        const Json chunk = streamEvent(data);
        if (!member(chunk, "error").is_null())
            reportedError(member(chunk, "error"));
        if (id.empty())
            id = stringMember(chunk, "id");
        if (model.empty())
            model = stringMember(chunk, "model");
        // Read before the choices are checked, because the chunk that brings the usage comes with
        // an empty choices list. If several chunks report usage, the last one stands.
        if (member(chunk, "usage").is_object())
            usage = member(chunk, "usage");
        const Json &choices = member(chunk, "choices");
        if (!choices.is_array() || choices.empty())
            continue;
        const Json &choice = choices.front();
        // Marks the answer complete but does not leave the loop, as the usage chunk follows the
        // finish reason. Servers that never send [DONE] are covered this way too.
        if (member(choice, "finish_reason").is_string())
            complete = true;
        const Json &delta = member(choice, "delta");
        content += textOf(member(delta, "content"), "");
        reasoning += stringMember(delta, "reasoning_content");
        reasoning += stringMember(delta, "reasoning");
        const Json &deltas = member(delta, "tool_calls");
        for (const Json &part : deltas.is_array() ? deltas : Json::array()) {
            if (!part.is_object())
                continue;
            // A call's parts share its index; a server that leaves the index out starts a call with its id.
            const std::string partId = stringMember(part, "id");
            // Without indexes, parts with ids "a", none, "b", none go to slots 0, 0, 1, 1: a new
            // id opens a slot and a part without one continues the last call.
            qint64 slot = -1;
            if (const Json &index = member(part, "index"); index.is_number_integer())
                slot = index.get<qint64>();
            else if (!partId.empty() && (calls.empty() || calls.back().id != partId))
                slot = qint64(calls.size());
            else
                slot = calls.empty() ? 0 : qint64(calls.size()) - 1;
            // Checked before the resize below, so an index from the stream cannot make the list
            // grow past 256 entries. Index 255 is the highest accepted.
            if (slot < 0 || slot >= kMaxStreamedCalls)
                malformed("a tool call index out of range");
            if (size_t(slot) >= calls.size())
                calls.resize(size_t(slot) + 1);
            Call &call = calls[size_t(slot)];
            // An id arrives whole and replaces the old one, while names and arguments come in
            // fragments and are appended.
            if (!partId.empty())
                call.id = partId;
            const Json &function = member(part, "function");
            call.name += stringMember(function, "name");
            const Json &arguments = member(function, "arguments");
            call.arguments += arguments.is_string() ? arguments.get<std::string>()
                : arguments.is_null()               ? std::string()
                                                    : arguments.dump();
        }
    }
    if (!complete)
        cutStream();
    Json output = Json::array();
    if (!reasoning.empty())
        output.push_back(reasoningItem(reasoning));
    if (!content.empty())
        output.push_back(messageItem(content));
    // Resizing can leave gaps: if only index 1 was sent, slot 0 has no name and the whole answer
    // is refused instead of losing a call unnoticed.
    for (const Call &call : calls) {
        if (call.name.empty())
            malformed("a tool call without a name");
        output.push_back(callItem(call.id.empty() ? generatedCallId(output.size()) : call.id, call.name,
                                  call.arguments.empty() ? std::string("{}") : call.arguments));
    }
    return makeTurn(std::move(output), chatUsage(usage), request, id, model);
}

// Goes by what the upstream sent, not by what was asked for, since a server may ignore the stream
// setting. The leading text settles it when the content type does not say so; a JSON object cannot
// start with "data:" or "event:".
ModelTurn turnFromAnswer(const QByteArray &body, const QString &contentType, bool chat, const Json &request)
{
    const QByteArray trimmed = body.trimmed();
    const bool eventStream = contentType.contains(QLatin1String("text/event-stream")) || trimmed.startsWith("data:")
        || trimmed.startsWith("event:");
    if (eventStream) {
        const QList<QByteArray> events = eventStreamData(body);
        return chat ? turnFromChatStream(events, request) : turnFromResponsesStream(events, request);
    }
    const Json answer = parseUntrusted(std::string_view(body.constData(), size_t(body.size())));
    if (answer.is_discarded())
        malformed("not JSON");
    return chat ? turnFromChat(answer, request) : turnFromResponses(answer, request);
}

// Checks the address and the key up front and throws std::runtime_error, so a bad configuration
// shows at construction rather than at the first request.
Upstream::Upstream(const Settings &settings, QByteArray apiKey, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_apiKey(std::move(apiKey))
{
    QUrl url(settings.upstreamUrl.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty())
        throw std::runtime_error("config: upstream_url must be an http or https URL");
    const QString endpoint = settings.upstreamApi == QLatin1String("chat_completions")
        ? QStringLiteral("/chat/completions")
        : QStringLiteral("/responses");
    // Trailing slashes go first so the comparison works: "/v1/" becomes "/v1/responses", and
    // "/v1/responses/" is recognised as already complete.
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!path.endsWith(endpoint))
        path += endpoint;
    url.setPath(path);
    m_endpoint = url;
    // A line break in the key would break up the Authorization header. The cast matters where char
    // is signed: bytes from 0x80 up would be negative and wrongly count as control characters.
    for (const char c : m_apiKey) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw std::runtime_error("the upstream API key holds control characters");
    }
    // A redirect would carry the key to wherever it points.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

Upstream::~Upstream()
{
    // Exchanges still under way must not call back into a server that is already gone.
    for (QNetworkReply *reply : m_network.findChildren<QNetworkReply *>()) {
        // Disconnecting must come before the abort, which emits `finished` and would otherwise run
        // the caller's callback. Exchanges ended here never report back.
        reply->disconnect();
        reply->abort();
    }
}

// Leaves out user info, query and fragment, where a URL may carry credentials, so the result can
// be displayed.
QString Upstream::shownEndpoint() const
{
    return m_endpoint.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

std::string Upstream::redacted(std::string text) const
{
    // An empty key would match at every position and the loop would never end; a very short one
    // would also blot out ordinary words.
    if (m_apiKey.size() < 4)
        return text;
    const std::string key = m_apiKey.toStdString();
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
        text.replace(at, key.size(), "[key]");
    return text;
}

// Starts the exchange and returns without waiting. `done` later receives either a failure and an
// empty turn, or a null failure and the turn. It also runs after `peer` is destroyed, because the
// abort still emits `finished`, so it must check for itself that the peer exists.
void Upstream::forward(const Json &request, QObject *peer, Done done)
{
    const bool chat = m_settings.upstreamApi == QLatin1String("chat_completions");
    const bool stream = m_settings.upstreamStream;
    const Json body = chat ? chatRequestFor(request, m_settings.upstreamModel, stream)
                           : responsesRequestFor(request, m_settings.upstreamModel, stream);

    QNetworkRequest outgoing(m_endpoint);
    outgoing.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    outgoing.setRawHeader("Accept", stream ? "text/event-stream" : "application/json");
    if (!m_apiKey.isEmpty())
        outgoing.setRawHeader("Authorization", "Bearer " + m_apiKey);
    // Invalid UTF-8 in the request is replaced with the replacement character; by default the dump
    // would throw on it.
    QNetworkReply *reply =
        m_network.post(outgoing, QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace)));

    struct Exchange {
        bool timedOut = false;
        bool tooLarge = false;
    };
    // Shared by the callbacks below, which run after this function has returned.
    auto exchange = std::make_shared<Exchange>();
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply, exchange] {
        // The flag must be set before the abort, because the abort emits `finished` at once and
        // `read` then needs to know why the reply ended.
        exchange->timedOut = true;
        reply->abort();
    });
    deadline->start(m_settings.upstreamTimeoutMs);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, exchange](qint64 received, qint64 total) {
        // The announced total is checked as well, so an oversized answer can be dropped before it
        // is downloaded. An unknown total is -1 and passes; the received count then sets the
        // limit.
        if (received > kMaxAnswerBytes || total > kMaxAnswerBytes) {
            exchange->tooLarge = true;
            reply->abort();
        }
    });
    // Nobody waits for the answer any more.
    connect(peer, &QObject::destroyed, reply, [reply] { reply->abort(); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, deadline, exchange, request, done = std::move(done)] {
        deadline->stop();
        // Deleted later rather than now, since this code runs inside a signal of the reply itself.
        // The timer is its child and goes with it.
        reply->deleteLater();
        std::exception_ptr failure;
        ModelTurn turn;
        // No exception may leave a slot, so each failure is caught and passed on as a value. An
        // HttpError keeps its status; other exceptions are logged and become a 502.
        try {
            turn = read(reply, exchange->timedOut, exchange->tooLarge, request);
        } catch (const HttpError &) {
            failure = std::current_exception();
        } catch (const std::exception &error) {
            logUpstream(std::string("unreadable answer: ") + error.what());
            failure = std::make_exception_ptr(HttpError(502, "model answer is malformed"));
        }
        done(failure, std::move(turn));
    });
}

ModelTurn Upstream::read(QNetworkReply *reply, bool timedOut, bool tooLarge, const Json &request) const
{
    // The two flags come first: an aborted reply also carries a network error and would otherwise
    // be answered as a failed connection.
    if (tooLarge) {
        logUpstream("answer larger than " + std::to_string(kMaxAnswerBytes) + " bytes");
        throw HttpError(502, "model answer is too large");
    }
    if (timedOut) {
        logUpstream("no complete answer within " + std::to_string(m_settings.upstreamTimeoutMs) + " ms");
        throw HttpError(504, "model timed out");
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    // Status 0 means no HTTP answer arrived at all. A 2xx status with a network error means the
    // body broke off, so it is not parsed even if it looks usable.
    if (status == 0 || (status >= 200 && status < 300 && reply->error() != QNetworkReply::NoError)) {
        // A refused, dropped or cut connection: the model may well be back soon.
        logUpstream("connection failed (network error " + std::to_string(int(reply->error())) + ")");
        throw HttpError(503, "model temporarily unavailable");
    }
    if (status < 200 || status >= 300) {
        // Servers may quote the key in their error text. It is removed before the message reaches
        // the log or the 400 answer below.
        const std::string message = redacted(upstreamMessage(body));
        logUpstream("answered " + std::to_string(status) + ": " + message);
        if (status == 429) {
            bool ok = false;
            // "120" gives 120 seconds and "7200" is capped at 3600. The date form of this header
            // does not parse as a number and gives 0, which sends no Retry-After.
            const int seconds = QString::fromLatin1(reply->rawHeader("Retry-After")).trimmed().toInt(&ok);
            throw HttpError(429, "rate limit exceeded", ok && seconds > 0 ? std::min(seconds, 3600) : 0);
        }
        // The refused key is this server's, not the engine's token, so the status is not passed on
        // as a 401 or 403.
        if (status == 401 || status == 403)
            throw HttpError(500, "model upstream refused the api key (" + std::to_string(status) + ")");
        if (status >= 500)
            throw HttpError(503, "model temporarily unavailable");
        // Redirects arrive here as ordinary answers because the constructor turned off following
        // them.
        if (status >= 300 && status < 400)
            throw HttpError(502, "model upstream answered with a redirect, which is not followed");
        throw HttpError(400, "model upstream refused the request (" + std::to_string(status) + "): " + message);
    }
    return turnFromAnswer(body, reply->header(QNetworkRequest::ContentTypeHeader).toString(),
                          m_settings.upstreamApi == QLatin1String("chat_completions"), request);
}

// Finds a readable reason in the error shapes servers use: {"error":{"message":"no such model"}}
// and {"error":"no such model"} both give "no such model". A body that is not JSON has no members,
// so its raw text is used.
std::string upstreamMessage(const QByteArray &body)
{
    const Json parsed = parseUntrusted(std::string_view(body.constData(), size_t(body.size())));
    std::string message;
    for (const char *key : {"error", "message", "detail"}) {
        const Json &value = member(parsed, key);
        message = value.is_string() ? value.get<std::string>() : stringMember(value, "message");
        if (!message.empty())
            break;
    }
    const QString text = message.empty() ? QString::fromUtf8(body) : QString::fromStdString(message);
    // Collapsing whitespace keeps the log entry on one line, and the cut keeps a whole HTML error
    // page out of the log and the answer.
    return text.simplified().left(300).toStdString();
}

} // namespace orvane::devserver
