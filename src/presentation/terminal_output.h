#pragma once

// A command's output as a terminal would show it: its own lines, with the
// terminal's control sequences applied or dropped.

#include "core/json.h"

#include <QString>

namespace orvane {

// Lines shown while an output is folded.
inline constexpr int kFoldedOutputLines = 12;

// `raw` with escape sequences (colours, cursor moves, titles) and other
// control characters removed, tabs kept, a carriage return or backspace
// overwriting the line as in a terminal (so a progress bar shows its last
// state), trailing blanks of each line and empty lines at both ends dropped.
// Longer than `maxLength` characters, it is cut at a line's end where one is
// near and a last line says how many lines are not shown.
[[nodiscard]] QString cleanTerminalOutput(QStringView raw, qsizetype maxLength);
// The same for a JSON value; only a text is an output (a text in JSON form,
// as `cat package.json` prints, shows as it is).
[[nodiscard]] QString cleanTerminalOutputJson(const Json &value, qsizetype maxLength);

// The number of lines of a cleaned output, and its first `count` lines.
[[nodiscard]] qsizetype terminalLineCount(const QString &output);
[[nodiscard]] QString firstTerminalLines(const QString &output, qsizetype count);

} // namespace orvane
