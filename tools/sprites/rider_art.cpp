#include "sprites/rider_art.h"

#include "ui/scene/colour_mix.h"
#include "ui/scene/cyclist_sprite.h"

#include <QBuffer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace kestrovel::tools {

namespace {

// Pixels per metre: the rider with the bike stands 1.55 m tall in 344 of the 360 rows.
constexpr double kScale = 222.0;
constexpr double kCentreX = kRiderWidth / 2.0;

// A point given sideways (right positive, as the rider's right) and height above the ground, in metres.
QPointF at(double lateralM, double heightM)
{
    return {kCentreX + lateralM * kScale, kRiderHeight - heightM * kScale};
}

double px(double metres)
{
    return metres * kScale;
}

struct Kit {
    QColor frame;
    QColor helmet;
    QColor helmetVents;
    QColor shorts;
    QColor shoes;
    QColor gloves;
    std::optional<QColor> jerseyTint; // none: the neutral grey of the jersey layer
};

Kit kitFor(RiderKit kit)
{
    if (kit == RiderKit::Own)
        return {QColor("#2B303B"), QColor("#1F2329"), QColor("#8A93A3"), QColor("#141519"),
                QColor("#ECEEF1"), QColor("#202226"), std::nullopt};
    return {QColor("#D9DDE2"), QColor("#F1F2F4"), QColor("#B23A2E"), QColor("#17181C"),
            QColor("#1C1D21"), QColor("#2A2B30"), QColor("#C9412F")};
}

const QColor kSkin("#D9A07E");
const QColor kSkinShade("#B97F5F");
const QColor kTyre("#1B1C1F");
const QColor kMetal("#6B7078");
const QColor kDarkMetal("#2C2F34");
const QColor kSaddle("#111215");
const QColor kSock("#F3F4F6");

// A limb from a to b, wa and wb wide at its ends, with rounded ends.
QPainterPath limb(QPointF a, QPointF b, double wa, double wb)
{
    QPainterPath ends;
    ends.addEllipse(a, wa / 2, wa / 2);
    QPainterPath end;
    end.addEllipse(b, wb / 2, wb / 2);
    ends = ends.united(end);
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    if (length <= 0.0)
        return ends;
    const QPointF n(-d.y() / length, d.x() / length);
    QPainterPath body;
    body.addPolygon(QPolygonF{a + n * (wa / 2), b + n * (wb / 2), b - n * (wb / 2), a - n * (wa / 2)});
    body.closeSubpath();
    return body.united(ends);
}

// One leg's joints for a crank angle (0 with the crank straight up, growing forward), in metres: height and forward
// position, from a hip above and behind the bottom bracket.
struct LegPose {
    double hipH, hipF;
    double kneeH, kneeF;
    double ankleH, ankleF;
    double pedalH, pedalF;
};

LegPose legPose(double crank)
{
    constexpr double kBracketH = 0.27;
    constexpr double kCrank = 0.17;
    constexpr double kThigh = 0.43;
    constexpr double kShank = 0.43;
    LegPose p{};
    p.hipH = 1.0;
    p.hipF = -0.17;
    p.pedalH = kBracketH + kCrank * std::cos(crank);
    p.pedalF = kCrank * std::sin(crank);
    p.ankleH = p.pedalH + 0.09;
    p.ankleF = p.pedalF - 0.03;
    // The knee where circles of thigh and shank length round hip and ankle meet, on the forward side.
    const double dh = p.ankleH - p.hipH;
    const double df = p.ankleF - p.hipF;
    const double dist = std::min(std::hypot(dh, df), kThigh + kShank - 1e-6);
    const double along = (kThigh * kThigh - kShank * kShank + dist * dist) / (2 * dist);
    const double across = std::sqrt(std::max(0.0, kThigh * kThigh - along * along));
    const double uh = dh / dist;
    const double uf = df / dist;
    const double k1h = p.hipH + uh * along - uf * across;
    const double k1f = p.hipF + uf * along + uh * across;
    const double k2h = p.hipH + uh * along + uf * across;
    const double k2f = p.hipF + uf * along - uh * across;
    if (k1f >= k2f) {
        p.kneeH = k1h;
        p.kneeF = k1f;
    } else {
        p.kneeH = k2h;
        p.kneeF = k2f;
    }
    return p;
}

struct Leg {
    double side; // -1 left, +1 right
    LegPose pose;
};

void paintCrank(QPainter& p, const Leg& leg)
{
    p.setPen(QPen(kDarkMetal, px(0.018), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at(leg.side * 0.072, 0.27), at(leg.side * 0.082, leg.pose.pedalH));
    p.setPen(Qt::NoPen);
    p.setBrush(kDarkMetal);
    p.drawRoundedRect(QRectF(at(leg.side * 0.07 - 0.035, leg.pose.pedalH + 0.012), QSizeF(px(0.07), px(0.024))), 2, 2);
}

void paintLeg(QPainter& p, const Leg& leg, const Kit& kit)
{
    const LegPose& q = leg.pose;
    const double s = leg.side;
    // Knees open out a little as they come up and forward.
    const double forward = std::clamp((q.kneeF - q.hipF) / 0.43, 0.0, 1.0);
    const QPointF hip = at(s * 0.085, q.hipH);
    const QPointF knee = at(s * (0.093 + 0.03 * forward), q.kneeH);
    const QPointF ankle = at(s * 0.09, q.ankleH);
    const QPointF calf = knee + (ankle - knee) * 0.33 + QPointF(s * px(0.006), 0);

    p.setPen(Qt::NoPen);
    // Skin: thigh, knee, calf and ankle; the inner side in shade.
    p.setBrush(kSkin);
    p.drawPath(limb(hip, knee, px(0.15), px(0.1))
                   .united(limb(knee, calf, px(0.1), px(0.11)))
                   .united(limb(calf, ankle, px(0.11), px(0.06))));
    p.setBrush(mixColours(kSkin, kSkinShade, 0.6));
    p.drawPath(limb(knee + QPointF(-s * px(0.03), 0), calf + QPointF(-s * px(0.035), 0), px(0.03), px(0.035)));

    // Shorts down half the thigh, with a darker grip band.
    const QPointF hem = hip + (knee - hip) * 0.55;
    p.setBrush(kit.shorts);
    p.drawPath(limb(hip, hem, px(0.16), px(0.125)));
    p.setBrush(kit.shorts.lighter(140));
    p.drawPath(limb(hem - (knee - hip) * 0.02, hem, px(0.125), px(0.125)));

    // Sock and shoe: the heel seen from behind, on top of the pedal.
    p.setBrush(kSock);
    p.drawPath(limb(ankle + QPointF(0, -px(0.035)), ankle + QPointF(0, px(0.03)), px(0.062), px(0.062)));
    const QPointF heel = at(s * 0.092, q.pedalH + 0.045);
    p.setBrush(kit.shoes);
    p.drawRoundedRect(QRectF(heel.x() - px(0.04), heel.y() - px(0.045), px(0.08), px(0.08)), px(0.025), px(0.025));
    p.setBrush(kit.shoes.darker(170));
    p.drawRoundedRect(QRectF(heel.x() - px(0.041), heel.y() + px(0.022), px(0.082), px(0.014)), 2, 2);
}

void paintBike(QPainter& p, const Kit& kit)
{
    p.setPen(Qt::NoPen);
    // Chainring seen edge on, on the right.
    p.setBrush(kDarkMetal);
    p.drawRoundedRect(QRectF(at(0.042, 0.37), at(0.054, 0.17)), 2, 2);
    // Seat stays from the axle up to the seat cluster, then the seat post.
    p.setPen(QPen(kit.frame, px(0.022), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at(-0.06, 0.34), at(-0.018, 0.8));
    p.drawLine(at(0.06, 0.34), at(0.018, 0.8));
    p.setPen(QPen(kDarkMetal, px(0.03), Qt::SolidLine, Qt::FlatCap));
    p.drawLine(at(0, 0.78), at(0, 0.92));
    p.setPen(Qt::NoPen);
    // Axle, cassette and derailleur on the right.
    p.setBrush(kMetal);
    p.drawRoundedRect(QRectF(at(-0.068, 0.35), at(0.068, 0.33)), 2, 2);
    p.setBrush(kMetal.darker(130));
    p.drawRoundedRect(QRectF(at(0.018, 0.395), at(0.05, 0.285)), 3, 3);
    p.setBrush(kDarkMetal);
    p.drawRoundedRect(QRectF(at(0.05, 0.33), at(0.074, 0.2)), 3, 3);
    p.setBrush(kMetal);
    p.drawEllipse(at(0.062, 0.22), px(0.012), px(0.012));

    // The rear wheel, nearest to the camera: tyre with a worn, lighter tread in the middle.
    p.setBrush(kTyre);
    p.drawRoundedRect(QRectF(at(-0.015, 0.68), at(0.015, 0.0)), px(0.015), px(0.015));
    p.setBrush(QColor("#34363B"));
    p.drawRoundedRect(QRectF(at(-0.005, 0.66), at(0.005, 0.02)), px(0.005), px(0.005));

    // Saddle tail under the shorts.
    p.setBrush(kSaddle);
    p.drawRoundedRect(QRectF(at(-0.07, 0.95), at(0.07, 0.91)), px(0.02), px(0.02));
}

void paintPelvis(QPainter& p, const Kit& kit, double sway)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kit.shorts);
    QPainterPath seat;
    seat.addRoundedRect(QRectF(at(sway - 0.175, 1.1), at(sway + 0.175, 0.925)), px(0.08), px(0.07));
    p.drawPath(seat);
    // The seam between the two halves and a soft highlight on each.
    p.setPen(QPen(kit.shorts.lighter(160), 1.2));
    p.drawLine(at(sway, 1.05), at(sway, 0.94));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawEllipse(at(sway - 0.085, 1.0), px(0.05), px(0.035));
    p.drawEllipse(at(sway + 0.085, 1.0), px(0.05), px(0.035));
}

struct Arm {
    QPointF shoulder;
    QPointF sleeveEnd;
    QPointF elbow;
    QPointF hand;
};

Arm armFor(double side, double sway)
{
    return {at(sway + side * 0.185, 1.33), at(sway + side * 0.215, 1.23), at(sway + side * 0.235, 1.13),
            at(side * 0.2, 0.98)};
}

void paintArmSkin(QPainter& p, const Arm& arm, const Kit& kit)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kSkinShade);
    p.drawPath(limb(arm.elbow, arm.hand, px(0.075), px(0.06)));
    p.setBrush(kSkin);
    p.drawPath(limb(arm.sleeveEnd, arm.elbow, px(0.085), px(0.075)));
    p.setBrush(kit.gloves);
    p.drawEllipse(arm.hand, px(0.038), px(0.034));
}

