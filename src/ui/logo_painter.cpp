/*
 * Draws the mark from fractions of one side length, so its proportions hold at any size. Later
 * shapes cover earlier ones: gradient, glow, ring, dot. The caller's composition mode stays in
 * force, and its painter state is restored at the end.
 */
#include "ui/logo_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace orvane {

void paintLogoMark(QPainter &p, const QRectF &box)
{
    const double size = std::min(box.width(), box.height());
    p.save();
    p.translate(box.topLeft());
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF square(0, 0, size, size);
    QLinearGradient fill(0, 0, size, size);
    fill.setColorAt(0.0, QColor(0x25, 0x63, 0xEB));
    fill.setColorAt(1.0, QColor(0x7C, 0x3A, 0xED));
    p.fillRect(square, fill);

    // Soft light from the top left.
    QRadialGradient glow(QPointF(size * 0.25, size * 0.2), size * 0.75);
    glow.setColorAt(0.0, QColor(255, 255, 255, 60));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(square, glow);

    const QPointF centre(size * 0.5, size * 0.5);
    const double radius = size * 0.27;

    QPen ring(Qt::white);
    ring.setWidthF(size * 0.105);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius, radius);

    // The orbiting dot sits on the ring at the upper right, with a gap around it.
    const double angle = -M_PI / 4;
    const QPointF dot(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    p.setPen(Qt::NoPen);
    // The square's gradient, painted over the ring, forms the gap: at size 100, 11.5 - 7.2 = 4.3
    // wide.
    p.setBrush(fill);
    p.drawEllipse(dot, size * 0.115, size * 0.115);
    p.setBrush(Qt::white);
    p.drawEllipse(dot, size * 0.072, size * 0.072);
    p.restore();
}

} // namespace orvane
