#pragma once

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// The sign-in screen's decorative picture of the workspace, drawn as one
// item: a window bar with three dots and "AI-среда", a sidebar of bars and a
// pill, four lines of text and an input row with a sparkle and an arrow.
// Nothing in it is read out or clicked. Drawn once into an image that the
// scene graph takes over: a painted item would hold that image twice (its
// painter's copy and its texture's), the largest of the sign-in screen's.
class LoginPreview : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor surface MEMBER m_surface NOTIFY lookChanged)
    Q_PROPERTY(QColor surfaceMuted MEMBER m_surfaceMuted NOTIFY lookChanged)
    Q_PROPERTY(QColor border MEMBER m_border NOTIFY lookChanged)
    Q_PROPERTY(QColor sidebar MEMBER m_sidebar NOTIFY lookChanged)
    Q_PROPERTY(QColor accent MEMBER m_accent NOTIFY lookChanged)
    Q_PROPERTY(QColor accentSoft MEMBER m_accentSoft NOTIFY lookChanged)
    Q_PROPERTY(QColor text MEMBER m_text NOTIFY lookChanged)
    Q_PROPERTY(QColor textMuted MEMBER m_textMuted NOTIFY lookChanged)
    Q_PROPERTY(QColor danger MEMBER m_danger NOTIFY lookChanged)
    Q_PROPERTY(QColor planAccent MEMBER m_planAccent NOTIFY lookChanged)
    Q_PROPERTY(QColor success MEMBER m_success NOTIFY lookChanged)
    // The label face (the bar's and the pill's texts) and the icon family.
    Q_PROPERTY(QFont labelFont MEMBER m_labelFont NOTIFY lookChanged)
    Q_PROPERTY(QString iconFamily MEMBER m_iconFamily NOTIFY lookChanged)

public:
    explicit LoginPreview(QQuickItem *parent = nullptr);

    // Draws the picture at the item's size.
    void paint(QPainter *painter);

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

Q_SIGNALS:
    void lookChanged();

private:
    QColor m_surface;
    QColor m_surfaceMuted;
    QColor m_border;
    QColor m_sidebar;
    QColor m_accent;
    QColor m_accentSoft;
    QColor m_text;
    QColor m_textMuted;
    QColor m_danger;
    QColor m_planAccent;
    QColor m_success;
    QFont m_labelFont;
    QString m_iconFamily;
};

} // namespace orvane
