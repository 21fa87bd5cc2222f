// The conversation's bodies, rendered and measured off the UI thread.

#include "conversation/task_message_model.h"
#include "ui/text/message_layout_model.h"

#include <QAbstractItemModelTester>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;

namespace {

MarkdownStyle testStyle()
{
    return {QColor(0x25, 0x63, 0xEB), QColor(0xF1, 0xF5, 0xFF), QColor(0x0B, 0x10, 0x20),
            QColor(Qt::white),        QColor(0xE2, 0xE8, 0xF0), QStringLiteral("JetBrains Mono")};
}

QFont testFont()
{
    QFont font;
    font.setPixelSize(14);
    return font;
}

TaskMessage message(const char *role, const QString &content)
{
    TaskMessage m;
    m.id = content.left(8);
    m.role = QString::fromLatin1(role);
    m.content = content;
    return m;
}

// Longer than the model lays out when asked: it goes to a worker.
QString longReply()
{
    return QStringLiteral("## План\n\nСделано: пересчитал итог корзины, проверил тесты на заказ со скидкой и без неё, "
                          "обновил сводку заказа и строку скидки в корзине.\n\n"
                          "- `cart.ts`: скидка **до** округления;\n\n```ts\nconst total = 1\n```\n\n"
                          "| Проверка | Итог |\n|---|---|\n| npm test | ок |\n\n> Промокоды работают так же.\n\n")
        .repeated(8);
}

struct Fixture {
    TaskMessageModel messages;
    MessageLayoutModel layouts;
    QAbstractItemModelTester tester{&layouts, QAbstractItemModelTester::FailureReportingMode::QtTest};

    explicit Fixture(const QList<TaskMessage> &list, qreal width = 600)
    {
        messages.setMessages(list);
        const MarkdownStyle style = testStyle();
        layouts.setAccent(style.accent);
        layouts.setAccentSoft(style.accentSoft);
        layouts.setTerminal(style.terminal);
        layouts.setTerminalText(style.terminalText);
        layouts.setBorder(style.border);
        layouts.setMonoFamily(style.monoFamily);
        layouts.setFont(testFont());
        layouts.setTextWidth(width);
        layouts.setSourceModel(&messages);
    }

    QVariant at(int row, MessageLayoutModel::Role role) { return layouts.index(row, 0).data(role); }

    // Asks for the row and waits for the worker's answer.
    void waitMeasured(int row)
    {
        if (!at(row, MessageLayoutModel::MeasuredRole).toBool()) {
            QTRY_VERIFY(at(row, MessageLayoutModel::MeasuredRole).toBool());
        }
    }
};

} // namespace

class TestMessageLayoutModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Measured as the text item lays it out: at most the widest width, a
    // short text narrower, rich text from the Markdown.
    void sizesMatchTheTextLayout_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("narrow");
        QTest::newRow("short user text") << "user" << QStringLiteral("Привет") << true;
        QTest::newRow("short reply") << "assistant" << QStringLiteral("Готово: **фильтр**.") << true;
        QTest::newRow("long user text") << "user" << QStringLiteral("слово ").repeated(400) << false;
        QTest::newRow("long reply") << "assistant" << longReply() << false;
    }

    void sizesMatchTheTextLayout()
    {
        QFETCH(QString, role);
        QFETCH(QString, text);
        QFETCH(bool, narrow);
        Fixture f({message(role.toLatin1().constData(), text)});
        f.waitMeasured(0);
        const bool rich = role != QLatin1String("user");
        const MessageLayout expected = layOutMessage(text, rich, testStyle(), testFont(), 600);
        QCOMPARE(f.at(0, MessageLayoutModel::BodyWidthRole).toReal(), expected.width);
        QCOMPARE(f.at(0, MessageLayoutModel::BodyHeightRole).toReal(), expected.height);
        QCOMPARE(f.at(0, MessageLayoutModel::RichTextRole).toString(),
                 rich ? markdownToHtml(text, testStyle()) : QString());
        // The same rich text in the pieces the bubble takes it in, one for a short reply.
        QCOMPARE(f.at(0, MessageLayoutModel::RichPiecesRole).toStringList(),
                 rich ? splitRenderedHtml(markdownToHtml(text, testStyle()), MessageLayoutModel::kPieceCharacters)
                      : QStringList());
        QCOMPARE(f.at(0, MessageLayoutModel::RichPiecesRole).toStringList().size() > 1,
                 rich && text.size() > MessageLayoutModel::kInlineCharacters);
        QCOMPARE(expected.width < 600, narrow);
        QVERIFY(expected.height > 0);
    }

    // A long reply is not laid out on the asking thread: an estimate and no
    // text at first, then a change of the row with the measure.
    void longReplyArrivesAsAChange()
    {
        Fixture f({message("user", QStringLiteral("Сделай")), message("assistant", longReply())});
        QSignalSpy changed(&f.layouts, &QAbstractItemModel::dataChanged);
        QVERIFY(!f.at(1, MessageLayoutModel::MeasuredRole).toBool());
        QCOMPARE(f.at(1, MessageLayoutModel::RichTextRole).toString(), QString());
        QVERIFY(f.at(1, MessageLayoutModel::BodyHeightRole).toReal() > 0);
        QCOMPARE(f.layouts.pending(), 1);
        QTRY_VERIFY(!changed.isEmpty());
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
        QVERIFY(f.at(1, MessageLayoutModel::MeasuredRole).toBool());
        QVERIFY(!f.at(1, MessageLayoutModel::RichTextRole).toString().isEmpty());
        QCOMPARE(f.layouts.pending(), 0);
        // A blank reply takes no room and needs no work.
        Fixture blank({message("assistant", QStringLiteral(" \n"))});
        QVERIFY(blank.at(0, MessageLayoutModel::MeasuredRole).toBool());
        QCOMPARE(blank.at(0, MessageLayoutModel::BodyHeightRole).toReal(), 0.0);
        QCOMPARE(blank.layouts.pending(), 0);
    }

    // A text past the Markdown limit, beside a long reply: plain, never sent
    // to a worker (the text item sizes it), an estimate of many lines.
    void hugePlainTextIsLeftToTheTextItem()
    {
        const QString huge = QStringLiteral("PASS src/cart.test.ts: expect(total).toBe(900)\n").repeated(2000);
        QVERIFY(huge.size() > MarkdownRenderer::kMaxMarkdownLength);
        Fixture f({message("assistant", longReply()), message("assistant", huge)});
        QVERIFY(f.at(1, MessageLayoutModel::PlainTextRole).toBool());
        QVERIFY(!f.at(1, MessageLayoutModel::MeasuredRole).toBool());
        QCOMPARE(f.at(1, MessageLayoutModel::RichTextRole).toString(), QString());
        QVERIFY(f.at(1, MessageLayoutModel::BodyHeightRole).toReal() > 2000 * QFontMetricsF(testFont()).height());
        f.waitMeasured(0); // the neighbour asked for it; the huge one stays unmeasured
        QCOMPARE(f.layouts.pending(), 0);
        QVERIFY(!f.at(1, MessageLayoutModel::MeasuredRole).toBool());
    }

    // A narrower list measures again; the rendered text stays.
    void widthChangeMeasuresAgain()
    {
        Fixture f({message("assistant", longReply())});
        f.waitMeasured(0);
        const qreal wide = f.at(0, MessageLayoutModel::BodyHeightRole).toReal();
        const QString html = f.at(0, MessageLayoutModel::RichTextRole).toString();
        QSignalSpy changed(&f.layouts, &QAbstractItemModel::dataChanged);
        f.layouts.setTextWidth(300);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.at(0, MessageLayoutModel::RichTextRole).toString(), html);
        f.waitMeasured(0);
        QVERIFY(f.at(0, MessageLayoutModel::BodyHeightRole).toReal() > wide);
        QVERIFY(f.at(0, MessageLayoutModel::BodyWidthRole).toReal() <= 300);
    }

    // Rows added below and a reload that drops rows: answers reach the rows
    // that hold their text now, whatever moved meanwhile.
    void answersFollowTheirRows()
    {
        Fixture f({message("assistant", longReply())});
        QVERIFY(!f.at(0, MessageLayoutModel::MeasuredRole).toBool());
        f.messages.setMessages({message("user", QStringLiteral("Вопрос")), message("assistant", longReply())});
        QTRY_VERIFY(f.at(1, MessageLayoutModel::MeasuredRole).toBool());
        QCOMPARE(f.layouts.pending(), 0);
        f.messages.setMessages({});
        QCOMPARE(f.layouts.rowCount(), 0);
    }

    // The model goes while its worker lays out: the answer is dropped.
    void deletedWhileAWorkerRuns()
    {
        TaskMessageModel messages;
        messages.setMessages({message("assistant", longReply().repeated(4))});
        {
            MessageLayoutModel layouts;
            layouts.setFont(testFont());
            layouts.setTextWidth(600);
            layouts.setSourceModel(&messages);
            QVERIFY(!layouts.index(0, 0).data(MessageLayoutModel::MeasuredRole).toBool());
        }
        QTest::qWait(0);
    }
};

QTEST_MAIN(TestMessageLayoutModel)
#include "test_message_layout_model.moc"
