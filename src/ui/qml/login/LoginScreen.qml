pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orvane

// The sign-in face: an introduction with a picture of the workspace, and the
// card that signs in or registers. The card asks the session controller
// (AppHome.session) and shows its busy state, notice and error; tokens never
// pass through here.
Rectangle {
    id: screen

    // The Session controller: signIn, registerAccount, forgotPassword,
    // clearMessages, busy, error, notice, verificationRequired().
    required property QtObject session
    readonly property bool busy: session ? session.busy : false
    readonly property string error: session ? session.error : ""
    readonly property string notice: session ? session.notice : ""
    // "login" or "register".
    property string mode: "login"
    readonly property bool registering: mode === "register"

    function submit() {
        if (busy)
            return
        if (registering)
            session.registerAccount(emailField.text, passwordField.text)
        else
            session.signIn(emailField.text, passwordField.text)
    }

    function switchMode(newMode: string) {
        if (busy || newMode === mode)
            return
        mode = newMode
        session.clearMessages()
    }

    Connections {
        target: screen.session
        ignoreUnknownSignals: true
        // A new account waits for its e-mail: back to the sign-in tab, password emptied.
        function onVerificationRequired() {
            screen.mode = "login"
            passwordField.text = ""
        }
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

                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    FeatureBadge {
                        iconName: "terminal"
                        label: "Локальный агент"
                    }
                    FeatureBadge {
                        iconName: "route"
                        label: "Планы"
                    }
                    FeatureBadge {
                        iconName: "manage_search"
                        label: "Контекст кода"
                    }
                }

                LoginPreviewPanel {
                    objectName: "previewPanel"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 620
                    Layout.topMargin: 8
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

                    Rectangle {
                        id: modeTabs
                        objectName: "modeTabs"
                        readonly property int currentIndex: screen.registering ? 1 : 0
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        implicitHeight: tabRow.implicitHeight + 8
                        radius: 12
                        color: Theme.surfaceMuted
                        border.color: Theme.border
                        Accessible.role: Accessible.PageTabList
                        Accessible.name: "Вход или регистрация"

                        RowLayout {
                            id: tabRow
                            anchors.fill: parent
                            anchors.margins: 4
                            spacing: 4
                            ModeTab {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                text: "Вход"
                                checked: !screen.registering
                                enabled: !screen.busy
                                onClicked: screen.switchMode("login")
                            }
                            ModeTab {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                text: "Регистрация"
                                checked: screen.registering
                                enabled: !screen.busy
                                onClicked: screen.switchMode("register")
                            }
                        }
                    }

                    Text {
                        objectName: "cardTitle"
                        Layout.topMargin: 6
                        text: screen.registering ? "Создание аккаунта" : "Вход в кабинет"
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
                    SignInField {
                        id: emailField
                        objectName: "emailField"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 44
                        enabled: !screen.busy
                        // Separate flags added, not or-ed: the compiled bindings have no
                        // "|", and a binding left to the JavaScript engine builds the
                        // whole Qt namespace (every enum of it) at its first Qt.* lookup,
                        // a tenth of the start.
                        inputMethodHints: Qt.ImhEmailCharactersOnly + Qt.ImhNoAutoUppercase
                        Accessible.name: "Email"
                        onAccepted: screen.submit()
                    }

                    FieldLabel {
                        text: "Пароль"
                    }
                    SignInField {
                        id: passwordField
                        objectName: "passwordField"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 44
                        enabled: !screen.busy
                        echoMode: TextInput.Password
                        passwordCharacter: "•"
                        inputMethodHints: Qt.ImhSensitiveData + Qt.ImhNoPredictiveText
                        Accessible.name: "Пароль"
                        onAccepted: screen.submit()
                    }

                    Text {
                        objectName: "passwordHint"
                        Layout.fillWidth: true
                        visible: screen.registering
                        text: "Минимум 12 символов: строчная и заглавная буквы, цифра и спецсимвол. Без пробелов и имени из email."
                        font: Theme.bodySmallFont
                        color: Theme.smallText
                        wrapMode: Text.Wrap
                    }

                    NoticeWidget {
                        objectName: "noticeBox"
                        Layout.fillWidth: true
                        visible: screen.notice.length > 0
                        message: screen.notice
                    }
                    ErrorWidget {
                        objectName: "errorBox"
                        Layout.fillWidth: true
                        visible: screen.error.length > 0
                        message: screen.error
                    }

                    SignInButton {
                        objectName: "submitButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        text: screen.registering ? "Создать аккаунт" : "Войти"
                        busy: screen.busy
                        busyText: "Подключаемся..."
                        enabled: !screen.busy
                        onClicked: screen.submit()
                    }

                    SignInButton {
                        objectName: "forgotButton"
                        Layout.alignment: Qt.AlignHCenter
                        filled: false
                        visible: !screen.registering
                        enabled: !screen.busy
                        text: "Забыли пароль?"
                        onClicked: screen.session.forgotPassword(emailField.text)
                    }
                }
            }
        }
    }
}
