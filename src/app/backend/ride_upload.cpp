/*
 * Builds the JSON body for one ride's upload and sorts a failed upload into "this ride was
 * refused" or "the service failed". The two functions share no state; the second decides whether a
 * caller may go on to other rides.
 */
#include "backend/ride_upload.h"

#include "backend/backend_exception.h"
#include "core/json_read.h"
#include "core/numbers.h"
#include "domain/recorded_session.h"

#include <chrono>

namespace kestrovel {

namespace {

void putIfPresent(Json& json, const char* key, const std::optional<int>& value)
{
    if (value)
        json[key] = *value;
}

} // namespace

Json rideUploadBody(const RecordedSession& ride, const QByteArray& fit)
{
    Json json = Json::object();
    json["id"] = toUtf8String(ride.id);
    json["startedAt"] = timeToJson(ride.startedAt);
    // The cast cuts toward zero: a ride of 59.9 s is sent as 59.
    json["durationSeconds"] = std::chrono::duration_cast<std::chrono::seconds>(ride.duration).count();
    if (ride.workoutName)
        json["workoutName"] = toUtf8String(*ride.workoutName);
    putIfPresent(json, "ftpWatts", ride.ftpWatts);
    putIfPresent(json, "avgPower", ride.avgPower());
    putIfPresent(json, "maxPower", ride.maxPower());
    putIfPresent(json, "normalizedPower", ride.normalizedPower());
    putIfPresent(json, "avgCadence", ride.avgCadence());
    putIfPresent(json, "avgHeartRate", ride.avgHeartRate());
    putIfPresent(json, "maxHeartRate", ride.maxHeartRate());
    // A non-finite real would go out as null; the fields are required numbers.
    json["distanceMeters"] = finiteOr(ride.distanceMeters(), 0.0);
    json["totalAscentM"] = finiteOr(ride.totalAscentMeters(), 0.0);
    json["kilojoules"] = ride.kilojoules();
    putIfPresent(json, "tss", ride.tss());
    json["fitBase64"] = fit.toBase64().toStdString();
    return json;
}

// `failure` must hold an exception, since rethrowing a null exception_ptr is undefined. Rethrowing
// is how the type is recovered: an AnswerStatus is judged by its status, so 200 and 404 give
// Refused while 429 and 503 give Failed; another type gives Failed.
RideUploadOutcome uploadOutcomeOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AnswerStatus& answer) {
        const int status = answer.status();
        if (status >= 200 && status <= 299)
            return RideUploadOutcome::Refused;
        // A refused token, a timed-out request and throttling say nothing about this ride.
        if (status >= 400 && status <= 499 && status != 401 && status != 408 && status != 429)
            return RideUploadOutcome::Refused;
        return RideUploadOutcome::Failed;
    } catch (...) {
        return RideUploadOutcome::Failed;
    }
}

} // namespace kestrovel
