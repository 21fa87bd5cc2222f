// The focus strip's state for every status, mode and activity.

#include "presentation/focus_strip.h"

#include <QTest>

using namespace orvane;
using namespace Qt::StringLiterals;

using Icon = FocusStripState::Icon;
using Tone = FocusStripState::Tone;

// Checks a function that turns a task, an activity flag and plan steps into the icon, tone, title
// and line of a strip. The rows of state_data pin the order of its decisions: activity comes
// first, then the failed, done and planning statuses, then the chat mode, and what remains gets
// the requirements text. Rows that combine several conditions show which one wins. The metatype
// declarations let steps, icons and tones travel through data columns.
Q_DECLARE_METATYPE(orvane::TaskSubtask)
Q_DECLARE_METATYPE(Icon)
Q_DECLARE_METATYPE(Tone)

namespace {

// The run status defaults to empty, so a step can be judged by its own status or, when given, by
// that of its run as well.
TaskSubtask step(const QString &status, const QString &runStatus = {})
{
    TaskSubtask s;
    s.status = status;
    s.agentRunStatus = runStatus;
    return s;
}

} // namespace

class TestFocusStrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void state_data()
    {
        // Plain literals in the rows below fit the QString columns because Qt Test converts them
        // from UTF-8.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QList<TaskSubtask>>("steps");
        QTest::addColumn<Icon>("icon");
        QTest::addColumn<Tone>("tone");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");

        // Two of the four steps count as finished: the one with status done, and the pending one
        // whose run is completed. The in_progress and failed steps do not, hence "2 из 4".
        const QList<TaskSubtask> plan{step(u"done"_s), step(u"pending"_s, u"completed"_s), step(u"in_progress"_s),
                                      step(u"failed"_s)};
        const QString running = u"Задача выполняется"_s;
        const QString noPlan = u"Ход выполнения сохраняется в этой задаче."_s;
        const QString helpLine = u"Можно продолжить задачу сообщением или повторить безопасный шаг."_s;
        const QString doneLine = u"Можно попросить Orvane доработать, проверить или запустить проект."_s;
        const QString planLine = u"Обсудите пункты или запускайте разработку."_s;
        const QString chatLine = u"Каждое сообщение может стать новой итерацией в проекте."_s;
        const QString talkLine = u"Уточните задачу, затем сформируйте план."_s;

        QTest::newRow("active with a plan, a completed run counts as done")
            << "development"
            << "staged" << true << plan << Icon::Sync << Tone::Accent << running << "Готово пунктов плана: 2 из 4.";
        // With no steps a general sentence replaces the count, so "0 из 0" is never shown.
        QTest::newRow("active without a plan")
            << "discussion"
            << "staged" << true << QList<TaskSubtask>{} << Icon::Sync << Tone::Accent << running << noPlan;
        // A finished task that is running again shows the running state, so activity has to be
        // tested before the status.
        QTest::newRow("active wins over done")
            << "done"
            << "staged" << true << QList<TaskSubtask>{} << Icon::Sync << Tone::Accent << running << noPlan;
        // Activity also beats a failure and the chat mode, and the plan count is shown in a chat
        // too.
        QTest::newRow("active wins over failed, chat with plan")
            << "failed"
            << "chat" << true << plan << Icon::Sync << Tone::Accent << running << "Готово пунктов плана: 2 из 4.";
        // The plan is passed but not counted: once the task is idle, the line is the fixed help
        // text.
        QTest::newRow("failed") << "failed"
                                << "staged" << false << plan << Icon::ErrorOutline << Tone::Danger << "Нужна помощь"
                                << helpLine;
        QTest::newRow("failed chat") << "failed"
                                     << "chat" << false << QList<TaskSubtask>{} << Icon::ErrorOutline << Tone::Danger
                                     << "Нужна помощь" << helpLine;
        QTest::newRow("done") << "done"
                              << "staged" << false << plan << Icon::CheckCircle << Tone::Success << "Задача выполнена"
                              << doneLine;
        QTest::newRow("done chat") << "done"
                                   << "chat" << false << QList<TaskSubtask>{} << Icon::CheckCircle << Tone::Success
                                   << "Задача выполнена" << doneLine;
        QTest::newRow("planning") << "planning"
                                  << "staged" << false << plan << Icon::Assignment << Tone::PlanAccent
                                  << "План на согласовании" << planLine;
        // The status is decided before the mode, so a chat in planning shows the plan state and
        // not the chat one.
        QTest::newRow("planning chat") << "planning"
                                       << "chat" << false << QList<TaskSubtask>{} << Icon::Assignment
                                       << Tone::PlanAccent << "План на согласовании" << planLine;
        QTest::newRow("chat in discussion") << "discussion"
                                            << "chat" << false << QList<TaskSubtask>{} << Icon::AllInclusive
                                            << Tone::Accent << "Рабочий чат" << chatLine;
        // Development has no idle state of its own, so the mode decides here and the plan is
        // ignored.
        QTest::newRow("chat in development")
            << "development"
            << "chat" << false << plan << Icon::AllInclusive << Tone::Accent << "Рабочий чат" << chatLine;
        // An unrecognised status does not fail; it falls through to the mode.
        QTest::newRow("chat in an unknown status") << "archived"
                                                   << "chat" << false << QList<TaskSubtask>{} << Icon::AllInclusive
                                                   << Tone::Accent << "Рабочий чат" << chatLine;
        QTest::newRow("staged in discussion") << "discussion"
                                              << "staged" << false << QList<TaskSubtask>{} << Icon::Forum
                                              << Tone::Accent << "Согласование требований" << talkLine;
        // Idle development gives the same result as discussion, even with a plan. The count
        // returns only when the task is active.
        QTest::newRow("staged in development, idle")
            << "development"
            << "staged" << false << plan << Icon::Forum << Tone::Accent << "Согласование требований" << talkLine;
        // The mode is empty here, not "staged": anything that is not a chat takes the last branch.
        QTest::newRow("staged in testing, idle")
            << "testing"
            << "" << false << plan << Icon::Forum << Tone::Accent << "Согласование требований" << talkLine;
    }

    void state()
    {
        QFETCH(QString, status);
        QFETCH(QString, mode);
        QFETCH(bool, active);
        QFETCH(QList<TaskSubtask>, steps);
        // Only the status and mode are set; the other task fields keep their defaults, so the
        // expected results must not depend on them.
        ServerTask task;
        task.status = status;
        task.taskMode = mode;
        const FocusStripState state = focusStripState(task, active, steps);
        // QTEST compares with the column of that name in the current row. The first mismatch ends
        // the row, so later fields are then not reported.
        QTEST(state.icon, "icon");
        QTEST(state.tone, "tone");
        QTEST(state.title, "title");
        QTEST(state.line, "line");
    }

    void runMetric()
    {
        // The metric depends on the activity flag alone, and idle gives a dash instead of empty
        // text.
        QCOMPARE(focusRunMetric(true), u"идет"_s);
        QCOMPARE(focusRunMetric(false), u"-"_s);
    }
};

// Needs no display, since the state is computed without creating any widget.
QTEST_GUILESS_MAIN(TestFocusStrip)
#include "test_focus_strip.moc"
