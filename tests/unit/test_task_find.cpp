// Find in a task over the screen's real lists: the conversation, the run's
// transcript with its folded actions, a diff; stepping, the label, and the
// current match while the lists change under it.

#include "conversation/diff_line_model.h"
#include "conversation/task_find.h"
#include "conversation/task_message_model.h"
#include "conversation/transcript_model.h"
#include "ui/text/message_layout_model.h"

#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

using namespace orvane;
using namespace Qt::StringLiterals;

namespace {

TaskMessage message(const QString &role, const QString &content)
{
    TaskMessage m;
    m.id = newLocalId();
    m.role = role;
    m.content = content;
    return m;
}

// "source/row/child/role@start+length" of the current match; "" without one.
QString where(const TaskFind &find)
{
    const QVariantMap piece = find.currentPiece();
    if (piece.isEmpty()) {
        return {};
    }
    return u"%1/%2/%3/%4@%5+%6"_s.arg(piece.value(u"source"_s).toString())
        .arg(piece.value(u"row"_s).toInt())
        .arg(piece.value(u"child"_s).toInt())
        .arg(piece.value(u"role"_s).toString())
        .arg(piece.value(u"start"_s).toLongLong())
        .arg(piece.value(u"length"_s).toLongLong());
}

// Every match, stepping once round from the first.
QStringList walk(TaskFind &find)
{
    QStringList places;
    for (int i = 0; i < find.count(); ++i) {
        places << where(find);
        find.next();
    }
    return places;
}

void attachScreen(TaskFind &find, TaskMessageModel &messages, TranscriptModel &transcript)
{
    find.addConversation(u"messages"_s, &messages);
    find.addModel(u"transcript"_s, &transcript, {u"text"_s}, u"actions"_s, {u"title"_s, u"detail"_s, u"output"_s});
}

} // namespace

