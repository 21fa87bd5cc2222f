#include "core/data_dir.h"

#include <QFileInfo>

namespace orvane {

namespace {

QString joinPath(const QString &base, const QString &name, QChar separator)
{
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

std::optional<QString> ensureDataDirectory()
{
    const QString appData = qEnvironmentVariable("APPDATA");
    const QString dir = dataDirectoryFor(appData, QDir::toNativeSeparators(QDir::currentPath()));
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
