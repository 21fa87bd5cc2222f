#pragma once

// The finished runs of each task, kept across restarts in
// `run_records.json` beside the state file: their events and changes lists,
// and whether their changes are undone, so the changes card and its undo
// come back after a restart. The file is replaced whole (QSaveFile); a file
// that is missing or does not read gives no records.

#include "core/run_review.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace orvane {

using RunRecordMap = QMap<QString, QList<RunRecord>>;

class RunRecordsFile
{
public:
    static constexpr const char *kFileName = "run_records.json";

    [[nodiscard]] static QByteArray serialize(const RunRecordMap &records);
    // Records that do not read are skipped; a task keeps its newest kRunRecordsPerTask.
    [[nodiscard]] static RunRecordMap parse(const QByteArray &text);

    // The file in `folder`; nothing when the folder is empty.
    [[nodiscard]] static RunRecordMap read(const QString &folder);
    // Replaces the file; false (the old file stays) when it could not be written.
    static bool write(const QString &folder, const RunRecordMap &records);
};

} // namespace orvane
