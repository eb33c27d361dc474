// The stand-in service as a program of its own, for running the app against this computer:
//   kestrovel-standin --port 8787 [--verify-at-once] [--quiet]
// then start the app with KESTROVEL_BASE_URL=http://127.0.0.1:8787.
#include "standin_service.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/scheduler.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace kestrovel;

int main(int argc, char** argv)
{
    setLogSink(writeLogLineToStandardError);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrovel-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A stand-in of the Kestrovel service in memory, on 127.0.0.1 over plain HTTP, for development and tests."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringList{QStringLiteral("p"), QStringLiteral("port")},
                                        QStringLiteral("Port to listen on (0 picks a free one)."),
                                        QStringLiteral("port"), QStringLiteral("8787"));
    const QCommandLineOption verifyOption(QStringLiteral("verify-at-once"),
                                          QStringLiteral("New accounts start with their e-mail verified."));
    const QCommandLineOption quietOption(QStringLiteral("quiet"), QStringLiteral("Do not print one line per request."));
    parser.addOptions({portOption, verifyOption, quietOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "kestrovel-standin: not a port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    SystemClock clock;
    QtScheduler scheduler;
    standin::Settings settings;
    settings.verifyAtOnce = parser.isSet(verifyOption);
    settings.seedPlannedWorkouts = true;
    settings.logRequests = !parser.isSet(quietOption);
    standin::StandinService service(clock, scheduler, settings);
    service.seedCatalogue();
    if (!service.listen(quint16(port))) {
        std::fprintf(stderr, "kestrovel-standin: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(service.errorString()));
        return 1;
    }
    logLine(QStringLiteral("Kestrovel stand-in service on %1").arg(service.baseUrl()));
    return app.exec();
}
