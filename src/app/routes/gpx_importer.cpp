#include "routes/gpx_importer.h"

#include "core/numbers.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace kestrovel {

namespace {

// Beyond this an "elevation" is no place on Earth, and sums of such values could overflow.
constexpr double kMaxAbsElevationMeters = 100'000.0;
constexpr double kEarthDiameterMeters = 12'742'000.0;

const char* const kTooFewPoints = "El GPX no tiene suficientes puntos con altitud para armar un perfil.";
const char* const kAllInOnePlace = "Todos los puntos del GPX están a menos de 0,5 m entre sí: no alcanzan para armar "
                                   "un perfil.";
const char* const kTooBig = "El archivo GPX pesa más de 64 MiB.";
const char* const kNotUtf8 = "El GPX no es texto UTF-8 válido.";
const char* const kDtd = "El GPX trae una declaración DTD o de entidades, y eso no se admite.";
const char* const kTooLong = "El recorrido del GPX es demasiado largo: su perfil pasaría de 1.000.000 de puntos.";

struct LatLonEle {
    double lat = 0.0;
    double lon = 0.0;
    double ele = 0.0;
};

// The kinds of point in the order they are preferred, and the elements whose name names the route, in the order
// they are asked.
enum class Kind : std::uint8_t { Trkpt, Rtept, Wpt, Trk, Rte, Metadata, Other };
constexpr size_t kPointKinds = 3;
constexpr size_t kNamedKinds = 3;

bool isPoint(Kind k)
{
    return k == Kind::Trkpt || k == Kind::Rtept || k == Kind::Wpt;
}

bool isNamed(Kind k)
{
    return k == Kind::Trk || k == Kind::Rte || k == Kind::Metadata;
}

Kind kindOf(QStringView name)
{
    static constexpr std::array<std::pair<QStringView, Kind>, 6> kNames{{
        {u"trkpt", Kind::Trkpt},
        {u"rtept", Kind::Rtept},
        {u"wpt", Kind::Wpt},
        {u"trk", Kind::Trk},
        {u"rte", Kind::Rte},
        {u"metadata", Kind::Metadata},
    }};
    for (const auto& [text, kind] : kNames) {
        if (name == text)
            return kind;
    }
    return Kind::Other;
}

// An open element. Points gather their coordinates here; named elements remember that their first "name" child
// has been read, so later ones are not.
struct Frame {
    Kind kind = Kind::Other;
    bool firstChildRead = false;
    std::optional<double> lat;
    std::optional<double> lon;
    std::optional<double> ele;
};

// A decimal number (as XML Schema writes them, exponent allowed) within ±limit. std::from_chars is locale-free and
// several times faster than QString::toDouble, which matters at a few hundred thousand numbers per file.
std::optional<double> realIn(QStringView text, double limit)
{
    text = text.trimmed();
    if (text.startsWith(u'+'))
        text = text.mid(1);
    std::array<char, 64> ascii{};
    if (text.isEmpty() || text.size() > qsizetype(ascii.size()))
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0x7F)
            return std::nullopt;
        ascii[size_t(i)] = char(c);
    }
    double value = 0.0;
    const char* end = ascii.data() + text.size();
    const auto [stop, error] = std::from_chars(ascii.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value) || std::abs(value) > limit)
        return std::nullopt;
    return value;
}

// Strict UTF-8 without NUL (which XML never allows), decoded chunk by chunk so a large file is never held twice.
// `nonAscii` tells whether any byte was above 0x7F.
bool isStrictUtf8(const QByteArray& bytes, bool& nonAscii)
{
    nonAscii = false;
    if (std::memchr(bytes.constData(), 0, size_t(bytes.size())) != nullptr)
        return false;
    constexpr qsizetype kChunk = 64 * 1024;
    std::vector<QChar> out(static_cast<size_t>(kChunk));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype end = std::min(pos + kChunk, bytes.size());
        // Cut before a lead byte, so no sequence is split between two chunks.
        for (int back = 0; end < bytes.size() && back < 3 && (uchar(bytes[end]) & 0xC0) == 0x80; ++back)
            --end;
        const QByteArrayView chunk(bytes.constData() + pos, end - pos);
        const QChar* written = decoder.appendToBuffer(out.data(), chunk);
        if (decoder.hasError())
            return false;
        // Only multi-byte sequences (and a byte-order mark) decode to fewer units than bytes.
        if (written - out.data() != chunk.size())
            nonAscii = true;
        pos = end;
    }
    return true;
}

