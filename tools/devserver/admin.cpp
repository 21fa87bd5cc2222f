/*
 * Runs administrative commands straight on the development server's database and can seed a demo
 * account. runAdmin turns the arguments into Options, resolves an e-mail to a user id where a
 * command needs one, and hands the work to Auth, Wallets or Store, which share one Database.
 * Results go to stdout as JSON. The helpers report trouble by throwing, and runAdmin alone turns
 * that into a message on stderr and an exit code. seedDemoAccount is a separate entry point that
 * shares the password generator.
 */
#include "admin.h"

#include "auth.h"
#include "store.h"
#include "wallet.h"

#include <QDir>
#include <QFile>
#include <QMultiMap>
#include <QSaveFile>
#include <QSqlQuery>

#include <cstdio>

namespace orvane::devserver {

namespace {

// Printed with exit code 2 when the command is missing or unknown. A new command needs both a
// branch in runAdmin and a line here.
const char kUsage[] = R"(usage: orvane-devserver [--data DIR] [--config FILE] admin <command> [options]
  create-user --email E [--password P] [--balance N] [--inactive]
  activate-user --email E
  top-up --email E --amount N                      (hundredths of a ruble)
  create-project --email E --title T [--description D]
  create-staged-task --email E --project ID --title T [--description D] [--status planning]
                     [--step "title|description|estimated cost"]...
  set-task-status --task ID --status discussion|planning|development|testing|done|failed
  enqueue-run --email E --project ID --prompt P [--task ID] [--mode message] [--title T] [--reserve N]
  list users|projects|tasks|runs [--email E]
)";

// The parsed command line. The first bare word is the command and later bare words are positional.
// Values sit in a multimap because an option such as --step may be repeated.
struct Options {
    QString command;
    QStringList positional;
    QMultiMap<QString, QString> values;
    QStringList flags;

    // For a repeated option this gives the value inserted last: --title A --title B yields B.
    [[nodiscard]] QString value(const QString &key, const QString &fallback = {}) const
    {
        return values.value(key, fallback);
    }
    // Only absence is an error. An option given with an empty value counts as present and is
    // returned as it is.
    [[nodiscard]] QString required(const QString &key) const
    {
        if (!values.contains(key))
            throw std::runtime_error("missing --" + key.toStdString());
        return values.value(key);
    }
};

// Splits arguments without knowing the commands: "list runs --email E" gives command "list",
// positional "runs" and the value E under "email". Options may stand before or after the command.
Options parse(const QStringList &args)
{
    // Options that take no value. A new one must be added here, or parse will take the argument
    // after it as its value.
    static const QStringList booleanFlags = {QStringLiteral("inactive")};
    Options options;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg.startsWith(QLatin1String("--"))) {
            const QString key = arg.mid(2);
            if (booleanFlags.contains(key)) {
                options.flags.append(key);
                continue;
            }
            if (i + 1 >= args.size())
                throw std::runtime_error("missing value for " + arg.toStdString());
            // The next argument is taken whatever it looks like, so "--balance -5" stores "-5".
            // Advancing i keeps the value from being read again as a bare word.
            options.values.insert(key, args[++i]);
        } else if (options.command.isEmpty()) {
            options.command = arg;
        } else {
            options.positional.append(arg);
        }
    }
    return options;
}

// Accepts a signed whole number in base ten. Empty text, "12.5" and numbers beyond 64 bits throw;
// a negative number passes, so limits on the sign are up to the callee.
qint64 toAmount(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        throw std::runtime_error("not a whole number: " + text.toStdString());
    return value;
}

void print(const Json &value)
{
    std::printf("%s\n", value.dump(2).c_str());
}

// Throws instead of returning an empty id, because list takes an empty id to mean no restriction
// to one user.
QString userIdFor(Auth &auth, const QString &email)
{
    const auto user = auth.findByEmail(email);
    if (!user)
        throw std::runtime_error("no user with e-mail " + email.toStdString());
    return user->id;
}

// 15 bytes become 20 base64 characters, and the suffix brings the length to 24, within the
// policy's 12 to 128. The suffix also supplies the four character classes. What can still fail is
// the random part happening to contain the e-mail name, and then a new one is drawn.
QString randomPassword(const QString &email)
{
    for (;;) {
        const QByteArray bytes = randomBytes(15);
        // base64url letters and digits plus fixed classes so the password always meets the policy
        const QString password =
            QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding)) + QStringLiteral("aZ7!");
        if (!passwordPolicyError(password, email))
            return password;
    }
}

