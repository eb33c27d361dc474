#include "routes/gpx_importer.h"

#include "core/numbers.h"

#include <QFile>

#include <expat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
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

Kind kindOf(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, Kind>, 6> kNames{{
        {"trkpt", Kind::Trkpt},
        {"rtept", Kind::Rtept},
        {"wpt", Kind::Wpt},
        {"trk", Kind::Trk},
        {"rte", Kind::Rte},
        {"metadata", Kind::Metadata},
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

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The white space that QString::trimmed takes within ASCII.
bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A decimal number (as XML Schema writes them, exponent allowed) within ±limit, from UTF-8 text. std::from_chars is
// locale-free and several times faster than QString::toDouble, which matters at a few hundred thousand numbers per
// file.
std::optional<double> realIn(std::string_view text, double limit)
{
    std::string trimmedAscii;
    if (!isAscii(text)) {
        // Only white space (a no-break space, say) may lie outside ASCII, and trimming must take it.
        const QString wide = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
        if (!std::all_of(wide.begin(), wide.end(), [](QChar c) { return c.unicode() < 0x80; }))
            return std::nullopt;
        trimmedAscii = wide.toStdString();
        text = trimmedAscii;
    }
    while (!text.empty() && isAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.remove_suffix(1);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    constexpr size_t kLongestNumber = 64;
    if (text.empty() || text.size() > kLongestNumber)
        return std::nullopt;
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value) || std::abs(value) > limit)
        return std::nullopt;
    return value;
}

// Strict UTF-8 (no overlong form, surrogate or code point past U+10FFFF) without NUL, which XML never allows.
// `nonAscii` tells whether any byte was above 0x7F.
bool isStrictUtf8(std::string_view bytes, bool& nonAscii)
{
    nonAscii = false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    constexpr std::uint64_t kHighBits = 0x8080'8080'8080'8080;
    constexpr std::uint64_t kLowBits = 0x0101'0101'0101'0101;
    while (p < end) {
        // Eight bytes at a time while they are ASCII and not NUL: most of a GPX file.
        if (end - p >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            const bool hasZero = ((word - kLowBits) & ~word & kHighBits) != 0;
            if ((word & kHighBits) == 0 && !hasZero) {
                p += 8;
                continue;
            }
        }
        const unsigned char lead = *p;
        if (lead == 0)
            return false;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        nonAscii = true;
        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
        std::ptrdiff_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : low;
            high = lead == 0xED ? 0x9F : high;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : low;
            high = lead == 0xF4 ? 0x8F : high;
        } else {
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (std::ptrdiff_t i = 2; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += length;
    }
    return true;
}

bool declaresUtf8OrNothing(const char* encoding)
{
    return encoding == nullptr || qstricmp(encoding, "UTF-8") == 0 || qstricmp(encoding, "UTF8") == 0;
}

struct Document {
    std::array<std::vector<LatLonEle>, kPointKinds> points;
    std::array<std::optional<QString>, kNamedKinds> names;
};

// Expat joins an element's namespace and local name with this. XML 1.0 allows it nowhere in a document, not even as
// a character reference.
constexpr char kNamespaceSeparator = '\x01';

struct QualifiedName {
    std::string_view namespaceUri;
    std::string_view local;
};

QualifiedName split(const XML_Char* name)
{
    const std::string_view text(name);
    const size_t cut = text.rfind(kNamespaceSeparator);
    if (cut == std::string_view::npos)
        return {{}, text};
    return {text.substr(0, cut), text.substr(cut + 1)};
}

// Expat's error in the words the importer has always used for the common ones (the route picker shows them), and in
// expat's own for the rest.
QString xmlError(XML_Parser parser, std::string_view document)
{
    switch (XML_GetErrorCode(parser)) {
    case XML_ERROR_NO_ELEMENTS:
    case XML_ERROR_UNCLOSED_TOKEN:
    case XML_ERROR_PARTIAL_CHAR:
    case XML_ERROR_UNCLOSED_CDATA_SECTION:
        return QStringLiteral("Premature end of document.");
    case XML_ERROR_TAG_MISMATCH:
        return QStringLiteral("Opening and ending tag mismatch.");
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
        return QStringLiteral("Extra content at end of document.");
    case XML_ERROR_UNDEFINED_ENTITY: {
        // Expat stands on the reference: "&name;".
        const XML_Index at = XML_GetCurrentByteIndex(parser);
        std::string_view reference = at >= 0 ? document.substr(std::min(size_t(at), document.size())) : "";
        reference = reference.substr(0, reference.find(';'));
        if (reference.starts_with('&'))
            reference.remove_prefix(1);
        return QStringLiteral("Entity '%1' not declared.")
            .arg(QString::fromUtf8(reference.data(), qsizetype(reference.size())));
    }
    default: {
        QString text = QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser)));
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
        return text + u'.';
    }
    }
}

