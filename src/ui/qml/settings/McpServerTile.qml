import QtQuick
import QtQuick.Layouts
import Orvane

// One row of the MCP lists: the switch, the title with the transport label,
// the subtitle and the row's actions. A row that cannot work as it is has a
// danger outline and its subtitle in the danger colour.
Rectangle {
    id: tile

    property string title
    property string subtitle
    property string label
    // The label's palette role: "accent", "planAccent" or "success".
    property string tone: "accent"
    property bool usable: true
    property bool on: false
    // What a screen reader calls the row ("Сервер", "Модуль").
    property string kind: "Сервер"
    // The action buttons, after the texts.
    default property alias actions: actionRow.data

    signal switched(bool value)

    readonly property color toneColor: tone === "planAccent" ? Theme.planAccent
                                                             : (tone === "success" ? Theme.success : Theme.accent)

    implicitHeight: Math.max(64, content.implicitHeight + 24)
    radius: 14
    color: Theme.surface
    border.color: usable ? Theme.border : Theme.dangerBorder
    border.width: 1
    Accessible.role: Accessible.ListItem
    Accessible.name: kind + ": " + title
    Accessible.description: subtitle

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        anchors.rightMargin: 10
        spacing: 12

        SettingsSwitch {
            objectName: "tileSwitch"
            Layout.alignment: Qt.AlignVCenter
            on: tile.on
            Accessible.name: "Включить " + tile.title
            onFlipped: value => tile.switched(value)
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            // The title as wide as it needs, the label right after it; a
            // long title gives way to the label.
            Item {
                id: titleRow
                Layout.fillWidth: true
                implicitHeight: Math.max(titleText.implicitHeight, pill.implicitHeight)

                Text {
                    id: titleText
                    objectName: "tileTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, Math.min(implicitWidth, titleRow.width - pill.width - 8))
                    text: tile.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.makeFont(Theme.labelFont.pixelSize, Font.Bold)
                    color: Theme.labelText
                }
                Pill {
                    id: pill
                    objectName: "tileLabel"
                    x: titleText.width + 8
                    anchors.verticalCenter: parent.verticalCenter
                    label: tile.label
                    tint: tile.toneColor
                }
            }
            Text {
                objectName: "tileSubtitle"
                Layout.fillWidth: true
                text: tile.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font: Theme.bodySmallFont
                color: tile.usable ? Theme.textMuted : Theme.danger
            }
        }

        Row {
            id: actionRow
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
        }
    }
}
