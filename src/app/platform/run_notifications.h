#pragma once

#include "app/platform/desktop_notifier.h"
#include "core/records.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace orvane {

class LocalRun;
class Projects;
class Runs;

// How a run ended, as a notification tells it.
enum class RunOutcome { Completed, Failed, WaitingForConnection };

// None for a run the user stopped and for one that never got to an end of
// its own (cancelled before its engine, the program closing).
[[nodiscard]] std::optional<RunOutcome> runOutcome(bool cancelled, const std::optional<LocalAgentRunResult> &result,
                                                   const std::optional<QString> &failureText);
// The notification's body for an outcome.
[[nodiscard]] QString runOutcomeText(RunOutcome outcome);

// A desktop notification when a run ends while the window is not active:
// the task's title and how the run ended; opening it brings the window
// forward with the task open. The user's switch is saved with the state.
class RunNotifications : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppHome.runNotifications is the one instance")

    // The profile menu's switch; on unless the user turned it off.
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)

public:
    // What the notifications need of the window; none until it is given.
    struct Window {
        std::function<bool()> isActive;
        std::function<void()> bringToFront;
    };
    // The window of the moment, from `window` (which may give none).
    [[nodiscard]] static Window windowOf(std::function<QWindow *()> window);

    RunNotifications(Projects *projects, Runs *runs, QObject *parent = nullptr);
    ~RunNotifications() override;

    // Without a notifier nothing is shown (tests, platforms without a service).
    void setNotifier(std::unique_ptr<DesktopNotifier> notifier);
    [[nodiscard]] DesktopNotifier *notifier() const { return m_notifier.get(); }
    void setWindow(Window window);

    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    // The switch: changes it, to be saved.
    Q_INVOKABLE void setEnabled(bool enabled);
    // The saved choice at start-up; nothing is saved.
    void restore(bool enabled);

    // What activating a notification does: the window comes forward, and the
    // task's project is selected and the task opened (once its list holds it).
    void open(const NotifiedTask &task);

    // The task's title as the notification shows it: one line, clipped.
    [[nodiscard]] static QString summaryFor(const QString &title);
    static constexpr qsizetype kSummaryLimit = 120;

Q_SIGNALS:
    void enabledChanged();
    // The user's switch changed.
    void changed();

private:
    void handleRunFinished(LocalRun *run);
    [[nodiscard]] QString taskTitle(const QString &serverProjectId, const QString &taskId) const;
    QCoro::Task<> openWhenListed(NotifiedTask task, QString localProjectId, QString openedBefore);

    Projects *m_projects;
    std::unique_ptr<DesktopNotifier> m_notifier;
    Window m_window;
    bool m_enabled = true;
};

} // namespace orvane
