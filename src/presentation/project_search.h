#pragma once

#include "core/records.h"

#include <QString>

namespace orvane {

// The sidebar's project search: the title or the folder path contains the
// trimmed text, in any letter case; a blank text matches every project.
[[nodiscard]] bool projectMatchesSearch(const LocalProject &project, const QString &text);

// What a rail button shows for a label: its first character (one code point,
// so an emoji stays whole) in upper case, or empty for a blank label.
[[nodiscard]] QString railInitial(const QString &label);

} // namespace orvane