// One pass over the document with expat: complete points of every kind and the first non-empty name of each named
// kind. Elements count only in the namespace of the root element (GPX 1.0, 1.1 or none), so extension elements of
// other schemas never count as points or names. A DTD stops the parser before any of it is read: no entity is ever
// expanded and nothing is fetched (expat reads no external entity without a handler for them).
class DocumentReader {
public:
    DocumentReader(std::string_view bytes, bool nonAscii) : m_bytes(bytes), m_nonAscii(nonAscii) { }

    Document read()
    {
        // The encoding given here wins over the document's declaration, which is checked on its own.
        std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
            XML_ParserCreateNS("UTF-8", kNamespaceSeparator), &XML_ParserFree);
        if (!parser)
            throw std::bad_alloc();
        m_parser = parser.get();
        XML_SetUserData(m_parser, this);
        XML_SetXmlDeclHandler(m_parser, &call<&DocumentReader::xmlDeclaration>);
        XML_SetStartDoctypeDeclHandler(m_parser, &call<&DocumentReader::doctype>);
        XML_SetEntityDeclHandler(m_parser, &call<&DocumentReader::entityDeclaration>);
        XML_SetElementHandler(m_parser, &call<&DocumentReader::startElement>, &call<&DocumentReader::endElement>);

        // In slices: expat copies what it is given into its own buffer, and a whole file would be held twice.
        constexpr size_t kSlice = 256 * 1024;
        size_t pos = 0;
        do {
            const size_t length = std::min(kSlice, m_bytes.size() - pos);
            const bool last = pos + length == m_bytes.size();
            const XML_Status status = XML_Parse(m_parser, m_bytes.data() + pos, int(length),
                                                last ? XML_TRUE : XML_FALSE);
            if (m_failure)
                std::rethrow_exception(m_failure);
            if (status != XML_STATUS_OK)
                throw GpxFormatError(xmlError(m_parser, m_bytes));
            pos += length;
        } while (pos < m_bytes.size());
        return std::move(m_doc);
    }

