/*
 * Chooses the data directory from plain arguments in one function, which the process-wide
 * functions feed with the environment and the current directory, and touches the disk only when
 * the directory is to be created.
 */
#include "core/data_dir.h"

#include <QFileInfo>

namespace orvane {

namespace {

QString joinPath(const QString &base, const QString &name, QChar separator)
{
    // A base that already ends in a separator gets no second one: "D:\data\" gives "D:\data\Orvane
    // Desktop". "/" counts whatever the separator.
    if (base.endsWith(separator) || base.endsWith(QLatin1Char('/'))) {
        return base + name;
    }
    return base + separator + name;
}

} // namespace

QString dataDirectoryFor(const QString &appData, const QString &currentDir, QChar separator)
{
    if (!appData.trimmed().isEmpty()) {
        return joinPath(appData, QStringLiteral("Orvane Desktop"), separator);
    }
    return joinPath(currentDir, QStringLiteral(".orvane_desktop"), separator);
}

QString dataDirectory()
{
    return dataDirectoryFor(qEnvironmentVariable("APPDATA"), QDir::toNativeSeparators(QDir::currentPath()));
}

std::optional<QString> ensureDataDirectory()
{
    const QString dir = dataDirectory();
    if (!makeDirectory(dir)) {
        return std::nullopt;
    }
    return dir;
}

bool makeDirectory(const QString &path)
{
    if (QFileInfo(path).isDir()) {
        return true;
    }
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}

} // namespace orvane
