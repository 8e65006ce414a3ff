/*
 * Paints the program's icon and the tool bar's icons with QPainter instead of loading image files.
 * ProgramIcon draws a 64-pixel blue rounded square with a white L-shaped stroke. ToolIcon paints
 * each TToolPicture on a 48×48 logical canvas at device pixel ratio 2, combining the helpers
 * DrawConnector, DrawBadge and DrawCircularArrow with shapes of its own.
 */
#include "Unit_Icons.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QtMath>

QIcon ProgramIcon()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1e, 0x6f, 0xc8));
    p.setPen(Qt::NoPen);
    // The 2-pixel inset keeps the antialiased edge inside the 64-pixel square.
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(20, 14), QPointF(20, 48));
    p.drawLine(QPointF(20, 48), QPointF(44, 48));
    p.end();
    return QIcon(pm);
}

namespace {

// A serial connector (the shell of a 9-pin plug with its pins), the motif of the port commands.
void DrawConnector(QPainter &p, const QRectF &r)
{
    // A trapezoid whose bottom edge is inset by 12% of the width on each side; for a 34-wide rect
    // that is about 4.1 pixels.
    const qreal w = r.width(), h = r.height();
    QPainterPath shell;
    shell.moveTo(r.left(), r.top());
    shell.lineTo(r.right(), r.top());
    shell.lineTo(r.right() - w * 0.12, r.bottom());
    shell.lineTo(r.left() + w * 0.12, r.bottom());
    shell.closeSubpath();
    p.setPen(QPen(QColor(0x2b, 0x3a, 0x4a), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0x8f, 0xa4, 0xb8));
    p.drawPath(shell);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x3a, 0x4a));
    // Pin diameter is 16% of the height. Five pins sit at 32% height from 20% to 80% of the width
    // in 15% steps; four sit at 70% height, offset by half a step.
    const qreal d = h * 0.16;
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(r.left() + w * (0.2 + 0.15 * i), r.top() + h * 0.32), d / 2, d / 2);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(r.left() + w * (0.275 + 0.15 * i), r.top() + h * 0.7), d / 2, d / 2);
}

// A round badge in the lower right corner carrying a plus or a cross.
void DrawBadge(QPainter &p, const QColor &Color, bool Cross)
{
    // Fixed at (36,36) with radius 10 on the 48-unit canvas, so it overlaps the connector's lower
    // right; the white outline keeps it apart.
    const QPointF c(36, 36);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Color);
    p.drawEllipse(c, 10, 10);
    p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
    if (Cross) {
        p.drawLine(c + QPointF(-4.5, -4.5), c + QPointF(4.5, 4.5));
        p.drawLine(c + QPointF(-4.5, 4.5), c + QPointF(4.5, -4.5));
    } else {
        p.drawLine(c + QPointF(-5.5, 0), c + QPointF(5.5, 0));
        p.drawLine(c + QPointF(0, -5.5), c + QPointF(0, 5.5));
    }
}