QPainterPath sleevePath(const Arm& arm)
{
    return limb(arm.shoulder, arm.sleeveEnd, px(0.12), px(0.095));
}

QPainterPath torsoPath(double sway)
{
    // Waist to shoulders, leaning forward: the back is seen foreshortened, wider at the shoulders.
    QPainterPath path;
    path.moveTo(at(sway - 0.17, 1.03));
    path.cubicTo(at(sway - 0.19, 1.15), at(sway - 0.215, 1.28), at(sway - 0.2, 1.35));
    path.cubicTo(at(sway - 0.185, 1.4), at(sway - 0.1, 1.415), at(sway, 1.41));
    path.cubicTo(at(sway + 0.1, 1.415), at(sway + 0.185, 1.4), at(sway + 0.2, 1.35));
    path.cubicTo(at(sway + 0.215, 1.28), at(sway + 0.19, 1.15), at(sway + 0.17, 1.03));
    path.cubicTo(at(sway + 0.1, 1.0), at(sway - 0.1, 1.0), at(sway - 0.17, 1.03));
    path.closeSubpath();
    return path;
}

// The jersey in greys: light on the shoulders, shaded at the sides, a spine crease and three back pockets. The
// kit colour multiplies these greys, so the folds keep their depth in any colour.
void paintJersey(QPainter& p, const Arm& left, const Arm& right, double sway)
{
    p.setPen(Qt::NoPen);
    for (const Arm* arm : {&left, &right}) {
        const QPainterPath sleeve = sleevePath(*arm);
        p.setBrush(QColor(222, 222, 222));
        p.drawPath(sleeve);
        p.setBrush(QColor(150, 150, 150));
        p.drawPath(
            limb(arm->sleeveEnd + (arm->shoulder - arm->sleeveEnd) * 0.12, arm->sleeveEnd, px(0.097), px(0.095)));
    }

    const QPainterPath torso = torsoPath(sway);
    QLinearGradient down(at(0, 1.41), at(0, 1.0));
    down.setColorAt(0.0, QColor(246, 246, 246));
    down.setColorAt(1.0, QColor(214, 214, 214));
    p.setBrush(down);
    p.drawPath(torso);

    p.save();
    p.setClipPath(torso);
    QLinearGradient sides(at(sway - 0.21, 0), at(sway + 0.21, 0));
    sides.setColorAt(0.0, QColor(0, 0, 0, 70));
    sides.setColorAt(0.22, QColor(0, 0, 0, 0));
    sides.setColorAt(0.78, QColor(0, 0, 0, 0));
    sides.setColorAt(1.0, QColor(0, 0, 0, 80));
    p.setBrush(sides);
    p.drawRect(QRectF(at(sway - 0.25, 1.45), at(sway + 0.25, 0.95)));
    // Spine crease and the shoulder blades.
    p.setPen(QPen(QColor(0, 0, 0, 45), px(0.012)));
    p.drawLine(at(sway, 1.38), at(sway, 1.14));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawEllipse(at(sway - 0.09, 1.3), px(0.06), px(0.04));
    p.drawEllipse(at(sway + 0.09, 1.3), px(0.06), px(0.04));
    // Pockets: a darker band with three openings.
    p.setBrush(QColor(0, 0, 0, 38));
    p.drawRect(QRectF(at(sway - 0.2, 1.12), at(sway + 0.2, 0.98)));
    p.setPen(QPen(QColor(0, 0, 0, 90), 1.4));
    for (double x : {-0.115, 0.0, 0.115})
        p.drawLine(at(sway + x - 0.05, 1.115), at(sway + x + 0.05, 1.115));
    p.setPen(QPen(QColor(0, 0, 0, 60), 1.2));
    for (double x : {-0.0575, 0.0575})
        p.drawLine(at(sway + x, 1.115), at(sway + x, 1.02));
    p.restore();
}

