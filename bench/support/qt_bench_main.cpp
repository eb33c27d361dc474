// The main() of the benchmark programs that need Qt running: the database worker answers through queued calls, and
// the views and the scene paint with the app's fonts and icons. Offscreen unless QT_QPA_PLATFORM says otherwise.

#include "core/log.h"
#include "ui/kit/fonts.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    kestrovel::setLogSink(kestrovel::writeLogLineToStandardError);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kestrovel::loadAppFonts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
