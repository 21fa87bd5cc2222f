#pragma once

// git's lists of the files two trees differ in, read into changes.

#include "core/run_review.h"

#include <QByteArray>
#include <QList>

namespace orvane {

// The changes between two trees as git's "--numstat -z" and "--name-status -z"
// outputs give them, in git's order.
[[nodiscard]] QList<FileChange> parseGitChanges(const QByteArray &numstat, const QByteArray &nameStatus);

} // namespace orvane
