#include "runs/snapshot_store.h"

#include "agent/engine_contract.h"
#include "core/data_dir.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>

namespace orvane {

namespace {

const QString kRunRefs = QStringLiteral("refs/orvane/runs/");

// Kept at namespace scope: GCC 12 miscompiles braced lists inside a coroutine body.
const QStringList kEngineFolders = {engine::kHomeDirName.toString(), engine::kLegacyHomeDirName.toString(),
                                    engine::kRuntimeDirName.toString()};
const QList<QByteArray> kSizeFields = {"size: ", "size-pack: ", "size-garbage: "};

// Runs (and undos) under way, by store.
QHash<QString, QSet<QString>> &storeUses()
{
    static QHash<QString, QSet<QString>> uses;
    return uses;
}

QString newRunKey()
{
    // Milliseconds, then a count for runs begun in the same one: the refs of
    // a store sort by age.
    static quint32 counter = 0;
    counter = (counter + 1) % 1000000;
    return QStringLiteral("%1-%2-%3")
        .arg(QDateTime::currentMSecsSinceEpoch(), 13, 10, QLatin1Char('0'))
        .arg(counter, 6, 10, QLatin1Char('0'))
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeIfChanged(const QString &path, const QByteArray &content)
{
    if (QFileInfo::exists(path) && readAll(path) == content) {
        return true;
    }
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

QStringList locateArguments()
{
    return {QStringLiteral("rev-parse"),
            QStringLiteral("--is-inside-work-tree"),
            QStringLiteral("--show-toplevel"),
            QStringLiteral("--show-prefix"),
            QStringLiteral("--absolute-git-dir"),
            QStringLiteral("--git-path"),
            QStringLiteral("objects"),
            QStringLiteral("--git-path"),
            QStringLiteral("info/exclude"),
            QStringLiteral("--show-object-format")};
}

QStringList initArguments(const QString &gitDir, const QString &objectFormat)
{
    // No templates: the user's template folder may carry hooks. The object
    // format is the user's repository's, whatever the user's default for new ones.
    return {QStringLiteral("init"),
            QStringLiteral("--bare"),
            QStringLiteral("-q"),
            QStringLiteral("--template="),
            QStringLiteral("--object-format=") + objectFormat,
            gitDir};
}

// The store keeps file contents byte for byte and stays quiet: no line-end
// conversion, no hooks, no automatic packing in the middle of a run.
QList<QStringList> configArguments(const QString &gitDir)
{
    const QList<std::pair<QString, QString>> values = {
        {QStringLiteral("core.autocrlf"), QStringLiteral("false")},
        {QStringLiteral("core.safecrlf"), QStringLiteral("false")},
        {QStringLiteral("core.looseCompression"), QStringLiteral("1")},
        {QStringLiteral("core.logAllRefUpdates"), QStringLiteral("false")},
        {QStringLiteral("core.hooksPath"), gitDir + QStringLiteral("/hooks")},
        {QStringLiteral("core.sparseCheckout"), QStringLiteral("false")},
        {QStringLiteral("gc.auto"), QStringLiteral("0")},
    };
    QList<QStringList> calls;
    for (const auto &[key, value] : values) {
        calls.append({QStringLiteral("--git-dir=") + gitDir, QStringLiteral("config"), key, value});
    }
    return calls;
}

// Highest-priority attributes: no filter, encoding or line-end rule changes
// what is stored, whatever the folder's .gitattributes say.
const QByteArray kStoreAttributes = "* -text -filter -ident -working-tree-encoding\n";

QStringList countArguments(const QString &gitDir)
{
    return {QStringLiteral("--git-dir=") + gitDir, QStringLiteral("count-objects"), QStringLiteral("-v")};
}

QStringList refListArguments(const QString &gitDir)
{
    return {QStringLiteral("--git-dir=") + gitDir, QStringLiteral("for-each-ref"),
            QStringLiteral("--format=%(refname)"), kRunRefs};
}

QStringList deleteRefsArguments(const QString &gitDir)
{
    return {QStringLiteral("--git-dir=") + gitDir, QStringLiteral("update-ref"), QStringLiteral("--stdin")};
}

QStringList gcArguments(const QString &gitDir, std::chrono::seconds grace)
{
    const QString prune =
        grace.count() <= 0 ? QStringLiteral("now") : QStringLiteral("%1.seconds.ago").arg(grace.count());
    return {QStringLiteral("--git-dir=") + gitDir, QStringLiteral("gc"), QStringLiteral("-q"),
            QStringLiteral("--prune=") + prune};
}

// Run keys in age order, each with its refs.
QMap<QString, QStringList> refsByRun(const QByteArray &listing)
{
    QMap<QString, QStringList> runs;
    for (const QByteArray &line : listing.split('\n')) {
        const QString ref = QString::fromUtf8(line.trimmed());
        if (ref.startsWith(kRunRefs)) {
            runs[ref.mid(kRunRefs.size()).section(u'/', 0, 0)].append(ref);
        }
    }
    return runs;
}

} // namespace

QStringList SnapshotStore::arguments() const
{
    return {QStringLiteral("--git-dir=") + gitDir, QStringLiteral("--work-tree=") + workTree};
}

QString snapshotStoreRoot(const GitOptions &options)
{
    if (!options.storeRoot.isEmpty()) {
        return options.storeRoot;
    }
    return QDir(dataDirectory()).absoluteFilePath(QStringLiteral("snapshots"));
}

QString snapshotStorePath(const QString &root, const QString &folder)
{
    // A name from the folder's path: stable, and safe whatever the path holds.
    const QByteArray id =
        QCryptographicHash::hash(QDir::cleanPath(folder).toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
    return QDir(root).absoluteFilePath(QString::fromLatin1(id) + QStringLiteral(".git"));
}

QString snapshotRef(const QString &key, const QString &side)
{
    return kRunRefs + key + u'/' + side;
}

namespace {

// Stores to delete once nothing uses them.
QSet<QString> &pendingRemovals()
{
    static QSet<QString> pending;
    return pending;
}

// The mark of a store moved aside for deletion.
const QString kRemovedMark = QStringLiteral(".removed-");

void deleteOffThread(const QString &path)
{
    QThreadPool::globalInstance()->start([path] { QDir(path).removeRecursively(); });
}

// Moved aside at once, so that a later run in its folder starts a new store.
bool moveAsideAndDelete(const QString &gitDir)
{
    const QString aside = gitDir + kRemovedMark + newRunKey();
    if (!QDir().rename(gitDir, aside)) {
        return false;
    }
    deleteOffThread(aside);
    return true;
}

} // namespace

QString beginSnapshotRun(const QString &gitDir)
{
    const QString key = newRunKey();
    storeUses()[gitDir].insert(key);
    // A new run keeps the store: its record will need it.
    pendingRemovals().remove(gitDir);
    return key;
}

void endSnapshotRun(const QString &gitDir, const QString &key)
{
    auto found = storeUses().find(gitDir);
    if (found == storeUses().end()) {
        return;
    }
    found->remove(key);
    if (found->isEmpty()) {
        storeUses().erase(found);
        if (pendingRemovals().remove(gitDir)) {
            moveAsideAndDelete(gitDir);
        }
    }
}

SnapshotStoreUse::SnapshotStoreUse(QString gitDir)
    : m_gitDir(std::move(gitDir))
    , m_key(QStringLiteral("use-") + newRunKey())
{
    storeUses()[m_gitDir].insert(m_key);
}

SnapshotStoreUse::~SnapshotStoreUse()
{
    endSnapshotRun(m_gitDir, m_key);
}

bool isSnapshotStoreBusy(const QString &gitDir)
{
    return storeUses().contains(gitDir);
}

bool removeSnapshotStore(const QString &gitDir, const GitOptions &options)
{
    if (gitDir.isEmpty()) {
        return false;
    }
    // A record names its store by path: one that points anywhere else (a
    // hand-edited file) is never deleted.
    const QFileInfo store(gitDir);
    const QString root = QDir::cleanPath(QDir(snapshotStoreRoot(options)).absolutePath());
    if (QDir::cleanPath(store.absolutePath()) != root || !store.fileName().endsWith(QStringLiteral(".git"))
        || store.isSymLink() || !store.isDir()) {
        return false;
    }
    if (isSnapshotStoreBusy(gitDir)) {
        // Deleted when its last use ends, unless a run begins in it first.
        pendingRemovals().insert(gitDir);
        return true;
    }
    return moveAsideAndDelete(gitDir);
}

void sweepRemovedSnapshotStores(const GitOptions &options)
{
    const QDir root(snapshotStoreRoot(options));
    const QStringList left = root.entryList({QStringLiteral("*.git") + kRemovedMark + u'*'},
                                            QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : left) {
        deleteOffThread(root.absoluteFilePath(name));
    }
}

QCoro::Task<StoreOpening> openSnapshotStore(QString folder, GitOptions options)
{
    StoreOpening opening;
    if (gitExecutable(options.program).isEmpty()) {
        opening.state = StoreOpening::State::GitMissing;
        co_return opening;
    }
    const QProcessEnvironment env = gitEnvironment();
    QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty()) {
        canonical = QDir(folder).absolutePath();
    }
    SnapshotStore store;
    store.workTree = canonical;
    QString userObjects;
    QString userExclude;

    // Outside a work tree (no repository, a bare one, a folder git will not
    // trust) the folder is snapshotted on its own.
    const GitResult where = co_await runGit(options.program, canonical, locateArguments(), options.limits.query, env);
    if (!where.started) {
        opening.state = StoreOpening::State::GitMissing;
        co_return opening;
    }
    const QList<QByteArray> lines = where.out.split('\n');
    if (where.ok() && lines.size() >= 7 && lines.at(0) == "true") {
        const QDir base(canonical);
        store.workTree = QString::fromUtf8(lines.at(1));
        store.scope = QString::fromUtf8(lines.at(2));
        store.userGitDir = QString::fromUtf8(lines.at(3));
        userObjects = base.absoluteFilePath(QString::fromUtf8(lines.at(4)));
        userExclude = base.absoluteFilePath(QString::fromUtf8(lines.at(5)));
        store.objectFormat = QString::fromUtf8(lines.at(6).trimmed());
        if (store.objectFormat.isEmpty()) {
            store.objectFormat = QStringLiteral("sha1");
        }
    }

    const QString root = snapshotStoreRoot(options);
    store.gitDir = snapshotStorePath(root, canonical);
    // The mark is written once the settings are in: a store whose creation
    // was cut short is set up again (git init keeps what is there).
    const QString madeMark = store.gitDir + QStringLiteral("/orvane-store");
    if (!QFileInfo::exists(madeMark)) {
        if (!makeDirectory(root)) {
            opening.error = QStringLiteral("нет папки для снимков");
            co_return opening;
        }
        const GitResult init = co_await runGit(options.program, root, initArguments(store.gitDir, store.objectFormat),
                                               options.limits.query, env);
        if (!init.ok()) {
            opening.error = init.errorLine();
            co_return opening;
        }
        for (const QStringList &call : configArguments(store.gitDir)) {
            const GitResult set = co_await runGit(options.program, root, call, options.limits.query, env);
            if (!set.ok()) {
                opening.error = set.errorLine();
                co_return opening;
            }
        }
        if (!writeIfChanged(madeMark, "Run snapshots of " + canonical.toUtf8() + '\n')) {
            opening.error = QStringLiteral("не удалось записать настройки хранилища снимков");
            co_return opening;
        }
    }

    // An index built against another work tree (the folder became, or
    // stopped being, part of a repository) is started anew.
    const QByteArray place = (store.workTree + u'\n' + store.scope + u'\n').toUtf8();
    const QString placeFile = store.gitDir + QStringLiteral("/orvane-work-tree");
    if (readAll(placeFile) != place) {
        QFile::remove(store.gitDir + QStringLiteral("/index"));
    }
    const QString alternates = store.gitDir + QStringLiteral("/objects/info/alternates");
    bool written = writeIfChanged(placeFile, place)
        && writeIfChanged(store.gitDir + QStringLiteral("/info/attributes"), kStoreAttributes);
    if (userObjects.isEmpty()) {
        QFile::remove(alternates);
    } else {
        written = written && writeIfChanged(alternates, userObjects.toUtf8() + '\n');
    }
    // The user's own exclude file sits in their repository, where the store
    // would not look; the engine's folders are never the run's work.
    QByteArray exclude = userExclude.isEmpty() ? QByteArray() : readAll(userExclude);
    if (!exclude.isEmpty() && !exclude.endsWith('\n')) {
        exclude += '\n';
    }
    for (const QString &name : kEngineFolders) {
        exclude += '/' + (store.scope + name).toUtf8() + "/\n";
    }
    written = written && writeIfChanged(store.gitDir + QStringLiteral("/info/exclude"), exclude);
    if (!written) {
        opening.error = QStringLiteral("не удалось записать настройки хранилища снимков");
        co_return opening;
    }
    opening.state = StoreOpening::State::Ready;
    opening.store = store;
    co_return opening;
}

QCoro::Task<qint64> snapshotStoreSize(QString gitDir, GitOptions options)
{
    const GitResult counted =
        co_await runGit(options.program, gitDir, countArguments(gitDir), options.limits.query, gitEnvironment());
    if (!counted.ok()) {
        co_return -1;
    }
    qint64 kib = 0;
    for (const QByteArray &line : counted.out.split('\n')) {
        for (const QByteArray &field : kSizeFields) {
            if (line.startsWith(field)) {
                kib += line.mid(field.size()).trimmed().toLongLong();
            }
        }
    }
    co_return kib * 1024;
}

QCoro::Task<bool> dropSnapshotRun(QString gitDir, QString key, GitOptions options)
{
    // Git writes lock files under the store's refs: the store stays meanwhile.
    const SnapshotStoreUse use(gitDir);
    const QProcessEnvironment env = gitEnvironment();
    const GitResult listed =
        co_await runGit(options.program, gitDir, refListArguments(gitDir), options.limits.query, env);
    if (!listed.ok()) {
        co_return false;
    }
    QByteArray commands;
    for (const QString &ref : refsByRun(listed.out).value(key)) {
        commands += "delete " + ref.toUtf8() + '\n';
    }
    if (commands.isEmpty()) {
        co_return true;
    }
    const GitResult deleted =
        co_await runGit(options.program, gitDir, deleteRefsArguments(gitDir), options.limits.query, env, commands);
    co_return deleted.ok();
}

QCoro::Task<bool> cleanSnapshotStore(QString gitDir, GitOptions options)
{
    if (isSnapshotStoreBusy(gitDir)) {
        co_return false;
    }
    qint64 size = co_await snapshotStoreSize(gitDir, options);
    bool cleaned = false;
    const QProcessEnvironment env = gitEnvironment();
    while (size > options.storeLimit && !isSnapshotStoreBusy(gitDir)) {
        const GitResult listed =
            co_await runGit(options.program, gitDir, refListArguments(gitDir), options.limits.query, env);
        if (!listed.ok()) {
            break;
        }
        const QMap<QString, QStringList> runs = refsByRun(listed.out);
        if (runs.size() <= 1 || isSnapshotStoreBusy(gitDir)) {
            break;
        }
        // The oldest half goes; the newest run always stays.
        const qsizetype drop = std::max<qsizetype>(1, runs.size() / 2);
        QByteArray commands;
        qsizetype dropped = 0;
        for (auto run = runs.cbegin(); run != runs.cend() && dropped < drop; ++run, ++dropped) {
            for (const QString &ref : *run) {
                commands += "delete " + ref.toUtf8() + '\n';
            }
        }
        const GitResult deleted =
            co_await runGit(options.program, gitDir, deleteRefsArguments(gitDir), options.limits.query, env, commands);
        if (!deleted.ok() || isSnapshotStoreBusy(gitDir)) {
            break;
        }
        const GitResult packed = co_await runGit(options.program, gitDir, gcArguments(gitDir, options.pruneGrace),
                                                 options.limits.maintenance, env);
        if (!packed.ok()) {
            break;
        }
        cleaned = true;
        // Objects younger than the grace stay: when a pass frees nothing, the
        // next runs are not dropped for nothing.
        const qint64 previous = size;
        size = co_await snapshotStoreSize(gitDir, options);
        if (size < 0 || size >= previous) {
            break;
        }
    }
    co_return cleaned;
}

} // namespace orvane
