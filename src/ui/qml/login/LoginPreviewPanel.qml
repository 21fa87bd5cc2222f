import QtQuick
import Orvane

// A decorative picture of the workspace: no controls, nothing to read out.
// Drawn as one item in the theme's colours.
LoginPreview {
    implicitHeight: 300
    surface: Theme.surface
    surfaceMuted: Theme.surfaceMuted
    border: Theme.border
    sidebar: Theme.sidebarBackground
    accent: Theme.accent
    accentSoft: Theme.accentSoft
    text: Theme.text
    textMuted: Theme.textMuted
    danger: Theme.danger
    planAccent: Theme.planAccent
    success: Theme.success
    labelFont: Theme.labelSmallFont
    iconFamily: AppFonts.icons
    Accessible.ignored: true
}
