/*
 * Matches projects against the sidebar's search text and derives the initial on a rail button.
 */
#include "presentation/project_search.h"

namespace orvane {

bool projectMatchesSearch(const LocalProject &project, const QString &text)
{
    const QString needle = text.trimmed();
    if (needle.isEmpty()) {
        return true;
    }
    return project.title.contains(needle, Qt::CaseInsensitive) || project.path.contains(needle, Qt::CaseInsensitive);
}

QString railInitial(const QString &label)
{
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    // An emoji stored as a surrogate pair needs both UTF-16 units; a high surrogate standing alone
    // is taken as one.
    const qsizetype length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(length).toUpper();
}

} // namespace orvane
