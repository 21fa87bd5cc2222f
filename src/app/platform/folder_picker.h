#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace orvane {

// The folder chooser of the add-project dialog. On Windows it is the system's
// folder browser run through PowerShell; elsewhere `native` is false and the
// view opens Qt's folder dialog instead.
class FolderPicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool native READ isNative CONSTANT)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)

public:
    using QObject::QObject;

    [[nodiscard]] static bool isNative();
    [[nodiscard]] bool isBusy() const { return m_busy; }

    // Runs the system browser; picked() follows with the path, or an empty
    // text when it was cancelled, failed or could not start.
    Q_INVOKABLE void pick();

    // The PowerShell program and its arguments, script last.
    [[nodiscard]] static QString program();
    [[nodiscard]] static QStringList arguments();
    // What a finished picker gives: the trimmed output on exit code 0, else none.
    [[nodiscard]] static std::optional<QString> pickedPath(int exitCode, const QByteArray &output);

Q_SIGNALS:
    void busyChanged();
    void picked(const QString &path);

private:
    QCoro::Task<> run();

    bool m_busy = false;
};

} // namespace orvane
