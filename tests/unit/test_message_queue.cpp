// The task's waiting messages and the list the task screen shows of them:
// edits and removals change the rows they concern (a bubble being edited
// keeps its delegate), other tasks' queues leave the list alone.

#include "conversation/queued_message_model.h"
#include "runs/message_queue.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace orvane;

namespace {

QStringList rows(const QueuedMessageModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        result << model.index(row).data(QueuedMessageModel::TextRole).toString();
    }
    return result;
}

} // namespace

class TestMessageQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void queueRules()
    {
        MessageQueue queue;
        QSignalSpy changed(&queue, &MessageQueue::changed);
        QVERIFY(!queue.add(QStringLiteral("t1"), QStringLiteral("  \n ")));
        QVERIFY(!queue.add(QString(), QStringLiteral("без задачи")));
        QCOMPARE(changed.count(), 0);

        const QueuedMessage first = *queue.add(QStringLiteral("t1"), QStringLiteral(" первое "));
        const QueuedMessage second = *queue.add(QStringLiteral("t1"), QStringLiteral("второе"));
        QCOMPARE(first.text, QStringLiteral("первое"));
        QVERIFY(first.id != second.id);
        QCOMPARE(queue.first(QStringLiteral("t1"))->id, first.id);
        QCOMPARE(changed.count(), 2);

        // The same text again is no change; another task's id changes nothing here.
        QVERIFY(queue.edit(QStringLiteral("t1"), first.id, QStringLiteral("первое ")));
        QCOMPARE(changed.count(), 2);
        QVERIFY(!queue.edit(QStringLiteral("t2"), first.id, QStringLiteral("чужое")));
        QVERIFY(!queue.remove(QStringLiteral("t2"), first.id));

        // A blank edit takes it out; the last one out leaves no entry (nothing is saved for the task).
        QVERIFY(queue.edit(QStringLiteral("t1"), first.id, QStringLiteral(" ")));
        QCOMPARE(queue.first(QStringLiteral("t1"))->id, second.id);
        QCOMPARE(queue.take(QStringLiteral("t1"), second.id)->text, QStringLiteral("второе"));
        QVERIFY(!queue.hasMessages(QStringLiteral("t1")));
        QVERIFY(queue.all().isEmpty());
        QVERIFY(!queue.first(QStringLiteral("t1")));

        // Restored as saved, without blanks, ids-less entries or empty tasks.
        queue.restore(
            {{QStringLiteral("t1"),
              {QueuedMessage{QStringLiteral("a"), QStringLiteral(" x ")},
               QueuedMessage{QStringLiteral("b"), QStringLiteral(" ")}, QueuedMessage{QString(), QStringLiteral("y")}}},
             {QStringLiteral("t2"), {}}});
        QCOMPARE(queue.all().keys(), QStringList{QStringLiteral("t1")});
        QCOMPARE(queue.messages(QStringLiteral("t1")),
                 QList<QueuedMessage>{(QueuedMessage{QStringLiteral("a"), QStringLiteral("x")})});
        queue.dropTask(QStringLiteral("t1"));
        QVERIFY(queue.all().isEmpty());
    }

    void modelChangesOnlyTheRowsConcerned()
    {
        MessageQueue queue;
        QueuedMessageModel model(&queue);
        QAbstractItemModelTester tester(&model);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy edited(&model, &QAbstractItemModel::dataChanged);

        queue.add(QStringLiteral("t1"), QStringLiteral("до открытия"));
        model.setTask(QStringLiteral("t1"));
        QCOMPARE(rows(model), QStringList{QStringLiteral("до открытия")});
        const qsizetype resets = reset.count();
        inserted.clear();

        const QString second = queue.add(QStringLiteral("t1"), QStringLiteral("второе"))->id;
        const QString third = queue.add(QStringLiteral("t1"), QStringLiteral("третье"))->id;
        QCOMPARE(inserted.count(), 2);
        queue.add(QStringLiteral("t2"), QStringLiteral("чужое"));
        QCOMPARE(inserted.count(), 2);

        queue.edit(QStringLiteral("t1"), third, QStringLiteral("третье, правка"));
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.first().at(0).toModelIndex().row(), 2);
        queue.remove(QStringLiteral("t1"), second);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 1);
        QCOMPARE(rows(model), QStringList({QStringLiteral("до открытия"), QStringLiteral("третье, правка")}));
        QCOMPARE(model.index(1).data(QueuedMessageModel::IdRole).toString(), third);
        QCOMPARE(reset.count(), resets);

        // Another task shows its own queue; no task shows none.
        model.setTask(QStringLiteral("t2"));
        QCOMPARE(rows(model), QStringList{QStringLiteral("чужое")});
        model.setTask({});
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMessageQueue)
#include "test_message_queue.moc"
