/*
 * Searches a folded copy of each text with a plain substring search and translates the hits back.
 * The FindText constructor folds once and records a position map only if folding dropped a unit;
 * find then matches in the folded text, rejects hits that split a character, and converts the
 * rest. A query has to go through the same folding, or capitals and "ё" in it would not match;
 * findInTexts does this for typed text before it asks each FindText.
 */
#include "presentation/text_find.h"

#include <QChar>

#include <algorithm>

namespace orvane {

namespace {

constexpr char16_t kSmallIe = u'е';
constexpr char16_t kCombiningDiaeresis = 0x0308;

char16_t foldUnit(char16_t c)
{
    if (c < 0x80) {
        // Small letters lie 0x20 above their capitals, in ASCII as in the А–Я range below: 0x41
        // becomes 0x61.
        return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c;
    }
    // Cyrillic, the most of what is searched here, without the Unicode tables.
    if (c >= u'а' && c <= u'я') {
        return c;
    }
    if (c >= u'А' && c <= u'Я') {
        return char16_t(c + 0x20);
    }
    if (c == u'ё' || c == u'Ё') {
        return kSmallIe;
    }
    const char32_t folded = QChar::toCaseFolded(char32_t(c));
    // A result that needs two units is refused, as the caller has room for exactly one and
    // positions would shift.
    return folded > 0xFFFF ? c : char16_t(folded);
}

} // namespace

FindText::FindText(QStringView text)
    : m_size(text.size())
{
    const qsizetype size = text.size();
    // Folding never lengthens a text, so its size is enough room; truncate() later removes what
    // dropped marks left over.
    m_folded.resize(size);
    QChar *out = m_folded.data();
    const QChar *in = text.data();
    qsizetype n = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = in[i].unicode();
        if (c == kCombiningDiaeresis && n > 0 && out[n - 1].unicode() == kSmallIe) {
            // A decomposed "ё" reads as "е": the mark has no folded unit.
            if (m_origin.isEmpty()) {
                m_origin.reserve(size);
                // The first dropped mark starts the map, and the units before it still map to
                // themselves. For "е", mark, "ж" the folded text is "еж" and the map ends as 0, 2.
                for (qsizetype k = 0; k < n; ++k) {
                    m_origin.append(k);
                }
            }
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < size && in[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, in[i + 1].unicode()));
            const bool pair = QChar::requiresSurrogates(folded);
            // If the folded character would fit in one unit, the original pair is kept, so two
            // units in are always two out.
            out[n] = pair ? QChar(QChar::highSurrogate(folded)) : in[i];
            out[n + 1] = pair ? QChar(QChar::lowSurrogate(folded)) : in[i + 1];
            if (!m_origin.isEmpty()) {
                m_origin.append(i);
                m_origin.append(i + 1);
            }
            n += 2;
            ++i;
            continue;
        }
        out[n] = QChar(foldUnit(c));
        if (!m_origin.isEmpty()) {
            m_origin.append(i);
        }
        ++n;
    }
    m_folded.truncate(n);
    m_folded.squeeze();
}

qsizetype FindText::original(qsizetype folded) const
{
    // The end maps to the full length, so a match on a final decomposed "ё" covers its mark too:
    // folded 0 to 1 becomes 0 to 2.
    if (folded >= m_folded.size()) {
        return m_size;
    }
    return m_origin.isEmpty() ? folded : m_origin.at(folded);
}

bool FindText::isBoundary(qsizetype folded) const
{
    if (folded <= 0 || folded >= m_folded.size()) {
        return true;
    }
    const QChar c = m_folded.at(folded);
    return !c.isLowSurrogate() && !c.isMark();
}

QList<TextRange> FindText::find(QStringView foldedQuery) const
{
    QList<TextRange> ranges;
    const qsizetype length = foldedQuery.size();
    if (length == 0) {
        return ranges;
    }
    const QStringView haystack(m_folded);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = haystack.indexOf(foldedQuery, from);
        if (at < 0) {
            break;
        }
        if (isBoundary(at) && isBoundary(at + length)) {
            const qsizetype start = original(at);
            ranges.append({start, original(at + length) - start});
            from = at + length;
        } else {
            // Steps by one unit only, since a valid match may overlap the rejected one.
            from = at + 1;
        }
    }
    return ranges;
}

bool FindText::contains(QStringView foldedQuery) const
{
    return !foldedQuery.isEmpty() && QStringView(m_folded).indexOf(foldedQuery) >= 0;
}

qsizetype FindText::lineOf(qsizetype position) const
{
    qsizetype folded = std::clamp<qsizetype>(position, 0, m_folded.size());
    if (!m_origin.isEmpty()) {
        // The first folded unit at or after the position; a position on a dropped mark thus counts
        // as the unit that follows it.
        folded = std::lower_bound(m_origin.cbegin(), m_origin.cend(), position) - m_origin.cbegin();
    }
    return QStringView(m_folded).left(folded).count(u'\n');
}

QString foldForFind(QStringView text)
{
    return FindText(text).folded();
}

QString findQuery(QStringView typed)
{
    if (typed.trimmed().isEmpty()) {
        return {};
    }
    // Trimming serves the blank test only: blanks typed around a word are part of the search.
    return foldForFind(typed);
}

QList<TextMatch> findInTexts(const std::vector<FindText> &texts, QStringView typed)
{
    QList<TextMatch> matches;
    const QString query = findQuery(typed);
    if (query.isEmpty()) {
        return matches;
    }
    for (size_t piece = 0; piece < texts.size(); ++piece) {
        for (const TextRange &range : texts[piece].find(query)) {
            matches.append({qsizetype(piece), range.start, range.length});
        }
    }
    return matches;
}

} // namespace orvane