bool declaresUtf8OrNothing(QStringView encoding)
{
    return encoding.isEmpty() || encoding.compare(u"UTF-8", Qt::CaseInsensitive) == 0
           || encoding.compare(u"UTF8", Qt::CaseInsensitive) == 0;
}

struct Document {
    std::array<std::vector<LatLonEle>, kPointKinds> points;
    std::array<std::optional<QString>, kNamedKinds> names;
};

// One pass over the document: complete points of every kind and the first non-empty name of each named kind.
// Elements count only in the namespace of the root element (GPX 1.0, 1.1 or none), so extension elements of other
// schemas never count as points or names.
Document readDocument(const QByteArray& bytes, bool nonAscii)
{
    QByteArray data = bytes; // shares the bytes; QBuffer needs a non-const array
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    // From a device the reader decodes in small blocks instead of copying the whole text.
    QXmlStreamReader reader(&device);

    Document doc;
    std::vector<Frame> open;
    std::optional<QString> rootNamespace;
    // While inside the first "ele" of a point: its depth in `open` and its text so far. The text comes from the
    // character tokens, which spares the reader's per-element string of readElementText on every point.
    constexpr size_t kNoEle = std::numeric_limits<size_t>::max();
    size_t eleDepth = kNoEle;
    QString eleText;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            // Bytes already proved UTF-8; another declared encoding would decode them differently.
            if (nonAscii && !declaresUtf8OrNothing(reader.documentEncoding()))
                throw GpxFormatError(QString::fromUtf8(kNotUtf8));
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            // Refused before any declared entity is used: nothing is expanded or fetched.
            throw GpxFormatError(QString::fromUtf8(kDtd));
        case QXmlStreamReader::Characters:
            if (eleDepth != kNoEle)
                eleText += reader.text();
            break;
        case QXmlStreamReader::StartElement: {
            if (!rootNamespace)
                rootNamespace = reader.namespaceUri().toString();
            const bool gpxElement = reader.namespaceUri() == *rootNamespace;
            const QStringView name = reader.name();
            Frame* parent = open.empty() ? nullptr : &open.back();
            if (gpxElement && parent && !parent->firstChildRead) {
                if (isPoint(parent->kind) && name == u"ele") {
                    parent->firstChildRead = true;
                    eleDepth = open.size();
                    eleText.truncate(0); // keeps the capacity, unlike clear()
                } else if (isNamed(parent->kind) && name == u"name") {
                    parent->firstChildRead = true;
                    const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                    auto& slot = doc.names[size_t(parent->kind) - size_t(Kind::Trk)];
                    if (!slot && !text.isEmpty())
                        slot = text;
                    break; // the reader is past its end element
                }
            }
            Frame frame{.kind = gpxElement ? kindOf(name) : Kind::Other};
            if (isPoint(frame.kind)) {
                const QXmlStreamAttributes attributes = reader.attributes();
                frame.lat = realIn(attributes.value(QLatin1StringView("lat")), 90.0);
                frame.lon = realIn(attributes.value(QLatin1StringView("lon")), 180.0);
            }
            open.push_back(frame);
            break;
        }
        case QXmlStreamReader::EndElement: {
            if (open.empty())
                break;
            const Frame frame = open.back();
            open.pop_back();
            if (eleDepth == open.size()) {
                eleDepth = kNoEle;
                open.back().ele = realIn(eleText, kMaxAbsElevationMeters);
                break;
            }
            if (!isPoint(frame.kind) || !frame.lat || !frame.lon || !frame.ele)
                break;
            const size_t kind = size_t(frame.kind);
            // A kind that cannot win any more (an earlier one already has 2 points) is not kept.
            const bool outranked = std::any_of(doc.points.begin(), doc.points.begin() + std::ptrdiff_t(kind),
                                               [](const auto& earlier) { return earlier.size() >= 2; });
            if (!outranked)
                doc.points[kind].push_back(LatLonEle{*frame.lat, *frame.lon, *frame.ele});
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError())
        throw GpxFormatError(reader.errorString());
    return doc;
}

double haversine(const LatLonEle& a, const LatLonEle& b)
{
    constexpr double kRadians = std::numbers::pi / 180.0;
    const double phiA = a.lat * kRadians;
    const double phiB = b.lat * kRadians;
    const double dLambda = (b.lon - a.lon) * kRadians;
    const double sinPhi = std::sin((phiB - phiA) / 2.0);
    const double sinLambda = std::sin(dLambda / 2.0);
    const double h = std::min(1.0, std::sqrt(sinPhi * sinPhi + std::cos(phiA) * std::cos(phiB) * sinLambda * sinLambda));
    return kEarthDiameterMeters * std::asin(h);
}

