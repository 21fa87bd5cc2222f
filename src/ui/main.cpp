#include "app/app_home.h"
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
        auto armProbe = [window, &sinceStart] {
            const auto *face = window->findChild<QObject *>(QStringLiteral("face"));
            const auto *item = face ? face->property("item").value<QObject *>() : nullptr;
            orvane::quitAfterFirstFrame(window, sinceStart, item ? item->objectName() : QStringLiteral("none"));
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
