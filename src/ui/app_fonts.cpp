#include "ui/app_fonts.h"

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>
#include <QStringList>

namespace orvane {

namespace {

struct Families {
    QString sans;
    QString mono;
    QString icons;
};

// Registers one face from the resources and names its family, or `fallback`.
QString addFace(const QString &path, const QString &fallback)
{
    const QResource resource(path);
    int id = -1;
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
        // The face is read where the program holds it: no copy on the heap,
        // and only the tables the font code reads are paged in.
        id = QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())));
    } else {
        id = QFontDatabase::addApplicationFont(path);
    }
    return QFontDatabase::applicationFontFamilies(id).value(0, fallback);
}

const Families &families()
{
    static const Families registered = [] {
        Families f;
        f.sans = addFace(QStringLiteral(":/Orvane/assets/fonts/Inter.ttf"), QStringLiteral("sans-serif"));
        f.mono =
            addFace(QStringLiteral(":/Orvane/assets/fonts/JetBrainsMono-Regular.ttf"), QStringLiteral("monospace"));
        addFace(QStringLiteral(":/Orvane/assets/fonts/JetBrainsMono-Bold.ttf"), QString());
        f.icons = addFace(QStringLiteral(":/Orvane/assets/fonts/MaterialIcons-Regular.ttf"), QString());
        // Texts that name no family get Inter too, rather than the system's
        // sans-serif face, which would be found and loaded for them alone.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QFont font = QGuiApplication::font();
            font.setFamilies({f.sans});
            QGuiApplication::setFont(font);
        }
        return f;
    }();
    return registered;
}

} // namespace

AppFonts::AppFonts(QObject *parent)
    : QObject(parent)
{
    registerAll();
}

void AppFonts::registerAll()
{
    families();
}

QString AppFonts::sans() const
{
    return families().sans;
}

QString AppFonts::mono() const
{
    return families().mono;
}

QString AppFonts::icons() const
{
    return families().icons;
}

} // namespace orvane
