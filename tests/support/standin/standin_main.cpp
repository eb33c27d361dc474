// The stand-in service as a program of its own, for running the app against this computer:
//   kestrovel-standin --port 8787 [--verify-at-once] [--quiet] [--state FILE] [--demo-account EMAIL]
// then start the app with KESTROVEL_BASE_URL=http://127.0.0.1:8787. On standard output it prints the address it
// listens on (useful with --port 0) and the demo account, one line each, for scripts to read.
#include "standin_service.h"
#include "standin_state_file.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/scheduler.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

using namespace kestrovel;

// Builds the service step by step: options, catalogue, saved state, demo account, first save, and
// only then the listening socket, so no request meets a half-prepared service. Returns 2 for a bad
// port or e-mail value and 1 when the state file or the listening fails.
int main(int argc, char** argv)
{
    // Comes first, so that log lines from the whole run go to this sink and stay apart from the
    // lines scripts read on standard output.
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
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("Keep accounts, tokens and rides in this file across restarts (written after each change)."),
        QStringLiteral("file"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo-account"),
        QStringLiteral(
            "A verified account with this e-mail; its password is made once, kept in the state and printed."),
        QStringLiteral("email"));
    parser.addOptions({portOption, verifyOption, quietOption, stateOption, demoOption});
    // Ends the program by itself for --help or an unknown option.
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // Text and negative numbers fail in toUInt(). The upper bound matters for the cast to quint16
    // further down, which would turn 70000 into 4464.
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "kestrovel-standin: not a port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    // The clock and the scheduler are declared before the service that is given them, so they are
    // destroyed after it.
    SystemClock clock;
    QtScheduler scheduler;
    standin::Settings settings;
    settings.verifyAtOnce = parser.isSet(verifyOption);
    settings.seedPlannedWorkouts = true;
    settings.logRequests = !parser.isSet(quietOption);
    standin::StandinService service(clock, scheduler, settings);
    service.seedCatalogue();

    // Stays null without --state, and then nothing is loaded or saved here. Declared after the
    // service it works with, so it is destroyed first.
    std::unique_ptr<standin::StandinStateFile> stateFile;
    if (parser.isSet(stateOption)) {
        stateFile = std::make_unique<standin::StandinStateFile>(service, parser.value(stateOption));
        // Loaded before the demo account is ensured, so that an account kept from an earlier run
        // is already there. A failed load ends the program before the save below could write to
        // that file.
        if (!stateFile->load()) {
            std::fprintf(stderr, "kestrovel-standin: %s\n", qPrintable(stateFile->errorString()));
            return 1;
        }
    }
    QString demoPassword;
    if (parser.isSet(demoOption)) {
        // Only a rough check: one @ anywhere in the value is enough.
        if (!parser.value(demoOption).contains(QLatin1Char('@'))) {
            std::fprintf(stderr, "kestrovel-standin: not an e-mail address: %s\n",
                         qPrintable(parser.value(demoOption)));
            return 2;
        }
        demoPassword = service.ensureDemoAccount(parser.value(demoOption));
    }
    // Saves once before listening, so the demo account is on file before its password is printed,
    // and a file that cannot be written shows up at the start.
    if (stateFile && !stateFile->save()) {
        std::fprintf(stderr, "kestrovel-standin: %s\n", qPrintable(stateFile->errorString()));
        return 1;
    }

    if (!service.listen(quint16(port))) {
        std::fprintf(stderr, "kestrovel-standin: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(service.errorString()));
        return 1;
    }
    // Printed only after listen() has succeeded, since with port 0 the real port is not known
    // earlier.
    std::printf("Kestrovel stand-in service on %s\n", qPrintable(service.baseUrl()));
    // The password is empty when no demo account was asked for, and the line is then left out.
    if (!demoPassword.isEmpty()) {
        std::printf("Demo account: %s password: %s\n", qPrintable(parser.value(demoOption).trimmed()),
                    qPrintable(demoPassword));
    }
    // Standard output may be a file or a pipe that a script is reading while the stand-in runs.
    std::fflush(stdout);
    return app.exec();
}