// Returns rows of one kind as a JSON array, oldest first. The user id is bound twice: the first
// placeholder tests for an empty id, which lifts the restriction, and the second matches the
// owner. Deleted projects and tasks are listed too, with deleted_at to tell them apart.
Json list(Database &db, const QString &what, const QString &userId)
{
    QString sql;
    // The names must follow the order of the SELECT list, because the values are read by position
    // below.
    QStringList columns;
    if (what == QLatin1String("users")) {
        // The left join keeps a user who has no wallet; both amounts are then null.
        sql = QStringLiteral(
            "SELECT u.id, u.email, u.is_active, w.balance_rub, w.reserved_rub, u.created_at FROM users u "
            "LEFT JOIN wallets w ON w.user_id = u.id WHERE (? = '' OR u.id = ?) ORDER BY u.created_at");
        columns = {QStringLiteral("id"),          QStringLiteral("email"),        QStringLiteral("is_active"),
                   QStringLiteral("balance_rub"), QStringLiteral("reserved_rub"), QStringLiteral("created_at")};
    } else if (what == QLatin1String("projects")) {
        sql = QStringLiteral("SELECT id, user_id, title, type, deleted_at, created_at FROM projects "
                             "WHERE (? = '' OR user_id = ?) ORDER BY created_at");
        columns = {QStringLiteral("id"),   QStringLiteral("user_id"),    QStringLiteral("title"),
                   QStringLiteral("type"), QStringLiteral("deleted_at"), QStringLiteral("created_at")};
    } else if (what == QLatin1String("tasks")) {
        sql = QStringLiteral("SELECT id, project_id, title, status, task_mode, deleted_at, created_at FROM tasks "
                             "WHERE (? = '' OR user_id = ?) ORDER BY created_at");
        columns = {QStringLiteral("id"),        QStringLiteral("project_id"), QStringLiteral("title"),
                   QStringLiteral("status"),    QStringLiteral("task_mode"),  QStringLiteral("deleted_at"),
                   QStringLiteral("created_at")};
    } else if (what == QLatin1String("runs")) {
        sql = QStringLiteral("SELECT id, project_id, task_id, origin, status, task_run_mode, reserve_rub, cost_rub, "
                             "input_tokens, output_tokens, created_at FROM runs WHERE (? = '' OR user_id = ?) "
                             "ORDER BY created_at");
        columns = {QStringLiteral("id"),           QStringLiteral("project_id"),
                   QStringLiteral("task_id"),      QStringLiteral("origin"),
                   QStringLiteral("status"),       QStringLiteral("task_run_mode"),
                   QStringLiteral("reserve_rub"),  QStringLiteral("cost_rub"),
                   QStringLiteral("input_tokens"), QStringLiteral("output_tokens"),
                   QStringLiteral("created_at")};
    } else {
        // Also reached when nothing follows "list", since the missing word arrives as an empty
        // string.
        throw std::runtime_error("list what? users, projects, tasks or runs");
    }
    QSqlQuery query = db.run(sql, {userId, userId});
    Json rows = Json::array();
    while (query.next()) {
        Json row = Json::object();
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant value = query.value(i);
            // Null is tested first, since the conversions below would turn it into 0 or an empty
            // text. Integers stay JSON numbers and other types become text.
            if (value.isNull())
                row[str(columns[i])] = nullptr;
            else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
                row[str(columns[i])] = value.toLongLong();
            else
                row[str(columns[i])] = str(value.toString());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

// Returns 0 when the command succeeded, 1 when it threw and 2 when it is unknown.
int runAdmin(Database &db, const Settings &settings, const QStringList &args)
{
    Auth auth(db, settings);
    Wallets wallets(db, settings);
    Store store(db, settings);
    try {
        const Options options = parse(args);
        const QString &command = options.command;
        if (command == QLatin1String("create-user")) {
            const QString email = options.required(QStringLiteral("email"));
            QString password = options.value(QStringLiteral("password"));
            // An empty --password is treated like a missing one. A generated password is added to
            // the answer because only its hash is stored, so it cannot be looked up later.
            const bool generated = password.isEmpty();
            if (generated)
                password = randomPassword(email);
            // The last argument switches the password policy off, so an operator may choose a
            // short password. The e-mail is still checked.
            const User user =
                auth.createUser(email, password, !options.flags.contains(QStringLiteral("inactive")), false);
            // --balance is the final amount, not an addition, so the difference to what the new
            // wallet already holds is applied. With 500 in the wallet, a target of 2000 tops up
            // 1500, while a target of 200 gives -300 and the balance is written directly.
            if (options.values.contains(QStringLiteral("balance"))) {
                const qint64 target = toAmount(options.value(QStringLiteral("balance")));
                const qint64 delta = target - wallets.balance(user.id);
                if (delta > 0)
                    wallets.topUp(user.id, delta);
                else if (delta < 0)
                    db.run(QStringLiteral("UPDATE wallets SET balance_rub = ? WHERE user_id = ?"), {target, user.id});
            }
            Json answer = user.toJson();
            if (generated)
                answer["password"] = str(password);
            answer["balance_rub"] = wallets.balance(user.id);
            print(answer);
        } else if (command == QLatin1String("activate-user")) {
            // The look-up by e-mail does not filter on is_active, which is what lets an inactive
            // user be found here.
            auth.setActive(userIdFor(auth, options.required(QStringLiteral("email"))), true);
            print(Json{{"status", "ok"}});
        } else if (command == QLatin1String("top-up")) {
            const QString userId = userIdFor(auth, options.required(QStringLiteral("email")));
            wallets.topUp(userId, toAmount(options.required(QStringLiteral("amount"))));
            print(Json{{"balance_rub", wallets.balance(userId)}});
        } else if (command == QLatin1String("create-project")) {
            const QString userId = userIdFor(auth, options.required(QStringLiteral("email")));
            print(store.createProject(userId,
                                      Json{{"title", str(options.required(QStringLiteral("title")))},
                                           {"description", str(options.value(QStringLiteral("description")))}}));
        } else if (command == QLatin1String("create-staged-task")) {
            const QString userId = userIdFor(auth, options.required(QStringLiteral("email")));
            QList<PlanStep> steps;
            for (const QString &text : options.values.values(QStringLiteral("step"))) {
                // QMultiMap hands values back newest first
                const QStringList parts = text.split(QLatin1Char('|'));
                // "A|B|300" gives title A, description B and cost 300; "A" alone gives an empty
                // description and cost 0. A third part that is present must be a number, so "A|B|"
                // throws. Prepending restores the order typed: steps 1 and 2 arrive as 2, 1 and
                // end as 1, 2.
                steps.prepend(PlanStep{parts.value(0).trimmed(), parts.value(1).trimmed(),
                                       parts.size() > 2 ? toAmount(parts.value(2).trimmed()) : 0});
            }
            print(store.createStagedTask(userId, options.required(QStringLiteral("project")),
                                         options.required(QStringLiteral("title")),
                                         options.value(QStringLiteral("description")),
                                         options.value(QStringLiteral("status"), QStringLiteral("planning")), steps));
        } else if (command == QLatin1String("set-task-status")) {
            store.setTaskStatus(options.required(QStringLiteral("task")), options.required(QStringLiteral("status")));
            print(Json{{"status", "ok"}});
        } else if (command == QLatin1String("enqueue-run")) {
            const QString userId = userIdFor(auth, options.required(QStringLiteral("email")));
            // --task may be left out and is then passed as an empty string. The default reserve is
            // text so that it takes the same path through toAmount as a typed one.
            print(store.enqueueRun(userId, options.required(QStringLiteral("project")),
                                   options.value(QStringLiteral("task")), options.required(QStringLiteral("prompt")),
                                   options.value(QStringLiteral("mode"), QStringLiteral("message")),
                                   options.value(QStringLiteral("title")),
                                   toAmount(options.value(QStringLiteral("reserve"), QStringLiteral("25000")))));
        } else if (command == QLatin1String("list")) {
            const QString email = options.value(QStringLiteral("email"));
            // Without --email the id is empty and rows of every user are listed. An unknown e-mail
            // throws before anything is read.
            print(list(db, options.positional.value(0), email.isEmpty() ? QString() : userIdFor(auth, email)));
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "error: %s\n", error.what());
    }
    return 1;
}

// Does its work once per data directory. The file is the mark that it is done, so later starts
// return at the first test.
void seedDemoAccount(Database &db, const Settings &settings)
{
    const QString file = QDir(settings.dataDir).filePath(QStringLiteral("demo-account.txt"));
    if (QFile::exists(file))
        return;
    const QString email = QStringLiteral("demo@orvane.local");
    Auth auth(db, settings);
    // The database holds only a hash, so the file cannot be written again from it. The account is
    // left as it is, not given a new password.
    if (auth.findByEmail(email)) {
        std::fprintf(stderr, "demo account exists but %s is missing; its password is unknown\n", qPrintable(file));
        return;
    }
    const QString password = randomPassword(email);
    // Active at once and with the policy enforced. randomPassword has already tested the password
    // against the same policy and e-mail.
    auth.createUser(email, password, true, true);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a partly written
    // file does not appear under the final name, where it would count as the mark for done.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return;
    }
    // Readable by the owner only: it holds a password.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Written only after the permissions are narrowed, so that the password does not land in a
    // file others may read.
    out.write(
        QStringLiteral("Demo account of orvane-devserver\nemail: %1\npassword: %2\n").arg(email, password).toUtf8());
    out.commit();
}

} // namespace orvane::devserver
