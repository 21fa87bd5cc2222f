import QtQuick
import QtTest
import Orvane
import OrvaneTest

// The sign-in face over the real session of a signed-out home: what the
// screen asks of it reaches the backend, which holds each request until the
// test answers it.
Item {
    id: root
    width: 1200
    height: 800

    Component {
        id: fixtureComponent
        SampleHome {}
    }

    Component {
        id: loginComponent
        LoginScreen {
            // The fixture behind the session.
            property QtObject fixture
            anchors.fill: parent
        }
    }


    TestCase {
        name: "LoginScreen"
        when: windowShown

        // A screen on the session of a fresh signed-out home.
        function makeScreen() {
            const fixture = createTemporaryObject(fixtureComponent, root)
            const screen = createTemporaryObject(loginComponent, root, { session: fixture.signedOut().session })
            screen.fixture = fixture
            return screen
        }

        function lastRequest(screen) {
            const requests = screen.fixture.requests
            return requests[requests.length - 1]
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
            // While the sign-in waits for the backend.
            email.text = "anna@example.ru"
            password.text = "secret"
            submit.clicked()
            tryCompare(screen.fixture, "waiting", 1)
            verify(screen.session.busy)
            verify(!submit.enabled && !email.enabled && !password.enabled)
        }

        function test_tab_walks_the_card() {
            const screen = makeScreen()
            const email = findChild(screen, "emailField")
            email.forceActiveFocus()
            verify(email.activeFocus)
            // Past the tabs, into the fields and on to the buttons.
            for (const name of ["passwordField", "submitButton", "forgotButton"]) {
                keyClick(Qt.Key_Tab)
                verify(findChild(screen, name).activeFocus, name)
            }
            // Space presses the focused button: the recovery asks for an address.
            keyClick(Qt.Key_Space)
            verify(screen.session.error.length > 0)
        }

        function test_submit_asks_the_session() {
            const screen = makeScreen()
            const email = findChild(screen, "emailField")
            const password = findChild(screen, "passwordField")
            email.text = " anna@example.ru "
            password.text = "secret"
            findChild(screen, "submitButton").clicked()
            // The controller trims; the screen hands over what was typed.
            tryCompare(screen.fixture, "waiting", 1)
            compare(screen.fixture.requests.length, 1)
            compare(lastRequest(screen).path, "/auth/login")
            compare(lastRequest(screen).body.email, "anna@example.ru")
            compare(lastRequest(screen).body.password, "secret")
            verify(screen.session.busy)
            password.accepted()
            // Once the answer is in, the one request is all there was.
            screen.fixture.answer(401, '{"error": "Неверный email или пароль."}')
            tryCompare(screen.session, "busy", false)
            verify(screen.session.error.length > 0)
            compare(screen.fixture.requests.length, 1)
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
            const screen = makeScreen()
            const title = findChild(screen, "cardTitle")
            const submit = findChild(screen, "submitButton")
            const hint = findChild(screen, "passwordHint")
            const forgot = findChild(screen, "forgotButton")
            compare(title.text, "Вход в кабинет")
            compare(submit.text, "Войти")
            verify(!hint.visible && forgot.visible)

            // A tab switch clears both messages and changes the card: an
            // error first (recovery without an address), a notice below.
            forgot.clicked()
            verify(screen.session.error.length > 0)
            screen.switchMode("register")
            compare(screen.session.error, "")
            compare(screen.session.notice, "")
            compare(title.text, "Создание аккаунта")
            compare(submit.text, "Создать аккаунт")
            verify(hint.visible && !forgot.visible)
            findChild(screen, "emailField").text = "a@b.c"
            findChild(screen, "passwordField").text = "Cobalt-Harbor-58!z"
            screen.submit()
            tryCompare(screen.fixture, "waiting", 1)
            compare(lastRequest(screen).path, "/auth/register")
            compare(lastRequest(screen).body.email, "a@b.c")
            compare(lastRequest(screen).body.password, "Cobalt-Harbor-58!z")

            // While busy the tabs do nothing.
            verify(screen.session.busy)
            screen.switchMode("login")
            compare(screen.mode, "register")

            // A new account waits for its e-mail: back to sign-in, password emptied.
            screen.fixture.answer(200, '{"status": "verification_required"}')
            tryCompare(screen, "mode", "login")
            compare(findChild(screen, "passwordField").text, "")
            compare(findChild(screen, "modeTabs").currentIndex, 0)
            verify(!screen.session.busy)
            verify(screen.session.notice.length > 0)
            screen.switchMode("register")
            compare(screen.session.notice, "")
            compare(screen.session.error, "")
        }

        function test_messages_follow_the_session() {
            const screen = makeScreen()
            const errorBox = findChild(screen, "errorBox")
            const noticeBox = findChild(screen, "noticeBox")
            verify(!errorBox.visible && !noticeBox.visible)
            const forgot = findChild(screen, "forgotButton")
            forgot.clicked()
            verify(errorBox.visible && !noticeBox.visible)
            compare(errorBox.message, "Введите email для восстановления пароля.")

            findChild(screen, "emailField").text = "anna@example.ru"
            forgot.clicked()
            tryCompare(screen.fixture, "waiting", 1)
            compare(lastRequest(screen).path, "/auth/forgot-password")
            verify(!errorBox.visible)
            screen.fixture.answer(200, "{}")
            tryVerify(() => noticeBox.visible)
            verify(!errorBox.visible)
            compare(noticeBox.message, "Если аккаунт существует, мы отправили письмо со ссылкой для восстановления.")
        }

        // Pressing the tab that is already selected still clears the
        // messages, and keeps the mode.
        function test_selected_tab_clears_messages_data() {
            return [
                { tag: "sign-in error", tab: "loginTab", mode: "login", notice: false },
                { tag: "sign-in notice", tab: "loginTab", mode: "login", notice: true },
                { tag: "registration error", tab: "registerTab", mode: "register", notice: false },
            ]
        }

        function test_selected_tab_clears_messages(data) {
            const screen = makeScreen()
            screen.switchMode(data.mode)
            if (data.mode === "register") {
                // The password policy answers without a request.
                findChild(screen, "emailField").text = "anna@example.ru"
                findChild(screen, "passwordField").text = "short"
                screen.submit()
            } else if (data.notice) {
                findChild(screen, "emailField").text = "anna@example.ru"
                findChild(screen, "forgotButton").clicked()
                tryCompare(screen.fixture, "waiting", 1)
                screen.fixture.answer(200, "{}")
            } else {
                findChild(screen, "forgotButton").clicked()
            }
            const box = findChild(screen, data.notice ? "noticeBox" : "errorBox")
            tryVerify(() => box.visible)

            mouseClick(findChild(screen, data.tab))
            compare(screen.mode, data.mode)
            compare(screen.session.error, "")
            compare(screen.session.notice, "")
            verify(!findChild(screen, "errorBox").visible && !findChild(screen, "noticeBox").visible)
        }
    }
}
