#include "ui/app_fonts.h"

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>
#include <QResource>
#include <QStringList>
#include <QTextLayout>
#include <QTimer>

#include <cstdint>
#include <iterator>
#include <memory>
#include <span>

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

namespace {

enum class Family : std::uint8_t { Sans, Mono, Icons };

struct Face {
    Family family;
    int pixelSize;
    int weight;
};

// Most used first: a short wait warms what matters most. Theme's fonts
// and the icon sizes each screen lays out; a face missing here is loaded
// where it is first laid out, as without this.
constexpr Face kSignInFaces[] = {
    {Family::Sans, 14, 600}, {Family::Sans, 12, 600}, {Family::Sans, 14, 400}, {Family::Icons, 18, 400},
    {Family::Sans, 34, 700}, {Family::Sans, 22, 700}, {Family::Sans, 16, 600}, {Family::Sans, 12, 400},
};
constexpr Face kSignedInFaces[] = {
    {Family::Sans, 14, 600},  {Family::Sans, 14, 400},  {Family::Sans, 12, 400},  {Family::Sans, 12, 600},
    {Family::Icons, 20, 400}, {Family::Icons, 22, 400}, {Family::Icons, 14, 400}, {Family::Mono, 12, 400},
    {Family::Sans, 16, 600},  {Family::Icons, 18, 400}, {Family::Mono, 20, 700},  {Family::Sans, 28, 700},
    {Family::Mono, 12, 600},  {Family::Sans, 11, 600},  {Family::Icons, 16, 400},
};

void warmStep(QPointer<QObject> context, std::span<const Face> faces, std::shared_ptr<std::function<bool()>> worthIt)
{
    if (!context || faces.empty() || !(*worthIt)()) {
        return;
    }
    const Face &face = faces.front();
    const Families &f = families();
    QFont font(face.family == Family::Sans ? f.sans : face.family == Family::Mono ? f.mono : f.icons);
    font.setPixelSize(face.pixelSize);
    font.setWeight(QFont::Weight(face.weight));
    font.setKerning(true);
    // Laying a line out loads the engine and its shaper, as a Text does. The
    // icons get a name of theirs: letters they lack would load a system
    // face to fall back on.
    QTextLayout layout(face.family == Family::Icons ? QStringLiteral("add") : QStringLiteral("Задача add"), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QTimer::singleShot(0, context, [context, faces, worthIt] { warmStep(context, faces.subspan(1), worthIt); });
}

} // namespace

void AppFonts::warmUp(Screen screen, QObject *context, std::function<bool()> worthIt)
{
    const std::span<const Face> faces =
        screen == Screen::SignIn ? std::span<const Face>(kSignInFaces) : std::span<const Face>(kSignedInFaces);
    auto shared = std::make_shared<std::function<bool()>>(std::move(worthIt));
    QPointer<QObject> guard(context);
    QTimer::singleShot(0, context, [guard, faces, shared] { warmStep(guard, faces, shared); });
}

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
