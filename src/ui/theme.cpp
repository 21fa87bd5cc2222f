/*
 * Holds two fixed colour tables, light and dark, and serves the current colours and fonts from
 * them. Switching picks a target set from the dark flag, then either shows it at once or blends
 * towards it with an animation. Both routes end in `show`, which stores the colours and signals
 * the change. The tables, `Theme::roleNames` and `ThemePalette::Role` share one order, so a role
 * added to one must be added to the others at the same position.
 */
#include "ui/theme.h"

#include "ui/app_fonts.h"

#include <QVariantAnimation>

namespace orvane {

namespace {

using Colors = ThemePalette::Colors;

// Fills by position, so the list must hold no more than `RoleCount` names; a shorter one leaves
// the last roles as invalid colours.
Colors colors(std::initializer_list<const char *> names)
{
    Colors out;
    std::size_t i = 0;
    for (const char *name : names) {
        out[i++] = QColor::fromString(QLatin1String(name));
    }
    return out;
}

// In role order.
const Colors &lightColors()
{
    // Parsed once, on the first call, and then shared by reference. The sixth entry, "#E2E8F0",
    // lands at index 5, which is `Border`.
    static const Colors c = colors({"#2563EB", "#F1F5FF", "#FFFFFF", "#F5F7FB", "#F9FAFB", "#E2E8F0", "#0F172A",
                                    "#020617", "#F8FAFC", "#FFFFFF", "#334155", "#64748B", "#94A3B8", "#0B1020",
                                    "#10B981", "#7C3AED", "#DC2626", "#FEF2F2", "#FECACA"});
    return c;
}

const Colors &darkColors()
{
    static const Colors c = colors({"#A78BFA", "#1F1933", "#171717", "#0A0A0A", "#202020", "#2A2A2A", "#FFFFFF",
                                    "#FFFFFF", "#0A0A0A", "#171717", "#D4D4D4", "#A3A3A3", "#737373", "#050505",
                                    "#4ADE80", "#22D3EE", "#FB7185", "#2A1118", "#5B2130"});
    return c;
}

// As a colour animation moves: each channel on a straight line.
QColor mix(const QColor &from, const QColor &to, qreal t)
{
    // With `t` from 0 to 1, a red of 37 moving to 167 is 102 at 0.5.
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

} // namespace

ThemePalette::ThemePalette(const Colors &colors, QObject *parent)
    : QObject(parent)
    , m_colors(colors)
{
}

Theme::Theme(QObject *parent)
    : QObject(parent)
    , m_light(new ThemePalette(lightColors(), this))
    , m_darkPalette(new ThemePalette(darkColors(), this))
    , m_current(lightColors())
{
    // `m_dark` is still false here, so these are the light values. They are stored directly,
    // without the signal `show` would send.
    const Moving start = target();
    m_primaryActionBg = start[PrimaryActionBg];
    m_userBubble = start[UserBubble];
    m_userBubbleText = start[UserBubbleText];

    // The families must be set before the fonts below, because `makeFont` reads `m_fontFamily`.
    const AppFonts fonts;
    m_fontFamily = fonts.sans();
    m_monoFontFamily = fonts.mono();
    m_headlineFont = makeFont(34, QFont::Bold);
    m_titleFont = makeFont(22, QFont::Bold);
    m_titleSmallFont = makeFont(16, QFont::DemiBold);
    m_labelFont = makeFont(14, QFont::DemiBold);
    m_labelSmallFont = makeFont(12, QFont::DemiBold);
    m_bodyFont = makeFont(14, QFont::Normal);
    m_bodySmallFont = makeFont(12, QFont::Normal);
    // Built by hand because `makeFont` always uses the text family.
    m_codeFont.setFamily(m_monoFontFamily);
    m_codeFont.setPixelSize(13);
    m_codeFont.setWeight(QFont::Normal);
}

Theme::~Theme() = default;

QStringList Theme::roleNames()
{
    return {QStringLiteral("accent"),         QStringLiteral("accentSoft"),    QStringLiteral("surface"),
            QStringLiteral("background"),     QStringLiteral("surfaceMuted"),  QStringLiteral("border"),
            QStringLiteral("text"),           QStringLiteral("heading"),       QStringLiteral("sidebarBackground"),
            QStringLiteral("profileSurface"), QStringLiteral("textSecondary"), QStringLiteral("textMuted"),
            QStringLiteral("textFaint"),      QStringLiteral("terminal"),      QStringLiteral("success"),
            QStringLiteral("planAccent"),     QStringLiteral("danger"),        QStringLiteral("dangerSoft"),
            QStringLiteral("dangerBorder")};
}

QColor Theme::primaryViolet()
{
    return QColor(0x7C, 0x3A, 0xED);
}

QColor Theme::onPrimary()
{
    return QColor(Qt::white);
}

QColor Theme::userBubbleDarkFill()
{
    return QColor(0x24, 0x18, 0x3F);
}

QColor Theme::userBubbleDarkText()
{
    return QColor(0xF5, 0xF3, 0xFF);
}

QColor Theme::alpha(const QColor &color, qreal fraction)
{
    QColor c = color;
    // Replaces the alpha rather than scaling it: a half-opaque colour given 0.14 ends at 0.14, not
    // 0.07.
    c.setAlphaF(float(fraction));
    return c;
}

QFont Theme::makeFont(int pixelSize, int weight) const
{
    QFont font;
    font.setFamily(m_fontFamily);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    font.setKerning(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return font;
}

Theme::Moving Theme::target() const
{
    // The palette fills the first `RoleCount` slots and the three extra colours follow. The result
    // depends on `m_dark`, so set that first.
    Moving to;
    const Colors &palette = m_dark ? darkColors() : lightColors();
    std::copy(palette.begin(), palette.end(), to.begin());
    to[PrimaryActionBg] = m_dark ? primaryViolet() : palette[ThemePalette::Accent];
    to[UserBubble] = m_dark ? userBubbleDarkFill() : palette[ThemePalette::Accent];
    to[UserBubbleText] = m_dark ? userBubbleDarkText() : onPrimary();
    return to;
}

void Theme::show(const Moving &colors)
{
    // `m_current` has no room for the three extras, hence the bounded copy. The signal comes last
    // so that bindings read a complete set.
    std::copy_n(colors.begin(), ThemePalette::RoleCount, m_current.begin());
    m_primaryActionBg = colors[PrimaryActionBg];
    m_userBubble = colors[UserBubble];
    m_userBubbleText = colors[UserBubbleText];
    Q_EMIT colorsChanged();
}

void Theme::setDark(bool dark)
{
    if (dark == m_dark) {
        return;
    }
    m_dark = dark;
    Q_EMIT darkChanged();
    // A switch still running would otherwise overwrite the colours set below on its next step.
    if (m_switch) {
        m_switch->stop();
    }
    if (m_switchDuration <= 0) {
        show(target());
        return;
    }
    // A switch in the middle of another starts from the colours shown.
    std::copy(m_current.begin(), m_current.end(), m_from.begin());
    m_from[PrimaryActionBg] = m_primaryActionBg;
    m_from[UserBubble] = m_userBubble;
    m_from[UserBubbleText] = m_userBubbleText;
    m_to = target();
    // Created on the first animated switch and reused. The handler reads `m_from` and `m_to` at
    // every step, so one connection serves later switches too.
    if (!m_switch) {
        m_switch = new QVariantAnimation(this);
        m_switch->setStartValue(0.0);
        m_switch->setEndValue(1.0);
        connect(m_switch, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            const qreal t = value.toReal();
            Moving now;
            for (std::size_t i = 0; i < now.size(); ++i) {
                now[i] = mix(m_from[i], m_to[i], t);
            }
            show(now);
        });
    }
    m_switch->setDuration(m_switchDuration);
    m_switch->start();
}

void Theme::setSwitchDuration(int duration)
{
    if (duration == m_switchDuration) {
        return;
    }
    // Read when a switch starts, so a running one keeps its old length.
    m_switchDuration = duration;
    Q_EMIT switchDurationChanged();
}

} // namespace orvane
