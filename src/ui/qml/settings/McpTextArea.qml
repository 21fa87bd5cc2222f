import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A multi-line field of the MCP editor: three to six lines high, then it
// scrolls. `text` and `placeholderText` are the inner field's.
ScrollView {
    id: area

    property alias text: field.text
    property alias placeholderText: field.placeholderText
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
    implicitHeight: Math.min(Math.max(field.contentHeight, minimumLines * lineHeight), maximumLines * lineHeight)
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
        }
    }
}
