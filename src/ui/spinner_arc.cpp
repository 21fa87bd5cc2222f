/*
 * Draws a faint full ring and a three-quarter arc with one pen, taking the geometry from the
 * item's size at each paint. The setters store a changed value, emit the signal and then ask for a
 * repaint; setting an equal value does nothing.
 */
#include "ui/spinner_arc.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace orvane {

SpinnerArc::SpinnerArc(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(28, 28);
    setAntialiasing(true);
}

void SpinnerArc::setColor(const QColor &color)
{
    if (color == m_color) {
        return;
    }
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void SpinnerArc::setLineWidth(qreal width)
{
    if (width == m_lineWidth) {
        return;
    }
    m_lineWidth = width;
    Q_EMIT lineWidthChanged();
    update();
}

void SpinnerArc::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    const qreal line = m_lineWidth > 0 ? m_lineWidth : std::max<qreal>(2, width() / 9);
    if (side <= line) {
        return;
    }
    const qreal r = side / 2 - line / 2;
    const QRectF ring(width() / 2 - r, height() / 2 - r, 2 * r, 2 * r);
    painter->setRenderHint(QPainter::Antialiasing);
    QColor faint = m_color;
    faint.setAlphaF(m_color.alphaF() * 0.18);
    QPen pen(faint, line, Qt::SolidLine, Qt::RoundCap);
    painter->setPen(pen);
    painter->drawEllipse(ring);
    pen.setColor(m_color);
    painter->setPen(pen);
    // From the top, clockwise through three quarters (angles in 1/16 degree,
    // counter-clockwise positive).
    painter->drawArc(ring, 90 * 16, -270 * 16);
}

} // namespace orvane
