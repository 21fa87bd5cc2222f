#include "agent/engine_environment.h"
#include "app/background/schedules.h"
#include "app/home/app_home.h"
#include "app/platform/dbus_notifier.h"
#include "app/platform/single_instance.h"
#include "core/data_dir.h"
#include "core/local_store.h"
#include "core/logger.h"
#include "core/timings.h"
#include "ui/app_fonts.h"
#include "ui/first_frame_probe.h"
#include "ui/startup_heap.h"
#include "ui/startup_trace.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

// Where each face of Main.qml lives; the same addresses Main.qml loads, so
// that a face prepared here is the one the window finds compiled.
QUrl faceUrl(const QString &page)
{
    if (page == QLatin1String("homeFrame")) {
        return QUrl(QStringLiteral("qrc:/Orvane/shell/HomeFrame.qml"));
    }
    if (page == QLatin1String("loginScreen")) {
        return QUrl(QStringLiteral("qrc:/Orvane/login/LoginScreen.qml"));
    }
    return {};
}

// For the start-up benchmark: prints the time to the first frame that shows
// the face the saved state chose (not the loading face) and quits.
void armFirstFrameProbe(QQuickWindow *window, orvane::AppHome &home, const QElapsedTimer &sinceStart)
{
    // Names the face, and what the signed-in frame's main area holds, so
    // that the benchmark can tell that the frame is the one it wants.
    auto armProbe = [window, &sinceStart] {
        const auto *face = window->findChild<QObject *>(QStringLiteral("face"));
        const auto *item = face ? face->property("item").value<QObject *>() : nullptr;
        QString shown = item ? item->objectName() : QStringLiteral("none");
        if (const auto *main = item ? item->findChild<QObject *>(QStringLiteral("mainArea")) : nullptr) {
            const auto *content = main->property("item").value<QObject *>();
            const QString type = content ? QString::fromLatin1(content->metaObject()->className()) : QString();
            shown += QLatin1Char('/') + (content ? type.left(type.indexOf(QLatin1Char('_'))) : QStringLiteral("none"));
        }
        orvane::quitAfterFirstFrame(window, sinceStart, shown);
    };
    if (home.isLoading()) {
        QObject::connect(&home, &orvane::AppHome::loaded, window, armProbe, Qt::SingleShotConnection);
    } else {
        armProbe();
    }
}

// With ORVANE_TRACE_STARTUP, the steps of the window's first frames.
void traceFrameSteps(QQuickWindow *window)
{
    if (!qEnvironmentVariableIsSet("ORVANE_TRACE_STARTUP")) {
        return;
    }
    const auto trace = [window](auto signal, const char *what) {
        QObject::connect(
            window, signal, window, [what] { orvane::startupTrace(what); }, Qt::DirectConnection);
    };
    trace(&QQuickWindow::sceneGraphInitialized, "scene graph initialized");
    trace(&QQuickWindow::beforeSynchronizing, "before synchronizing");
    trace(&QQuickWindow::afterSynchronizing, "after synchronizing");
    trace(&QQuickWindow::beforeRendering, "before rendering");
    trace(&QQuickWindow::afterRendering, "after rendering");
    trace(&QQuickWindow::frameSwapped, "frame swapped");
}

// How long a later start waits for the copy that holds the data folder to
// listen, while that copy is itself still starting.
constexpr std::chrono::seconds kHolderAnswerLimit{5};