QPainterPath neckPath(double sway)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(at(sway - 0.05, 1.45), at(sway + 0.05, 1.38)), px(0.02), px(0.02));
    return path;
}

QPainterPath hairPath(double sway)
{
    QPainterPath path;
    path.addEllipse(at(sway, 1.43), px(0.075), px(0.03));
    return path;
}

// The helmet from behind: a dome, flatter below, sitting low over the neck.
QPainterPath helmetPath(double sway)
{
    QPainterPath path;
    path.moveTo(at(sway - 0.1, 1.43));
    path.cubicTo(at(sway - 0.115, 1.5), at(sway - 0.07, 1.545), at(sway, 1.545));
    path.cubicTo(at(sway + 0.07, 1.545), at(sway + 0.115, 1.5), at(sway + 0.1, 1.43));
    path.cubicTo(at(sway + 0.06, 1.41), at(sway - 0.06, 1.41), at(sway - 0.1, 1.43));
    path.closeSubpath();
    return path;
}

void paintHead(QPainter& p, const Kit& kit, double sway)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kSkinShade);
    p.drawPath(neckPath(sway));
    // Hair under the rim.
    p.setBrush(QColor("#3A2A20"));
    p.drawPath(hairPath(sway));
    p.setBrush(kit.helmet);
    p.drawPath(helmetPath(sway));
    // Vents running front to back, seen end on near the crown, and a rim line.
    p.save();
    p.setClipPath(helmetPath(sway));
    p.setBrush(kit.helmetVents);
    for (double x : {-0.066, -0.022, 0.022, 0.066}) {
        const double top = 1.535 - std::abs(x) * 0.35;
        p.drawRoundedRect(QRectF(at(sway + x - 0.011, top), at(sway + x + 0.011, top - 0.055)), 2.5, 2.5);
    }
    p.setBrush(kit.helmet.darker(125));
    p.drawRect(QRectF(at(sway - 0.12, 1.445), at(sway + 0.12, 1.41)));
    p.restore();
}

