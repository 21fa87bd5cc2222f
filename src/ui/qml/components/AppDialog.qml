import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Orvane

// The shell every dialog of the window shares: a modal card centred on the
// window over a shade, and a header of an optional icon tile, the title (which
// is also the dialog's accessible name), an optional subtitle, the dialog's
// own actions and an optional close button. A dialog gives its content and
// footer; one whose header is a toolbar of its own replaces `header`.
Dialog {
    id: dialog

    // The widest the card gets; it keeps 24 pixels from each window edge.
    // Zero: as wide as its content.
    property real maxWidth: 0
    // How dark the shade over the window is; a dialog over another dialog
    // takes a lighter one.
    property real shadeOpacity: Theme.dark ? 0.72 : 0.45

    // The icon in the tile before the title; none without a name.
    property string iconName
    property int iconTileSize: 36
    property int iconTileRadius: 10
    property int iconSize: 20
    property string subtitle
    property bool subtitleWraps: false
    property bool titleWraps: false
    // The tile and the close button sit at the top of a tall header.
    property bool headerAlignTop: false
    property int headerTopMargin: 28
    property int headerBottomMargin: 8
    property int headerLeftMargin: 24
    property int headerRightMargin: 24
    // A line under the header, for a dialog whose content starts at its edge.
    property bool headerDivider: false
    // Controls placed between the title and the close button.
    property alias headerActions: actionsRow.data
    // A close button at the end of the header.
    property bool closable: false

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: maxWidth > 0 ? Math.min(maxWidth, parent ? parent.width - 48 : maxWidth) : implicitWidth
    modal: true
    dim: true
    padding: 24
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        radius: 18
        color: Theme.surface
        border.color: Theme.border
        border.width: 1
    }
    // The Basic style's import does not carry the attached Overlay.
    T.Overlay.modal: Rectangle {
        // A dark page needs a deeper shade for the dialog to stand out.
        color: Theme.alpha(Theme.terminal, dialog.shadeOpacity)
    }

    header: Item {
        implicitHeight: headingRow.implicitHeight + dialog.headerTopMargin + dialog.headerBottomMargin

        RowLayout {
            id: headingRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: dialog.headerLeftMargin
            anchors.rightMargin: dialog.headerRightMargin
            anchors.bottomMargin: dialog.headerBottomMargin
            spacing: 12

            Rectangle {
                objectName: "dialogIcon"
                visible: dialog.iconName.length > 0
                Layout.alignment: dialog.headerAlignTop ? Qt.AlignTop : Qt.AlignVCenter
                Layout.preferredWidth: dialog.iconTileSize
                Layout.preferredHeight: dialog.iconTileSize
                radius: dialog.iconTileRadius
                color: Theme.accentSoft
                Icon {
                    anchors.centerIn: parent
                    name: dialog.iconName
                    size: dialog.iconSize
                    color: Theme.accent
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "dialogHeading"
                    Layout.fillWidth: true
                    text: dialog.title
                    wrapMode: dialog.titleWraps ? Text.Wrap : Text.NoWrap
                    elide: dialog.titleWraps ? Text.ElideNone : Text.ElideRight
                    font: Theme.titleFont
                    color: Theme.headingText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "dialogSubtitle"
                    Layout.fillWidth: true
                    visible: dialog.subtitle.length > 0
                    text: dialog.subtitle
                    wrapMode: dialog.subtitleWraps ? Text.Wrap : Text.NoWrap
                    elide: dialog.subtitleWraps ? Text.ElideNone : Text.ElideRight
                    font: Theme.bodySmallFont
                    color: Theme.textMuted
                }
            }
            RowLayout {
                id: actionsRow
                visible: children.length > 0
                Layout.alignment: dialog.headerAlignTop ? Qt.AlignTop : Qt.AlignVCenter
                spacing: 12
            }
            // Built only for a dialog that has it, so that no hidden "Закрыть"
            // stands in a screen reader's way.
            Loader {
                active: dialog.closable
                visible: active
                Layout.alignment: dialog.headerAlignTop ? Qt.AlignTop : Qt.AlignVCenter
                sourceComponent: IconButton {
                    objectName: "closeButton"
                    iconName: "close"
                    tooltip: Shortcuts.tooltip("Закрыть", Shortcuts.close)
                    Accessible.name: "Закрыть"
                    onClicked: dialog.reject()
                }
            }
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: dialog.headerDivider
            implicitHeight: 1
            color: Theme.border
        }
    }
}
