import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A multi-line field of the MCP editor: three to six lines high, then it
// scrolls. `text` and `placeholderText` are the inner field's.
ScrollView {
    id: area

    property alias text: field.text
    // Several lines: drawn here in full, where the style's own would cut it
    // at the height of one empty line.
    property alias placeholderText: hint.text
    property alias field: field
    property string accessibleName
    property int minimumLines: 3
    property int maximumLines: 6

    function moveFocus(forward: bool) {
        const next = field.nextItemInFocusChain(forward)
        if (next)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    readonly property real lineHeight: metrics.lineSpacing
    implicitHeight: Math.min(Math.max(field.contentHeight, hint.implicitHeight, minimumLines * lineHeight),
                             maximumLines * lineHeight)
                    + field.topPadding + field.bottomPadding
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    FontMetrics {
        id: metrics
        font: Theme.codeFont
    }

    TextArea {
        id: field
        wrapMode: TextEdit.Wrap
        font: Theme.codeFont
        color: Theme.text
        placeholderTextColor: Theme.textFaint
        selectionColor: Theme.alpha(Theme.accent, 0.3)
        selectedTextColor: Theme.text
        leftPadding: 14
        rightPadding: 14
        topPadding: 11
        bottomPadding: 11
        Accessible.name: area.accessibleName
        // Tab leaves the field instead of typing a tab character.
        Keys.onTabPressed: event => area.moveFocus(true)
        Keys.onBacktabPressed: event => area.moveFocus(false)
        background: Rectangle {
            radius: 12
            color: Theme.surface
            border.width: field.activeFocus ? 1.5 : 1
            border.color: field.activeFocus ? Theme.accent : Theme.border

            // In the background: inside a scroll view it spans the whole view,
            // while the field is only as high as its text.
            Text {
                id: hint
                x: field.leftPadding
                y: field.topPadding
                width: parent.width - field.leftPadding - field.rightPadding
                height: parent.height - field.topPadding
                visible: field.length === 0 && !field.preeditText
                font: field.font
                color: field.placeholderTextColor
                clip: true
                Accessible.ignored: true
            }
        }
    }
}
