import QtQuick
import QtTest
import Orvane

TestCase {
    id: testCase
    name: "Theme"

    function init() {
        failOnWarning(/.?/)
        Theme.switchDuration = 200
        Theme.dark = false
    }

    function cleanup() {
        Theme.dark = false
        // Let every role finish its way back to light before the next test.
        tryVerify(() => Theme.roleNames.every(role => Qt.colorEqual(Theme[role], Theme.lightPalette[role])), 2000)
    }

    function test_a_default_is_light() {
        verify(!Theme.dark)
        for (const role of Theme.roleNames)
            verify(Qt.colorEqual(Theme[role], Theme.lightPalette[role]), role)
    }

    function test_roles_data() {
        return [
            { tag: "accent", light: "#2563EB", dark: "#A78BFA" },
            { tag: "accentSoft", light: "#F1F5FF", dark: "#1F1933" },
            { tag: "surface", light: "#FFFFFF", dark: "#171717" },
            { tag: "background", light: "#F5F7FB", dark: "#0A0A0A" },
            { tag: "surfaceMuted", light: "#F9FAFB", dark: "#202020" },
            { tag: "border", light: "#E2E8F0", dark: "#2A2A2A" },
            { tag: "text", light: "#0F172A", dark: "#FFFFFF" },
            { tag: "heading", light: "#020617", dark: "#FFFFFF" },
            { tag: "sidebarBackground", light: "#F8FAFC", dark: "#0A0A0A" },
            { tag: "profileSurface", light: "#FFFFFF", dark: "#171717" },
            { tag: "textSecondary", light: "#334155", dark: "#D4D4D4" },
            { tag: "textMuted", light: "#64748B", dark: "#A3A3A3" },
            { tag: "textFaint", light: "#94A3B8", dark: "#737373" },
            { tag: "terminal", light: "#0B1020", dark: "#050505" },
            { tag: "success", light: "#10B981", dark: "#4ADE80" },
            { tag: "planAccent", light: "#7C3AED", dark: "#22D3EE" },
            { tag: "danger", light: "#DC2626", dark: "#FB7185" },
            { tag: "dangerSoft", light: "#FEF2F2", dark: "#2A1118" },
            { tag: "dangerBorder", light: "#FECACA", dark: "#5B2130" }
        ]
    }

    function test_roles(data) {
        verify(Theme.roleNames.indexOf(data.tag) >= 0, "role listed")
        verify(Qt.colorEqual(Theme.lightPalette[data.tag], data.light), "light " + Theme.lightPalette[data.tag])
        verify(Qt.colorEqual(Theme.darkPalette[data.tag], data.dark), "dark " + Theme.darkPalette[data.tag])
        verify(Qt.colorEqual(Theme[data.tag], data.light))

        // The switch is animated: the colour moves, it does not jump.
        Theme.dark = true
        if (!Qt.colorEqual(data.light, data.dark))
            verify(!Qt.colorEqual(Theme[data.tag], data.dark), "jumped without animation")
        tryVerify(() => Qt.colorEqual(Theme[data.tag], data.dark), 2000)
        Theme.dark = false
        tryVerify(() => Qt.colorEqual(Theme[data.tag], data.light), 2000)
    }

    // How far a colour is from another, over the three channels.
    function distance(a: color, b: color): real {
        return Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b)
    }

    function test_a_switch_back_starts_from_the_colour_shown() {
        // Long enough that the first switch is still near its start.
        Theme.switchDuration = 60000
        const light = Theme.lightPalette.accent
        const dark = Theme.darkPalette.accent
        Theme.dark = true
        tryVerify(() => !Qt.colorEqual(Theme.accent, light), 2000)
        Theme.dark = false
        // Neither a jump to light nor a restart from the dark end.
        verify(!Qt.colorEqual(Theme.accent, light))
        verify(distance(Theme.accent, light) < distance(Theme.accent, dark), Theme.accent)
        compare(Theme.palette, Theme.lightPalette)
        // Without a duration a switch lands at once, stopping the one under way.
        Theme.switchDuration = 0
        Theme.dark = true
        verify(Qt.colorEqual(Theme.accent, dark))
        Theme.dark = false
        verify(Qt.colorEqual(Theme.accent, light))
    }

    function test_every_role_has_a_test_row() {
        compare(Theme.roleNames.length, test_roles_data().length)
    }

    function test_primary_action() {
        Theme.switchDuration = 0
        verify(Qt.colorEqual(Theme.primaryActionBg, "#2563EB"))
        verify(Qt.colorEqual(Theme.primaryActionFg, "#FFFFFF"))
        Theme.dark = true
        // A fixed violet in dark mode, not the dark accent.
        verify(Qt.colorEqual(Theme.primaryActionBg, "#7C3AED"))
        verify(Qt.colorEqual(Theme.primaryActionFg, "#FFFFFF"))
        verify(Qt.colorEqual(Theme.primaryActionDisabledBg, Theme.darkPalette.border))
        verify(Qt.colorEqual(Theme.primaryActionDisabledFg, Theme.darkPalette.textMuted))
    }

    function test_embedded_fonts_are_the_families() {
        // The faces come from the program's resources, not from the system.
        compare(Theme.fontFamily, "Inter")
        compare(Theme.monoFontFamily, "JetBrains Mono")
        compare(Theme.codeFont.family, "JetBrains Mono")
        for (const f of [Theme.headlineFont, Theme.titleFont, Theme.labelFont, Theme.bodyFont, Theme.bodySmallFont]) {
            compare(f.family, Theme.fontFamily)
            verify(f.kerning)
        }
        compare(Theme.titleFont.weight, Font.Bold)
        compare(Theme.labelFont.weight, Font.DemiBold)
        compare(Theme.bodyFont.weight, Font.Normal)
    }
}
