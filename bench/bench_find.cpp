// Find in a task of 10 000 messages and a run's transcript: what each key
// costs on the main thread, from opening the bar (which reads every reply as
// shown and folds every text once) through typing a word letter by letter,
// stepping, a live run's new event while a query stands, and clearing the
// field. Goal: every key under 50 ms.

#include "conversation/task_find.h"
#include "conversation/task_message_model.h"
#include "conversation/transcript_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

using namespace orvane;
using namespace Qt::StringLiterals;

constexpr int kMessages = 10'000;
constexpr double kGoalMs = 50;

// Replies of a working chat: prose, lists, code, in Russian and English.
QString replyText(int i)
{
    QString text = u"Готово, шаг %1. Я посмотрел проект и поменял **конфигурацию сборки**: теперь "
                   u"`CMakeLists.txt` подключает модуль `module_%2` и ёмкость буфера задаётся в настройках.\n\n"
                   u"- исправил предупреждения компилятора в `src/module_%2.cpp`;\n"
                   u"- добавил проверку входных данных и тест;\n"
                   u"- обновил документацию.\n\n"
                   u"```\ncmake --build build -j 3\nctest -R module_%2 --output-on-failure\n```\n\n"
                   u"Если нужно, могу также запустить полный набор тестов или подготовить изменения для "
                   u"ревью. The build passes on the CI machine with 2 cores."_s.arg(i)
                       .arg(i % 97);
    if (i % 10 == 0) {
        // Every tenth reply is a long one.
        text += u"\n\n"_s + u"Подробный отчёт о шагах сборки и о найденных проблемах. "_s.repeated(40);
    }
    return text;
}

QList<TaskMessage> conversation()
{
    QList<TaskMessage> messages;
    messages.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        TaskMessage m;
        m.id = u"m%1"_s.arg(i);
        m.role = i % 2 == 0 ? u"user"_s : u"assistant"_s;
        m.content = i % 2 == 0 ? u"Пожалуйста, почини сборку модуля %1 и запусти тесты"_s.arg(i % 97) : replyText(i);
        messages.append(m);
    }
    return messages;
}

double timeMs(const std::function<void()> &fn)
{
    QElapsedTimer timer;
    timer.start();
    fn();
    return double(timer.nsecsElapsed()) / 1e6;
}

QString verdict(double ms)
{
    return ms <= kGoalMs ? QString() : u"  MISSED"_s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    TaskMessageModel messages;
    messages.setMessages(conversation());
    TranscriptModel transcript;
    transcript.setRunning(true);
    for (int i = 0; i < 60; ++i) {
        if (i % 4 == 0) {
            transcript.appendEvent(u"thinking"_s, u"Думаю"_s, u"Собираю модуль %1"_s.arg(i));
        }
        transcript.appendEvent(u"running"_s, u"Команда: make"_s, {},
                               {{u"category"_s, u"command"_s}, {u"command"_s, u"make module_%1"_s.arg(i)}});
        transcript.appendEvent(u"running"_s, u"Вывод"_s, {},
                               {{u"category"_s, u"command_output"_s},
                                {u"output"_s, u"[%1/400] Building CXX object module.cpp.o\n"_s.arg(i).repeated(40)}});
    }

    // What the conversation's model itself pays to clean every reply, once,
    // the first time they are all read (here: as the bar opens).
    TaskMessageModel cleaned;
    cleaned.setMessages(messages.messages());
    const double cleaning = timeMs([&] {
        for (int row = 0; row < cleaned.rowCount(); ++row) {
            cleaned.data(cleaned.index(row), TaskMessageModel::TextRole);
        }
    });

    TaskFind find;
    find.addConversation(u"messages"_s, &messages);
    find.addModel(u"transcript"_s, &transcript, {u"text"_s}, u"actions"_s, {u"title"_s, u"detail"_s, u"output"_s});

    // Ctrl+F: the bar opens and reads every text once.
    const double opening = timeMs([&] { find.prepare(); });

    const QString word = u"ёмкость буфера"_s;
    QList<double> typing;
    QList<int> counts;
    for (qsizetype n = 1; n <= word.size(); ++n) {
        typing << timeMs([&] { find.setQuery(word.left(n)); });
        counts << find.count();
    }
    const double first = typing.first();
    const double typingMax = *std::max_element(typing.cbegin() + 1, typing.cend());

    // A one-letter query: the most matches a keystroke can bring.
    const double oneLetter = timeMs([&] { find.setQuery(u"е"_s); });
    const int oneLetterCount = find.count();
    const double stepping = timeMs([&] {
                                for (int i = 0; i < 1000; ++i) {
                                    find.next();
                                }
                            })
        / 1000;
    find.setQuery(u"module"_s);
    const double liveEvent = timeMs([&] {
        transcript.appendEvent(u"running"_s, u"Вывод"_s, {},
                               {{u"category"_s, u"command_output"_s}, {u"output"_s, u"module built"_s}});
    });
    const double clearing = timeMs([&] { find.setQuery(QString()); });

    // Counted after: opening the bar cleans the replies no view has shown yet.
    qsizetype characters = 0;
    for (int row = 0; row < messages.rowCount(); ++row) {
        characters += messages.data(messages.index(row), TaskMessageModel::TextRole).toString().size();
    }

    out << "find in a task: " << kMessages << " messages (" << characters << " characters), " << transcript.rowCount()
        << " transcript rows\n";
    out << u"opening the bar (reads, folds all)   %1 ms   goal <= %2 ms%3\n"_s.arg(opening, 0, 'f', 1)
               .arg(kGoalMs)
               .arg(verdict(opening));
    out << u"  of which the model cleans replies  %1 ms\n"_s.arg(cleaning, 0, 'f', 1);
    out << u"first letter                         %1 ms   goal <= %2 ms%3\n"_s.arg(first, 0, 'f', 1)
               .arg(kGoalMs)
               .arg(verdict(first));
    out << u"typing \"%1\", slowest later key %2 ms   goal <= %3 ms%4 (matches %5 down to %6)\n"_s.arg(word)
               .arg(typingMax, 0, 'f', 1)
               .arg(kGoalMs)
               .arg(verdict(typingMax))
               .arg(counts.first())
               .arg(counts.last());
    out << u"one letter, %1 matches            %2 ms   goal <= %3 ms%4\n"_s.arg(oneLetterCount, 7)
               .arg(oneLetter, 0, 'f', 1)
               .arg(kGoalMs)
               .arg(verdict(oneLetter));
    out << u"next match                           %1 ms\n"_s.arg(stepping, 0, 'f', 3);
    out << u"a live run's event with a query      %1 ms   goal <= %2 ms%3\n"_s.arg(liveEvent, 0, 'f', 1)
               .arg(kGoalMs)
               .arg(verdict(liveEvent));
    out << u"clearing the field                   %1 ms   goal <= %2 ms%3\n"_s.arg(clearing, 0, 'f', 1)
               .arg(kGoalMs)
               .arg(verdict(clearing));
    return 0;
}
