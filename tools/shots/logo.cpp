// Writes the Orvane mark out as a square picture, for uses outside the
// program (the program draws it itself).
//   orvane-logo <output.png> [size]

#include "ui/logo_painter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: orvane-logo <output.png> [size]\n";
        return 2;
    }
    const int size = argc > 2 ? QByteArray(argv[2]).toInt() : 256;
    if (size <= 0) {
        QTextStream(stderr) << "size must be positive\n";
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    orvane::paintLogoMark(p, QRectF(0, 0, size, size));
    p.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]))) {
        QTextStream(stderr) << "could not write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
