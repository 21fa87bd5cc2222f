/*
 * Lets the user choose a folder by running a PowerShell script in a child process and reading the
 * path from its standard output. pick() starts the coroutine run(), which waits for the process
 * without blocking the event loop, has pickedPath() judge the result and reports it through
 * picked().
 */
#include "app/platform/folder_picker.h"

#include <QPointer>
#include <QProcess>

#include <QCoro/QCoroProcess>

namespace orvane {

bool FolderPicker::isNative()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

QString FolderPicker::program()
{
    return QStringLiteral("powershell");
}

QStringList FolderPicker::arguments()
{
    // The output is switched to UTF-8 because pickedPath() decodes it as such. A path is printed
    // only on OK, so a cancelled dialog leaves the output empty.
    const QStringList script = {
        QStringLiteral("$OutputEncoding = [System.Text.Encoding]::UTF8"),
        QStringLiteral("[Console]::OutputEncoding = [System.Text.Encoding]::UTF8"),
        QStringLiteral("Add-Type -AssemblyName System.Windows.Forms"),
        QStringLiteral("$d = New-Object System.Windows.Forms.FolderBrowserDialog"),
        QStringLiteral("$d.Description = 'Выберите папку проекта'"),
        QStringLiteral("$d.ShowNewFolderButton = $true"),
        QStringLiteral("if ($d.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) {"),
        QStringLiteral("  [Console]::WriteLine($d.SelectedPath)"),
        QStringLiteral("}"),
    };
    return {QStringLiteral("-NoLogo"),          QStringLiteral("-NoProfile"),  QStringLiteral("-NonInteractive"),
            QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),      QStringLiteral("-STA"),
            QStringLiteral("-Command"),         script.join(QLatin1Char('\n'))};
}

std::optional<QString> FolderPicker::pickedPath(int exitCode, const QByteArray &output)
{
    if (exitCode != 0) {
        return std::nullopt;
    }
    // Trimming removes the line end that WriteLine adds.
    const QString path = QString::fromUtf8(output).trimmed();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

void FolderPicker::pick()
{
    if (m_busy) {
        return;
    }
    run();
}

QCoro::Task<> FolderPicker::run()
{
    // The picker may be destroyed while the coroutine is suspended, so members are touched after a
    // wait only if this pointer still holds.
    QPointer<FolderPicker> self(this);
    m_busy = true;
    Q_EMIT busyChanged();
    QProcess process;
    process.setProgram(program());
    process.setArguments(arguments());
    auto coProcess = qCoro(process);
    std::optional<QString> path;
    const bool started = co_await coProcess.start();
    if (started && self) {
        // The user may keep the browser open for as long as they like.
        const bool finished = co_await coProcess.waitForFinished(-1);
        if (finished && process.exitStatus() == QProcess::NormalExit) {
            path = pickedPath(process.exitCode(), process.readAllStandardOutput());
        }
    }
    if (!self) {
        co_return;
    }
    // Cleared before picked() goes out, so a handler may call pick() again at once.
    m_busy = false;
    Q_EMIT busyChanged();
    Q_EMIT picked(path.value_or(QString()));
}

} // namespace orvane
