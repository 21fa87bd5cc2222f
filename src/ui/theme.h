#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <array>

class QVariantAnimation;

namespace orvane {

// One theme's colours, by role.
class ThemePalette : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
#define ORVANE_PALETTE_ROLE(name) Q_PROPERTY(QColor name READ name CONSTANT)
    ORVANE_PALETTE_ROLE(accent)
    ORVANE_PALETTE_ROLE(accentSoft)
    ORVANE_PALETTE_ROLE(surface)
    ORVANE_PALETTE_ROLE(background)
    ORVANE_PALETTE_ROLE(surfaceMuted)
    ORVANE_PALETTE_ROLE(border)
    ORVANE_PALETTE_ROLE(text)
    ORVANE_PALETTE_ROLE(heading)
    ORVANE_PALETTE_ROLE(sidebarBackground)
    ORVANE_PALETTE_ROLE(profileSurface)
    ORVANE_PALETTE_ROLE(textSecondary)
    ORVANE_PALETTE_ROLE(textMuted)
    ORVANE_PALETTE_ROLE(textFaint)
    ORVANE_PALETTE_ROLE(terminal)
    ORVANE_PALETTE_ROLE(success)
    ORVANE_PALETTE_ROLE(planAccent)
    ORVANE_PALETTE_ROLE(danger)
    ORVANE_PALETTE_ROLE(dangerSoft)
    ORVANE_PALETTE_ROLE(dangerBorder)
#undef ORVANE_PALETTE_ROLE

public:
    enum Role {
        Accent,
        AccentSoft,
        Surface,
        Background,
        SurfaceMuted,
        Border,
        Text,
        Heading,
        SidebarBackground,
        ProfileSurface,
        TextSecondary,
        TextMuted,
        TextFaint,
        Terminal,
        Success,
        PlanAccent,
        Danger,
        DangerSoft,
        DangerBorder,
        RoleCount
    };
    using Colors = std::array<QColor, RoleCount>;

    ThemePalette(const Colors &colors, QObject *parent);

    [[nodiscard]] const Colors &colors() const
    {
        return m_colors;
    }
    [[nodiscard]] QColor color(Role role) const
    {
        return m_colors[role];
    }

    [[nodiscard]] QColor accent() const
    {
        return m_colors[Accent];
    }
    [[nodiscard]] QColor accentSoft() const
    {
        return m_colors[AccentSoft];
    }
    [[nodiscard]] QColor surface() const
    {
        return m_colors[Surface];
    }
    [[nodiscard]] QColor background() const
    {
        return m_colors[Background];
    }
    [[nodiscard]] QColor surfaceMuted() const
    {
        return m_colors[SurfaceMuted];
    }
    [[nodiscard]] QColor border() const
    {
        return m_colors[Border];
    }
    [[nodiscard]] QColor text() const
    {
        return m_colors[Text];
    }
    [[nodiscard]] QColor heading() const
    {
        return m_colors[Heading];
    }
    [[nodiscard]] QColor sidebarBackground() const
    {
        return m_colors[SidebarBackground];
    }
    [[nodiscard]] QColor profileSurface() const
    {
        return m_colors[ProfileSurface];
    }
    [[nodiscard]] QColor textSecondary() const
    {
        return m_colors[TextSecondary];
    }
    [[nodiscard]] QColor textMuted() const
    {
        return m_colors[TextMuted];
    }
    [[nodiscard]] QColor textFaint() const
    {
        return m_colors[TextFaint];
    }
    [[nodiscard]] QColor terminal() const
    {
        return m_colors[Terminal];
    }
    [[nodiscard]] QColor success() const
    {
        return m_colors[Success];
    }
    [[nodiscard]] QColor planAccent() const
    {
        return m_colors[PlanAccent];
    }
    [[nodiscard]] QColor danger() const
    {
        return m_colors[Danger];
    }
    [[nodiscard]] QColor dangerSoft() const
    {
        return m_colors[DangerSoft];
    }
    [[nodiscard]] QColor dangerBorder() const
    {
        return m_colors[DangerBorder];
    }

private:
    Colors m_colors;
};