private:
    // Handlers run inside expat's C code, which no exception may cross: one thrown here stops the parser and is
    // thrown again once expat has returned. Expat may still deliver a call or two after a stop; they are dropped.
    template <auto Handler, typename... Args>
    static void XMLCALL call(void* self, Args... args)
    {
        auto* reader = static_cast<DocumentReader*>(self);
        if (reader->m_failure)
            return;
        try {
            (reader->*Handler)(args...);
        } catch (...) {
            reader->m_failure = std::current_exception();
            XML_StopParser(reader->m_parser, XML_FALSE);
        }
    }

    void xmlDeclaration(const XML_Char* /*version*/, const XML_Char* encoding, int /*standalone*/)
    {
        // Bytes already proved UTF-8; another declared encoding would mean other characters.
        if (m_nonAscii && !declaresUtf8OrNothing(encoding))
            throw GpxFormatError(QString::fromUtf8(kNotUtf8));
    }

    void doctype(const XML_Char* /*name*/, const XML_Char* /*systemId*/, const XML_Char* /*publicId*/,
                 int /*hasInternalSubset*/)
    {
        throw GpxFormatError(QString::fromUtf8(kDtd));
    }

    // Declarations only live inside a DTD, which never gets this far; refused all the same.
    void entityDeclaration(const XML_Char* /*name*/, int /*isParameter*/, const XML_Char* /*value*/,
                           int /*valueLength*/, const XML_Char* /*base*/, const XML_Char* /*systemId*/,
                           const XML_Char* /*publicId*/, const XML_Char* /*notation*/)
    {
        throw GpxFormatError(QString::fromUtf8(kDtd));
    }

    void startElement(const XML_Char* qualifiedName, const XML_Char** attributes)
    {
        if (m_nameDepth > 0) {
            ++m_nameDepth; // an element inside a name adds its text and nothing else
            return;
        }
        const auto [namespaceUri, name] = split(qualifiedName);
        if (!m_rootNamespace)
            m_rootNamespace = std::string(namespaceUri);
        const bool gpxElement = namespaceUri == *m_rootNamespace;
        Frame* parent = m_open.empty() ? nullptr : &m_open.back();
        if (gpxElement && parent && !parent->firstChildRead) {
            if (isPoint(parent->kind) && name == "ele") {
                parent->firstChildRead = true;
                m_eleDepth = m_open.size();
                m_eleText.clear(); // keeps the capacity
                updateTextHandler();
            } else if (isNamed(parent->kind) && name == "name") {
                parent->firstChildRead = true;
                m_namedKind = parent->kind;
                m_nameDepth = 1;
                m_nameText.clear();
                updateTextHandler();
                return; // no frame: its children are text only
            }
        }
        Frame frame{.kind = gpxElement ? kindOf(name) : Kind::Other};
        if (isPoint(frame.kind)) {
            // Attributes come in name and value pairs; "lat" and "lon" without a prefix have no namespace.
            for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
                const std::string_view attribute(a[0]);
                if (attribute == "lat" && !frame.lat)
                    frame.lat = realIn(a[1], 90.0);
                else if (attribute == "lon" && !frame.lon)
                    frame.lon = realIn(a[1], 180.0);
            }
        }
        m_open.push_back(frame);
    }

    void endElement(const XML_Char* /*qualifiedName*/)
    {
        if (m_nameDepth > 0) {
            if (--m_nameDepth == 0) {
                updateTextHandler();
                const QString text = QString::fromUtf8(m_nameText.data(), qsizetype(m_nameText.size())).trimmed();
                auto& slot = m_doc.names[size_t(m_namedKind) - size_t(Kind::Trk)];
                if (!slot && !text.isEmpty())
                    slot = text;
            }
            return;
        }
        if (m_open.empty())
            return;
        const Frame frame = m_open.back();
        m_open.pop_back();
        if (m_eleDepth == m_open.size()) {
            m_eleDepth = kNoEle;
            updateTextHandler();
            m_open.back().ele = realIn(m_eleText, kMaxAbsElevationMeters);
            return;
        }
        if (!isPoint(frame.kind) || !frame.lat || !frame.lon || !frame.ele)
            return;
        const size_t kind = size_t(frame.kind);
        // A kind that cannot win any more (an earlier one already has 2 points) is not kept.
        const bool outranked = std::any_of(m_doc.points.begin(), m_doc.points.begin() + std::ptrdiff_t(kind),
                                           [](const auto& earlier) { return earlier.size() >= 2; });
        if (!outranked)
            m_doc.points[kind].push_back(LatLonEle{*frame.lat, *frame.lon, *frame.ele});
    }

    // Text is only wanted inside an "ele" or a "name"; elsewhere expat is spared the calls.
    void updateTextHandler()
    {
        XML_CharacterDataHandler handler = nullptr;
        if (m_nameDepth > 0 || m_eleDepth != kNoEle)
            handler = &call<&DocumentReader::characters>;
        XML_SetCharacterDataHandler(m_parser, handler);
    }

    // A name inside an "ele" takes its own text, as it always has.
    void characters(const XML_Char* text, int length)
    {
        (m_nameDepth > 0 ? m_nameText : m_eleText).append(text, size_t(length));
    }

    static constexpr size_t kNoEle = std::numeric_limits<size_t>::max();

    std::string_view m_bytes;
    bool m_nonAscii = false;
    XML_Parser m_parser = nullptr;
    std::exception_ptr m_failure;
    Document m_doc;
    std::vector<Frame> m_open;
    std::optional<std::string> m_rootNamespace;
    // While inside the first "ele" of a point: its depth in `m_open` and its text so far.
    size_t m_eleDepth = kNoEle;
    std::string m_eleText;
    // While inside the first "name" of a named element: how deep, whose, and its text so far.
    int m_nameDepth = 0;
    Kind m_namedKind = Kind::Other;
    std::string m_nameText;
};

double haversine(const LatLonEle& a, const LatLonEle& b)
{
    constexpr double kRadians = std::numbers::pi / 180.0;
    const double phiA = a.lat * kRadians;
    const double phiB = b.lat * kRadians;
    const double dLambda = (b.lon - a.lon) * kRadians;
    const double sinPhi = std::sin((phiB - phiA) / 2.0);
    const double sinLambda = std::sin(dLambda / 2.0);
    const double h = std::min(1.0,
                              std::sqrt(sinPhi * sinPhi + std::cos(phiA) * std::cos(phiB) * sinLambda * sinLambda));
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

GpxFormatError::GpxFormatError(const QString& message) : std::runtime_error(message.toStdString()) { }

QString GpxImporter::tooLargeMessage()
{
    return QString::fromUtf8(kTooBig);
}

CourseRoute GpxImporter::parse(const QByteArray& document, std::optional<QString> name) const
{
    if (document.size() > kMaxBytes)
        throw GpxFormatError(QString::fromUtf8(kTooBig));
    const std::string_view bytes(document.constData(), size_t(document.size()));
    bool nonAscii = false;
    if (!isStrictUtf8(bytes, nonAscii))
        throw GpxFormatError(QString::fromUtf8(kNotUtf8));

    const Document doc = DocumentReader(bytes, nonAscii).read();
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
