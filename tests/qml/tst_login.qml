import QtQuick
import QtTest
import Orvane

Item {
    id: root
    width: 1200
    height: 800

    // Stands in for AppHome.session: records what the screen asks of it.
    Component {
        id: sessionComponent
        QtObject {
            property bool busy: false
            property string error
            property string notice
            property var calls: []
            signal verificationRequired()
            function signIn(email, password) {
                calls = calls.concat([["signIn", email, password]])
            }
            function registerAccount(email, password) {
                calls = calls.concat([["register", email, password]])
            }
            function forgotPassword(email) {
                calls = calls.concat([["forgot", email]])
            }
            function clearMessages() {
                error = ""
                notice = ""
            }
        }
    }

    Component {
        id: loginComponent
        LoginScreen {
            anchors.fill: parent
        }
    }


    TestCase {
        name: "LoginScreen"
        when: windowShown

        function makeScreen(sessionProperties) {
            const session = createTemporaryObject(sessionComponent, root, sessionProperties || {})
            return createTemporaryObject(loginComponent, root, { session: session })
        }

        function init() {
            failOnWarning(/.?/)
        }

        function test_fields_and_button() {
            const screen = makeScreen()
            const email = findChild(screen, "emailField")
            const password = findChild(screen, "passwordField")
            const submit = findChild(screen, "submitButton")
            verify(email && password && submit)
            compare(password.echoMode, TextInput.Password)
            compare(password.passwordCharacter, "•")
            compare(submit.text, "Войти")
            verify(submit.enabled)
            screen.session.busy = true
            verify(!submit.enabled && !email.enabled && !password.enabled)
        }

        function test_submit_asks_the_session() {
            const screen = makeScreen()
            const email = findChild(screen, "emailField")
            const password = findChild(screen, "passwordField")
            email.text = " anna@example.ru "
            password.text = "secret"
            findChild(screen, "submitButton").clicked()
            // The controller trims; the screen hands over what was typed.
            compare(screen.session.calls, [["signIn", " anna@example.ru ", "secret"]])
            screen.session.busy = true
            password.accepted()
            compare(screen.session.calls.length, 1)
        }

        function test_layout_follows_width_data() {
            return [
                { tag: "wide", width: 1200, cardWidth: 420 },
                { tag: "narrow", width: 900, cardWidth: -1 }
            ]
        }

        function test_layout_follows_width(data) {
            root.width = data.width
            const screen = makeScreen()
            const card = findChild(screen, "authCard")
            waitForRendering(screen)
            if (data.cardWidth > 0)
                compare(card.width, data.cardWidth)
            else
                compare(card.width, data.width - 56) // the whole column inside the page margins
            root.width = 1200
        }

        function test_modes_and_their_controls() {
            const screen = makeScreen({ error: "Ошибка", notice: "Письмо" })
            const title = findChild(screen, "cardTitle")
            const submit = findChild(screen, "submitButton")
            const hint = findChild(screen, "passwordHint")
            const forgot = findChild(screen, "forgotButton")
            compare(title.text, "Вход в кабинет")
            compare(submit.text, "Войти")
            verify(!hint.visible && forgot.visible)

            // A tab switch clears both messages and changes the card.
            screen.switchMode("register")
            compare(screen.session.error, "")
            compare(screen.session.notice, "")
            compare(title.text, "Создание аккаунта")
            compare(submit.text, "Создать аккаунт")
            verify(hint.visible && !forgot.visible)
            findChild(screen, "emailField").text = "a@b.c"
            findChild(screen, "passwordField").text = "pw"
            screen.submit()
            compare(screen.session.calls, [["register", "a@b.c", "pw"]])

            // While busy the tabs do nothing.
            screen.session.busy = true
            screen.switchMode("login")
            compare(screen.mode, "register")
            screen.session.busy = false

            // A new account waits for its e-mail: back to sign-in, password emptied.
            screen.session.verificationRequired()
            compare(screen.mode, "login")
            compare(findChild(screen, "passwordField").text, "")
            compare(findChild(screen, "modeTabs").currentIndex, 0)
        }

        function test_messages_follow_the_session() {
            const screen = makeScreen({ error: "Сессия истекла." })
            const errorBox = findChild(screen, "errorBox")
            const noticeBox = findChild(screen, "noticeBox")
            verify(errorBox.visible && !noticeBox.visible)
            compare(errorBox.message, "Сессия истекла.")
            screen.session.error = ""
            screen.session.notice = "Аккаунт создан."
            verify(!errorBox.visible && noticeBox.visible)
        }
    }
}