// The one source of colours and text styles, reachable from QML as `Theme`.
// Views never write colours of their own: they bind to the current roles,
// which follow `dark` and move to the other theme's colours over
// `switchDuration` on every switch. Written in C++ because the window's first
// frame waits for it: a QML object with these bindings costs a good part of
// making the sign-in face.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // The dark-mode choice of the window. Light until the saved choice arrives.
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    // Length of the animated switch; shots and tests may set 0.
    Q_PROPERTY(int switchDuration READ switchDuration WRITE setSwitchDuration NOTIFY switchDurationChanged)
    Q_PROPERTY(orvane::ThemePalette *lightPalette READ lightPalette CONSTANT)
    Q_PROPERTY(orvane::ThemePalette *darkPalette READ darkPalette CONSTANT)
    Q_PROPERTY(orvane::ThemePalette *palette READ palette NOTIFY darkChanged)
    // Every role, in table order; tests and the component gallery walk it.
    Q_PROPERTY(QStringList roleNames READ roleNames CONSTANT)

#define ORVANE_THEME_ROLE(name, role)                                                                                  \
    Q_PROPERTY(QColor name READ name NOTIFY colorsChanged)                                                             \
public:                                                                                                                \
    [[nodiscard]] QColor name() const                                                                                  \
    {                                                                                                                  \
        return m_current[ThemePalette::role];                                                                          \
    }                                                                                                                  \
                                                                                                                       \
private:
    ORVANE_THEME_ROLE(accent, Accent)
    ORVANE_THEME_ROLE(accentSoft, AccentSoft)
    ORVANE_THEME_ROLE(surface, Surface)
    ORVANE_THEME_ROLE(background, Background)
    ORVANE_THEME_ROLE(surfaceMuted, SurfaceMuted)
    ORVANE_THEME_ROLE(border, Border)
    ORVANE_THEME_ROLE(text, Text)
    ORVANE_THEME_ROLE(heading, Heading)
    ORVANE_THEME_ROLE(sidebarBackground, SidebarBackground)
    ORVANE_THEME_ROLE(profileSurface, ProfileSurface)
    ORVANE_THEME_ROLE(textSecondary, TextSecondary)
    ORVANE_THEME_ROLE(textMuted, TextMuted)
    ORVANE_THEME_ROLE(textFaint, TextFaint)
    ORVANE_THEME_ROLE(terminal, Terminal)
    ORVANE_THEME_ROLE(success, Success)
    ORVANE_THEME_ROLE(planAccent, PlanAccent)
    ORVANE_THEME_ROLE(danger, Danger)
    ORVANE_THEME_ROLE(dangerSoft, DangerSoft)
    ORVANE_THEME_ROLE(dangerBorder, DangerBorder)
#undef ORVANE_THEME_ROLE

    Q_PROPERTY(QColor transparent READ transparent CONSTANT)
    // Primary actions: a fixed violet in dark mode rather than the dark accent.
    Q_PROPERTY(QColor primaryViolet READ primaryViolet CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor primaryActionBg READ primaryActionBg NOTIFY colorsChanged)
    Q_PROPERTY(QColor primaryActionFg READ onPrimary CONSTANT)
    Q_PROPERTY(QColor primaryActionDisabledBg READ border NOTIFY colorsChanged)
    Q_PROPERTY(QColor primaryActionDisabledFg READ textMuted NOTIFY colorsChanged)
    // A failed task reads in the light theme's red in both themes.
    Q_PROPERTY(QColor failedStatus READ failedStatus CONSTANT)
    // The user's bubbles: the accent with white text in light mode; a deep
    // violet with pale text and an accent outline in dark mode.
    Q_PROPERTY(QColor userBubbleDarkFill READ userBubbleDarkFill CONSTANT)
    Q_PROPERTY(QColor userBubbleDarkText READ userBubbleDarkText CONSTANT)
    Q_PROPERTY(QColor userBubble READ userBubble NOTIFY colorsChanged)
    Q_PROPERTY(QColor userBubbleText READ userBubbleText NOTIFY colorsChanged)
    Q_PROPERTY(QColor userBubbleBorder READ userBubbleBorder NOTIFY colorsChanged)
    // Text colours of the text themes.
    Q_PROPERTY(QColor headingText READ headingText NOTIFY colorsChanged)
    Q_PROPERTY(QColor labelText READ headingText NOTIFY colorsChanged)
    Q_PROPERTY(QColor bodyText READ textSecondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor smallText READ textMuted NOTIFY colorsChanged)

    // Fonts: open-licence faces shipped inside the program (Inter for text,
    // JetBrains Mono for code and logs), so every machine shows the same
    // letters.
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    Q_PROPERTY(QString monoFontFamily READ monoFontFamily CONSTANT)
    Q_PROPERTY(QFont headlineFont MEMBER m_headlineFont CONSTANT)
    Q_PROPERTY(QFont titleFont MEMBER m_titleFont CONSTANT)
    Q_PROPERTY(QFont titleSmallFont MEMBER m_titleSmallFont CONSTANT)
    Q_PROPERTY(QFont labelFont MEMBER m_labelFont CONSTANT)
    Q_PROPERTY(QFont labelSmallFont MEMBER m_labelSmallFont CONSTANT)
    Q_PROPERTY(QFont bodyFont MEMBER m_bodyFont CONSTANT)
    Q_PROPERTY(QFont bodySmallFont MEMBER m_bodySmallFont CONSTANT)
    Q_PROPERTY(QFont codeFont MEMBER m_codeFont CONSTANT)

