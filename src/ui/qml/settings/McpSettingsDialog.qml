import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The MCP servers a local run hands to the engine: the user's own servers and
// the marketplace's modules, each with a switch. Everything works on the
// settings' copies; only "Сохранить" hands them to the home.
// No "ComponentBehavior: Bound": with it, Qt 6.4's Loader refuses to build the
// editor below in a dialog that was itself loaded by address.
AppDialog {
    id: dialog

    // AppHome.mcpSettings: the tile models, the counts and the operations.
    required property McpSettings settings

    // 0: "Мои серверы", 1: "Маркетплейс".
    property int tab: 0

    // The editor while it is open.
    readonly property alias editorDialog: editorLoader.item

    maxWidth: 900
    height: Math.min(700, parent ? parent.height - 48 : 700)
    topPadding: 12
    bottomPadding: 8
    // A click beside the dialog must not throw the changes away.
    closePolicy: Popup.CloseOnEscape
    // A dialog's title is its accessible name; the header draws it.
    title: "MCP серверы"
    subtitle: "Локальный Orvane подключит выбранные серверы при следующем запуске сообщения."
    subtitleWraps: true
    iconName: "settings_ethernet"
    iconTileSize: 40
    iconTileRadius: 12
    iconSize: 22
    headerAlignTop: true
    headerTopMargin: 32
    headerBottomMargin: 4
    headerRightMargin: 16
    closable: true

    contentItem: ColumnLayout {
        spacing: 14

        // The two tabs; the first is selected when the dialog opens.
        Rectangle {
            Layout.preferredWidth: Math.min(420, parent.width)
            implicitHeight: tabRow.implicitHeight + 8
            radius: 12
            color: Theme.surfaceMuted
            border.color: Theme.border
            border.width: 1

            RowLayout {
                id: tabRow
                anchors.fill: parent
                anchors.margins: 4
                spacing: 4

                ModeTab {
                    objectName: "serversTab"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: "Мои серверы"
                    checked: dialog.tab === 0
                    onClicked: dialog.tab = 0
                }
                ModeTab {
                    objectName: "marketplaceTab"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: "Маркетплейс"
                    checked: dialog.tab === 1
                    onClicked: dialog.tab = 1
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: dialog.tab

            // "Мои серверы"
            Item {
                MutedPanel {
                    objectName: "serversEmpty"
                    anchors.centerIn: parent
                    width: Math.min(560, parent.width)
                    visible: dialog.settings.serverCount === 0
                    iconName: "hub"
                    title: "MCP серверы не настроены"
                    text: "Добавьте stdio-команду или HTTP endpoint. Orvane сам увидит инструменты сервера внутри локального запуска."
                    Accessible.ignored: !visible
                }

                ListView {
                    id: serverList
                    objectName: "serverList"
                    anchors.fill: parent
                    visible: dialog.settings.serverCount > 0
                    clip: true
                    spacing: 10
                    boundsBehavior: Flickable.StopAtBounds
                    model: dialog.settings.servers
                    Accessible.role: Accessible.List
                    Accessible.name: "Мои серверы"
                    Accessible.ignored: !visible
                    ScrollBar.vertical: AppScrollBar {}

                    delegate: McpServerTile {
                        id: serverTile

                        required property string tileId
                        required property var model

                        objectName: "server_" + tileId
                        width: ListView.view.width - 12
                        title: model.title
                        subtitle: model.subtitle
                        label: model.label
                        tone: model.tone
                        usable: model.usable
                        on: model.on
                        kind: "Сервер"
                        onSwitched: value => dialog.settings.toggle(serverTile.tileId, value)

                        IconButton {
                            objectName: "editServer"
                            iconName: "edit"
                            tooltip: "Редактировать"
                            Accessible.name: "Редактировать " + serverTile.title
                            onClicked: dialog.settings.edit(serverTile.tileId)
                        }
                        IconButton {
                            objectName: "removeServer"
                            iconName: "delete_outline"
                            iconColor: Theme.danger
                            tooltip: "Удалить"
                            Accessible.name: "Удалить " + serverTile.title
                            onClicked: dialog.settings.remove(serverTile.tileId)
                        }
                    }
                }
            }

            // "Маркетплейс"
            Item {
                // The modules are being asked for; with none known yet, the
                // loader stands in their place, otherwise it heads the list.
                PageLoader {
                    id: marketplaceLoader
                    objectName: "marketplaceLoading"
                    readonly property bool alone: dialog.settings.marketplaceCount === 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: alone ? (parent.height - height) / 2 : 0
                    visible: dialog.settings.loadingMarketplace
                    label: "Загружаем маркетплейс..."
                    Accessible.role: Accessible.StaticText
                    Accessible.name: label
                    Accessible.ignored: !visible
                }

                MutedPanel {
                    objectName: "marketplaceEmpty"
                    anchors.centerIn: parent
                    width: Math.min(560, parent.width)
                    visible: dialog.settings.marketplaceCount === 0 && !dialog.settings.loadingMarketplace
                    iconName: "storefront"
                    title: "Маркетплейс недоступен"
                    text: "Сервер не вернул встроенные MCP модули. Проверьте, что backend обновлён и доступен."
                    Accessible.ignored: !visible
                }

                ListView {
                    objectName: "marketplaceList"
                    anchors.fill: parent
                    anchors.topMargin: marketplaceLoader.visible ? marketplaceLoader.height + 12 : 0
                    visible: dialog.settings.marketplaceCount > 0
                    clip: true
                    spacing: 10
                    boundsBehavior: Flickable.StopAtBounds
                    model: dialog.settings.marketplace
                    Accessible.role: Accessible.List
                    Accessible.name: "Маркетплейс"
                    Accessible.ignored: !visible
                    ScrollBar.vertical: AppScrollBar {}

                    delegate: McpServerTile {
                        id: moduleTile

                        required property string tileId
                        required property var model

                        objectName: "module_" + tileId
                        width: ListView.view.width - 12
                        title: model.title
                        subtitle: model.subtitle
                        label: model.label
                        tone: model.tone
                        usable: model.usable
                        on: model.on
                        kind: "Модуль"
                        onSwitched: value => dialog.settings.toggleMarketplace(moduleTile.tileId, value)
                    }
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 10
        OutlineButton {
            objectName: "addServerButton"
            Layout.leftMargin: 24
            Layout.bottomMargin: 22
            Layout.topMargin: 12
            iconName: "add"
            text: "Добавить сервер"
            onClicked: dialog.settings.edit("")
        }
        Item {
            Layout.fillWidth: true
        }
        OutlineButton {
            objectName: "cancelButton"
            Layout.bottomMargin: 22
            Layout.topMargin: 12
            text: "Отмена"
            onClicked: dialog.reject()
        }
        PrimaryButton {
            objectName: "saveButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 22
            Layout.topMargin: 12
            implicitHeight: 38
            iconName: "check"
            text: "Сохранить"
            onClicked: {
                dialog.settings.save()
                dialog.accept()
            }
        }
    }

    onAboutToShow: dialog.tab = 0

    // The editor of one server, built while the settings hold one.
    Loader {
        id: editorLoader
        active: dialog.settings.editor !== null
        sourceComponent: McpServerEditorDialog {
            editor: dialog.settings.editor
            onClosed: dialog.settings.closeEditor()
        }
        onLoaded: item.open()
    }
}
