#pragma once

#include <QString>
#include <QStringView>

namespace orvane {

// The text unchanged when it has at most `limit` UTF-16 units, else its first
// `limit` units followed by "...".
[[nodiscard]] QString clipText(const QString &text, qsizetype limit);

// Every run of white space becomes one space; the ends are trimmed.
[[nodiscard]] QString compactText(const QString &text);

// clipText(compactText(text), limit), reading only as much of the text as
// the result needs (engine outputs can be megabytes long).
[[nodiscard]] QString compactClip(const QString &text, qsizetype limit);

// The last component of a path written with "/" or "\" separators (either
// platform's form, since the engine reports paths as it sees them); trailing
// separators are ignored. A path of separators only gives the trimmed path.
[[nodiscard]] QString lastPathComponent(const QString &path);

} // namespace orvane
