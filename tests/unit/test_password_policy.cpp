// The registration password rules, each in its order, with their messages.

#include "app/home/session.h"

#include <QTest>

using namespace orvane;

namespace {
// Checks Session::passwordPolicyError against a table of passwords, each with the exact Russian
// message it must return, or an empty string when it passes. Qt Test calls rules_data() once to
// build the rows, then rules() for each of them. Apart from the row that pits length against
// spaces, a refused password breaks a single rule, so the message shows which rule fired. The
// texts are compared in full, so rewording one in Session means rewording it here.
const QString kShort = QStringLiteral("Пароль должен быть не короче 12 символов.");
const QString kLong = QStringLiteral("Пароль должен быть не длиннее 128 символов.");
const QString kSpaces = QStringLiteral("Пароль не должен содержать пробелы.");
const QString kClasses = QStringLiteral("Пароль должен содержать строчные и заглавные буквы, цифру и спецсимвол.");
const QString kName = QStringLiteral("Пароль не должен содержать имя из email.");
} // namespace

class TestPasswordPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rules_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message");
        const QString email = QStringLiteral("anna@example.ru");
        QTest::newRow("11 characters") << QStringLiteral("Abcdefgh1!x") << email << kShort;
        QTest::newRow("12 Cyrillic with digit and !") << QStringLiteral("ПарольНадёж1!") << email << QString();
        // 11 code points in 12 UTF-16 units: still too short.
        QTest::newRow("emoji counts as one") << QStringLiteral("Abcdefg1!x😀") << email << kShort;
        QTest::newRow("129 characters") << QStringLiteral("Aa1!").repeated(32) + QStringLiteral("x") << email << kLong;
        QTest::newRow("blank") << QStringLiteral("Abcdef 1!ghij") << email << kSpaces;
        QTest::newRow("no-break space") << QStringLiteral("Abcdef\u00A01!ghij") << email << kSpaces;
        QTest::newRow("short wins over spaces") << QStringLiteral("A b1!") << email << kShort;
        // Exactly 12 characters (8 + 2 + 2), so the length rule lets it through and only the
        // missing lower case refuses it.
        QTest::newRow("no lower case") << QStringLiteral("ABCDEFGH1!XY") << email << kClasses;
        QTest::newRow("no upper case") << QStringLiteral("abcdefgh1!xy") << email << kClasses;
        QTest::newRow("no digit") << QStringLiteral("Abcdefgh!!xy") << email << kClasses;
        QTest::newRow("no ASCII punctuation") << QStringLiteral("Abcdefgh1xy№") << email << kClasses;
        QTest::newRow("name part in another case") << QStringLiteral("Xx1!ANNA-secret") << email << kName;
        QTest::newRow("three-letter name is skipped")
            << QStringLiteral("Xx1!bob-secret") << QStringLiteral("Bob@x.ru") << QString();
        // The password holds no blanks, so a match needs the spaces around MARIA dropped as well
        // as its case ignored.
        QTest::newRow("email without @ is all name")
            << QStringLiteral("Xx1!maria-pass") << QStringLiteral(" MARIA ") << kName;
    }

    void rules()
    {
        QFETCH(QString, password);
        QFETCH(QString, email);
        QFETCH(QString, message);
        QCOMPARE(Session::passwordPolicyError(password, email), message);
    }
};

QTEST_GUILESS_MAIN(TestPasswordPolicy)
#include "test_password_policy.moc"
