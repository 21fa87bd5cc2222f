/*
 * Paints the preview once into an image and shows it as a textured scene graph node, so frames
 * that change nothing repaint nothing. A changed property or size only schedules an update. The
 * scene graph then calls updatePaintNode, which sizes an image in device pixels, lets paint fill
 * it in item units and wraps the result in a new node.
 */
#include "ui/login_preview.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>

namespace orvane {

namespace {

// Takes its own copy, so the caller's colour stays as it was; the given alpha replaces the
// colour's own rather than scaling it.
QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// A placeholder line: a fully rounded bar 10 high.
void line(QPainter &p, qreal x, qreal y, qreal width, const QColor &colour)
{
    // Callers pass computed widths that can reach zero or below in a narrow item. The bar takes
    // the painter's current pen, so callers set Qt::NoPen first to avoid an outline.
    if (width <= 0) {
        return;
    }
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(x, y, width, 10), 5, 5);
}

} // namespace

LoginPreview::LoginPreview(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents);
    setImplicitHeight(300);
    setAntialiasing(true);
    connect(this, &LoginPreview::lookChanged, this, &QQuickItem::update);
}

void LoginPreview::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The picture depends on the size alone, so a mere move keeps the existing texture.
    if (newGeometry.size() != oldGeometry.size()) {
        update();
    }
}

QSGNode *LoginPreview::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    // A new node with each picture: the node owns its texture and lets it go with it.
    delete oldNode;
    QQuickWindow *shown = window();
    const qreal ratio = shown ? shown->effectiveDevicePixelRatio() : 1.0;
    // An item of 400 by 300 at a ratio of 1.5 gets an image of 600 by 450 pixels.
    const QSize pixels = (size() * ratio).toSize();
    // The old node is already deleted, so null is the only valid answer when there is nothing to
    // show.
    if (!shown || pixels.isEmpty()) {
        return nullptr;
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised memory, and paint leaves the corners outside the panel
    // untouched.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is turned into a texture.
        QPainter painter(&image);
        paint(&painter);
    }
    QSGImageNode *node = shown->createImageNode();
    node->setOwnsTexture(true);
    node->setTexture(shown->createTextureFromImage(image));
    node->setRect(boundingRect());
    return node;
}

void LoginPreview::paint(QPainter *painter)
{
    QPainter &p = *painter;
    const qreal w = width();
    const qreal h = height();
    if (w < 40 || h < 80) {
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The panel, and everything inside clipped to its rounded inside.
    const qreal radius = 20;
    // Half a unit in, the one-wide border covers the outermost unit exactly instead of straddling
    // the edge.
    const QRectF outer(0.5, 0.5, w - 1, h - 1);
    p.setPen(QPen(m_border, 1));
    p.setBrush(m_surface);
    p.drawRoundedRect(outer, radius, radius);
    QPainterPath inside;
    inside.addRoundedRect(QRectF(1, 1, w - 2, h - 2), radius - 1, radius - 1);
    // Set after the border is drawn, so that the square-cornered fills below cannot cover it.
    p.setClipPath(inside);
    p.setPen(Qt::NoPen);

    // Window bar: three dots, and the label at its right end.
    const qreal barHeight = 40;
    p.setBrush(m_surfaceMuted);
    p.drawRect(QRectF(1, 1, w - 2, barHeight));
    const QColor dots[] = {withAlpha(m_danger, 0.7), withAlpha(m_planAccent, 0.7), withAlpha(m_success, 0.7)};
    qreal x = 17;
    for (const QColor &dot : dots) {
        p.setBrush(dot);
        p.drawEllipse(QRectF(x, 1 + (barHeight - 10) / 2, 10, 10));
        x += 16;
    }
    p.setFont(m_labelFont);
    p.setPen(m_textMuted);
    p.drawText(QRectF(0, 1, w - 17, barHeight), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("AI-среда"));
    p.setPen(Qt::NoPen);

    // The sidebar: bars, a selected row and a pill.
    const qreal top = 1 + barHeight;
    const qreal sideWidth = 130;
    p.setBrush(m_sidebar);
    p.drawRect(QRectF(1, top, sideWidth, h - top - 1));
    const QColor bar = withAlpha(m_textMuted, 0.18);
    qreal y = top + 14;
    const qreal left = 1 + 14;
    line(p, left, y, 80, bar);
    y += 10 + 10;
    p.setBrush(m_accentSoft);
    p.drawRoundedRect(QRectF(left, y, sideWidth - 28, 24), 8, 8);
    y += 24 + 10;
    line(p, left, y, 90, bar);
    y += 10 + 10;
    line(p, left, y, 70, bar);
    y += 10 + 10;
    const QString pill = QStringLiteral("Чат");
    const QFontMetricsF metrics(m_labelFont);
    const QRectF pillBox(left, y, metrics.horizontalAdvance(pill) + 16, metrics.height() + 6);
    p.setBrush(withAlpha(m_accent, 0.12));
    p.drawRoundedRect(pillBox, pillBox.height() / 2, pillBox.height() / 2);
    p.setPen(m_accent);
    p.drawText(pillBox, Qt::AlignCenter, pill);
    p.setPen(Qt::NoPen);

    // The main area: four lines at the top, the input row at the bottom.
    const qreal mainLeft = 1 + sideWidth + 20;
    // With w = 400, mainLeft is 151 and 228 remains, so the 260 line is cut to 228; below w = 172
    // it is zero and the lines vanish.
    const qreal mainWidth = std::max<qreal>(0, w - 1 - 20 - mainLeft);
    y = top + 20;
    line(p, mainLeft, y, std::min<qreal>(220, mainWidth), withAlpha(m_text, 0.22));
    y += 22;
    line(p, mainLeft, y, mainWidth, bar);
    y += 22;
    line(p, mainLeft, y, std::min<qreal>(260, mainWidth), bar);
    y += 22;
    line(p, mainLeft, y, std::min<qreal>(180, mainWidth), bar);

    const QRectF input(mainLeft, h - 1 - 20 - 42, mainWidth, 42);
    // y is 127 here, so the row appears only when h - 63 exceeds 137, that is above a height of
    // 200; otherwise it would run into the last line.
    if (input.top() > y + 10 && mainWidth > 60) {
        p.setPen(QPen(m_border, 1));
        p.setBrush(m_surfaceMuted);
        p.drawRoundedRect(input.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.setPen(m_accent);
        QFont icons(m_iconFamily);
        icons.setPixelSize(18);
        p.setFont(icons);
        const QRectF sparkle(input.left() + 12, input.top(), 18, input.height());
        const QRectF arrow(input.right() - 12 - 18, input.top(), 18, input.height());
        p.drawText(sparkle, Qt::AlignCenter, QStringLiteral("auto_awesome"));
        p.drawText(arrow, Qt::AlignCenter, QStringLiteral("arrow_forward"));
        p.setPen(Qt::NoPen);
        // A mainWidth of 228 leaves 148 between the icons; from 80 down the result is not positive
        // and line() draws nothing.
        line(p, sparkle.right() + 10, input.center().y() - 5, arrow.left() - 10 - sparkle.right() - 10, bar);
    }
}

} // namespace orvane
