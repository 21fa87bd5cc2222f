import QtQuick
import QtQuick.Controls.Basic
import Orvane

// The profile menu: the balance (not selectable), MCP servers, the schedules,
// the theme switch, the run notifications' switch, the logs and sign-out.
// Its texts are set by the sidebar when it opens.
Menu {
    id: menu

    property string balanceText
    property bool dark: false
    // Desktop notifications when a run ends; the switch follows it while open.
    property bool runNotifications: true

    signal openMcpSettings()
    signal openSchedules()
    signal toggleDarkMode()
    signal setRunNotifications(bool on)
    signal openLogs()
    signal logout()

    implicitWidth: 292
    padding: 6
    title: "Профиль"

    background: Rectangle {
        radius: 14
        color: Theme.surface
        border.color: Theme.border
        border.width: 1
    }

    delegate: ProfileMenuItem {}

    ProfileMenuItem {
        objectName: "balanceEntry"
        text: menu.balanceText
        iconName: "account_balance_wallet"
        enabled: false
    }
    MenuSeparator {
        contentItem: Rectangle {
            implicitHeight: 1
            color: Theme.border
        }
    }
    ProfileMenuItem {
        text: "MCP серверы"
        iconName: "lan"
        onTriggered: menu.openMcpSettings()
    }
    ProfileMenuItem {
        text: "Расписание"
        iconName: "schedule"
        onTriggered: menu.openSchedules()
    }
    ProfileMenuItem {
        objectName: "themeEntry"
        text: menu.dark ? "Светлая тема" : "Тёмная тема"
        iconName: menu.dark ? "light_mode" : "dark_mode"
        onTriggered: menu.toggleDarkMode()
    }
    ProfileMenuSwitch {
        objectName: "runNotificationsEntry"
        text: "Уведомления о запусках"
        iconName: menu.runNotifications ? "notifications" : "notifications_off"
        on: menu.runNotifications
        onFlipped: value => menu.setRunNotifications(value)
    }
    ProfileMenuItem {
        text: "Логи"
        iconName: "terminal"
        onTriggered: menu.openLogs()
    }
    MenuSeparator {
        contentItem: Rectangle {
            implicitHeight: 1
            color: Theme.border
        }
    }
    ProfileMenuItem {
        text: "Выйти"
        iconName: "logout"
        tint: Theme.danger
        onTriggered: menu.logout()
    }
}
