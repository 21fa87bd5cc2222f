#pragma once

#include "presentation/find_highlight.h"
#include "presentation/text_find.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace orvane {

// Find in a task: the query over the texts of the lists the screen shows
// (its messages, the run's transcript, an open diff), the matches in order,
// and the one the screen steps to. Lists are plugged in as they are: a model
// with the roles that hold its texts, and where a row folds more texts away
// (a transcript group's actions), the role of its child model and the child's
// text roles. Texts are folded once per row and again only when the row
// changes, so a keystroke only searches; rows a live run adds are searched as
// they come, and the current match stays where it is.
class TaskFind : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    // What the person typed; a blank query finds nothing.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The current match, from 1; 0 when there is none.
    Q_PROPERTY(int current READ current NOTIFY currentChanged)
    // "3 из 17"; "Нет совпадений" when the query finds nothing; "" without a query.
    Q_PROPERTY(QString label READ label NOTIFY labelChanged)
    // Where the current match is, for the view to scroll to and unfold:
    // source (its name), row, child (the row of the child model, -1 for the
    // row's own texts), role (the text role's name), start, length (in that
    // text), line (the line of that text it starts on, from 0: past the
    // lines a folded output shows, the view opens it whole), ordinal (the
    // match's index among that text's matches). Empty when there is no match.
    Q_PROPERTY(QVariantMap currentPiece READ currentPiece NOTIFY currentChanged)
    // Changes whenever any marked range or the current match changes: a view
    // binds its marking to it.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    // Colours of the marks (the marked text keeps its own colour when a text
    // colour is invalid).
    Q_PROPERTY(QColor markColor MEMBER m_markColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor markTextColor MEMBER m_markTextColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor currentMarkColor MEMBER m_currentMarkColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor currentMarkTextColor MEMBER m_currentMarkTextColor NOTIFY colorsChanged)

public:
    explicit TaskFind(QObject *parent = nullptr);
    ~TaskFind() override;

    [[nodiscard]] QString query() const { return m_query; }
    void setQuery(const QString &query);
    [[nodiscard]] int count() const { return int(m_matches.size()); }
    [[nodiscard]] int current() const { return m_current + 1; }
    [[nodiscard]] QString label() const;
    [[nodiscard]] QVariantMap currentPiece() const;
    [[nodiscard]] int revision() const { return m_revision; }

    // A list to search, after those added before (the order of the matches).
    // A source of the same name is replaced in its place. Roles are named as in the
    // model's roleNames(); unknown ones are left out.
    Q_INVOKABLE void addModel(const QString &name, QAbstractItemModel *model, const QStringList &textRoles,
                              const QString &childModelRole = {}, const QStringList &childTextRoles = {});
    // A conversation (TaskMessageModel, or the layout model the list shows
    // it through): "text" of every row, a reply drawn from Markdown (a row
    // whose "plainText", or else "isUser", is false) searched in what the
    // rendered Markdown shows, so that its count agrees with markedHtml of
    // the bubble. Positions of such a reply's matches are in that shown text.
    Q_INVOKABLE void addConversation(const QString &name, QAbstractItemModel *messages);
    // Texts that are no model (a task's title and description): one row per
    // text, role "text". They are read again on refresh(name).
    void addTexts(const QString &name, std::function<QStringList()> texts);
    // The same from QML, with the texts as they are now; set again when they
    // change (a source keeps its place among the others when replaced).
    Q_INVOKABLE void setTexts(const QString &name, const QStringList &texts);
    Q_INVOKABLE void refresh(const QString &name);
    Q_INVOKABLE void removeSource(const QString &name);

    // Reads and folds every text now rather than at the first letter typed
    // (the bar does it as it opens). Later changes of the lists are read as
    // they come.
    Q_INVOKABLE void prepare();

    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();

    // The matches in one text: [{start, length, current}] in its positions.
    Q_INVOKABLE QVariantList rangesAt(const QString &source, int row, int child, const QString &role) const;
    Q_INVOKABLE int matchCountAt(const QString &source, int row, int child, const QString &role) const;
    // A plain text as rich text with its matches marked.
    Q_INVOKABLE QString markedText(const QString &source, int row, int child, const QString &role,
                                   const QString &text) const;
    // The rich text a view shows for that text (a rendered reply) with the
    // query marked in what it shows; the current match is marked as such
    // when it lies in that text.
    Q_INVOKABLE QString markedHtml(const QString &source, int row, int child, const QString &role,
                                   const QString &html) const;

Q_SIGNALS:
    void queryChanged();
    void countChanged();
    void currentChanged();
    void labelChanged();
    void revisionChanged();
    void colorsChanged();

private:
    struct Source;
    struct Row;
    struct Match {
        int source = 0;
        int row = 0;
        int child = -1;
        int part = 0;
        qsizetype start = 0;
        qsizetype length = 0;

        [[nodiscard]] auto key() const { return std::tie(source, row, child, part, start); }
        friend bool operator<(const Match &a, const Match &b) { return a.key() < b.key(); }
    };
    struct Snapshot {
        int count;
        int current;
        std::optional<Match> match;
        QString label;
    };

    [[nodiscard]] Snapshot snapshot() const;
    void announce(const Snapshot &before);
    [[nodiscard]] int sourceIndex(const QString &name) const;
    [[nodiscard]] int partIndex(const Source &source, int child, const QString &role) const;
    [[nodiscard]] std::vector<Match>::const_iterator textBegin(int source, int row, int child, int part) const;
    [[nodiscard]] HighlightColors colors() const;

    [[nodiscard]] static std::unique_ptr<Source> modelSource(const QString &name, QAbstractItemModel *model,
                                                             const QStringList &textRoles,
                                                             const QString &childModelRole,
                                                             const QStringList &childTextRoles);
    void addSource(std::unique_ptr<Source> source);
    void detach(Source &source);

    void connectSource(int index);
    void ensurePrepared();
    void prepareSource(Source &source);
    [[nodiscard]] Row readRow(Source &source, int row);
    void readChild(Row &row, const Source &source);
    void watchChild(QAbstractItemModel *child);

    void search();
    void searchRow(int source, int row, std::vector<Match> &out) const;
    void eraseRows(int source, int first, int last);
    void insertMatches(int source, int first, int last);
    void seekCurrent(const std::optional<Match> &at);

    void onRowsInserted(Source *source, int first, int last);
    void onRowsRemoved(Source *source, int first, int last);
    void onRowsChanged(Source *source, int first, int last);
    void onReset(Source *source);
    void onChildChanged(QAbstractItemModel *child);

    QString m_query;
    QString m_folded;
    std::vector<std::unique_ptr<Source>> m_sources;
    std::vector<Match> m_matches;
    int m_current = -1;
    int m_revision = 0;
    QColor m_markColor{0xFD, 0xE6, 0x8A};
    QColor m_markTextColor{0x0F, 0x17, 0x2A};
    QColor m_currentMarkColor{0xF5, 0x9E, 0x0B};
    QColor m_currentMarkTextColor{0x0F, 0x17, 0x2A};
};

} // namespace orvane
