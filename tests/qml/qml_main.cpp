// Qt Quick Test runner for the views: the Orvane module from the binary's
// resources, the Basic style, and no tolerance for QML warnings.

#include "../support/log_viewer_fixture.h"
#include "../support/mcp_settings_fixture.h"
#include "../support/sample_home_fixture.h"
#include "../support/task_list_fixture.h"
#include "../support/task_screen_fixture.h"
#include "../support/usage_fixture.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <atomic>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

// Warnings raised outside a test function (while a file's components are
// created or torn down) fail no test by themselves; they fail the run here.
// Inside test functions each TestCase fails on warnings itself (failOnWarning).
// The counter sits in front of the test log's own handler, so it is installed
// once the log has started, when the first engine appears.
std::atomic<int> s_strayWarnings{0};
QtMessageHandler s_previousHandler = nullptr;

void countWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && !message.contains(QLatin1String("XDG_RUNTIME_DIR"))) {
        ++s_strayWarnings;
    }
    if (s_previousHandler) {
        s_previousHandler(type, context, message);
    }
}

} // namespace

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        qmlRegisterType<TaskListFixture>("OrvaneTest", 1, 0, "TaskListFixture");
        qmlRegisterType<TaskScreenFixture>("OrvaneTest", 1, 0, "TaskScreenFixture");
        qmlRegisterType<McpSettingsFixture>("OrvaneTest", 1, 0, "McpSettingsFixture");
        qmlRegisterType<LogViewerFixture>("OrvaneTest", 1, 0, "LogViewerFixture");
        qmlRegisterType<UsageFixture>("OrvaneTest", 1, 0, "UsageFixture");
        qmlRegisterType<SampleHomeFixture>("OrvaneTest", 1, 0, "SampleHome");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        const QtMessageHandler previous = qInstallMessageHandler(countWarnings);
        if (previous != countWarnings) {
            s_previousHandler = previous;
        }
    }
};

int main(int argc, char **argv)
{
    QTEST_SET_MAIN_SOURCE_PATH
    Setup setup;
    const int failed = quick_test_main_with_setup(argc, argv, "qml_views", QUICK_TEST_SOURCE_DIR, &setup);
    // The test log is closed now; so is every handler chained to it.
    qInstallMessageHandler(nullptr);
    if (s_strayWarnings > 0) {
        std::fprintf(stderr, "FAIL: %d QML warning(s) outside the test functions\n", int(s_strayWarnings));
        return failed == 0 ? 1 : failed;
    }
    return failed;
}

#include "qml_main.moc"
