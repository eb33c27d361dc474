#pragma once

#include "domain/course_route.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace kestrovel {

// A GPX document that cannot become a route. The message is Spanish and meant for the rider; the route picker
// shows it after "No se pudo leer el GPX: ".
class GpxFormatError : public std::runtime_error {
public:
    explicit GpxFormatError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Turns a GPX document (track, route or way points with latitude, longitude and elevation) into an elevation
// profile resampled every `stepMeters` and smoothed over `smoothWindowMeters`. An imported route is never a loop.
// The document is outside input: it must be UTF-8, at most 64 MiB, without DTD or entity declarations, and may
// resample to at most 1,000,000 points. Stateless; safe to share.
class GpxImporter {
public:
    static constexpr std::int64_t kMaxBytes = 64 * 1024 * 1024;
    static constexpr std::int64_t kMaxProfilePoints = 1'000'000;
    // Closer points are the same place: a stopped logger or a 10 Hz track.
    static constexpr double kMinSegmentMeters = 0.5;

    struct Settings {
        double stepMeters = 10.0;
        double smoothWindowMeters = 50.0;
    };

    GpxImporter() = default;
    // A step of zero or less leaves the profile at the measured points.
    explicit GpxImporter(Settings settings) : m_settings(settings) { }

    const Settings& settings() const { return m_settings; }

    // What a document over kMaxBytes fails with, also for one refused before it was read whole.
    static QString tooLargeMessage();

    // `name` given (a catalogue route) wins over the document's own. Throws GpxFormatError.
    CourseRoute parse(const QByteArray& document, std::optional<QString> name = std::nullopt) const;
    // Reads the file (refusing one over the size limit before reading it) and parses it.
    CourseRoute parseFile(const QString& path, std::optional<QString> name = std::nullopt) const;

private:
    Settings m_settings;
};

} // namespace kestrovel
