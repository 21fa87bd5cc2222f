#pragma once

class QPainter;
class QRectF;

namespace orvane {

// Draws the Orvane mark, a ring with an orbiting dot on a blue-to-violet
// square, full bleed into the square at the top left of `box`. Shared by the
// LogoMark view and by the tool that writes the mark out as a picture.
void paintLogoMark(QPainter &painter, const QRectF &box);

} // namespace orvane
