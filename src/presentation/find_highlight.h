#pragma once

// Marking the matches of a find in what a view draws: a plain text made into
// rich text with its ranges marked, or a rich text (as the reply bubbles get
// it) with the typed query marked in its visible text, tags left whole.

#include "presentation/text_find.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace orvane {

// CSS colours ("#FDE68A", "#80A78BFA"); an empty text colour keeps the view's.
struct HighlightColors {
    QString background;
    QString text;
    QString currentBackground;
    QString currentText;
};

// The text as rich text (escaped, line breaks and runs of blanks kept) with
// each range marked; the range at index `current` in the current match's
// colours. Ranges are in the text's positions, sorted, not overlapping; any
// part outside the text is ignored.
[[nodiscard]] QString highlightPlainText(QStringView text, const QList<TextRange> &ranges, qsizetype current,
                                         const HighlightColors &colors);

struct HtmlHighlight {
    QString html;
    // Matches marked, which is what the visible text holds.
    qsizetype count = 0;
};

// The typed query marked in the visible text of an HTML document (the
// <body>, or the whole text when it has none): entities count as the
// character they stand for, inline tags (bold, code, links) do not break a
// match, and block boundaries (paragraphs, line breaks, cells, items) do.
// Tags, attributes and entities are never cut; a match across inline tags is
// marked in pieces between them. The match at index `current` is marked in
// the current match's colours.
[[nodiscard]] HtmlHighlight highlightHtml(const QString &html, QStringView typed, qsizetype current,
                                          const HighlightColors &colors);

} // namespace orvane
