#pragma once

// Finding a typed word in the texts a screen shows: matching ignores case and
// takes "ё" for "е", and every match is given in the text's own positions so
// that a view can highlight exactly what it shows.

#include <QList>
#include <QString>
#include <QStringView>

#include <vector>

namespace orvane {

// A span of a text, in its UTF-16 units.
struct TextRange {
    qsizetype start = 0;
    qsizetype length = 0;

    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// One match in a list of texts: which text, and where in it.
struct TextMatch {
    qsizetype piece = 0;
    qsizetype start = 0;
    qsizetype length = 0;

    friend bool operator==(const TextMatch &, const TextMatch &) = default;
};

// A text folded for matching once, so that each typed letter only searches.
// Folding is simple case folding (one unit stays one unit, a pair stays a
// pair), "ё"/"Ё" become "е", and a combining diaeresis after "е"/"Е" (a
// decomposed "ё") is dropped; the positions are mapped back to the text's.
class FindText
{
public:
    FindText() = default;
    explicit FindText(QStringView text);

    [[nodiscard]] const QString &folded() const { return m_folded; }
    // Length of the text it was made from.
    [[nodiscard]] qsizetype size() const { return m_size; }

    // Every match of a query folded by foldForFind, left to right, not
    // overlapping ("aa" is found twice in "aaaa"). A match never splits a
    // character: one that starts on a combining mark or a pair's second
    // half, or ends before one, does not count.
    [[nodiscard]] QList<TextRange> find(QStringView foldedQuery) const;
    // Whether the folded query occurs at all, whole characters or not: a
    // longer query can only match where this holds.
    [[nodiscard]] bool contains(QStringView foldedQuery) const;
    // The line (from 0) that a position of the text lies on: a folded output
    // shows its first lines only.
    [[nodiscard]] qsizetype lineOf(qsizetype position) const;

private:
    [[nodiscard]] qsizetype original(qsizetype folded) const;
    [[nodiscard]] bool isBoundary(qsizetype folded) const;

    QString m_folded;
    // The text's position of each folded unit; empty when they are the same.
    QList<qsizetype> m_origin;
    qsizetype m_size = 0;
};

// A text as matching sees it (the folding of FindText).
[[nodiscard]] QString foldForFind(QStringView text);

// The query as FindText::find takes it; "" for a blank query, which finds nothing.
[[nodiscard]] QString findQuery(QStringView typed);

// Every match of the typed query in each text, in order of the texts and of
// their positions. A match never runs from one text into the next.
[[nodiscard]] QList<TextMatch> findInTexts(const std::vector<FindText> &texts, QStringView typed);

} // namespace orvane
