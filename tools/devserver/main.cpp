// orvane-devserver: the local backend of ./dev run and of the integration tests.
#include "admin.h"
#include "database.h"
#include "server.h"
#include "settings.h"
#include "upstream.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <memory>

using namespace orvane::devserver;
using orvane::Json;

namespace {

// Goes to stdout for --help and to stderr after an error in the arguments.
const char kUsage[] = R"(usage: orvane-devserver [--host 127.0.0.1] [--port 8080] [--data DIR] [--config FILE]
                        [--seed-demo] [--access-ttl SECONDS] [--require-verification] [--proxy-slow-ms MS]
       orvane-devserver [--data DIR] [--config FILE] admin <command> ...   (admin help: admin help)
)";

// The whole text has to be a number that fits an int: "80x" or "99999999999" throws, which main()
// turns into exit code 2. Negative numbers pass, so ranges are checked after parsing.
int toInt(const QString &text, const char *what)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw std::runtime_error(std::string("not a number for ") + what + ": " + text.toStdString());
    return value;
}

} // namespace

// Exit codes are 2 for bad arguments or upstream settings, 1 when the database or the listening
// socket fails, and 0 after --help. An admin command's result is returned as it is.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-devserver"));
    // Line buffering lets a reader at the other end of a pipe see each line as it is printed, not
    // once a block has filled.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    Settings settings;
    QStringList adminArgs;
    bool admin = false;
    try {
        const QStringList args = app.arguments().mid(1);
        // The config file is read first so that flags win over it.
        for (int i = 0; i + 1 < args.size(); ++i) {
            // A --config without a value is passed over here; the loop below reports it. With
            // several, the files load in order.
            if (args[i] == QLatin1String("--config"))
                settings.loadFile(args[i + 1]);
        }
        for (int i = 0; i < args.size(); ++i) {
            const QString &arg = args[i];
            // Moves i on to the value, so the loop does not go on to treat it as a flag. With
            // --port as the last word it throws "missing value for --port".
            auto next = [&]() -> QString {
                if (i + 1 >= args.size())
                    throw std::runtime_error("missing value for " + arg.toStdString());
                return args[++i];
            };
            // Everything after this word belongs to the admin command, so the program's own flags
            // have to stand before it.
            if (arg == QLatin1String("admin")) {
                admin = true;
                adminArgs = args.mid(i + 1);
                break;
            }
            if (arg == QLatin1String("--host"))
                settings.host = next();
            else if (arg == QLatin1String("--port"))
                settings.port = toInt(next(), "--port");
            else if (arg == QLatin1String("--data"))
                settings.dataDir = next();
            else if (arg == QLatin1String("--config"))
                next();
            else if (arg == QLatin1String("--seed-demo"))
                settings.seedDemo = true;
            else if (arg == QLatin1String("--access-ttl"))
                settings.accessTtlSeconds = toInt(next(), "--access-ttl");
            else if (arg == QLatin1String("--require-verification"))
                settings.requireEmailVerification = true;
            else if (arg == QLatin1String("--proxy-slow-ms"))
                settings.proxySlowMs = toInt(next(), "--proxy-slow-ms");
            else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
                std::fputs(kUsage, stdout);
                return 0;
            } else
                throw std::runtime_error("unknown argument " + arg.toStdString());
        }
        // Checked after the config file and the flags are both in, so values from either source
        // are covered.
        if (settings.accessTtlSeconds < 1)
            throw std::runtime_error("--access-ttl must be positive");
        if (settings.port < 0 || settings.port > 65535)
            throw std::runtime_error("--port out of range");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "orvane-devserver: %s\n%s", error.what(), kUsage);
        return 2;
    }

    // Declared before the server and the upstream, so it is destroyed after them.
    Database db;
    try {
        db.open(settings.dataDir, settings.busyTimeoutMs);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "orvane-devserver: %s\n", error.what());
        return 1;
    }
    // Branches off once the schema is migrated, but before any demo account, upstream or listening
    // socket is set up.
    if (admin)
        return runAdmin(db, settings, adminArgs);

    if (settings.seedDemo) {
        // A failure here is only reported; the server starts without the demo account.
        try {
            seedDemoAccount(db, settings);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "orvane-devserver: demo account not created: %s\n", error.what());
        }
    }

    // The key is read here and kept in memory: never from the config file, never written anywhere.
    std::unique_ptr<Upstream> upstream;
    // With no URL the pointer stays null, and that is what the server receives.
    if (!settings.upstreamUrl.isEmpty()) {
        QByteArray key;
        if (!settings.upstreamApiKeyEnv.isEmpty()) {
            key = qgetenv(settings.upstreamApiKeyEnv.toLocal8Bit().constData());
            // qgetenv() gives an empty result for an unset variable and for an empty one, so both
            // stop the start. When no variable is named, the upstream gets an empty key.
            if (key.isEmpty()) {
                std::fprintf(stderr,
                             "orvane-devserver: the environment variable %s (upstream_api_key_env) is not set\n",
                             qPrintable(settings.upstreamApiKeyEnv));
                return 2;
            }
        }
        try {
            upstream = std::make_unique<Upstream>(settings, key);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "orvane-devserver: %s\n", error.what());
            return 2;
        }
        // The model appears only when one is set: "(api, model name)" with it, "(api)" without.
        std::fprintf(stderr, "model proxy: forwarding to %s (%s%s%s)\n", qPrintable(upstream->shownEndpoint()),
                     qPrintable(settings.upstreamApi), settings.upstreamModel.isEmpty() ? "" : ", model ",
                     qPrintable(settings.upstreamModel));
    }

    // The server gets a plain pointer. Ownership stays with main(), where upstream is declared
    // earlier and so outlives the server.
    Server server(db, settings, upstream.get());
    const quint16 port = server.start();
    // start() signals failure through port 0, not an exception.
    if (port == 0) {
        std::fprintf(stderr, "orvane-devserver: cannot listen on %s:%d\n", qPrintable(settings.host), settings.port);
        return 1;
    }
    // Printed only once start() has succeeded, so a process that launched this one can wait for
    // the line and read the address from it. Diagnostics go to stderr and stay out of its way.
    std::printf("orvane-devserver listening on %s\n", qPrintable(server.apiBaseUrl()));
    std::fflush(stdout);
    // Runs the event loop; the database, upstream and server are locals here and live until it
    // returns.
    return app.exec();
}
