// What git writes for a run's review: a unified diff, read in any chunks
// (the lines must come out the same as from one read, none longer than the
// view's limit), and the "--numstat -z" and "--name-status -z" outputs.
//
// Input: the diff text; read as git's outputs, it is numstat up to the first
// 0x1E byte and name-status after it. The first byte picks the diff's cut.

#include "presentation/diff_lines.h"
#include "runs/git_changes.h"

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orvane;

namespace {

QList<DiffLine> parse(const QByteArray &text, qsizetype cut)
{
    DiffParser parser;
    QList<DiffLine> lines = parser.feed(text.left(cut));
    lines += parser.feed(text.mid(cut));
    lines += parser.finish();
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = size == 0 ? 0 : qsizetype(data[0] % (size + 1));

    const QList<DiffLine> whole = parse(bytes, bytes.size());
    FUZZ_REQUIRE(whole == parse(bytes, cut));
    for (const DiffLine &line : whole) {
        // Cut lines end in " …"; a note may say what the line was ("Новое имя: ").
        FUZZ_REQUIRE(line.text.size() <= DiffParser::kLineLimit + 2 + 16);
        FUZZ_REQUIRE(line.oldLine >= 0 && line.newLine >= 0);
        if (line.kind == DiffLine::Kind::Added) {
            FUZZ_REQUIRE(line.oldLine == 0);
        } else if (line.kind == DiffLine::Kind::Removed) {
            FUZZ_REQUIRE(line.newLine == 0);
        } else if (line.kind != DiffLine::Kind::Context) {
            FUZZ_REQUIRE(line.oldLine == 0 && line.newLine == 0);
        }
    }

    const qsizetype separator = bytes.indexOf('\x1E');
    const QByteArray numstat = separator < 0 ? bytes : bytes.left(separator);
    const QByteArray nameStatus = separator < 0 ? bytes : bytes.mid(separator + 1);
    const QList<FileChange> changes = parseGitChanges(numstat, nameStatus);
    FUZZ_REQUIRE(changes.size() <= nameStatus.count('\0'));
    for (const FileChange &change : changes) {
        FUZZ_REQUIRE(change.kind == FileChange::Kind::Renamed || change.oldPath.isEmpty());
        (void)fileChangeLabel(change);
    }
    return 0;
}
