#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace orvane {

// The mark as a view, drawn at the size it is shown with its corners rounded
// to `radius`: no picture to decode and no canvas to script.
class LogoMark : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit LogoMark(QQuickItem *parent = nullptr);

    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void radiusChanged();

private:
    qreal m_radius = 8;
};

} // namespace orvane
