import QtQuick
import QtQuick.Layouts
import Orvane

// A decorative picture of the workspace: no controls, nothing to read out.
Rectangle {
    id: panel

    implicitHeight: 300
    radius: 20
    color: Theme.surface
    border.color: Theme.border
    border.width: 1
    clip: true
    Accessible.ignored: true

    ColumnLayout {
        anchors.fill: parent
        // Inside the border, which the square corners of the parts would cover.
        anchors.margins: 1
        spacing: 0

        // Window bar: three dots and the label at its right end.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            radius: panel.radius - 1
            color: Theme.surfaceMuted
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 6
                // Three dots, not a Repeater over theme colours: a model that
                // changes with the theme rebuilds them inside a running layout.
                Rectangle {
                    width: 10
                    height: 10
                    radius: 5
                    color: Theme.alpha(Theme.danger, 0.7)
                }
                Rectangle {
                    width: 10
                    height: 10
                    radius: 5
                    color: Theme.alpha(Theme.planAccent, 0.7)
                }
                Rectangle {
                    width: 10
                    height: 10
                    radius: 5
                    color: Theme.alpha(Theme.success, 0.7)
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    text: "AI-среда"
                    font: Theme.labelSmallFont
                    color: Theme.textMuted
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // The sidebar: bars and pills.
            Rectangle {
                Layout.preferredWidth: 130
                Layout.fillHeight: true
                color: Theme.sidebarBackground
                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 10
                    PreviewLine {
                        Layout.preferredWidth: 80
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 24
                        radius: 8
                        color: Theme.accentSoft
                    }
                    PreviewLine {
                        Layout.preferredWidth: 90
                    }
                    PreviewLine {
                        Layout.preferredWidth: 70
                    }
                    Pill {
                        label: "Чат"
                    }
                    Item {
                        Layout.fillHeight: true
                    }
                }
            }

            // The main area: four lines and the input row.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 20
                spacing: 12
                PreviewLine {
                    Layout.preferredWidth: 220
                    color: Theme.alpha(Theme.text, 0.22)
                }
                PreviewLine {
                    Layout.fillWidth: true
                }
                PreviewLine {
                    Layout.preferredWidth: 260
                }
                PreviewLine {
                    Layout.preferredWidth: 180
                }
                Item {
                    Layout.fillHeight: true
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 42
                    radius: 12
                    color: Theme.surfaceMuted
                    border.color: Theme.border
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 10
                        Text {
                            text: "✦"
                            font.pixelSize: 15
                            color: Theme.accent
                        }
                        PreviewLine {
                            Layout.fillWidth: true
                        }
                        Text {
                            text: "→"
                            font.pixelSize: 16
                            color: Theme.accent
                        }
                    }
                }
            }
        }
    }
}
