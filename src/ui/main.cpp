#include "app/app_home.h"
#include "ui/app_fonts.h"
#include "ui/first_frame_probe.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Orvane"));
    // The toolkit's own texts (menus of text fields) stay English; ours are Russian.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // Before the window exists, so that its first frame lays out every text once.
    orvane::AppFonts::registerAll();

    orvane::AppHome home(orvane::AppHome::defaultStoreOpener());
    orvane::AppHome::setSharedInstance(&home);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Orvane/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }

    // For the start-up benchmark: print the time to the first frame that shows
    // the face the saved state chose (not the loading face) and quit.
    if (qEnvironmentVariableIntValue("ORVANE_EXIT_AFTER_FIRST_FRAME") == 1) {
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        if (!window) {
            return 1;
        }
        // Names the face, and what the signed-in frame's main area holds, so
        // that the benchmark can tell that the frame is the one it wants.
        auto armProbe = [window, &sinceStart] {
            const auto *face = window->findChild<QObject *>(QStringLiteral("face"));
            const auto *item = face ? face->property("item").value<QObject *>() : nullptr;
            QString shown = item ? item->objectName() : QStringLiteral("none");
            if (const auto *main = item ? item->findChild<QObject *>(QStringLiteral("mainArea")) : nullptr) {
                const auto *content = main->property("item").value<QObject *>();
                const QString type = content ? QString::fromLatin1(content->metaObject()->className()) : QString();
                shown +=
                    QLatin1Char('/') + (content ? type.left(type.indexOf(QLatin1Char('_'))) : QStringLiteral("none"));
            }
            orvane::quitAfterFirstFrame(window, sinceStart, shown);
        };
        if (home.isLoading()) {
            QObject::connect(&home, &orvane::AppHome::loaded, window, armProbe, Qt::SingleShotConnection);
        } else {
            armProbe();
        }
    }

    const int code = QGuiApplication::exec();
    home.dispose();
    return code;
}
