import QtQuick
import QtTest
import Orvane

Item {
    id: root
    width: 1200
    height: 800

    Component {
        id: loginComponent
        LoginScreen {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "LoginScreen"
        when: windowShown

        function init() {
            failOnWarning(/.?/)
        }

        function test_fields_and_button() {
            const screen = createTemporaryObject(loginComponent, root)
            const email = findChild(screen, "emailField")
            const password = findChild(screen, "passwordField")
            const submit = findChild(screen, "submitButton")
            verify(email && password && submit)
            compare(password.echoMode, TextInput.Password)
            compare(password.passwordCharacter, "•")
            compare(submit.text, "Войти")
            verify(submit.enabled)
            screen.busy = true
            verify(!submit.enabled && !email.enabled && !password.enabled)
        }

        function test_layout_follows_width_data() {
            return [
                { tag: "wide", width: 1200, cardWidth: 420 },
                { tag: "narrow", width: 900, cardWidth: -1 }
            ]
        }

        function test_layout_follows_width(data) {
            root.width = data.width
            const screen = createTemporaryObject(loginComponent, root)
            const card = findChild(screen, "authCard")
            waitForRendering(screen)
            if (data.cardWidth > 0)
                compare(card.width, data.cardWidth)
            else
                compare(card.width, data.width - 56) // the whole column inside the page margins
            root.width = 1200
        }

        function test_initial_error_reaches_the_card() {
            const screen = createTemporaryObject(loginComponent, root, { initialError: "Сессия истекла." })
            compare(screen.error, "Сессия истекла.")
            screen.error = "Неверный пароль."
            // A new message from the home state replaces the card's own.
            screen.initialError = "Пользователь не найден."
            compare(screen.error, "Пользователь не найден.")
        }
    }
}
