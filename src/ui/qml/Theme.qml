pragma Singleton
import QtQuick

QtObject {
    property color background: "#F5F7FB"
}
