// Draws the guide's pet, a small moon-haired girl, as our own sprite sheet (8 columns x 9 rows
// of 192 x 208 cells, one animation per row in the guide data's order) and its still picture.
// Built and run by tools/make-site-pet-art.

#include "webp_output.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>

namespace {

// Draws an animated figure as a sprite sheet, plus one larger still. row describes an animation as
// a list of Pose values, drawPet turns one Pose into a layered figure inside a cell, and main
// walks the rows and columns and passes both images to saveWebp. Poses depend only on row and
// frame number, with no randomness, so a run repeats the same frames. The drawing helpers share
// the painter and its transform and set their own pen and brush, so the order in which drawPet
// calls them decides only what covers what.
constexpr int kCellWidth = 192;
constexpr int kCellHeight = 208;
constexpr double kPi = 3.14159265358979323846;
// Leaves headroom for the highest jump. At dy -36 the crown of the hair would lie near y -16,
// above the cell; scaled about the ground line at 199 it comes to about 14.
constexpr double kFigureScale = 0.86;

const QColor kHair(0xD9D2F0);
const QColor kHairShade(0xA99CD6);
const QColor kSkin(0xFFE6DA);
const QColor kDress(0x5B6FB8);
const QColor kDressShade(0x43538F);
const QColor kTrim(0xF6F3FF);
const QColor kStocking(0x2E3350);
const QColor kEye(0x3BA7B5);
const QColor kOutline(0x3A3553);
const QColor kBlush(0xF4A6B8);
const QColor kMoon(0xF2C65C);

enum class Eyes { Open, Closed, Happy, Cross, Side };
enum class Mouth { Smile, Open, Flat, Frown };
enum class Extra { None, Sweat, Dots, Book, Tears, Speed, Check };

// The defaults describe a calm standing figure, so row sets only what differs in a frame. Lengths
// are in cell pixels before kFigureScale is applied, and a negative dy lifts the figure.
struct Pose
{
    double dx = 0;
    double dy = 0;
    double lean = 0;       // degrees, whole body
    double squash = 1;     // vertical scale of the body
    double headTilt = 0;   // degrees
    double leftArm = 20;   // degrees from hanging down, outward positive
    double rightArm = 20;
    double leftLeg = 0;    // degrees, forward positive
    double rightLeg = 0;
    double lookX = 0;      // eye offset
    bool mirror = false;
    bool seated = false;
    Eyes eyes = Eyes::Open;
    Mouth mouth = Mouth::Smile;
    Extra extra = Extra::None;
    // Progress of the extra, from 0 to 1, read differently for each kind: it slides the sweat and
    // the tears, counts the dots, tilts the book, shifts the speed lines and sets the size of the
    // tick.
    double extraPhase = 0;
};

QPen outline(double width = 2.2)
{
    return QPen(kOutline, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawLimb(QPainter &p, QPointF from, double angle, double length, double width, const QColor &color)
{
    // An angle of 0 points straight down and positive angles turn towards the right of the
    // picture, which is why sine gives x and cosine gives y. At 90 degrees and length 28 the end
    // lies 28 to the right at the same height.
    const double radians = angle * kPi / 180.0;
    const QPointF to = from + QPointF(std::sin(radians) * length, std::cos(radians) * length);
    // The same line is stroked twice, first four units wider in the outline colour, which leaves a
    // rim of two units all round the limb.
    p.setPen(QPen(kOutline, width + 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
}

void drawEyes(QPainter &p, const Pose &pose, QPointF centre)
{
    const QPointF left = centre + QPointF(-17 + pose.lookX, 4);
    const QPointF right = centre + QPointF(17 + pose.lookX, 4);
    // The happy eye is an open arc, and drawPath would fill it with whatever brush is set; the
    // caller has just used the skin colour.
    p.setBrush(Qt::NoBrush);
    for (const QPointF eye : {left, right}) {
        switch (pose.eyes) {
        case Eyes::Open:
        case Eyes::Side: {
            p.setPen(Qt::NoPen);
            p.setBrush(kOutline);
            p.drawEllipse(eye, 7.5, 10);
            p.setBrush(kEye);
            p.drawEllipse(eye + QPointF(0, 1.5), 5.8, 7.6);
            p.setBrush(Qt::white);
            p.drawEllipse(eye + QPointF(-2.2, -3.5), 2.4, 2.8);
            p.drawEllipse(eye + QPointF(2.5, 3.5), 1.2, 1.2);
            break;
        }
        case Eyes::Closed:
            p.setPen(outline(2.6));
            p.drawLine(eye + QPointF(-7, 2), eye + QPointF(7, 2));
            break;
        case Eyes::Happy: {
            QPainterPath arc;
            arc.moveTo(eye + QPointF(-7, 4));
            arc.quadTo(eye + QPointF(0, -6), eye + QPointF(7, 4));
            p.setPen(outline(2.6));
            p.drawPath(arc);
            break;
        }
        case Eyes::Cross:
            p.setPen(outline(2.4));
            p.drawLine(eye + QPointF(-6, -5), eye + QPointF(6, 7));
            p.drawLine(eye + QPointF(6, -5), eye + QPointF(-6, 7));
            break;
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(kBlush.red(), kBlush.green(), kBlush.blue(), 150));
    // The cheeks are placed from the eye positions, so they move along with lookX.
    p.drawEllipse(left + QPointF(-5, 14), 6, 3.2);
    p.drawEllipse(right + QPointF(5, 14), 6, 3.2);
}

void drawMouth(QPainter &p, const Pose &pose, QPointF centre)
{
    // The mouth follows the gaze by half as much as the eyes, so that a sideways look reads as a
    // slight turn of the face.
    const QPointF at = centre + QPointF(pose.lookX * 0.5, 24);
    p.setPen(outline(2.2));
    p.setBrush(Qt::NoBrush);
    QPainterPath mouth;
    switch (pose.mouth) {
    case Mouth::Smile:
        mouth.moveTo(at + QPointF(-5, -1));
        mouth.quadTo(at + QPointF(0, 4), at + QPointF(5, -1));
        p.drawPath(mouth);
        break;
    case Mouth::Open:
        mouth.moveTo(at + QPointF(-6, -2));
        mouth.quadTo(at + QPointF(0, 10), at + QPointF(6, -2));
        mouth.closeSubpath();
        p.setBrush(QColor(0xD86A7E));
        p.drawPath(mouth);
        break;
    case Mouth::Flat:
        p.drawLine(at + QPointF(-4, 1), at + QPointF(4, 1));
        break;
    case Mouth::Frown:
        mouth.moveTo(at + QPointF(-5, 3));
        mouth.quadTo(at + QPointF(0, -3), at + QPointF(5, 3));
        p.drawPath(mouth);
        break;
    }
}

// The hair behind the head, falling to the shoulders; drawn before the body and arms.
void drawBackHair(QPainter &p, const Pose &pose, QPointF centre)
{
    // Turns about the head's centre, then shifts the origin back so that the points can still be
    // given relative to centre in cell coordinates. drawHead uses the same three steps; if they
    // differed, the hair would come away from the face when the head tilts.
    p.save();
    p.translate(centre);
    p.rotate(pose.headTilt);
    p.translate(-centre);
    QPainterPath back;
    back.moveTo(centre + QPointF(-48, -8));
    back.cubicTo(centre + QPointF(-54, 30), centre + QPointF(-46, 50), centre + QPointF(-30, 54));
    back.lineTo(centre + QPointF(30, 54));
    back.cubicTo(centre + QPointF(46, 50), centre + QPointF(54, 30), centre + QPointF(48, -8));
    back.closeSubpath();
    p.setPen(outline());
    p.setBrush(kHairShade);
    p.drawPath(back);
    p.restore();
}

void drawHead(QPainter &p, const Pose &pose, QPointF centre)
{
    p.save();
    p.translate(centre);
    p.rotate(pose.headTilt);
    p.translate(-centre);
    // Face.
    p.setPen(outline());
    p.setBrush(kSkin);
    p.drawEllipse(centre, 44, 41);
    drawEyes(p, pose, centre);
    drawMouth(p, pose, centre);
    // Bangs over the forehead.
    QPainterPath bangs;
    // Runs from the left temple over the crown to the right one, then back in a zigzag that forms
    // the locks. It is painted after the face, so the hair lies over the forehead.
    bangs.moveTo(centre + QPointF(-47, 6));
    bangs.cubicTo(centre + QPointF(-50, -40), centre + QPointF(-18, -50), centre + QPointF(0, -48));
    bangs.cubicTo(centre + QPointF(22, -50), centre + QPointF(52, -38), centre + QPointF(47, 6));
    bangs.lineTo(centre + QPointF(36, -12));
    bangs.lineTo(centre + QPointF(24, -4));
    bangs.lineTo(centre + QPointF(12, -20));
    bangs.lineTo(centre + QPointF(0, -8));
    bangs.lineTo(centre + QPointF(-12, -22));
    bangs.lineTo(centre + QPointF(-24, -6));
    bangs.lineTo(centre + QPointF(-36, -14));
    bangs.closeSubpath();
    QLinearGradient shine(centre + QPointF(0, -50), centre + QPointF(0, 6));
    shine.setColorAt(0, kHair.lighter(108));
    shine.setColorAt(1, kHair);
    p.setBrush(shine);
    p.drawPath(bangs);
    // A crescent moon ornament in the hair.
    QPainterPath moon;
    moon.addEllipse(centre + QPointF(30, -38), 10, 10);
    QPainterPath bite;
    // The crescent is a disc minus a smaller, shifted one. It is drawn before the restore, so it
    // tilts with the head.
    bite.addEllipse(centre + QPointF(35, -42), 8.5, 8.5);
    p.setPen(QPen(kOutline, 1.6));
    p.setBrush(kMoon);
    p.drawPath(moon.subtracted(bite));
    p.restore();
}

void drawBody(QPainter &p, const Pose &pose, QPointF hip)
{
    // Legs first, under the dress.
    if (!pose.seated) {
        drawLimb(p, hip + QPointF(-11, -4), -pose.leftLeg, 34, 10, kStocking);
        drawLimb(p, hip + QPointF(11, -4), pose.rightLeg, 34, 10, kStocking);
    } else {
        // Seated legs ignore the pose's leg angles and stretch almost flat to the sides: 80
        // degrees and length 26 end about 25.6 out and 4.5 down.
        drawLimb(p, hip + QPointF(-11, 0), -80, 26, 10, kStocking);
        drawLimb(p, hip + QPointF(11, 0), 80, 26, 10, kStocking);
    }
    // Dress: a bell from the shoulders to the hem.
    QPainterPath dress;
    // Only the upper end of the dress follows squash; the hem stays tied to the hip. At 0.9 the
    // neck lies 43.2 above the hip instead of 48, before drawPet scales the whole figure as well.
    const QPointF neck = hip + QPointF(0, -48 * pose.squash);
    dress.moveTo(neck + QPointF(-15, 0));
    dress.lineTo(neck + QPointF(15, 0));
    dress.cubicTo(hip + QPointF(22, -26), hip + QPointF(30, -6), hip + QPointF(34, 6));
    dress.quadTo(hip + QPointF(0, 14), hip + QPointF(-34, 6));
    dress.cubicTo(hip + QPointF(-30, -6), hip + QPointF(-22, -26), neck + QPointF(-15, 0));
    QLinearGradient cloth(neck, hip + QPointF(0, 10));
    cloth.setColorAt(0, kDress);
    cloth.setColorAt(1, kDressShade);
    p.setPen(outline());
    p.setBrush(cloth);
    p.drawPath(dress);
    // White hem and collar.
    QPainterPath hem;
    hem.moveTo(hip + QPointF(-33, 3));
    hem.quadTo(hip + QPointF(0, 11), hip + QPointF(33, 3));
    p.setPen(QPen(kTrim, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hem);
    p.setPen(outline(1.8));
    p.setBrush(kTrim);
    QPolygonF collar;
    collar << neck + QPointF(-12, 0) << neck + QPointF(0, 9) << neck + QPointF(12, 0);
    p.drawPolygon(collar);
    p.setBrush(kMoon);
    p.drawEllipse(neck + QPointF(0, 11), 3.5, 3.5);
}

void drawExtra(QPainter &p, const Pose &pose, QPointF head, QPointF hip)
{
    // The book moves and rotates the painter, so the state is saved here and restored after the
    // switch.
    p.save();
    switch (pose.extra) {
    case Extra::None:
        break;
    case Extra::Sweat: {
        QPainterPath drop;
        const QPointF at = head + QPointF(48, -14 + 4 * pose.extraPhase);
        drop.moveTo(at + QPointF(0, -8));
        drop.quadTo(at + QPointF(6, 2), at + QPointF(0, 5));
        drop.quadTo(at + QPointF(-6, 2), at + QPointF(0, -8));
        p.setPen(QPen(QColor(0x4F8FC9), 1.6));
        p.setBrush(QColor(0xBFE3FA));
        p.drawPath(drop);
        break;
    }
    case Extra::Dots: {
        p.setPen(outline(1.8));
        p.setBrush(Qt::white);
        const QRectF bubble(head.x() + 34, head.y() - 74, 46, 28);
        p.drawRoundedRect(bubble, 12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(kOutline);
        // Over the six frames of the waiting row, with phases of f / 6, this gives 1, 1, 2, 2, 3
        // and 3 dots. The remainder keeps a phase of 1.0 from asking for a fourth.
        const int shown = 1 + int(pose.extraPhase * 3) % 3;
        for (int i = 0; i < shown; ++i)
            p.drawEllipse(QPointF(bubble.left() + 12 + i * 11, bubble.center().y()), 3, 3);
        break;
    }
    case Extra::Book: {
        p.translate(hip + QPointF(0, -30));
        p.rotate(-6 + 4 * pose.extraPhase);
        p.setPen(outline());
        p.setBrush(QColor(0xC8553D));
        p.drawRoundedRect(QRectF(-30, -22, 60, 40), 4, 4);
        p.setBrush(QColor(0xFFF8EC));
        p.drawRect(QRectF(-26, -19, 25, 34));
        p.drawRect(QRectF(1, -19, 25, 34));
        p.setPen(QPen(QColor(0xB7AFA0), 1.4));
        for (int i = 0; i < 4; ++i) {
            p.drawLine(QPointF(-22, -12 + i * 7), QPointF(-5, -12 + i * 7));
            p.drawLine(QPointF(5, -12 + i * 7), QPointF(22, -12 + i * 7));
        }
        break;
    }
    case Extra::Tears: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x8CC8F0));
        const double fall = 6 + 10 * pose.extraPhase;
        p.drawEllipse(head + QPointF(-26, 14 + fall), 3, 4.5);
        p.drawEllipse(head + QPointF(26, 14 + fall), 3, 4.5);
        break;
    }
    case Extra::Speed: {
        p.setPen(QPen(QColor(kHairShade.red(), kHairShade.green(), kHairShade.blue(), 200), 3, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 3; ++i) {
            const double y = hip.y() - 70 + i * 24;
            // The lines trail to the left, behind a figure that runs right. fmod wraps the slide
            // back to zero after 8 pixels, and the offset of 0.3 per line keeps the three from
            // moving in step.
            const double x = hip.x() - 56 - 8 * std::fmod(pose.extraPhase + i * 0.3, 1.0);
            p.drawLine(QPointF(x, y), QPointF(x - 22, y));
        }
        break;
    }
    case Extra::Check: {
        const double grow = pose.extraPhase;
        p.setPen(QPen(QColor(0x3FA66B), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        const QPointF at = head + QPointF(52, -52);
        tick.moveTo(at + QPointF(-10 * grow, 0));
        tick.lineTo(at + QPointF(-3 * grow, 8 * grow));
        tick.lineTo(at + QPointF(12 * grow, -10 * grow));
        p.drawPath(tick);
        break;
    }
    }
    p.restore();
}

void drawPet(QPainter &p, const Pose &pose, const QRectF &cell)
{
    p.save();
    p.translate(cell.topLeft());
    // Moves the origin to the cell's right edge and flips x, so 0 lands on 192 and 192 on 0. The
    // whole figure is mirrored with its extras, which lets the row running left reuse the one
    // running right.
    if (pose.mirror) {
        p.translate(kCellWidth, 0);
        p.scale(-1, 1);
    }
    // The figure is drawn a little smaller than the cell so a jump stays inside it.
    p.translate(96, 199);
    p.scale(kFigureScale, kFigureScale);
    p.translate(-96, -199);
    const double ground = pose.seated ? 190 : 196;
    // Shadow, smaller while the pet is in the air.
    const double lift = std::max(0.0, -pose.dy);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 30, 70, 50));
    p.drawEllipse(QPointF(96 + pose.dx * 0.5, 199), 40 - lift * 0.35, 7 - lift * 0.06);

    const QPointF hip(96 + pose.dx, (pose.seated ? 176 : 160) + pose.dy);
    // Lean and squash work about a point at the feet: for a standing figure that is 36 below the
    // hip, y 196 plus dy. Pivoting at the hip would push the feet through the ground in a crouch.
    // The shadow is already painted, so it stays flat.
    p.translate(hip + QPointF(0, ground - 160));
    p.rotate(pose.lean);
    p.scale(1, pose.squash);
    p.translate(-(hip + QPointF(0, ground - 160)));
    const QPointF head = hip + QPointF(0, -92 * pose.squash);
    drawBackHair(p, pose, head);
    drawBody(p, pose, hip);
    const QPointF shoulder = hip + QPointF(0, -44 * pose.squash);
    // Arms hang beside the dress; a raised arm goes over the head's side, so it comes after it.
    const double left = pose.extra == Extra::Book ? 25 : pose.leftArm;
    const double right = pose.extra == Extra::Book ? 25 : pose.rightArm;
    const double reach = pose.extra == Extra::Book ? 22 : 28;
    // side is -1 for the left arm and 1 for the right, so a positive angle always swings outwards.
    // The limit of 100 degrees also appears in the four tests below, which draw lowered arms
    // before the head and raised ones after it; it has to be the same in all of them, or an arm
    // could be left out or drawn twice.
    const auto arm = [&](double side, double angle) {
        drawLimb(p, shoulder + QPointF(15 * side, 0), side * angle, angle > 100 ? 36 : reach, 8, kSkin);
    };
    if (left <= 100)
        arm(-1, left);
    if (right <= 100)
        arm(1, right);
    drawHead(p, pose, head);
    if (left > 100)
        arm(-1, left);
    if (right > 100)
        arm(1, right);
    // Comes last so that the book covers the dress and the hands.
    drawExtra(p, pose, head, hip);
    p.restore();
}

// The poses of one row, frame by frame.
QList<Pose> row(int index)
{
    // The number of poses is the number of cells used in that row. It must not exceed the sheet's
    // 8 columns; an index without a case gives an empty list.
    QList<Pose> poses;
    switch (index) {
    case 0: // idle: breathing, a blink in frames 1 and 2
        for (int f = 0; f < 6; ++f) {
            Pose pose;
            // Six steps cover one full sine period, so the frame after the last would equal the
            // first and the loop closes without a jump.
            pose.dy = std::sin(f / 6.0 * 2 * kPi) * 2;
            pose.eyes = (f == 1 || f == 2) ? Eyes::Closed : Eyes::Open;
            pose.leftArm = pose.rightArm = 16 + std::sin(f / 6.0 * 2 * kPi) * 3;
            poses << pose;
        }
        break;
    case 1: // running right
    case 2: // running left
        for (int f = 0; f < 8; ++f) {
            const double swing = std::sin(f / 8.0 * 2 * kPi);
            Pose pose;
            pose.mirror = index == 2;
            pose.lean = 8;
            pose.dx = 4;
            // The absolute value turns one leg cycle into two hops: the figure touches down in
            // frames 0 and 4 and is highest, 6 units up, in frames 2 and 6.
            pose.dy = -std::fabs(swing) * 6;
            pose.leftLeg = swing * 35;
            pose.rightLeg = -swing * 35;
            pose.leftArm = 20 - swing * 40;
            pose.rightArm = 20 + swing * 40;
            pose.lookX = 4;
            pose.mouth = Mouth::Open;
            pose.extra = Extra::Speed;
            pose.extraPhase = f / 8.0;
            poses << pose;
        }
        break;
    case 3: // waving
        for (int f = 0; f < 4; ++f) {
            Pose pose;
            // Both angles are above 100, so drawPet uses the longer arm and paints it in front of
            // the head.
            pose.rightArm = f % 2 ? 138 : 118;
            pose.leftArm = 14;
            pose.headTilt = f % 2 ? 5 : 2;
            pose.eyes = Eyes::Happy;
            pose.mouth = Mouth::Open;
            poses << pose;
        }
        break;
    case 4: { // jumping: crouch, rise, top, fall, land
        // Height and squash are read together by frame: low and flattened at 0.9, stretched to
        // 1.04 while rising, natural at the top, and flattened again on landing.
        const double dys[] = {6, -22, -36, -20, 4};
        const double squash[] = {0.9, 1.04, 1.0, 1.03, 0.92};
        for (int f = 0; f < 5; ++f) {
            Pose pose;
            pose.dy = dys[f];
            pose.squash = squash[f];
            pose.leftArm = pose.rightArm = f == 2 ? 160 : (f == 0 || f == 4 ? 30 : 110);
            pose.leftLeg = pose.rightLeg = f == 2 ? 18 : 0;
            pose.eyes = f == 2 ? Eyes::Happy : Eyes::Open;
            pose.mouth = f == 0 || f == 4 ? Mouth::Smile : Mouth::Open;
            poses << pose;
        }
        break;
    }
    case 5: // failed: slumps and sits down with tears
        for (int f = 0; f < 8; ++f) {
            Pose pose;
            pose.seated = f >= 4;
            pose.headTilt = -4 - f * 1.5;
            // Standing, the figure sinks 0, 3, 6 and 9 units. From frame 4 on it is seated, and
            // drawPet already places a seated hip 16 lower, so dy returns to 0.
            pose.dy = pose.seated ? 0 : f * 3;
            pose.leftArm = pose.rightArm = 8;
            pose.eyes = f < 2 ? Eyes::Cross : Eyes::Closed;
            pose.mouth = Mouth::Frown;
            pose.extra = f >= 3 ? Extra::Tears : Extra::None;
            // The phase restarts every four frames. Tears begin in frame 3 at 0.75, almost fallen,
            // then run through 0, 0.25, 0.5 and 0.75 while the figure sits.
            pose.extraPhase = (f % 4) / 4.0;
            poses << pose;
        }
        break;
    case 6: // waiting: looks aside and taps a foot
        for (int f = 0; f < 6; ++f) {
            Pose pose;
            pose.lookX = (f < 3 ? -5 : 5);
            pose.headTilt = f < 3 ? -4 : 4;
            pose.rightLeg = f % 2 ? 14 : 0;
            pose.leftArm = pose.rightArm = 30;
            pose.mouth = Mouth::Flat;
            pose.extra = Extra::Dots;
            pose.extraPhase = f / 6.0;
            poses << pose;
        }
        break;
    case 7: // running on the spot, facing the viewer
        for (int f = 0; f < 6; ++f) {
            const double swing = std::sin(f / 6.0 * 2 * kPi);
            Pose pose;
            pose.dy = -std::fabs(swing) * 8;
            pose.leftLeg = swing * 25;
            pose.rightLeg = swing * 25;
            pose.leftArm = 60 + swing * 40;
            // The swing peaks near 0.87 in six frames, so the arms reach at most about 95 degrees
            // and stay below the limit for being drawn over the head.
            pose.rightArm = 60 - swing * 40;
            pose.mouth = Mouth::Open;
            pose.extra = Extra::Sweat;
            pose.extraPhase = f / 6.0;
            poses << pose;
        }
        break;
    case 8: // review: reads a book, nods, ticks it off
        for (int f = 0; f < 6; ++f) {
            Pose pose;
            pose.headTilt = f % 2 ? 6 : 0;
            // The eyes step through -4, 0 and 4 and jump back, as if reading along a line.
            pose.lookX = -4 + (f % 3) * 4;
            pose.eyes = f == 5 ? Eyes::Happy : Eyes::Open;
            pose.mouth = f == 5 ? Mouth::Open : Mouth::Flat;
            // The last frame trades the book for the tick. It needs phase 1.0, because the tick's
            // size is multiplied by it.
            pose.extra = f == 5 ? Extra::Check : Extra::Book;
            pose.extraPhase = f == 5 ? 1.0 : f / 5.0;
            poses << pose;
        }
        break;
    }
    return poses;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QTextStream log(stdout);
    if (argc != 2) {
        log << "usage: site_pet_art <project root>\n";
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    QImage sheet(QSize(8 * kCellWidth, 9 * kCellHeight), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    {
        // The inner block ends the painter before the sheet is saved, so that all drawing is
        // finished on the image by then.
        QPainter painter(&sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int r = 0; r < 9; ++r) {
            // Rows shorter than 8 frames leave their remaining cells transparent; the waving row,
            // for one, fills only four.
            const QList<Pose> poses = row(r);
            for (int c = 0; c < poses.size(); ++c)
                drawPet(painter, poses[c], QRectF(c * kCellWidth, r * kCellHeight, kCellWidth, kCellHeight));
        }
    }
    QImage still(QSize(2 * kCellWidth, 2 * kCellHeight), QImage::Format_ARGB32_Premultiplied);
    still.fill(Qt::transparent);
    {
        QPainter painter(&still);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scaling the painter instead of a finished sprite draws the shapes anew at 384 x 416, so
        // the still has sharp edges.
        painter.scale(2, 2);
        Pose pose;
        pose.rightArm = 124;
        pose.eyes = Eyes::Happy;
        drawPet(painter, pose, QRectF(0, 0, kCellWidth, kCellHeight));
    }
    bool ok = saveWebp(sheet, root, QStringLiteral("assets/images/site-pet-venloe-sprites.webp"), 86, log);
    // The still is written even if saving the sheet failed; either failure makes the exit code 1.
    ok &= saveWebp(still, root, QStringLiteral("assets/images/site-pet-venloe-idle.webp"), 86, log);
    return ok ? 0 : 1;
}
