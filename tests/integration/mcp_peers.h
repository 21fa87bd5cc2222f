#pragma once

// The MCP test peers of tests/mcp-peers (installed by ./dev test with npm ci):
// where they are, the main of a test that needs them, and the HTTP peer
// started on a loopback port of its own.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <cstdio>
#include <memory>

namespace orvane::testing {

inline QString mcpPeersDir()
{
    return QStringLiteral(ORVANE_SOURCE_DIR "/tests/mcp-peers");
}

inline bool mcpPeersInstalled()
{
    return QFileInfo::exists(mcpPeersDir() + QStringLiteral("/node_modules/@modelcontextprotocol/server-everything"));
}

// CTest counts this exit as a skip (SKIP_RETURN_CODE in tests/CMakeLists.txt),
// as for the conformance script. Qt Test exits with its count of failures,
// and the programs using this have far fewer than 77 cases.
inline constexpr int kMcpPeersMissingExitCode = 77;

inline QString nodeProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

inline QString everythingServerScript()
{
    return mcpPeersDir() + QStringLiteral("/node_modules/@modelcontextprotocol/server-everything/dist/index.js");
}

inline QString filesystemServerScript()
{
    return mcpPeersDir() + QStringLiteral("/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js");
}

// tests/mcp-peers/http_peer.mjs: the reference server over streamable HTTP on
// 127.0.0.1 and a free port, optionally behind a bearer token, answering as
// JSON or as event streams, logging each request's headers to a file.
class HttpPeer
{
public:
    ~HttpPeer() { stop(); }

    bool start(const QString &token, bool json, const QString &logFile)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PEER_BEARER_TOKEN"), token);
        environment.insert(QStringLiteral("PEER_JSON"), json ? QStringLiteral("1") : QStringLiteral("0"));
        environment.insert(QStringLiteral("PEER_LOG"), logFile);
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(environment);
        m_process->setWorkingDirectory(mcpPeersDir());
        m_process->start(nodeProgram(), {mcpPeersDir() + QStringLiteral("/http_peer.mjs")});
        if (!m_process->waitForStarted(10000)) {
            return false;
        }
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000 && m_process->state() == QProcess::Running) {
            if (m_process->waitForReadyRead(200)) {
                out += m_process->readAllStandardOutput();
                const qsizetype at = out.indexOf("listening on ");
                const qsizetype end = out.indexOf('\n', at);
                if (at >= 0 && end > at) {
                    m_url = QString::fromUtf8(out.mid(at + 13, end - at - 13)).trimmed();
                    return true;
                }
            }
        }
        return false;
    }

    void stop()
    {
        if (!m_process) {
            return;
        }
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }

    [[nodiscard]] QString url() const { return m_url; }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_url;
};

} // namespace orvane::testing

// The main of a test program whose every case needs the peers. Without them
// it exits with the skip code: a run of nothing but QSKIPs would exit 0 and
// be reported as passed.
#define ORVANE_MCP_PEERS_TEST_MAIN(TestObject)                                                                         \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        if (!orvane::testing::mcpPeersInstalled()) {                                                                   \
            std::puts("SKIP: the MCP test peers are not installed: ./dev test installs them (npm ci in "               \
                      "tests/mcp-peers)");                                                                             \
            return orvane::testing::kMcpPeersMissingExitCode;                                                          \
        }                                                                                                              \
        QCoreApplication app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