// A circular arrow around Centre, from angle Start sweeping Span degrees, head at the end.
void DrawCircularArrow(QPainter &p, const QPointF &Centre, qreal Radius, qreal Start, qreal Span,
                       const QColor &Color)
{
    // QPainterPath angles are degrees counter-clockwise from three o'clock, so a positive Span
    // runs counter-clockwise on screen.
    const QRectF box(Centre.x() - Radius, Centre.y() - Radius, 2 * Radius, 2 * Radius);
    p.setPen(QPen(Color, 4.5, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.arcMoveTo(box, Start);
    arc.arcTo(box, Start, Span);
    p.drawPath(arc);
    const qreal end = qDegreesToRadians(Start + Span);
    // y is subtracted because screen y grows downwards.
    const QPointF tip(Centre.x() + Radius * qCos(end), Centre.y() - Radius * qSin(end));
    // Tangent in the direction of travel (screen y grows downwards).
    const qreal sgn = Span >= 0 ? 1 : -1;
    // The derivative of (cos, −sin) is (−sin, −cos) for counter-clockwise travel, and a negative
    // Span reverses it. At 90° (the top) with a positive Span the head points left.
    const QPointF dir(-qSin(end) * sgn, -qCos(end) * sgn);
    const QPointF normal(-dir.y(), dir.x());
    QPolygonF head;
    // A triangle reaching 7 units forward and 6.5 to each side of the arc's end.
    head << tip + dir * 7 << tip + normal * 6.5 << tip - normal * 6.5;
    p.setPen(Qt::NoPen);
    p.setBrush(Color);
    p.drawPolygon(head);
}

// The tool bar's pictures, drawn here so that they are the program's own and sharp at any
// device pixel ratio.

} // namespace

QIcon ToolIcon(TToolPicture Picture)
{
    // The pixmap holds 96×96 physical pixels for 48×48 logical ones.
    const qreal dpr = 2;
    QPixmap pm(QSize(48, 48) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x1e, 0x6f, 0xc8), green(0x2e, 0x9d, 0x4f), red(0xd0, 0x3b, 0x32), dark(0x2b, 0x3a, 0x4a);
    switch (Picture) {
    case TToolPicture::Add:
        DrawConnector(p, QRectF(4, 8, 34, 20));
        DrawBadge(p, green, false);
        break;
    case TToolPicture::Delete:
        DrawConnector(p, QRectF(4, 8, 34, 20));
        DrawBadge(p, red, true);
        break;
    case TToolPicture::Reconnect:
        // Two 150° arcs starting 180° apart leave two 30° gaps, one for each arrowhead.
        DrawCircularArrow(p, QPointF(24, 24), 15, 100, 150, blue);
        DrawCircularArrow(p, QPointF(24, 24), 15, 280, 150, green);
        break;
    case TToolPicture::ResetCount: {
        p.setPen(QPen(dark, 2));
        p.setBrush(QColor(0x24, 0x2c, 0x36));
        p.drawRoundedRect(QRectF(5, 9, 38, 22), 4, 4);
        // If this font family is absent, Qt substitutes another monospace-matching font.
        QFont f(QStringLiteral("DejaVu Sans Mono"));
        f.setPixelSize(15);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(0x7d, 0xe3, 0x8f));
        p.drawText(QRectF(5, 9, 38, 22), Qt::AlignCenter, QStringLiteral("000"));
        // A negative span draws a clockwise arrow of 250° under the counter.
        DrawCircularArrow(p, QPointF(24, 39), 6, 200, -250, blue);
        break;
    }
    case TToolPicture::Monitor: {
        p.setPen(QPen(dark, 2));
        p.setBrush(QColor(0xee, 0xf3, 0xf8));
        p.drawRoundedRect(QRectF(4, 6, 40, 28), 3, 3);
        p.setBrush(dark);
        p.drawRect(QRectF(20, 34, 8, 5));
        p.drawRoundedRect(QRectF(13, 39, 22, 3), 1.5, 1.5);
        QPainterPath wave;
        wave.moveTo(8, 24);
        const qreal xs[] = {12, 16, 20, 24, 28, 32, 36, 40};
        const qreal ys[] = {24, 12, 12, 24, 24, 14, 14, 24};
        for (int i = 0; i < 8; ++i)
            wave.lineTo(xs[i], ys[i]);
        p.setPen(QPen(green, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
        break;
    }
    case TToolPicture::Search:
        p.setPen(QPen(dark, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(30, 30), QPointF(42, 42));
        p.setPen(QPen(blue, 4));
        p.setBrush(QColor(0xd6, 0xe8, 0xfa));
        p.drawEllipse(QPointF(20, 20), 13, 13);
        p.setPen(QPen(blue, 2.5, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 3; ++i)
            p.drawArc(QRectF(14 - 3 * i, 14 - 3 * i, 12 + 6 * i, 12 + 6 * i), 20 * 16, 50 * 16);
        break;
    case TToolPicture::Auto: {
        // A wand with sparks: ports made by themselves.
        p.setPen(QPen(dark, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 40), QPointF(30, 20));
        p.setPen(QPen(QColor(0xf2, 0xb1, 0x1b), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(30, 20), QPointF(34, 16));
        auto star = [&p](QPointF c, qreal r, const QColor &col) {
            QPolygonF s;
            for (int i = 0; i < 8; ++i) {
                // Points alternate every 45° between radius r and 0.38 r, making a four-pointed
                // star.
                const qreal a = M_PI / 4 * i, rr = i % 2 ? r * 0.38 : r;
                s << c + QPointF(rr * qCos(a), rr * qSin(a));
            }
            p.setPen(Qt::NoPen);
            p.setBrush(col);
            p.drawPolygon(s);
        };
        star(QPointF(36, 12), 8, QColor(0xf2, 0xb1, 0x1b));
        star(QPointF(20, 8), 5, blue);
        star(QPointF(42, 28), 5, green);
        break;
    }
    case TToolPicture::Quit: {
        p.setPen(QPen(red, 5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // The 300° arc from 120° ends at 60°, leaving a gap at the top where the vertical line
        // stands.
        p.drawArc(QRectF(9, 10, 30, 30), 120 * 16, 300 * 16);
        p.drawLine(QPointF(24, 6), QPointF(24, 24));
        break;
    }
    }
    // Painting must end before the pixmap is handed to QIcon.
    p.end();
    return QIcon(pm);
}
