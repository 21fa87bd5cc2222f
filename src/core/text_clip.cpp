/*
 * Shortens texts for display and takes the last name from a path. Limits count UTF-16 units
 * without the added dots, and a negative limit means no limit.
 */
#include "core/text_clip.h"

namespace orvane {

QString clipText(const QString &text, qsizetype limit)
{
    if (limit < 0 || text.size() <= limit) {
        return text;
    }
    return text.left(limit) + QStringLiteral("...");
}

QString compactText(const QString &text)
{
    return text.simplified();
}

QString compactClip(const QString &text, qsizetype limit)
{
    if (limit < 0) {
        return compactText(text);
    }
    QString out;
    out.reserve(qMin(text.size(), limit + 1));
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            // Blanks are only remembered here and written before the next visible character, so
            // leading and trailing ones vanish.
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) {
            out += u' ';
            pendingSpace = false;
        }
        out += c;
        // With limit 3, "a  b c" grows to "a b c", is cut to "a b" and returned as "a b...".
        if (out.size() > limit) {
            out.truncate(limit);
            return out + QStringLiteral("...");
        }
    }
    return out;
}

QString lastPathComponent(const QString &path)
{
    const QString trimmed = path.trimmed();
    qsizetype end = trimmed.size();
    while (end > 0 && (trimmed.at(end - 1) == u'/' || trimmed.at(end - 1) == u'\\')) {
        --end;
    }
    if (end == 0) {
        return trimmed;
    }
    qsizetype start = end;
    while (start > 0 && trimmed.at(start - 1) != u'/' && trimmed.at(start - 1) != u'\\') {
        --start;
    }
    return trimmed.mid(start, end - start);
}

} // namespace orvane
