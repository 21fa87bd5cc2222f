pragma Singleton
import QtQuick
import Orvane

// The one source of colours and text styles. Views never write colours of
// their own: they bind to the current roles below, which follow `dark` and
// animate on every switch.
Item {
    id: theme

    // The dark-mode choice of the window. Light until the saved choice arrives.
    property bool dark: false
    // Length of the animated switch; shots and tests may set 0.
    property int switchDuration: 200

    readonly property QtObject lightPalette: QtObject {
        readonly property color accent: "#2563EB"
        readonly property color accentSoft: "#F1F5FF"
        readonly property color surface: "#FFFFFF"
        readonly property color background: "#F5F7FB"
        readonly property color surfaceMuted: "#F9FAFB"
        readonly property color border: "#E2E8F0"
        readonly property color text: "#0F172A"
        readonly property color heading: "#020617"
        readonly property color sidebarBackground: "#F8FAFC"
        readonly property color profileSurface: "#FFFFFF"
        readonly property color textSecondary: "#334155"
        readonly property color textMuted: "#64748B"
        readonly property color textFaint: "#94A3B8"
        readonly property color terminal: "#0B1020"
        readonly property color success: "#10B981"
        readonly property color planAccent: "#7C3AED"
        readonly property color danger: "#DC2626"
        readonly property color dangerSoft: "#FEF2F2"
        readonly property color dangerBorder: "#FECACA"
    }

    readonly property QtObject darkPalette: QtObject {
        readonly property color accent: "#A78BFA"
        readonly property color accentSoft: "#1F1933"
        readonly property color surface: "#171717"
        readonly property color background: "#0A0A0A"
        readonly property color surfaceMuted: "#202020"
        readonly property color border: "#2A2A2A"
        readonly property color text: "#FFFFFF"
        readonly property color heading: "#FFFFFF"
        readonly property color sidebarBackground: "#0A0A0A"
        readonly property color profileSurface: "#171717"
        readonly property color textSecondary: "#D4D4D4"
        readonly property color textMuted: "#A3A3A3"
        readonly property color textFaint: "#737373"
        readonly property color terminal: "#050505"
        readonly property color success: "#4ADE80"
        readonly property color planAccent: "#22D3EE"
        readonly property color danger: "#FB7185"
        readonly property color dangerSoft: "#2A1118"
        readonly property color dangerBorder: "#5B2130"
    }

    // Every role, in table order; tests and the component gallery walk it.
    readonly property var roleNames: [
        "accent", "accentSoft", "surface", "background", "surfaceMuted", "border", "text", "heading",
        "sidebarBackground", "profileSurface", "textSecondary", "textMuted", "textFaint", "terminal",
        "success", "planAccent", "danger", "dangerSoft", "dangerBorder"
    ]

    readonly property QtObject palette: dark ? darkPalette : lightPalette

    property color accent: palette.accent
    property color accentSoft: palette.accentSoft
    property color surface: palette.surface
    property color background: palette.background
    property color surfaceMuted: palette.surfaceMuted
    property color border: palette.border
    property color text: palette.text
    property color heading: palette.heading
    property color sidebarBackground: palette.sidebarBackground
    property color profileSurface: palette.profileSurface
    property color textSecondary: palette.textSecondary
    property color textMuted: palette.textMuted
    property color textFaint: palette.textFaint
    property color terminal: palette.terminal
    property color success: palette.success
    property color planAccent: palette.planAccent
    property color danger: palette.danger
    property color dangerSoft: palette.dangerSoft
    property color dangerBorder: palette.dangerBorder

    Behavior on accent { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on accentSoft { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on surface { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on background { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on surfaceMuted { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on border { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on text { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on heading { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on sidebarBackground { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on profileSurface { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on textSecondary { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on textMuted { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on textFaint { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on terminal { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on success { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on planAccent { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on danger { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on dangerSoft { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on dangerBorder { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }

    // A role's colour at a fraction of its opacity ("accent at 14 %").
    function alpha(c: color, fraction: real): color {
        return Qt.rgba(c.r, c.g, c.b, fraction)
    }

    readonly property color transparent: "transparent"

    // Primary actions: a fixed violet in dark mode rather than the dark accent.
    readonly property color primaryViolet: "#7C3AED"
    readonly property color onPrimary: "#FFFFFF"
    property color primaryActionBg: dark ? primaryViolet : accent
    Behavior on primaryActionBg { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    readonly property color primaryActionFg: onPrimary
    property color primaryActionDisabledBg: border
    property color primaryActionDisabledFg: textMuted

    // A failed task reads in the light theme's red in both themes.
    readonly property color failedStatus: lightPalette.danger

    // The user's bubbles: the accent with white text in light mode; a deep
    // violet with pale text and an accent outline in dark mode.
    readonly property color userBubbleDarkFill: "#24183F"
    readonly property color userBubbleDarkText: "#F5F3FF"
    property color userBubble: dark ? userBubbleDarkFill : accent
    property color userBubbleText: dark ? userBubbleDarkText : onPrimary
    property color userBubbleBorder: dark ? accent : userBubble
    Behavior on userBubble { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }
    Behavior on userBubbleText { enabled: theme.switchDuration > 0; ColorAnimation { duration: theme.switchDuration } }

    // Text colours of the text themes.
    readonly property color headingText: dark ? onPrimary : text
    readonly property color labelText: dark ? onPrimary : text
    readonly property color bodyText: textSecondary
    readonly property color smallText: textMuted

    // Fonts: open-licence faces shipped inside the program (Inter for text,
    // JetBrains Mono for code and logs), so every machine shows the same
    // letters.
    readonly property string fontFamily: AppFonts.sans
    readonly property string monoFontFamily: AppFonts.mono

    function makeFont(pixelSize: int, weight: int): font {
        return Qt.font({ family: fontFamily, pixelSize: pixelSize, weight: weight, kerning: true, letterSpacing: 0 })
    }

    readonly property font headlineFont: makeFont(34, Font.Bold)
    readonly property font titleFont: makeFont(22, Font.Bold)
    readonly property font titleSmallFont: makeFont(16, Font.DemiBold)
    readonly property font labelFont: makeFont(14, Font.DemiBold)
    readonly property font labelSmallFont: makeFont(12, Font.DemiBold)
    readonly property font bodyFont: makeFont(14, Font.Normal)
    readonly property font bodySmallFont: makeFont(12, Font.Normal)
    readonly property font codeFont: Qt.font({ family: monoFontFamily, pixelSize: 13, weight: Font.Normal })
}
