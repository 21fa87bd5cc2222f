#pragma once

// A unified diff as lines to show: each with its kind and its numbers in the
// old and the new file. Fed in chunks as git writes them, so a long diff is
// read while it arrives instead of in one block.

#include <QByteArray>
#include <QList>
#include <QString>

namespace orvane {

struct DiffLine {
    enum class Kind { Context, Added, Removed, Hunk, Note };

    Kind kind = Kind::Context;
    // 0 where the line has no number on that side.
    int oldLine = 0;
    int newLine = 0;
    QString text;

    friend bool operator==(const DiffLine &, const DiffLine &) = default;
};

class DiffParser
{
public:
    // The lines complete in `chunk` (with what was left of the last one).
    [[nodiscard]] QList<DiffLine> feed(const QByteArray &chunk);
    // What is left after the last chunk.
    [[nodiscard]] QList<DiffLine> finish();

    // Longer lines are cut for the view (a minified file has lines of megabytes).
    static constexpr qsizetype kLineLimit = 2000;

private:
    void parseLine(QByteArrayView line, QList<DiffLine> &out);

    QByteArray m_pending;
    bool m_inHunk = false;
    int m_old = 0;
    int m_new = 0;
};

} // namespace orvane
