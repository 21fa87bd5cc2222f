#pragma once

#include "app/settings/log_viewer.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QObject>
#include <QTemporaryDir>

#include <memory>

// A real LogViewer over a log file of the test's own, for the view tests;
// a small shown limit makes small blocks, so that several fit on screen.
class LogViewerFixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(orvane::LogViewer *viewer READ viewer CONSTANT)

public:
    explicit LogViewerFixture(QObject *parent = nullptr)
        : QObject(parent)
        , m_viewer(std::make_unique<orvane::LogViewer>(m_dir.filePath(QStringLiteral("app.log")), 4096))
    {
    }

    // The viewer goes after the dialogs made in the same test, which bind to it.
    ~LogViewerFixture() override { m_viewer.release()->deleteLater(); }

    [[nodiscard]] orvane::LogViewer *viewer() const { return m_viewer.get(); }

    // Replaces the log file's content.
    Q_INVOKABLE bool write(const QString &text) const
    {
        QFile file(m_viewer->path());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
    }

    Q_INVOKABLE QString clipboard() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void setClipboard(const QString &text) const { QGuiApplication::clipboard()->setText(text); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<orvane::LogViewer> m_viewer;
};
