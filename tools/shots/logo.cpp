// Draws the Orvane mark: a ring with an orbiting dot on a blue-to-violet
// square. The square is full bleed; views round its corners themselves.
//   orvane-logo src/assets/orvane_logo.png

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: orvane-logo <output.png>\n";
        return 2;
    }
    constexpr int size = 256;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient fill(0, 0, size, size);
    fill.setColorAt(0.0, QColor(0x25, 0x63, 0xEB));
    fill.setColorAt(1.0, QColor(0x7C, 0x3A, 0xED));
    p.fillRect(image.rect(), fill);

    // Soft light from the top left.
    QRadialGradient glow(QPointF(size * 0.25, size * 0.2), size * 0.75);
    glow.setColorAt(0.0, QColor(255, 255, 255, 60));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(image.rect(), glow);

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
    p.setBrush(fill);
    p.drawEllipse(dot, size * 0.115, size * 0.115);
    p.setBrush(Qt::white);
    p.drawEllipse(dot, size * 0.072, size * 0.072);
    p.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]))) {
        QTextStream(stderr) << "could not write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
