#include "ui/logo_mark.h"

#include "ui/logo_painter.h"

#include <QPainter>

#include <algorithm>

namespace orvane {

LogoMark::LogoMark(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(40, 40);
    setAntialiasing(true);
}

void LogoMark::setRadius(qreal radius)
{
    if (radius == m_radius) {
        return;
    }
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void LogoMark::paint(QPainter *painter)
{
    const QRectF box(0, 0, width(), height());
    if (box.isEmpty()) {
        return;
    }
    const qreal r = std::clamp(m_radius, 0.0, std::min(box.width(), box.height()) / 2);
    // The rounded shape first, then the mark only where it lies: smooth
    // corners, which a clip path would not give.
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    painter->drawRoundedRect(box, r, r);
    painter->setCompositionMode(QPainter::CompositionMode_SourceAtop);
    paintLogoMark(*painter, box);
}

} // namespace orvane
