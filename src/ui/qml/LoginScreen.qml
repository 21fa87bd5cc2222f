pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The sign-in face: an introduction and the sign-in card. The card hands a new
// session up through `signedIn`; the requests behind the button come with the
// session work.
Rectangle {
    id: screen

    // A message set by the home state while signed out.
    property string initialError
    property bool busy: false
    property string error: initialError
    property string notice

    signal signedIn(string token, string refreshToken, string email)

    function submit() {
        // Sign-in requests are wired in with the session handling.
    }

    onInitialErrorChanged: {
        if (initialError !== error)
            error = initialError
    }

    color: Theme.background

    readonly property bool narrow: width < 980

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, content.implicitHeight + 56)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        GridLayout {
            id: content
            width: Math.min(1180, flick.width - 56)
            x: (flick.width - width) / 2
            y: Math.max(28, (flick.contentHeight - implicitHeight) / 2)
            columns: screen.narrow ? 1 : 2
            columnSpacing: 48
            rowSpacing: 28

            // Introduction
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 18

                RowLayout {
                    spacing: 8
                    LogoMark {
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                        radius: 5
                    }
                    Text {
                        text: "Orvane Desktop"
                        font: Theme.labelFont
                        color: Theme.labelText
                    }
                }

                Text {
                    Layout.fillWidth: true
                    text: "Создавайте продукты\nс AI-командой."
                    font: Theme.headlineFont
                    color: Theme.headingText
                    wrapMode: Text.Wrap
                }

                Text {
                    Layout.fillWidth: true
                    Layout.maximumWidth: 520
                    text: "Светлое рабочее пространство для локальных проектов, задач и AI-разработки."
                    font: Theme.bodyFont
                    color: Theme.bodyText
                    wrapMode: Text.Wrap
                }
            }

            // Sign-in card
            Rectangle {
                id: card
                objectName: "authCard"
                Layout.preferredWidth: screen.narrow ? content.width : 420
                Layout.fillWidth: screen.narrow
                Layout.alignment: Qt.AlignTop
                implicitHeight: cardColumn.implicitHeight + 56
                radius: 24
                color: Theme.surface
                border.color: Theme.border
                border.width: 1

                ColumnLayout {
                    id: cardColumn
                    anchors.fill: parent
                    anchors.margins: 28
                    spacing: 12

                    RowLayout {
                        spacing: 12
                        Rectangle {
                            Layout.preferredWidth: 44
                            Layout.preferredHeight: 44
                            radius: 12
                            color: Theme.accentSoft
                            LogoMark {
                                anchors.centerIn: parent
                                width: 30
                                height: 30
                                radius: 8
                            }
                        }
                        ColumnLayout {
                            spacing: 2
                            Text {
                                text: "Orvane"
                                font: Theme.titleSmallFont
                                color: Theme.labelText
                            }
                            Text {
                                text: "Рабочее пространство"
                                font: Theme.bodySmallFont
                                color: Theme.smallText
                            }
                        }
                    }

                    Text {
                        Layout.topMargin: 10
                        text: "Вход в кабинет"
                        font: Theme.titleFont
                        color: Theme.headingText
                    }

                    Text {
                        Layout.fillWidth: true
                        text: "Авторизация синхронизирует проекты и задачи с сервером."
                        font: Theme.bodyFont
                        color: Theme.bodyText
                        wrapMode: Text.Wrap
                    }

                    FieldLabel {
                        Layout.topMargin: 6
                        text: "Email"
                    }
                    AppTextField {
                        id: emailField
                        objectName: "emailField"
                        Layout.fillWidth: true
                        enabled: !screen.busy
                        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                        onAccepted: screen.submit()
                    }

                    FieldLabel {
                        text: "Пароль"
                    }
                    AppTextField {
                        id: passwordField
                        objectName: "passwordField"
                        Layout.fillWidth: true
                        enabled: !screen.busy
                        echoMode: TextInput.Password
                        passwordCharacter: "•"
                        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                        onAccepted: screen.submit()
                    }

                    NoticeWidget {
                        Layout.fillWidth: true
                        visible: screen.notice.length > 0
                        message: screen.notice
                    }
                    ErrorWidget {
                        Layout.fillWidth: true
                        visible: screen.error.length > 0
                        message: screen.error
                    }

                    PrimaryButton {
                        objectName: "submitButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        text: "Войти"
                        busy: screen.busy
                        busyText: "Подключаемся..."
                        enabled: !screen.busy
                        onClicked: screen.submit()
                    }
                }
            }
        }
    }
}
