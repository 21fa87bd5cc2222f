pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// What each task has cost so far: runs, tokens and price, with a search over
// task and project titles. Loads when opened and by its refresh button.
AppDialog {
    id: dialog

    // AppHome.usage: loading, error, rows, open(), load(), close().
    required property Usage usage

    // View state: the search, trimmed and in lower case.
    property string searchText
    readonly property string query: searchText.trim().toLowerCase()
    readonly property int rowCount: usage.rows.count

    function clearSearch() {
        searchText = ""
        searchField.text = ""
    }

    maxWidth: 1080
    height: Math.min(760, parent ? parent.height - 48 : 760)
    padding: 0
    closePolicy: Popup.CloseOnEscape
    title: "Расходы по задачам"
    subtitle: "Список задач с ценой, токенами и количеством запусков"
    iconName: "insights"
    iconTileSize: 40
    iconTileRadius: 12
    iconSize: 22
    headerTopMargin: 20
    // The row keeps 20 pixels above the line under the header.
    headerBottomMargin: 21
    headerRightMargin: 20
    headerDivider: true
    closable: true
    headerActions: IconButton {
        objectName: "refreshButton"
        iconName: "refresh"
        tooltip: "Обновить"
        enabled: !dialog.usage.loading
        onClicked: dialog.usage.load()
    }

    UsageFilterModel {
        id: kept
        sourceModel: dialog.usage.rows
        searchText: dialog.query
    }

    contentItem: Item {
        Spinner {
            anchors.centerIn: parent
            visible: dialog.usage.loading
            implicitWidth: 36
        }

        ErrorWidget {
            objectName: "usageError"
            anchors.centerIn: parent
            width: Math.min(560, parent.width - 48)
            visible: !dialog.usage.loading && dialog.usage.error.length > 0
            message: dialog.usage.error
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 24
            anchors.topMargin: 18
            spacing: 16
            visible: !dialog.usage.loading && dialog.usage.error.length === 0

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Text {
                    objectName: "countLine"
                    Layout.fillWidth: true
                    text: dialog.query.length === 0 ? "Задачи (" + dialog.rowCount + ")"
                                                    : "Найдено " + kept.count + " из " + dialog.rowCount
                    font: Theme.labelFont
                    color: Theme.labelText
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                AppTextField {
                    id: searchField
                    objectName: "usageSearch"
                    Layout.preferredWidth: 320
                    implicitHeight: 40
                    leftPadding: 38
                    rightPadding: clearButton.visible ? 38 : 12
                    placeholderText: "Найти задачу или проект"
                    Accessible.name: "Найти задачу или проект"
                    onTextChanged: dialog.searchText = text
                    Icon {
                        anchors.left: parent.left
                        anchors.leftMargin: 11
                        anchors.verticalCenter: parent.verticalCenter
                        name: "search"
                        size: 18
                        color: Theme.textFaint
                    }
                    IconButton {
                        id: clearButton
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 30
                        implicitHeight: 30
                        visible: dialog.query.length > 0
                        iconName: "close"
                        iconSize: 16
                        tooltip: "Очистить"
                        onClicked: dialog.clearSearch()
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                UsageEmptyState {
                    objectName: "usageEmpty"
                    anchors.centerIn: parent
                    visible: dialog.rowCount === 0 || kept.count === 0
                    searching: dialog.rowCount > 0
                    onClearSearch: dialog.clearSearch()
                }

                UsageTable {
                    objectName: "usageTable"
                    anchors.fill: parent
                    visible: dialog.rowCount > 0 && kept.count > 0
                    rows: kept
                }
            }
        }
    }

    onOpened: {
        dialog.usage.open()
        searchField.forceActiveFocus()
    }
    onClosed: dialog.usage.close()
}
