/*
 * Builds a vector of engine output lines from a small generator seeded by the caller, so the same
 * count and seed give the same bytes in each run and timings stay comparable. One draw per line
 * picks its shape, and further draws fill in its words and numbers. Most shapes are built as JSON
 * objects and serialized at the end of the loop, while two are appended directly as plain text.
 */
#pragma once

// A large, deterministic mix of engine output lines for the translation
// benchmark: the engine's own events in realistic proportions, other agents'
// envelopes, and some plain terminal text.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::bench {

// Returns exactly `count` lines, one per index, so a caller may replace a line by position as long
// as the index is below `count`. Every draw advances the shared state: adding one, or changing a
// word count, alters all the lines after it.
inline std::vector<std::string> generateEngineLines(std::size_t count, std::uint32_t seed = 7)
{
    using nlohmann::ordered_json;
    std::uint32_t state = seed;
    // Unsigned 32-bit arithmetic wraps, which is the generator's modulus. The low bits of such a
    // sequence repeat quickly, so the shift drops eight of them before callers take a remainder.
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    const auto words = [&](int n) {
        static const char *vocabulary[] = {"проверяю", "файл",   "src/main.cpp", "tests", "build", "Qt",     "function",
                                           "обновил",  "модель", "returns",      "error", "the",   "config", "value"};
        std::string out;
        for (int i = 0; i < n; ++i) {
            if (i) {
                out += ' ';
            }
            out += vocabulary[next() % (sizeof vocabulary / sizeof *vocabulary)];
        }
        return out;
    };

    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string id = "item_" + std::to_string(i);
        // The ordered variant keeps keys as written, so "type" comes first in the text; plain
        // `json` would sort them.
        ordered_json line;
        switch (next() % 16) {
        case 0:
            line = {{"type", "turn.started"}};
            break;
        case 1:
            line = {{"type", "turn.completed"},
                    {"usage", {{"input_tokens", next() % 50000}, {"output_tokens", next() % 900}}}};
            break;
        case 2:
        case 3:
            line = {{"type", "item.completed"}, {"item", {{"id", id}, {"type", "agent_message"}, {"text", words(40)}}}};
            break;
        case 4:
            line = {{"type", "item.completed"}, {"item", {{"id", id}, {"type", "reasoning"}, {"text", words(25)}}}};
            break;
        case 5:
        case 6: {
            // Dumped to a string below, so the arguments are JSON inside JSON with escaped quotes;
            // the apply_patch case nests an object instead.
            const ordered_json args = {{"command", {"bash", "-lc", "rg -n " + words(2)}},
                                       {"workdir", "/home/dev/project"}};
            line = {{"type", "item.completed"},
                    {"item",
                     {{"id", id},
                      {"type", "function_call"},
                      {"name", "shell"},
                      {"call_id", "call_" + id},
                      {"arguments", args.dump()}}}};
            break;
        }
        case 7:
        case 8:
            line = {
                {"type", "item.completed"},
                {"item",
                 {{"id", id}, {"type", "function_call_output"}, {"call_id", "call_" + id}, {"output", words(120)}}}};
            break;
        case 9:
            line = {{"type", "item.completed"},
                    {"item",
                     {{"type", "function_call"},
                      {"name", "apply_patch"},
                      {"arguments", {{"patch", "*** Begin Patch\n" + words(60) + "\n*** End Patch"}}}}}};
            break;
        case 10:
            line = {{"type", "item.started"},
                    {"item", {{"id", id}, {"type", "command_execution"}, {"command", words(4)}}}};
            break;
        case 11:
            line = {{"type", "tool_use"},
                    {"name", "Read"},
                    {"id", "toolu_" + id},
                    {"input", {{"file_path", "/home/dev/project/src/" + std::to_string(i) + ".cpp"}}}};
            break;
        case 12:
            line = {{"type", "response.output_text.delta"}, {"delta", words(3)}};
            break;
        case 13:
            line = {{"type", "error"}, {"error", {{"message", "Rate limit reached: " + words(6)}}}};
            break;
        case 14:
            // `continue` skips the dump after the switch; with `break`, the still-null `line`
            // would add an extra "null" line.
            lines.push_back("\x1b[32m   Compiling\x1b[0m orvane v0.1.0 (" + words(5) + ")");
            continue;
        default:
            lines.push_back("  12 | " + words(12));
            continue;
        }
        lines.push_back(line.dump());
    }
    return lines;
}

} // namespace orvane::bench