// A later start on a data folder another copy holds: that copy's window
// comes forward, and this one leaves without building anything of its own.
int handOverToHolder(int argc, char *argv[], orvane::SingleInstance &instance)
{
    QCoreApplication app(argc, argv);
    const QString dir = QDir::toNativeSeparators(instance.dataDir());
    switch (instance.askHolderToShow(kHolderAnswerLimit)) {
    case orvane::SingleInstance::HandOver::Answered:
        qInfo().noquote() << "Orvane Desktop is already running on the data folder" << dir
                          << "- its window was brought forward";
        break;
    case orvane::SingleInstance::HandOver::Sent:
        qInfo().noquote() << "Orvane Desktop is already starting on the data folder" << dir
                          << "- its window comes forward once it is up";
        break;
    case orvane::SingleInstance::HandOver::NoAnswer:
        qInfo().noquote() << "Orvane Desktop is already running on the data folder" << dir
                          << "but did not answer - leaving without starting a second copy";
        break;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    // One copy per data folder, decided before anything is built: a later
    // start costs little more than a process.
    orvane::SingleInstance instance(orvane::dataDirectory());
    const orvane::SingleInstance::Lock lock = instance.tryLock();
    if (lock == orvane::SingleInstance::Lock::HeldByAnother) {
        return handOverToHolder(argc, argv, instance);
    }
    // What a first start allocates, and about forty times the saved state
    // for what it brings (the projects and tasks, their rows and cards).
    const qint64 savedState = QFileInfo(orvane::LocalStore::defaultPath()).size();
    orvane::startupHeap::prepare((6 << 20) + std::size_t(std::clamp<qint64>(savedState * 40, 0, 26 << 20)));
    orvane::startupTrace("main");

    // fontconfig's first set-up reads every configuration file of the system,
    // a good part of any Qt start; the second core does it meanwhile. Qt's
    // own first call then finds it done.
    std::thread fontconfigSetup([] { FcInit(); });

    QGuiApplication app(argc, argv);
    orvane::startupTrace("app created");
    QGuiApplication::setApplicationName(QStringLiteral("Orvane"));
    // The installed .desktop entry, so that the desktop shows its icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral("ru.orvane.Desktop"));
    if (lock == orvane::SingleInstance::Lock::Taken) {
        instance.listen();
    }
    if (qEnvironmentVariableIsSet("ORVANE_TRACE_STARTUP")) {
        // Whether a run would find the engine: tells a broken installation at once.
        const auto agentEngine = orvane::locateApplicationEngine();
        orvane::startupTrace(
            ("agent engine " + (agentEngine ? agentEngine->toLocal8Bit() : QByteArray("not found"))).constData());
    }
    // The toolkit's own texts (menus of text fields) stay English; ours are Russian.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    // Only the end-to-end journeys set it (see HarnessClock); read once, here.
    const orvane::HarnessClock harnessClock = orvane::HarnessClock::fromEnvironment();
    // Declared before the engine, so that the window's bindings go before the
    // home state they read; built after it, while its loader thread compiles.
    std::optional<orvane::AppHome> homeSlot;

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    orvane::startupTrace("engine");
    // The engine's loader thread compiles the window, its imports and then
    // the face the saved state most likely needs, while this thread builds
    // the home, reads the saved state and registers the fonts. Compiling
    // makes no singleton: the home is in place before the window is made.
    const QUrl mainUrl(QStringLiteral("qrc:/Orvane/Main.qml"));
    auto *mainType = new QQmlComponent(&engine, mainUrl, QQmlComponent::Asynchronous, &engine);

    orvane::AppHome &home =
        homeSlot.emplace(orvane::AppHome::defaultStoreOpener(), harnessClock.applyTo(orvane::Timings::current()));
    orvane::AppHome::setSharedInstance(&home);
    if (const auto offset = harnessClock.scheduleClockOffset; offset != std::chrono::milliseconds::zero()) {
        home.schedules()->setClock([offset] { return QDateTime::currentDateTime().addMSecs(offset.count()); });
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The bus is reached only when a first notification is due.
    home.runNotifications()->setNotifier(std::make_unique<orvane::DbusNotifier>());
#endif

    orvane::startupTrace("home built");
    QPointer<QQmlComponent> faceType;
    // The window is made once both are compiled: meanwhile this thread is
    // free for its own start (and the loader thread's calls into it).
    auto compiling = [mainType, &faceType] { return mainType->isLoading() || (faceType && faceType->isLoading()); };
    std::function<void()> createWhenCompiled;

    QObject::connect(&home, &orvane::AppHome::faceLikely, &engine, [&](const QString &page) {
        if (const QUrl url = faceUrl(page); url.isValid() && !faceType) {
            faceType = new QQmlComponent(&engine, url, QQmlComponent::Asynchronous, &engine);
            QObject::connect(faceType, &QQmlComponent::statusChanged, &engine, [&] { createWhenCompiled(); });
        }
        // This thread loads the face's font engines while the loader thread
        // compiles it.
        orvane::AppFonts::warmUp(page == QLatin1String("homeFrame") ? orvane::AppFonts::Screen::SignedIn
                                                                    : orvane::AppFonts::Screen::SignIn,
                                 &engine, compiling);
    });
    home.startBeforeWindow();
    orvane::startupTrace("home");

    fontconfigSetup.join();
    // Before the window exists, so that its first frame lays out every text once.
    orvane::AppFonts::registerAll();
    orvane::startupTrace("fonts");

    // A later start asks for the window; one that asks before the window
    // exists has it brought forward as soon as it does.
    QPointer<QQuickWindow> mainWindow;
    bool forwardWhenCreated = false;
    const auto bringForward = [](QQuickWindow *window) {
        orvane::bringWindowForward(window);
        orvane::Logger::info(QStringLiteral("A second start on this data folder brought the window forward"));
    };
    QObject::connect(&instance, &orvane::SingleInstance::activationRequested, &app, [&] {
        if (mainWindow) {
            bringForward(mainWindow);
        } else {
            forwardWhenCreated = true;
        }
    });

    const bool benchmark = qEnvironmentVariableIntValue("ORVANE_EXIT_AFTER_FIRST_FRAME") == 1;
    auto createWindow = [&] {
        orvane::startupTrace("main.qml compiled");
        if (mainType->isError()) {
            qWarning().noquote() << mainType->errorString();
        }
        engine.load(mainUrl);
        orvane::startupTrace("main.qml loaded");
        auto *window =
            engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        if (!window) {
            QCoreApplication::exit(1);
            return;
        }
        mainWindow = window;
        traceFrameSteps(window);
        if (std::exchange(forwardWhenCreated, false)) {
            bringForward(window);
        }
        if (benchmark) {
            armFirstFrameProbe(window, home, sinceStart);
        }
        // The start ends with the first frame after the load.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&home, connection] {
                if (!home.isLoading() && *connection) {
                    QObject::disconnect(*connection);
                    *connection = {};
                    orvane::startupHeap::release();
                }
            },
            Qt::DirectConnection);
    };
    bool created = false;
    createWhenCompiled = [&] {
        if (!created && !compiling()) {
            created = true;
            createWindow();
        }
    };
    QObject::connect(mainType, &QQmlComponent::statusChanged, &engine, [&] { createWhenCompiled(); });
    QMetaObject::invokeMethod(
        &engine, [&] { createWhenCompiled(); }, Qt::QueuedConnection);

    const int code = QGuiApplication::exec();
    // The window is closed: a later start is not to show it again while the
    // runs stop. The lock is held until the process ends.
    instance.stopListening();
    home.dispose();
    // The window is gone; running engines stop and their backend runs end
    // as canceled instead of staying "running" for ever.
    if (home.runs()->isBusy()) {
        QEventLoop stopping;
        [](orvane::AppHome *home, QEventLoop *loop) -> QCoro::Task<> {
            co_await home->stopRuns(orvane::Timings::current().closeRunsLimit);
            loop->quit();
        }(&home, &stopping);
        if (home.runs()->isBusy()) {
            stopping.exec();
        }
    }
    return code;
}
