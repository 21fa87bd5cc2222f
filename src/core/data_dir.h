#pragma once

#include <QChar>
#include <QDir>
#include <QString>

#include <optional>

namespace orvane {

// Where state.json and app.log live: APPDATA/"Orvane Desktop" when APPDATA is
// set and not blank, else <cwd>/".orvane_desktop". A blank or null appData
// counts as unset; a set value is used untrimmed.
[[nodiscard]] QString dataDirectoryFor(const QString &appData, const QString &currentDir,
                                       QChar separator = QDir::separator());

// The data directory of this process (from the environment and the current
// directory); nothing is created.
[[nodiscard]] QString dataDirectory();

// dataDirectory(), created with its parents; none when it cannot be created.
[[nodiscard]] std::optional<QString> ensureDataDirectory();

// Creates the directory with its parents; false when that fails.
[[nodiscard]] bool makeDirectory(const QString &path);

} // namespace orvane
