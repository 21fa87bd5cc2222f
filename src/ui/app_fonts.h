#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvane {

// The faces shipped inside the program (Inter for text, JetBrains Mono for
// code and times, Material Icons for icons), reachable from QML as
// `AppFonts`. They are registered once per process; main() does it before
// the window exists, because a face added while a window is up makes that
// window lay out all of its texts again at its next frame.
class AppFonts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Family names; the generic family when a face could not be registered.
    Q_PROPERTY(QString sans READ sans CONSTANT)
    Q_PROPERTY(QString mono READ mono CONSTANT)
    Q_PROPERTY(QString icons READ icons CONSTANT)

public:
    explicit AppFonts(QObject *parent = nullptr);

    // Registers the faces unless done already.
    static void registerAll();

    enum class Screen { SignIn, SignedIn };
    // Loads the font engines `screen` lays its texts out with (the sizes and
    // weights of Theme and of the icons), one per turn of the event loop,
    // while `worthIt` holds: engines cost the same later, in the middle of
    // building the window. The first step registers the faces unless that is
    // done by then (main() does it once fontconfig is set up).
    static void warmUp(Screen screen, QObject *context, std::function<bool()> worthIt);

    [[nodiscard]] QString sans() const;
    [[nodiscard]] QString mono() const;
    [[nodiscard]] QString icons() const;
};

} // namespace orvane
