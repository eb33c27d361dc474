/*
 * Tests the GPX importer from raw bytes to the finished profile. Small builders assemble documents
 * from points, and failureOf turns a refusal into its message, so most tests are tables of a
 * document and the expected route or text. They pin down which points and names count, how
 * distances are measured, resampled and smoothed, and which documents are refused for their
 * encoding, DTD, syntax or size. The limits are tried on both sides, and the last test moves a cut
 * between parser slices through a document byte by byte. Fixture files supply tracks from real
 * devices and planners.
 */
#include "routes/gpx_importer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrovel;

namespace {

const QString kDataDir = QStringLiteral(KESTROVEL_FIXTURES_DIR "/gpx/");
const QString kTooFewPoints = QStringLiteral("El GPX no tiene suficientes puntos con altitud para armar un perfil.");
// One degree of a great circle on the haversine's sphere: 6,371,000 m · π / 180.
constexpr double kOneDegreeMeters = 111'194.92664455874;

// Declares GPX 1.1 as the default namespace, so elements without a prefix in the body are GPX
// elements.
QByteArray gpx11(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
         + body + "</gpx>";
}

// Seventeen significant digits bring a double back unchanged, so the importer sees the very
// coordinates and heights the test computed. Without an elevation the ele element is left out, not
// written empty.
QByteArray point(const char* tag, double lat, double lon, std::optional<double> ele)
{
    QByteArray p = QByteArray("<") + tag + " lat=\"" + QByteArray::number(lat, 'g', 17) + "\" lon=\""
                 + QByteArray::number(lon, 'g', 17) + "\">";
    if (ele)
        p += "<ele>" + QByteArray::number(*ele, 'g', 17) + "</ele>";
    return p + "</" + tag + ">";
}

// A track along the equator from 0° east, one point every `spacing` metres.
QByteArray equatorTrack(int count, double spacingMeters, double (*elevation)(int) = nullptr)
{
    // Along the equator a distance turns into a longitude by one division: 25 m is about
    // 0.00022483°. Without an elevation function the track is flat at 100 m.
    QByteArray body = "<trk><trkseg>";
    for (int i = 0; i < count; ++i)
        body += point("trkpt", 0.0, i * spacingMeters / kOneDegreeMeters, elevation ? elevation(i) : 100.0);
    return gpx11(body + "</trkseg></trk>");
}

// A document that parses gives "no failure", which matches no expected message, so a missing
// refusal shows up as a plain text difference. Exceptions of other types are not caught.
std::string failureOf(const QByteArray& document, GpxImporter importer = GpxImporter())
{
    try {
        importer.parse(document);
    } catch (const GpxFormatError& e) {
        return e.what();
    }
    return "no failure";
}

TEST(GpxImporterTest, FilesFromDevicesAndPlanners)
{
    // Expected figures from an independent reading of the same files.
    struct Case {
        const char* file;
        const char* name;
        // One point every 10 m from 0, and one at the end: 889.56 m gives 0 to 880, which is 89
        // points, and the end makes 90.
        size_t points;
        double total;
        // First and last elevations are those of the finished profile, after smoothing, not the
        // heights written in the file.
        double first;
        double last;
    };
    const Case cases[] = {
        // GPX 1.1 device track: two segments, Garmin extensions, a way point and a metadata name.
        {"device_track_1_1.gpx", "Subida a Superga", 90, 8 * kOneDegreeMeters / 1000.0, 250.33724560222043,
         275.20844087170065},
        // Planner: route points win over a track without elevation; the empty track name gives way to the route's.
        {"planner_route_1_1.gpx", "Paso del Lago", 79, 772.4248654304463, 400.7767745794483, 440.61394721522254},
        // Way points only; the one whose elevation is not a number is skipped.
        {"waypoints_only_1_1.gpx", "Miradores", 35, 3 * kOneDegreeMeters / 1000.0, 25.438419282886528,
         28.32069851027763},
        // GPX 1.0: the name directly under gpx is not a route name, the track's is.
        {"gpx_1_0_track.gpx", "Ecuador", 35, 3 * kOneDegreeMeters / 1000.0, 10.269796481775769, 17.816743708409636},
        {"gpxstudio__with_tracks_and_segments.gpx", "track 1", 225, 2230.876700738395, 110.11380555618175,
         129.7892444236961},
        // GPX 1.0 with way points without elevation and a first track whose only segment is empty.
        {"gpxpy__korita-zbevnica.gpx", "03-OCT-10", 2763, 27612.822326239046, 730.2635957436776, 767.4219448432309},
        {"gpxpy__around-visnjan-with-car.gpx", "2020-12-18 07:24:29", 275, 2733.239237935057, 211.73123411795208,
         212.49753084458544},
        {"coursepointer__gaiagps-routes-cptr007.gpx", "Second Route", 667, 6658.051728410841, 594.2834622554785,
         426.9917802175739},
        // 48 km route export with dense stretches: four points within 0.5 m are left out.
        {"coursepointer__rwgps-cptr003.gpx", "cptr003", 4827, 48250.633226821046, 92.60343373145919, 101.6359087163668},
    };
    const GpxImporter importer;
    for (const Case& c : cases) {
        // Adds the file's name to each failure in the loop, since the checks below do not mention
        // it.
        SCOPED_TRACE(c.file);
        const CourseRoute route = importer.parseFile(kDataDir + QString::fromUtf8(c.file));
        EXPECT_EQ(route.name, QString::fromUtf8(c.name));
        EXPECT_FALSE(route.loop);
        ASSERT_EQ(route.points.size(), c.points);
        EXPECT_NEAR(route.totalDistanceMeters(), c.total, 1e-6);
        EXPECT_EQ(route.points.front().distanceMeters, 0.0);
        EXPECT_NEAR(route.points.front().elevationMeters, c.first, 1e-9);
        EXPECT_NEAR(route.points.back().elevationMeters, c.last, 1e-9);
        // Inner points sit at exact multiples of the step, so they are compared without a
        // tolerance. The last is left out because it lies at the full length, 772.42 m for
        // instance. An assertion stops at the first bad point instead of reporting thousands.
        for (size_t i = 1; i + 1 < route.points.size(); ++i)
            ASSERT_EQ(route.points[i].distanceMeters, 10.0 * double(i));
    }
}

TEST(GpxImporterTest, NameArgumentWinsAndRoutePointsWithoutElevationFail)
{
    const GpxImporter importer;
    // The file has a name of its own, "Subida a Superga", as the table above shows; the argument
    // replaces it.
    EXPECT_EQ(importer.parseFile(kDataDir + "device_track_1_1.gpx", QStringLiteral("Catálogo: Superga")).name,
              QStringLiteral("Catálogo: Superga"));
    try {
        // Points without elevation are not taken as height zero: the file is refused, because no
        // profile can be built from it.
        importer.parseFile(kDataDir + "gpxpy__route.gpx");
        FAIL() << "route points without elevation";
    } catch (const GpxFormatError& e) {
        EXPECT_EQ(e.message(), kTooFewPoints);
    }
}

// The distance is observed from outside, as the total length of a two-point track; its last
// profile point lies at the full length whatever the step.
TEST(GpxImporterTest, HaversineMatchesKnownDistances)
{
    struct Case {
        const char* what;
        double latA, lonA, latB, lonB;
        double meters;
        // The values that follow from the sphere's radius are held to a micrometre; the distance
        // between the two landmarks is given to the metre only.
        double tolerance;
    };
    const Case cases[] = {
        {"one degree of latitude", 10.0, 20.0, 11.0, 20.0, kOneDegreeMeters, 1e-6},
        {"one degree of longitude on the equator", 0.0, -0.5, 0.0, 0.5, kOneDegreeMeters, 1e-6},
        {"Big Ben to the Statue of Liberty", 51.5007, -0.1246, 40.6892, -74.0445, 5'574'840.0, 1.0},
        // Rounding can push the haversine term past 1; it is held there.
        {"half way round", 0.0, 0.0, 0.0, 180.0, 20'015'086.796020571, 1e-6},
        {"across the antimeridian", 0.0, 179.5, 0.0, -179.5, kOneDegreeMeters, 1e-6},
    };
    // A coarse step keeps the long cases well under the profile limit.
    const GpxImporter coarse(GpxImporter::Settings{.stepMeters = 1000.0, .smoothWindowMeters = 0.0});
    // With the default 10 m step the half circle of 20,015 km would need about two million points,
    // over the limit of one million. At 1,000 m it takes about twenty thousand.
    for (const Case& c : cases) {
        const QByteArray doc = gpx11("<trk><trkseg>" + point("trkpt", c.latA, c.lonA, 0.0)
                                     + point("trkpt", c.latB, c.lonB, 0.0) + "</trkseg></trk>");
        EXPECT_NEAR(coarse.parse(doc).totalDistanceMeters(), c.meters, c.tolerance) << c.what;
    }
}

TEST(GpxImporterTest, FirstKindWithTwoCompletePointsWins)
{
    const GpxImporter importer;
    // Fifty route points at 500 m stand against two track points at 10 and 12 m. The kind is
    // chosen by rank and not by number, so not one of the fifty may show in the result.
    QByteArray manyRoutePoints = "<rte>";
    for (int i = 0; i < 50; ++i)
        manyRoutePoints += point("rtept", 1.0 + i * 0.001, 1.0, 500.0);
    manyRoutePoints += "</rte>";
    const QByteArray twoTrack = gpx11(manyRoutePoints + "<trk><trkseg>" + point("trkpt", 0.0, 0.0, 10.0)
                                      + point("trkpt", 0.0, 0.0002, 12.0) + "</trkseg></trk>");
    const CourseRoute fromTrack = importer.parse(twoTrack);
    EXPECT_GE(fromTrack.minElevationMeters(), 10.0) << "the two track points alone";
    EXPECT_LE(fromTrack.maxElevationMeters(), 12.0);
    // 0.0002° is about 22.2 m. Had the route points been joined on, the length would be over 100
    // km.
    EXPECT_NEAR(fromTrack.totalDistanceMeters(), 0.0002 * kOneDegreeMeters, 1e-6);

    // Three complete points, but one of each kind. Kinds are not pooled to reach two, so the
    // document is refused.
    const QByteArray oneOfEach = gpx11(point("wpt", 0.0, 0.0, 1.0) + "<rte>" + point("rtept", 0.0, 0.001, 1.0)
                                       + "</rte><trk><trkseg>" + point("trkpt", 0.0, 0.002, 1.0) + "</trkseg></trk>");
    EXPECT_EQ(failureOf(oneOfEach), kTooFewPoints.toStdString());
}

TEST(GpxImporterTest, IncompleteOrImplausiblePointsAreSkipped)
{
    // Each line has one thing wrong: a coordinate that is no finite number or is out of range, an
    // elevation that is implausible, infinite, empty or absent, or a latitude left out.
    const char* const bad[] = {
        R"(<trkpt lat="abc" lon="1"><ele>1</ele></trkpt>)",
        R"(<trkpt lat="NaN" lon="1"><ele>1</ele></trkpt>)",
        R"(<trkpt lat="inf" lon="1"><ele>1</ele></trkpt>)",
        R"(<trkpt lat="90.5" lon="1"><ele>1</ele></trkpt>)",
        R"(<trkpt lat="1" lon="-180.01"><ele>1</ele></trkpt>)",
        R"(<trkpt lat="1" lon="1"><ele>1e300</ele></trkpt>)",
        R"(<trkpt lat="1" lon="1"><ele>-Infinity</ele></trkpt>)",
        R"(<trkpt lat="1" lon="1"><ele></ele></trkpt>)",
        R"(<trkpt lat="1" lon="1"></trkpt>)",
        R"(<trkpt lon="1"><ele>1</ele></trkpt>)",
    };
    // The bad point goes between two good ones about 111 m apart. If it counted with coordinates
    // near 1°, the route would make a detour of many kilometres.
    const auto track = [](const QByteArray& middle) {
        return gpx11("<trk><trkseg>" + point("trkpt", 0.0, 0.0, 5.0) + middle + point("trkpt", 0.0, 0.001, 7.0)
                     + "</trkseg></trk>");
    };
    // The same track with nothing in the middle. Whole routes are compared, so a skipped point may
    // leave no trace in name, length or elevations.
    const CourseRoute without = GpxImporter().parse(track({}));
    for (const char* p : bad)
        EXPECT_EQ(GpxImporter().parse(track(p)), without) << p;
    // Edge values of the ranges are places.
    const QByteArray poles = gpx11("<trk><trkseg>" + point("trkpt", -90.0, -180.0, -400.0)
                                   + point("trkpt", 90.0, 180.0, 8848.0) + "</trkseg></trk>");
    EXPECT_NEAR(GpxImporter(GpxImporter::Settings{.stepMeters = 1000.0}).parse(poles).totalDistanceMeters(),
                20'015'086.796020571, 1e-6);
}

TEST(GpxImporterTest, DenseTracksKeepTheirTrueLength)
{
    // A 10 Hz logger at 3 m/s: 0.3 m between points, 100 m in all.
    const CourseRoute dense = GpxImporter().parse(equatorTrack(334, 0.3));
    EXPECT_NEAR(dense.totalDistanceMeters(), 333 * 0.3, 0.5);
    // 0 to 90 m in steps of ten, and the end.
    EXPECT_EQ(dense.points.size(), 11u);

    // A logger standing still: nothing to ride.
    EXPECT_EQ(failureOf(equatorTrack(200, 0.002)),
              "Todos los puntos del GPX están a menos de 0,5 m entre sí: no alcanzan para armar un perfil.");
    EXPECT_EQ(failureOf(equatorTrack(2, 0.3)),
              "Todos los puntos del GPX están a menos de 0,5 m entre sí: no alcanzan para armar un perfil.");
}

TEST(GpxImporterTest, ResamplesEveryTenMetresAndSmoothsOverSevenPoints)
{
    // 25 m: points at 0, 10, 20 and the end, each the mean of its neighbours within 3 points.
    const CourseRoute short25 = GpxImporter().parse(equatorTrack(2, 25.0, [](int i) { return i == 0 ? 0.0 : 25.0; }));
    ASSERT_EQ(short25.points.size(), 4u);
    EXPECT_NEAR(short25.points[3].distanceMeters, 25.0, 1e-9);
    const double raw[] = {0.0, 10.0, 20.0, 25.0};
    const double mean = (raw[0] + raw[1] + raw[2] + raw[3]) / 4.0;
    for (const RoutePoint& p : short25.points)
        EXPECT_NEAR(p.elevationMeters, mean, 1e-6);

    // 1,234.5 m of steady 5 %: 125 points, the last at the full length.
    const CourseRoute longer = GpxImporter().parse(equatorTrack(2, 1234.5, [](int i) { return i * 61.725; }));
    ASSERT_EQ(longer.points.size(), 125u);
    EXPECT_NEAR(longer.points[123].distanceMeters, 1230.0, 1e-9);
    EXPECT_NEAR(longer.totalDistanceMeters(), 1234.5, 1e-6);
    EXPECT_NEAR(longer.points[50].elevationMeters, 500.0 * 0.05, 1e-6) << "a 7-point mean on a straight line";
    // At the start the window has no left half and shrinks to four points: their mean is 15 m
    // along, so 0.75 m up instead of 0. The ends of a slope are pulled inwards in this way.
    EXPECT_NEAR(longer.points[0].elevationMeters, (0 + 10 + 20 + 30) * 0.05 / 4 * 1.0, 1e-6);
    // The last window: 1210, 1220, 1230 and 1234.5 m.
    EXPECT_NEAR(longer.points[124].elevationMeters, (1210 + 1220 + 1230 + 1234.5) * 0.05 / 4, 1e-6);

    // 10 m or less leaves 2 points: nothing to smooth.
    const CourseRoute tiny = GpxImporter().parse(equatorTrack(2, 8.0, [](int i) { return i * 4.0; }));
    ASSERT_EQ(tiny.points.size(), 2u);
    EXPECT_NEAR(tiny.points[1].elevationMeters, 4.0, 1e-9);
}

// The order is track, route, metadata and then a fixed default. A name that is empty or blank
// passes the turn to the next place.
TEST(GpxImporterTest, NamesComeFromTheRightPlace)
{
    struct Case {
        const char* what;
        QByteArray body;
        const char* name;
    };
    // Only the segment, without the trk around it, so that each case can put names before or after
    // it inside its own track.
    const QByteArray pts = "<trkseg>" + point("trkpt", 0, 0, 1) + point("trkpt", 0, 0.001, 1) + "</trkseg>";
    // In the third case the route's first name is empty and its second is not looked at, so the
    // metadata's "M" is used. In the last one CDATA, an entity and a character reference arrive as
    // separate pieces of text and must be joined.
    const Case cases[] = {
        {"track before route before metadata",
         "<metadata><name>M</name></metadata><rte><name>R</name></rte><trk><name>T</name>" + pts + "</trk>", "T"},
        {"an empty track name gives way to the route's",
         "<metadata><name>M</name></metadata><rte><name>R</name></rte><trk><name> </name>" + pts + "</trk>", "R"},
        {"only the first name child counts",
         "<rte><name></name><name>Second</name></rte><trk>" + pts + "</trk><metadata><name>M</name></metadata>", "M"},
        {"a later track's name", "<trk>" + pts + "</trk><trk><name>Later</name></trk>", "Later"},
        {"nested names are not the element's name",
         "<metadata><author><name>Author</name></author><link href=\"x\"><text>L</text></link></metadata><trk>" + pts
             + "</trk>",
         "Recorrido importado"},
        {"no name anywhere", "<trk>" + pts + "</trk>", "Recorrido importado"},
        {"CDATA and entities", "<trk><name><![CDATA[Alto & Bajo]]> &amp; m&#225;s</name>" + pts + "</trk>",
         "Alto & Bajo & más"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GpxImporter().parse(gpx11(c.body)).name, QString::fromUtf8(c.name)) << c.what;
}

// Extensions may reuse GPX element names under another namespace; those must not add points,
// heights or names.
TEST(GpxImporterTest, ElementsOfOtherSchemasDoNotCount)
{
    // The foreign point lies at 5°, 900 m up. If it were read, both the length and the highest
    // elevation would give it away.
    const QByteArray foreign
        = gpx11("<trk><name>T</name><trkseg>" + point("trkpt", 0, 0, 1)
                + "<extensions><x:trkpt xmlns:x=\"urn:other\" "
                  "lat=\"5\" lon=\"5\"><x:ele>900</x:ele></x:trkpt></extensions>"
                + point("trkpt", 0, 0.001, 1)
                + "</trkseg><extensions><o:name xmlns:o=\"urn:other\">Not this</o:name></extensions></trk>");
    const CourseRoute route = GpxImporter().parse(foreign);
    EXPECT_NEAR(route.totalDistanceMeters(), 0.001 * kOneDegreeMeters, 1e-6);
    EXPECT_EQ(route.maxElevationMeters(), 1.0);
    EXPECT_EQ(route.name, QStringLiteral("T"));

    // A document without any namespace reads the same.
    const QByteArray plain = "<gpx><trk><name>Sin espacio</name><trkseg>" + point("trkpt", 0, 0, 1)
                           + point("trkpt", 0, 0.001, 3) + "</trkseg></trk></gpx>";
    EXPECT_EQ(GpxImporter().parse(plain).name, QStringLiteral("Sin espacio"));
}

// A refusal is checked by its exact text, because that shows which check caught the document: the
// encoding, the DTD rule or the XML syntax.
TEST(GpxImporterTest, RefusesUnsafeOrBrokenInput)
{
    // Begins with "<trk>": the test of multi-byte names further down cuts off those five
    // characters to put a name inside the track.
    const QByteArray pts = "<trk><trkseg>" + point("trkpt", 0, 0, 1) + point("trkpt", 0, 0.001, 1) + "</trkseg></trk>";
    const std::string notUtf8 = "El GPX no es texto UTF-8 válido.";
    const std::string dtd = "El GPX trae una declaración DTD o de entidades, y eso no se admite.";
    struct Case {
        const char* what;
        QByteArray document;
        std::string failure;
    };
    // The Latin-1 case holds bytes that are valid UTF-8. Under the declared encoding they would
    // mean two other characters, so text beyond ASCII is refused when another encoding is
    // declared. The UTF-16 case gives its length of 14 because its zero bytes would otherwise end
    // the string. The DTD cases fail on the declaration itself, so no entity is expanded and no
    // external DTD is needed.
    const Case cases[] = {
        {"a stray byte", gpx11("<trk><name>Caf\xE9</name></trk>" + pts), notUtf8},
        {"an overlong encoding", gpx11("<trk><name>\xC0\xAF</name></trk>" + pts), notUtf8},
        {"an encoded surrogate", gpx11("<trk><name>\xED\xA0\x80</name></trk>" + pts), notUtf8},
        {"a cut sequence at the end", gpx11(pts) + "\xE2\x82", notUtf8},
        {"a NUL byte", gpx11(pts) + QByteArray(1, '\0'), notUtf8},
        {"UTF-16", QByteArray("\xFF\xFE<\0g\0p\0x\0/\0>\0", 14), notUtf8},
        {"Latin-1 text declared as such",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><gpx><trk><name>Caf\xC3\xA9</name></trk>" + pts + "</gpx>",
         notUtf8},
        {"an internal entity",
         "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY n \"Nombre\">]><gpx><trk><name>&n;</name>" + pts
             + "</trk></gpx>",
         dtd},
        {"an external DTD",
         "<?xml version=\"1.0\"?><!DOCTYPE gpx SYSTEM \"http://127.0.0.1:9/gpx.dtd\"><gpx>" + pts + "</gpx>", dtd},
        {"nested entities",
         "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
         "<gpx><trk><name>&d;&d;&d;&d;&d;&d;&d;&d;</name></trk></gpx>",
         dtd},
        {"an undeclared entity", gpx11("<trk><name>&nada;</name></trk>" + pts), "Entity 'nada' not declared."},
        {"tags that do not match", gpx11("<trk><name>x</nombre></trk>" + pts), "Opening and ending tag mismatch."},
        {"nothing at all", QByteArray(), "Premature end of document."},
        {"a cut document", gpx11(pts).left(120), "Premature end of document."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.document), c.failure) << c.what;

    // Plain ASCII reads the same in any ASCII-based encoding, so its declaration is harmless.
    EXPECT_NO_THROW(GpxImporter().parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><gpx>" + pts + "</gpx>"));
    // A byte-order mark and multi-byte text are fine.
    EXPECT_EQ(GpxImporter().parse("\xEF\xBB\xBF" + gpx11("<trk><name>Señal ⛰ 𝄞</name>" + pts.mid(5))).name,
              QStringLiteral("Señal ⛰ 𝄞"));
}

// Both limits are exact: one byte more than 64 MiB is refused and 64 MiB passes, and a profile may
// not go past 1,000,000 points.
TEST(GpxImporterTest, RefusesHugeFilesAndProfiles)
{
    const std::string tooBig = "El archivo GPX pesa más de 64 MiB.";
    EXPECT_EQ(GpxImporter::tooLargeMessage().toStdString(), tooBig);
    QByteArray huge = equatorTrack(2, 100.0);
    // Filled up with spaces after the closing tag, which XML allows, so size is the one thing
    // wrong with the document. Taking a byte off below makes it valid.
    huge.append(QByteArray(GpxImporter::kMaxBytes + 1 - huge.size(), ' '));
    EXPECT_EQ(failureOf(huge), tooBig);
    huge.chop(1);
    EXPECT_NO_THROW(GpxImporter().parse(huge)) << "exactly 64 MiB is allowed";
    // Gives the 64 MiB back before the rest of the test runs.
    huge = QByteArray();

    // The file is refused by its size, before it is read.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile sparse(dir.filePath(QStringLiteral("grande.gpx")));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // Sets the size without writing the content.
    ASSERT_TRUE(sparse.resize(GpxImporter::kMaxBytes + 1));
    sparse.close();
    try {
        GpxImporter().parseFile(sparse.fileName());
        FAIL() << "a file over 64 MiB";
    } catch (const GpxFormatError& e) {
        EXPECT_EQ(e.what(), tooBig);
    }
    try {
        GpxImporter().parseFile(dir.filePath(QStringLiteral("no-existe.gpx")));
        FAIL() << "a missing file";
    } catch (const GpxFormatError& e) {
        // Only the opening words are compared; what follows the colon is left open.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("No se pudo abrir el archivo GPX: "))) << e.what();
    }

    // 10,001 km at 10 m would be 1,000,101 profile points; 9,000 km is 900,001.
    const std::string tooLong = "El recorrido del GPX es demasiado largo: su perfil pasaría de 1.000.000 de puntos.";
    // Goes north along a meridian, where a latitude of at most 90° leaves room for about 10,007
    // km. 10,001 km is 89.94°, so the points themselves are valid and the length alone is refused.
    const auto twoPoints = [](double meters) {
        return gpx11("<trk><trkseg>" + point("trkpt", 0, 0, 0) + point("trkpt", meters / kOneDegreeMeters, 0, 0)
                     + "</trkseg></trk>");
    };
    EXPECT_EQ(failureOf(twoPoints(10'001'000.0)), tooLong);
    // The length is a whole number of steps here, so the last step is also the end and no extra
    // point is added.
    EXPECT_EQ(GpxImporter().parse(twoPoints(9'000'000.0)).points.size(), 900'001u);
}

TEST(GpxImporterTest, Utf8IsCheckedStrictlyAtEveryOffset)
{
    const QByteArray pts = "<trkseg>" + point("trkpt", 0, 0, 1) + point("trkpt", 0, 0.001, 1) + "</trkseg>";
    // The padding moves the text one byte at a time against the fixed start of the document. Nine
    // paddings cover all eight positions in a word and come back to the first.
    const auto named = [&](int padding, const QByteArray& text) {
        return gpx11("<trk><name>" + QByteArray(padding, 'x') + text + "</name>" + pts + "</trk>");
    };
    // The first and last code points of each length, and those next to the surrogates.
    const char* const valid[] = {"\xC2\x80",     "\xDF\xBF",     "\xE0\xA0\x80",     "\xED\x9F\xBF",
                                 "\xEE\x80\x80", "\xEF\xBF\xBD", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
    // Literals such as "\xC3" and "A" are kept apart because a hex escape takes in every hex digit
    // after it, and A is one. The last three each break off a sequence with a plain letter, so the
    // check has to look at every continuation byte and not just at the lead byte.
    const char* const invalid[] = {
        "\x80",             // a continuation byte alone
        "\xC1\xBF",         // two bytes for ASCII
        "\xE0\x9F\xBF",     // three bytes for two
        "\xF0\x8F\xBF\xBF", // four bytes for three
        "\xED\xBF\xBF",     // a low surrogate
        "\xF4\x90\x80\x80", // past U+10FFFF
        "\xF5\x80\x80\x80", // no such lead byte
        "\xC3"
        "A", // a lead byte without its continuation
        "\xE2\x82"
        "A",
        "\xF0\x9F\x98"
        "A",
    };
    // Every place within an eight-byte word, since plain text is checked a word at a time.
    for (int padding = 0; padding < 9; ++padding) {
        // The name must come back whole, padding included, so accepting the bytes is not enough:
        // they must also decode to the right character.
        for (const char* text : valid) {
            EXPECT_EQ(GpxImporter().parse(named(padding, text)).name, QString(padding, u'x') + QString::fromUtf8(text))
                << padding << " " << QByteArray(text).toHex().constData();
        }
        for (const char* text : invalid) {
            EXPECT_EQ(failureOf(named(padding, text)), "El GPX no es texto UTF-8 válido.")
                << padding << " " << QByteArray(text).toHex().constData();
        }
        // A zero byte is refused with the same message at each offset. The explicit length of 3
        // keeps it inside the array.
        EXPECT_EQ(failureOf(named(padding, QByteArray("a\0b", 3))), "El GPX no es texto UTF-8 válido.") << padding;
    }
}

// An element counts by the namespace it belongs to, whatever prefix it is written with. A document
// whose root has no namespace is read by plain names.
TEST(GpxImporterTest, NamespacesAreReadNotSpelled)
{
    const QByteArray pts = point("trkpt", 0, 0, 1) + point("trkpt", 0, 0.001, 3);
    struct Case {
        const char* what;
        QByteArray document;
        const char* name;
    };
    // Apart from the prefix case, each document adds a third point at 0.002° with 900 m that must
    // be ignored. An empty xmlns takes an element out of the GPX namespace again, and attributes
    // with a prefix are not the plain lat and lon.
    const Case cases[] = {
        {"GPX elements under a prefix",
         "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\"><g:trk><g:name>Con prefijo</g:name><g:trkseg>"
         "<g:trkpt lat=\"0\" lon=\"0\"><g:ele>1</g:ele></g:trkpt><g:trkpt lat=\"0\" lon=\"0.001\"><g:ele>3</g:ele>"
         "</g:trkpt></g:trkseg></g:trk></g:gpx>",
         "Con prefijo"},
        {"no namespace inside a GPX 1.1 document",
         gpx11("<trk><name>T</name><trkseg>" + pts
               + "<trkpt xmlns=\"\" lat=\"0\" lon=\"0.002\"><ele>900</ele></trkpt></trkseg>"
                 "<rte xmlns=\"\"><name>Not this</name></rte></trk>"),
         "T"},
        {"a namespace inside a document without one",
         "<gpx><trk><name>Sin espacio</name><trkseg>" + pts
             + "<trkpt xmlns=\"urn:other\" lat=\"0\" lon=\"0.002\"><ele>900</ele></trkpt></trkseg></trk></gpx>",
         "Sin espacio"},
        {"the ele of another schema is no elevation",
         gpx11("<trk><trkseg>" + pts
               + "<trkpt lat=\"0\" lon=\"0.002\" xmlns:o=\"urn:other\"><o:ele>900</o:ele></trkpt></trkseg></trk>"),
         "Recorrido importado"},
        {"prefixed coordinates are other attributes",
         gpx11("<trk><trkseg>" + pts
               + "<trkpt xmlns:o=\"urn:other\" o:lat=\"0\" o:lon=\"0.002\"><ele>900</ele></trkpt></trkseg></trk>"),
         "Recorrido importado"},
    };
    // Only the two GPX points count in each.
    const CourseRoute twoPoints = GpxImporter().parse(gpx11("<trk><trkseg>" + pts + "</trkseg></trk>"));
    // Names differ from case to case, so only the points are held against the plain two-point
    // track.
    for (const Case& c : cases) {
        const CourseRoute route = GpxImporter().parse(c.document);
        EXPECT_EQ(route.name, QString::fromUtf8(c.name)) << c.what;
        EXPECT_EQ(route.points, twoPoints.points) << c.what;
    }
}

// Here too a complete and valid track does not save a document with an error elsewhere: nothing of
// it is returned.
TEST(GpxImporterTest, MoreParserErrors)
{
    const QByteArray pts = "<trk><trkseg>" + point("trkpt", 0, 0, 1) + point("trkpt", 0, 0.001, 1) + "</trkseg></trk>";
    struct Case {
        const char* what;
        QByteArray document;
        std::string failure;
    };
    // In the first two cases the fault comes after the closing gpx tag, so reading has to go on to
    // the end of the input. The reference &#1; is written correctly, but XML 1.0 does not allow
    // that character.
    const Case cases[] = {
        {"a second root", gpx11(pts) + "<gpx/>", "Extra content at end of document."},
        {"text after the root", gpx11(pts) + "x", "Extra content at end of document."},
        {"a prefix never declared", gpx11("<x:trk/>" + pts), "Unbound prefix."},
        {"a stray angle bracket", gpx11("<trk <>" + pts), "Not well-formed (invalid token)."},
        {"a character reference to no character", gpx11("<trk><name>&#1;</name></trk>" + pts),
         "Reference to invalid character number."},
        {"a parameter entity pulling a file",
         "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY % p SYSTEM \"file:///etc/hostname\"> %p;]><gpx>" + pts
             + "</gpx>",
         "El GPX trae una declaración DTD o de entidades, y eso no se admite."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.document), c.failure) << c.what;
}

TEST(GpxImporterTest, LargeDocumentsReadTheSameAcrossSlices)
{
    // The parser takes large documents in slices of 256 KiB; text, numbers and errors may straddle a cut.
    const qsizetype slice = 256 * 1024;
    // Ends inside an open comment. The filling goes there, where its length changes nothing in the
    // route.
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\"><!--";
    // The ñ takes two bytes and the elevation has six characters, so a cut can fall within a
    // single letter or a number. Both points have the same height, which smoothing leaves as it
    // is.
    const QByteArray body = "<trk><name>Señal de cruce</name><trkseg>"
                            "<trkpt lat=\"0\" lon=\"0\"><ele>1234.5</ele></trkpt>"
                          + point("trkpt", 0, 0.001, 1234.5) + "</trkseg></trk></gpx>";
    const qsizetype eleEnd = body.indexOf("</ele>");
    // The first slice ends at every offset of the body from just before its name to just after its first elevation.
    for (qsizetype cut = -2; cut <= eleEnd + 1; ++cut) {
        SCOPED_TRACE(cut);
        // The 4 is the length of the closing " -->", so the padded part is slice − cut bytes long.
        // With cut = 5 the first slice ends right after "<trk>"; with −2 it ends inside the
        // comment's closing mark.
        const QByteArray padded = head + QByteArray(slice - cut - head.size() - 4, 'x') + " -->";
        ASSERT_EQ(padded.size() + cut, slice);
        const CourseRoute route = GpxImporter().parse(padded + body);
        EXPECT_EQ(route.name, QStringLiteral("Señal de cruce"));
        // An elevation cut into "12" and "34.5" must be put together again; taking either piece
        // alone would change the highest or lowest value.
        EXPECT_EQ(route.maxElevationMeters(), 1234.5);
        EXPECT_EQ(route.minElevationMeters(), 1234.5);

        // The entity begins 11 bytes after the padding, so the cuts from 12 to 16 split its name,
        // and the message must still give it whole.
        EXPECT_EQ(failureOf(padded + "<trk><name>&nada;</name></trk></gpx>"), "Entity 'nada' not declared.");
        // Sixty bytes of the body end inside the first trkpt tag, so the input stops in the middle
        // of markup.
        EXPECT_EQ(failureOf(padded + body.left(60)), "Premature end of document.");
    }
}

} // namespace
