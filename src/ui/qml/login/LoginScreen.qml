pragma ComponentBehavior: Bound
import QtQuick
import Orvane

// The sign-in face: an introduction with a picture of the workspace, and the
// card that signs in or registers. The card asks the session controller
// (AppHome.session) and shows its busy state, notice and error; tokens never
// pass through here. Laid out with positioners and plain items, without the
// layouts module, which a signed-out start would otherwise load before its
// first frame; positions are rounded to whole pixels where a layout rounds.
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

    // Pressing the selected tab also clears the messages.
    function switchMode(newMode: string) {
        if (busy)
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

        // Two columns, the introduction centred beside the card; one column
        // (the card below) when narrow.
        Item {
            id: content
            readonly property real introWidth: screen.narrow ? width : width - 48 - card.width
            width: Math.min(1180, flick.width - 56)
            x: (flick.width - width) / 2
            y: Math.max(28, (flick.contentHeight - implicitHeight) / 2)
            implicitHeight: screen.narrow ? intro.height + 28 + card.height : Math.max(intro.height, card.height)

            // Introduction
            Column {
                id: intro
                width: content.introWidth
                y: screen.narrow ? 0 : Math.round((content.implicitHeight - height) / 2)
                spacing: 18

                Item {
                    width: 28 + productName.implicitWidth
                    height: Math.max(20, productName.implicitHeight)
                    LogoMark {
                        y: Math.round((parent.height - height) / 2)
                        width: 20
                        height: 20
                        radius: 5
                    }
                    Text {
                        id: productName
                        x: 28
                        y: Math.round((parent.height - height) / 2)
                        text: "Orvane Desktop"
                        font: Theme.labelFont
                        color: Theme.labelText
                    }
                }

                Text {
                    width: parent.width
                    text: "Создавайте продукты\nс AI-командой."
                    font: Theme.headlineFont
                    color: Theme.headingText
                    wrapMode: Text.Wrap
                }

                Text {
                    width: Math.min(parent.width, 520)
                    text: "Светлое рабочее пространство для локальных проектов, задач и AI-разработки."
                    font: Theme.bodyFont
                    color: Theme.bodyText
                    wrapMode: Text.Wrap
                }

                Flow {
                    width: parent.width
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

                Item {
                    width: parent.width
                    height: previewPanel.height + 8
                    LoginPreviewPanel {
                        id: previewPanel
                        objectName: "previewPanel"
                        y: 8
                        width: Math.min(parent.width, 620)
                    }
                }
            }

            // Sign-in card
            Rectangle {
                id: card
                objectName: "authCard"
                x: screen.narrow ? 0 : content.width - width
                y: screen.narrow ? intro.height + 28 : 0
                width: screen.narrow ? content.width : 420
                height: cardColumn.height + 56
                radius: 24
                color: Theme.surface
                border.color: Theme.border
                border.width: 1

                Column {
                    id: cardColumn
                    x: 28
                    y: 28
                    width: card.width - 56
                    spacing: 12

                    Item {
                        width: 56 + cardTitles.width
                        height: Math.max(44, cardTitles.height)
                        Rectangle {
                            y: Math.round((parent.height - height) / 2)
                            width: 44
                            height: 44
                            radius: 12
                            color: Theme.accentSoft
                            LogoMark {
                                anchors.centerIn: parent
                                width: 30
                                height: 30
                                radius: 8
                            }
                        }
                        Column {
                            id: cardTitles
                            x: 56
                            y: Math.round((parent.height - height) / 2)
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

                    Item {
                        width: parent.width
                        height: modeTabs.height + 8
                        Rectangle {
                            id: modeTabs
                            objectName: "modeTabs"
                            readonly property int currentIndex: screen.registering ? 1 : 0
                            readonly property real tabWidth: (width - 12) / 2
                            y: 8
                            width: parent.width
                            height: 44
                            radius: 12
                            color: Theme.surfaceMuted
                            border.color: Theme.border
                            Accessible.role: Accessible.PageTabList
                            Accessible.name: "Вход или регистрация"

                            ModeTab {
                                objectName: "loginTab"
                                x: 4
                                y: 4
                                width: modeTabs.tabWidth
                                text: "Вход"
                                checked: !screen.registering
                                enabled: !screen.busy
                                onClicked: screen.switchMode("login")
                            }
                            ModeTab {
                                objectName: "registerTab"
                                x: Math.round(8 + modeTabs.tabWidth)
                                y: 4
                                width: modeTabs.tabWidth
                                text: "Регистрация"
                                checked: screen.registering
                                enabled: !screen.busy
                                onClicked: screen.switchMode("register")
                            }
                        }
                    }

                    Item {
                        width: cardTitle.implicitWidth
                        height: cardTitle.height + 6
                        Text {
                            id: cardTitle
                            objectName: "cardTitle"
                            y: 6
                            text: screen.registering ? "Создание аккаунта" : "Вход в кабинет"
                            font: Theme.titleFont
                            color: Theme.headingText
                        }
                    }

                    Text {
                        width: parent.width
                        text: "Авторизация синхронизирует проекты и задачи с сервером."
                        font: Theme.bodyFont
                        color: Theme.bodyText
                        wrapMode: Text.Wrap
                    }

                    Item {
                        width: emailLabel.implicitWidth
                        height: emailLabel.height + 6
                        FieldLabel {
                            id: emailLabel
                            y: 6
                            text: "Email"
                        }
                    }
                    SignInField {
                        id: emailField
                        objectName: "emailField"
                        width: parent.width
                        height: 44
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
                        width: parent.width
                        height: 44
                        enabled: !screen.busy
                        echoMode: TextInput.Password
                        passwordCharacter: "•"
                        inputMethodHints: Qt.ImhSensitiveData + Qt.ImhNoPredictiveText
                        Accessible.name: "Пароль"
                        onAccepted: screen.submit()
                    }

                    Text {
                        objectName: "passwordHint"
                        width: parent.width
                        visible: screen.registering
                        text: "Минимум 12 символов: строчная и заглавная буквы, цифра и спецсимвол. Без пробелов и имени из email."
                        font: Theme.bodySmallFont
                        color: Theme.smallText
                        wrapMode: Text.Wrap
                    }

                    NoticeWidget {
                        objectName: "noticeBox"
                        width: parent.width
                        visible: screen.notice.length > 0
                        message: screen.notice
                    }
                    ErrorWidget {
                        objectName: "errorBox"
                        width: parent.width
                        visible: screen.error.length > 0
                        message: screen.error
                    }

                    Item {
                        width: parent.width
                        height: submitButton.height + 6
                        SignInButton {
                            id: submitButton
                            objectName: "submitButton"
                            y: 6
                            width: parent.width
                            text: screen.registering ? "Создать аккаунт" : "Войти"
                            busy: screen.busy
                            busyText: "Подключаемся..."
                            enabled: !screen.busy
                            onClicked: screen.submit()
                        }
                    }

                    SignInButton {
                        objectName: "forgotButton"
                        // Whole pixels, as a layout sizes and places it.
                        width: Math.ceil(implicitWidth)
                        x: Math.round((parent.width - width) / 2)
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