class TestTaskFind : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsAcrossTheScreenInOrder()
    {
        TaskMessageModel messages;
        messages.setMessages(
            {message(u"user"_s, u"Поставь ёлку"_s), message(u"assistant"_s, u"Ставлю ЕЛКУ и гирлянду"_s)});
        TranscriptModel transcript;
        transcript.appendEvent(u"running"_s, u"Команда: ls"_s, {},
                               {{u"category"_s, u"command"_s}, {u"command"_s, u"ls елка"_s}});
        transcript.appendEvent(u"running"_s, u"Вывод"_s, {},
                               {{u"category"_s, u"command_output"_s}, {u"output"_s, u"елка.txt\nёлка.png"_s}});
        transcript.appendEvent(u"done"_s, u"Готово"_s);
        TaskFind find;
        attachScreen(find, messages, transcript);

        QCOMPARE(find.label(), QString());
        find.setQuery(u"Ёлк"_s);
        QCOMPARE(find.count(), 5);
        QCOMPARE(find.current(), 1);
        QCOMPARE(find.label(), u"1 из 5"_s);
        // The conversation first, then the transcript: the group's title, its
        // action's command (which is its title), its output.
        QCOMPARE(walk(find),
                 (QStringList{u"messages/0/-1/text@8+3"_s, u"messages/1/-1/text@7+3"_s, u"transcript/0/0/title@3+3"_s,
                              u"transcript/0/0/output@0+3"_s, u"transcript/0/0/output@9+3"_s}));
        QCOMPARE(find.current(), 1);
        // Where in a folded output a match lies: its second line.
        find.previous();
        QCOMPARE(find.currentPiece().value(u"line"_s).toInt(), 1);
        find.next();

        // Stepping wraps both ways.
        find.previous();
        QCOMPARE(find.label(), u"5 из 5"_s);
        find.next();
        QCOMPARE(find.label(), u"1 из 5"_s);

        find.setQuery(u"гирлянда"_s);
        QCOMPARE(find.label(), u"Нет совпадений"_s);
        QCOMPARE(find.current(), 0);
        QVERIFY(find.currentPiece().isEmpty());
        find.next();
        find.previous();
        QCOMPARE(find.current(), 0);

        find.setQuery(u"   "_s);
        QCOMPARE(find.count(), 0);
        QCOMPARE(find.label(), QString());
    }

    void typingKeepsThePlace()
    {
        QStringListModel lines({u"ab"_s, u"abc"_s, u"ab"_s, u"abc"_s});
        TaskFind find;
        find.addModel(u"lines"_s, &lines, {u"display"_s});
        find.setQuery(u"ab"_s);
        find.next();
        find.next();
        QCOMPARE(where(find), u"lines/2/-1/display@0+2"_s);
        // The next match of the longer query from where the person was.
        find.setQuery(u"abc"_s);
        QCOMPARE(where(find), u"lines/3/-1/display@0+3"_s);
        QCOMPARE(find.label(), u"2 из 2"_s);
        // Back to the shorter one: the same place still matches.
        find.setQuery(u"ab"_s);
        QCOMPARE(where(find), u"lines/3/-1/display@0+2"_s);
    }

    void currentSurvivesChangingRows()
    {
        QStringListModel lines({u"one x"_s, u"two x"_s, u"three x"_s});
        TaskFind find;
        find.addModel(u"lines"_s, &lines, {u"display"_s});
        find.setQuery(u"x"_s);
        find.next();
        QCOMPARE(where(find), u"lines/1/-1/display@4+1"_s);
        QSignalSpy current(&find, &TaskFind::currentChanged);

        // A row above: the match is the same text, one row lower, one number higher.
        lines.insertRows(0, 1);
        lines.setData(lines.index(0), u"x first"_s);
        QCOMPARE(where(find), u"lines/2/-1/display@4+1"_s);
        QCOMPARE(find.label(), u"3 из 4"_s);

        // Rows below change nothing of it.
        lines.insertRows(4, 2);
        lines.setData(lines.index(4), u"x"_s);
        QCOMPARE(where(find), u"lines/2/-1/display@4+1"_s);
        QCOMPARE(find.label(), u"3 из 5"_s);

        // A row above goes away.
        lines.removeRows(0, 1);
        QCOMPARE(where(find), u"lines/1/-1/display@4+1"_s);
        QCOMPARE(find.label(), u"2 из 4"_s);

        // Its own row goes away: the next match after it.
        lines.removeRows(1, 1);
        QCOMPARE(where(find), u"lines/1/-1/display@6+1"_s);
        QCOMPARE(find.label(), u"2 из 3"_s);

        // Its own text changes: the match at or after its old place.
        lines.setData(lines.index(1), u"three xx"_s);
        QCOMPARE(where(find), u"lines/1/-1/display@6+1"_s);
        QCOMPARE(find.count(), 4);

        // A reset with nothing left at or after it: the first match.
        lines.setStringList({u"x"_s, u"x x"_s, u"no"_s});
        QCOMPARE(where(find), u"lines/0/-1/display@0+1"_s);
        QVERIFY(current.count() > 0);
    }

    void liveRunAddsMatchesAndKeepsTheCurrentOne()
    {
        TaskMessageModel messages;
        messages.setMessages({message(u"user"_s, u"собери проект"_s)});
        TranscriptModel transcript;
        transcript.setRunning(true);
        TaskFind find;
        attachScreen(find, messages, transcript);
        find.setQuery(u"проект"_s);
        QCOMPARE(find.label(), u"1 из 1"_s);

        // The run's events come in: paragraphs, and a command whose output
        // arrives later into the same group.
        transcript.appendEvent(u"thinking"_s, u"Думаю"_s, u"Смотрю проект"_s);
        QCOMPARE(find.label(), u"1 из 2"_s);
        find.next();
        QCOMPARE(where(find), u"transcript/0/-1/text@7+6"_s);
        transcript.appendEvent(u"running"_s, u"Команда: make"_s, {},
                               {{u"category"_s, u"command"_s}, {u"command"_s, u"make"_s}});
        transcript.appendEvent(u"running"_s, u"Вывод"_s, {},
                               {{u"category"_s, u"command_output"_s}, {u"output"_s, u"проект собран"_s}});
        QCOMPARE(find.label(), u"2 из 3"_s);
        QCOMPARE(where(find), u"transcript/0/-1/text@7+6"_s);
        find.next();
        QCOMPARE(where(find), u"transcript/1/0/output@0+6"_s);
        QCOMPARE(find.label(), u"3 из 3"_s);

        // A later reply and many more events, until the oldest entries fall
        // off the transcript: the current match stays on its text as long as
        // that is shown.
        QList<TaskMessage> more = messages.messages();
        more << message(u"assistant"_s, u"Проект собран"_s);
        messages.setMessages(more);
        QCOMPARE(find.label(), u"4 из 4"_s);
        QCOMPARE(where(find), u"transcript/1/0/output@0+6"_s);
        for (int i = 0; i < 20; ++i) {
            transcript.appendEvent(u"thinking"_s, u"Думаю"_s, u"шаг %1"_s.arg(i));
        }
        QVERIFY(transcript.rowCount() <= 18);
        // Both transcript matches fell off: the next match is the first one.
        QCOMPARE(find.count(), 2);
        QCOMPARE(find.label(), u"1 из 2"_s);
    }

    void diffComesAndGoes()
    {
        TaskMessageModel messages;
        messages.setMessages({message(u"assistant"_s, u"Поменял `main.cpp`"_s)});
        TranscriptModel transcript;
        TaskFind find;
        attachScreen(find, messages, transcript);
        find.setQuery(u"main"_s);
        QCOMPARE(find.count(), 1);

        DiffLineModel diff;
        diff.append({{DiffLine::Kind::Hunk, 0, 0, u"@@ -1 +1 @@"_s},
                     {DiffLine::Kind::Removed, 1, 0, u"int main() {}"_s},
                     {DiffLine::Kind::Added, 0, 1, u"int main() { return 0; }"_s}});
        find.addModel(u"diff"_s, &diff, {u"text"_s});
        QCOMPARE(find.count(), 3);
        find.previous();
        QCOMPARE(where(find), u"diff/2/-1/text@4+4"_s);
        // Lines read later are searched as they come.
        diff.append({{DiffLine::Kind::Context, 2, 2, u"// main ends"_s}});
        QCOMPARE(find.label(), u"3 из 4"_s);

        // Closing the diff drops its matches; the current one moves to the next left.
        find.removeSource(u"diff"_s);
        QCOMPARE(find.label(), u"1 из 1"_s);
        QCOMPARE(where(find), u"messages/0/-1/text@8+4"_s);
    }

    void repliesAreSearchedAsShown_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("count");
        QTest::newRow("reply, code") << u"assistant"_s << u"run `make` now"_s << u"run make"_s << 1;
        QTest::newRow("reply, bold") << u"assistant"_s << u"поменял **конфигурацию** сборки"_s
                                     << u"поменял конфигурацию"_s << 1;
        QTest::newRow("reply, link address")
            << u"assistant"_s << u"[документация](https://example.com/guide)"_s << u"example"_s << 0;
        QTest::newRow("reply, link text")
            << u"assistant"_s << u"[документация](https://example.com/guide)"_s << u"документация"_s << 1;
        // A person's own message is drawn as typed, backticks and all.
        QTest::newRow("user, code") << u"user"_s << u"run `make` now"_s << u"run make"_s << 0;
        QTest::newRow("user, backticks") << u"user"_s << u"run `make` now"_s << u"`make`"_s << 1;
    }

    void repliesAreSearchedAsShown()
    {
        QFETCH(QString, role);
        QFETCH(QString, content);
        QFETCH(QString, query);
        QFETCH(int, count);
        TaskMessageModel messages;
        messages.setMessages({message(role, content)});
        TaskFind find;
        find.addConversation(u"messages"_s, &messages);
        find.setQuery(query);
        QCOMPARE(find.count(), count);
    }

    void theListsLayoutModelSaysWhatIsPlain()
    {
        // A reply past the Markdown limit is drawn as it stands, marks and all.
        const int repeats = int(MarkdownRenderer::kMaxMarkdownLength / 6) + 100;
        const QString huge = u"**x** "_s.repeated(repeats);
        TaskMessageModel messages;
        messages.setMessages({message(u"assistant"_s, huge), message(u"assistant"_s, u"**x** y"_s)});
        MessageLayoutModel layout;
        layout.setSourceModel(&messages);
        TaskFind find;
        find.addConversation(u"messages"_s, &layout);
        find.setQuery(u"**x"_s);
        QCOMPARE(find.count(), repeats);
        find.setQuery(u"x y"_s);
        QCOMPARE(find.count(), 1);
        QCOMPARE(where(find), u"messages/1/-1/text@0+3"_s);
    }

    void plainTextsAndMarks()
    {
        QString title = u"Ёлка"_s;
        TaskFind find;
        find.addTexts(u"intro"_s, [&title] { return QStringList{title, u"описание елки"_s}; });
        find.setQuery(u"елк"_s);
        QCOMPARE(find.count(), 2);
        title = u"Дерево"_s;
        find.refresh(u"intro"_s);
        QCOMPARE(find.count(), 1);
        QCOMPARE(where(find), u"intro/1/-1/text@9+3"_s);

        const QVariantList ranges = find.rangesAt(u"intro"_s, 1, -1, u"text"_s);
        QCOMPARE(ranges.size(), 1);
        QCOMPARE(ranges.first().toMap().value(u"current"_s).toBool(), true);
        QCOMPARE(find.matchCountAt(u"intro"_s, 0, -1, u"text"_s), 0);
        QCOMPARE(find.matchCountAt(u"nowhere"_s, 0, -1, u"text"_s), 0);

        find.setProperty("currentMarkColor", QColor(u"#ff8800"_s));
        const QString marked = find.markedText(u"intro"_s, 1, -1, u"text"_s, u"описание елки"_s);
        QVERIFY2(marked.contains(u"background-color:#ff8800;"_s), qPrintable(marked));
        QVERIFY(marked.contains(u">елк</span>и"_s));
        const QString html = find.markedHtml(u"intro"_s, 1, -1, u"text"_s, u"<p>описание <b>елки</b></p>"_s);
        QVERIFY2(html.contains(u"<b><span style=\"background-color:#ff8800;"_s), qPrintable(html));
    }

    void aReplacedSourceKeepsItsPlace()
    {
        QStringListModel lines({u"x in a list"_s});
        TaskFind find;
        find.setTexts(u"intro"_s, {u"x in the title"_s});
        find.addModel(u"lines"_s, &lines, {u"display"_s});
        find.setQuery(u"x"_s);
        find.next();
        QCOMPARE(where(find), u"lines/0/-1/display@0+1"_s);
        // The task's title changes: its matches stay above the list's, and
        // the current match stays where it was.
        find.setTexts(u"intro"_s, {u"title"_s, u"and x, x"_s});
        QCOMPARE(find.label(), u"3 из 3"_s);
        QCOMPARE(where(find), u"lines/0/-1/display@0+1"_s);
        find.next();
        QCOMPARE(where(find), u"intro/1/-1/text@4+1"_s);
    }

    void aModelThatGoesAway()
    {
        auto lines = std::make_unique<QStringListModel>(QStringList{u"x"_s});
        QStringListModel other({u"x"_s});
        TaskFind find;
        find.addModel(u"a"_s, lines.get(), {u"display"_s});
        find.addModel(u"b"_s, &other, {u"display"_s, u"no such role"_s});
        find.setQuery(u"x"_s);
        QCOMPARE(find.count(), 2);
        lines.reset();
        QCOMPARE(find.count(), 1);
        QCOMPARE(where(find), u"b/0/-1/display@0+1"_s);
    }
};

// The layout model measures text with fonts.
QTEST_MAIN(TestTaskFind)
#include "test_task_find.moc"