// Cumulative distance. A point closer than 0.5 m to the last kept one is left out, and the next is measured from
// that kept point, so a dense track keeps its true length.
std::vector<RoutePoint> accumulateDistance(const std::vector<LatLonEle>& points)
{
    std::vector<RoutePoint> out;
    out.reserve(points.size());
    out.push_back(RoutePoint{0.0, points.front().ele});
    size_t kept = 0;
    double total = 0.0;
    for (size_t i = 1; i < points.size(); ++i) {
        const double d = haversine(points[kept], points[i]);
        if (d >= GpxImporter::kMinSegmentMeters) {
            total += d;
            out.push_back(RoutePoint{total, points[i].ele});
            kept = i;
        }
    }
    return out;
}

std::vector<RoutePoint> resample(std::vector<RoutePoint> points, double step)
{
    const double length = points.back().distanceMeters;
    if (!(length > 0.0) || !(step > 0.0))
        return points;
    const double count = std::floor(length / step);
    const bool endsShort = count * step < length;
    if (count + 1.0 + (endsShort ? 1.0 : 0.0) > double(GpxImporter::kMaxProfilePoints))
        throw GpxFormatError(QString::fromUtf8(kTooLong));

    const double lastElevation = points.back().elevationMeters;
    const CourseRoute measured{.points = std::move(points)};
    const auto n = size_t(count);
    std::vector<RoutePoint> out;
    out.reserve(n + 2);
    for (size_t k = 0; k <= n; ++k) {
        const double at = double(k) * step;
        out.push_back(RoutePoint{at, measured.elevationAt(at)});
    }
    if (out.back().distanceMeters < length)
        out.push_back(RoutePoint{length, lastElevation});
    return out;
}

// Each elevation becomes the mean of the unsmoothed elevations within half a window on either side.
std::vector<RoutePoint> smooth(const std::vector<RoutePoint>& points, double window, double step)
{
    if (!(window > 0.0) || !(step > 0.0) || points.size() < 3)
        return points;
    const auto n = std::int64_t(points.size());
    const std::int64_t half = std::max<std::int64_t>(1, roundToInt64(window / step / 2.0, 1, n));
    std::vector<RoutePoint> out(points.size());
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t from = std::max<std::int64_t>(0, i - half);
        const std::int64_t to = std::min<std::int64_t>(n - 1, i + half);
        double sum = 0.0;
        for (std::int64_t k = from; k <= to; ++k)
            sum += points[size_t(k)].elevationMeters;
        out[size_t(i)] = RoutePoint{points[size_t(i)].distanceMeters, sum / double(to - from + 1)};
    }
    return out;
}

} // namespace

GpxFormatError::GpxFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}

CourseRoute GpxImporter::parse(const QByteArray& document, std::optional<QString> name) const
{
    if (document.size() > kMaxBytes)
        throw GpxFormatError(QString::fromUtf8(kTooBig));
    bool nonAscii = false;
    if (!isStrictUtf8(document, nonAscii))
        throw GpxFormatError(QString::fromUtf8(kNotUtf8));

    const Document doc = readDocument(document, nonAscii);
    const auto chosen = std::find_if(doc.points.begin(), doc.points.end(), [](const auto& p) { return p.size() >= 2; });
    if (chosen == doc.points.end())
        throw GpxFormatError(QString::fromUtf8(kTooFewPoints));

    std::vector<RoutePoint> profile = accumulateDistance(*chosen);
    if (profile.size() < 2)
        throw GpxFormatError(QString::fromUtf8(kAllInOnePlace));
    profile = smooth(resample(std::move(profile), m_settings.stepMeters), m_settings.smoothWindowMeters,
                     m_settings.stepMeters);

    if (!name) {
        const auto found = std::find_if(doc.names.begin(), doc.names.end(), [](const auto& n) { return bool(n); });
        name = found != doc.names.end() ? **found : QStringLiteral("Recorrido importado");
    }
    return CourseRoute{.name = *name, .points = std::move(profile), .loop = false};
}

CourseRoute GpxImporter::parseFile(const QString& path, std::optional<QString> name) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw GpxFormatError(QStringLiteral("No se pudo abrir el archivo GPX: ") + file.errorString());
    if (file.size() > kMaxBytes)
        throw GpxFormatError(QString::fromUtf8(kTooBig));
    // One byte more than allowed tells a file that grew while being read.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    return parse(bytes, std::move(name));
}

} // namespace kestrovel
