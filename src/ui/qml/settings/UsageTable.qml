pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orvane

// The usage rows as a table at least 980 wide that scrolls sideways; the
// lines scroll under the column heads.
Flickable {
    id: table

    // UsageFilterModel: the rows the search keeps.
    required property UsageFilterModel rows

    // Column widths: task, project, runs, input, cache, output, total, price;
    // with the margins they fill the dialog's widest content (1032) exactly,
    // so the price column is whole without scrolling sideways.
    readonly property var widths: [260, 180, 72, 92, 92, 92, 108, 104]
    readonly property int rowWidth: Math.max(980, width, widths.reduce((sum, w) => sum + w, 0) + 32)

    contentWidth: rowWidth
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    T.ScrollBar.horizontal: AppScrollBar {}

    component Cell: Text {
        required property int column
        property int weight: Font.Normal
        Layout.preferredWidth: table.widths[column]
        Layout.maximumWidth: table.widths[column]
        elide: Text.ElideRight
        textFormat: Text.PlainText
        font: Qt.font({ family: Theme.fontFamily, pixelSize: 14, weight: weight })
        color: Theme.textSecondary
        horizontalAlignment: column >= 2 ? Text.AlignRight : Text.AlignLeft
    }

    Rectangle {
        width: table.rowWidth
        height: table.height
        radius: 14
        color: Theme.surface
        border.color: Theme.border
        border.width: 1

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 1
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 42
                radius: 13
                color: Theme.surfaceMuted
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 0
                    Repeater {
                        model: ["Задача", "Проект", "Запуски", "Input", "Cache", "Output", "Всего токенов", "Цена"]
                        delegate: Cell {
                            required property string modelData
                            required property int index
                            column: index
                            text: modelData
                            font: Theme.labelSmallFont
                            color: Theme.textMuted
                        }
                    }
                }
            }

            ListView {
                id: list
                objectName: "usageRows"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: table.rows
                Accessible.role: Accessible.List
                Accessible.name: "Расходы по задачам"

                T.ScrollBar.vertical: AppScrollBar {}

                delegate: Rectangle {
                    id: row

                    required property int index
                    required property string taskTitle
                    required property string projectTitle
                    required property string runs
                    required property string inputTokens
                    required property string cacheTokens
                    required property string outputTokens
                    required property string totalTokens
                    required property string cost

                    width: ListView.view.width
                    implicitHeight: Math.max(52, rowLayout.implicitHeight + 20)
                    color: index % 2 === 1 ? Theme.alpha(Theme.surfaceMuted, 0.6) : Theme.transparent
                    Accessible.role: Accessible.ListItem
                    Accessible.name: taskTitle + ", " + projectTitle + ", " + cost
                    Accessible.description: "Запуски " + runs + ", всего токенов " + totalTokens

                    Rectangle {
                        anchors.top: parent.top
                        width: parent.width
                        height: 1
                        color: Theme.border
                    }

                    RowLayout {
                        id: rowLayout
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 0
                        Cell {
                            objectName: "taskCell"
                            column: 0
                            text: row.taskTitle
                            weight: Font.Bold
                            color: Theme.labelText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                        }
                        Cell {
                            objectName: "projectCell"
                            column: 1
                            text: row.projectTitle
                            color: Theme.textMuted
                            maximumLineCount: 1
                        }
                        Cell { objectName: "runsCell"; column: 2; text: row.runs }
                        Cell { column: 3; text: row.inputTokens }
                        Cell { column: 4; text: row.cacheTokens }
                        Cell { column: 5; text: row.outputTokens }
                        Cell {
                            column: 6
                            text: row.totalTokens
                            weight: Font.Bold
                            color: Theme.labelText
                        }
                        Cell {
                            column: 7
                            text: row.cost
                            weight: Font.ExtraBold
                            color: Theme.labelText
                        }
                    }
                }
            }
        }
    }
}