public:
    explicit Theme(QObject *parent = nullptr);
    ~Theme() override;

    [[nodiscard]] bool dark() const
    {
        return m_dark;
    }
    void setDark(bool dark);
    [[nodiscard]] int switchDuration() const
    {
        return m_switchDuration;
    }
    void setSwitchDuration(int duration);

    [[nodiscard]] ThemePalette *lightPalette() const
    {
        return m_light;
    }
    [[nodiscard]] ThemePalette *darkPalette() const
    {
        return m_darkPalette;
    }
    [[nodiscard]] ThemePalette *palette() const
    {
        return m_dark ? m_darkPalette : m_light;
    }
    [[nodiscard]] static QStringList roleNames();

    [[nodiscard]] static QColor transparent()
    {
        return QColor(Qt::transparent);
    }
    [[nodiscard]] static QColor primaryViolet();
    [[nodiscard]] static QColor onPrimary();
    [[nodiscard]] QColor primaryActionBg() const
    {
        return m_primaryActionBg;
    }
    [[nodiscard]] QColor failedStatus() const
    {
        return m_light->danger();
    }
    [[nodiscard]] static QColor userBubbleDarkFill();
    [[nodiscard]] static QColor userBubbleDarkText();
    [[nodiscard]] QColor userBubble() const
    {
        return m_userBubble;
    }
    [[nodiscard]] QColor userBubbleText() const
    {
        return m_userBubbleText;
    }
    [[nodiscard]] QColor userBubbleBorder() const
    {
        return m_dark ? accent() : m_userBubble;
    }
    [[nodiscard]] QColor headingText() const
    {
        return m_dark ? onPrimary() : text();
    }

    [[nodiscard]] QString fontFamily() const
    {
        return m_fontFamily;
    }
    [[nodiscard]] QString monoFontFamily() const
    {
        return m_monoFontFamily;
    }

    // A role's colour at a fraction of its opacity ("accent at 14 %").
    Q_INVOKABLE static QColor alpha(const QColor &color, qreal fraction);
    Q_INVOKABLE QFont makeFont(int pixelSize, int weight) const;

Q_SIGNALS:
    void darkChanged();
    void switchDurationChanged();
    void colorsChanged();

private:
    // The roles that move on a switch: the palette's and three of their own.
    enum Extra { PrimaryActionBg = ThemePalette::RoleCount, UserBubble, UserBubbleText, MovingCount };
    using Moving = std::array<QColor, MovingCount>;

    [[nodiscard]] Moving target() const;
    void show(const Moving &colors);

    bool m_dark = false;
    int m_switchDuration = 200;
    ThemePalette *m_light;
    ThemePalette *m_darkPalette;
    ThemePalette::Colors m_current;
    QColor m_primaryActionBg;
    QColor m_userBubble;
    QColor m_userBubbleText;
    Moving m_from;
    Moving m_to;
    QVariantAnimation *m_switch = nullptr;

    QString m_fontFamily;
    QString m_monoFontFamily;
    QFont m_headlineFont;
    QFont m_titleFont;
    QFont m_titleSmallFont;
    QFont m_labelFont;
    QFont m_labelSmallFont;
    QFont m_bodyFont;
    QFont m_bodySmallFont;
    QFont m_codeFont;
};

} // namespace orvane
