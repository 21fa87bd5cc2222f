// What the add-project dialog reads from the backend's answer and the folder
// picker, and the picker's command line.

#include "app/platform/folder_picker.h"
#include "app/projects/project_link_form.h"

#include <QTest>

using namespace orvane;

// Checks the add-project helpers on fixed input: the project id read from a JSON answer, the
// folder name taken from a path, and the folder picker's command line and output. The first two
// run from tables, where an empty id means that the answer held no usable one. The picker is never
// started: its program, arguments and script lines are compared as text, and made-up output is fed
// to pickedPath, so no dialog opens.
class TestProjectLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void projectIdFromAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("id");
        QTest::newRow("text id") << QByteArray(R"({"project":{"id":"p-1"}})") << QStringLiteral("p-1");
        QTest::newRow("ID when id is absent") << QByteArray(R"({"project":{"ID":"P-2"}})") << QStringLiteral("P-2");
        QTest::newRow("id wins over ID") << QByteArray(R"({"project":{"id":"a","ID":"b"}})") << QStringLiteral("a");
        QTest::newRow("number as decimal text") << QByteArray(R"({"project":{"id":42}})") << QStringLiteral("42");
        QTest::newRow("null id") << QByteArray(R"({"project":{"id":null}})") << QString();
        QTest::newRow("project not an object") << QByteArray(R"({"project":"p-1"})") << QString();
        // An id at the top level does not count; it is read only from inside project.
        QTest::newRow("no project") << QByteArray(R"({"id":"p-1"})") << QString();
        QTest::newRow("not an object") << QByteArray(R"([1,2])") << QString();
    }

    void projectIdFromAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, id);
        QCOMPARE(ProjectLinkForm::projectIdFromAnswer(Json::parse(answer.toStdString())), id);
    }

    void folderBaseName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("/home/anna/shop") << QStringLiteral("shop");
        // Taking whatever follows the last slash would give an empty name here.
        QTest::newRow("trailing slash") << QStringLiteral("/home/anna/shop/") << QStringLiteral("shop");
#ifdef Q_OS_WIN
        // Windows only, since elsewhere a backslash is an ordinary character in a file name and
        // does not separate folders.
        QTest::newRow("windows") << QStringLiteral("C:\\Work\\Магазин") << QStringLiteral("Магазин");
#endif
        QTest::newRow("spaces around") << QStringLiteral("  /srv/blog  ") << QStringLiteral("blog");
    }

    void folderBaseName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(ProjectLinkForm::folderBaseName(path), name);
    }

    void pickerCommandAndOutput()
    {
        QCOMPARE(FolderPicker::program(), QStringLiteral("powershell"));
        const QStringList args = FolderPicker::arguments();
        // The order matters at the end: PowerShell takes what follows -Command as the script, so
        // that switch comes last of the seven and the script is argument 7.
        QCOMPARE(args.mid(0, 7),
                 (QStringList{"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-STA",
                              "-Command"}));
        const QStringList script = args.at(7).split(QLatin1Char('\n'));
        QCOMPARE(script.size(), 9);
        QCOMPARE(script.at(4), QStringLiteral("$d.Description = 'Выберите папку проекта'"));
        QCOMPARE(script.at(7), QStringLiteral("  [Console]::WriteLine($d.SelectedPath)"));

        // Blanks and the line ending around the path are trimmed; output that is blank after that
        // counts as no choice.
        QCOMPARE(FolderPicker::pickedPath(0, "  C:\\Work\\Магазин\r\n"), std::optional<QString>("C:\\Work\\Магазин"));
        QCOMPARE(FolderPicker::pickedPath(0, " \r\n"), std::nullopt);
        // A non-zero first argument discards the path even though the output holds one.
        QCOMPARE(FolderPicker::pickedPath(1, "C:\\Work"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestProjectLink)
#include "test_project_link.moc"