void paintShadow(QPainter& p)
{
    QRadialGradient shade(at(0, 0), px(0.16));
    shade.setColorAt(0.0, QColor(0, 0, 0, 70));
    shade.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.save();
    p.translate(at(0, 0));
    p.scale(1.0, 0.16);
    p.translate(-at(0, 0));
    p.drawEllipse(at(0, 0), px(0.16), px(0.16));
    p.restore();
}

double crankAngle(int frame)
{
    return 2.0 * std::numbers::pi * frame / kRiderFrames;
}

// Hips rock a little with the pedal stroke.
double swayAt(int frame)
{
    return 0.004 * std::sin(crankAngle(frame));
}

QImage blankImage()
{
    QImage image(kRiderWidth, kRiderHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Nearer leg last: the one whose knee is further forward is further from the camera.
std::pair<Leg, Leg> legsFarFirst(int frame)
{
    const double crank = crankAngle(frame);
    Leg right{1.0, legPose(crank)};
    Leg left{-1.0, legPose(crank + std::numbers::pi)};
    if (right.pose.kneeF >= left.pose.kneeF)
        return {right, left};
    return {left, right};
}

} // namespace

QImage drawJerseyLayer(int frame)
{
    const double sway = swayAt(frame);
    QImage image = blankImage();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintJersey(p, armFor(-1, sway), armFor(1, sway), sway);
    // What lies in front of the jersey is cut out of its layer.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(neckPath(sway));
    p.drawPath(hairPath(sway));
    p.drawPath(helmetPath(sway));
    p.end();
    return image;
}

QImage drawRiderFrame(int frame, RiderKit which)
{
    const Kit kit = kitFor(which);
    const double sway = swayAt(frame);
    const Arm left = armFor(-1, sway);
    const Arm right = armFor(1, sway);
    const auto [far, near] = legsFarFirst(frame);

    QImage image = blankImage();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintShadow(p);
    // Handlebar tops behind everything.
    p.setPen(QPen(kDarkMetal, px(0.024), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at(-0.2, 0.95), at(0.2, 0.95));
    paintCrank(p, far);
    paintCrank(p, near);
    paintLeg(p, far, kit);
    paintLeg(p, near, kit);
    paintBike(p, kit);
    paintPelvis(p, kit, sway);
    paintArmSkin(p, left, kit);
    paintArmSkin(p, right, kit);
    paintJersey(p, left, right, sway);
    paintHead(p, kit, sway);
    p.end();

    if (kit.jerseyTint) {
        QPainter over(&image);
        over.drawImage(0, 0, multiplyTint(drawJerseyLayer(frame), *kit.jerseyTint));
    }
    return image;
}

QByteArray encodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(0); // Qt's PNG writer maps quality 0 to the strongest compression
    writer.write(image.convertToFormat(QImage::Format_ARGB32));
    return bytes;
}

std::vector<AssetFile> riderSpriteFiles()
{
    std::vector<AssetFile> files;
    for (int i = 0; i < kRiderFrames; ++i) {
        const QString number = QStringLiteral("%1.png").arg(i + 1, 4, 10, QLatin1Char('0'));
        files.push_back(
            {QStringLiteral("sprites_rear_giro/cyclist_") + number, encodePng(drawRiderFrame(i, RiderKit::Own))});
        files.push_back({QStringLiteral("sprites_rear_giro/ropa_") + number, encodePng(drawJerseyLayer(i))});
        files.push_back(
            {QStringLiteral("sprites_rear/cyclist_") + number, encodePng(drawRiderFrame(i, RiderKit::Team))});
    }
    return files;
}

} // namespace kestrovel::tools
