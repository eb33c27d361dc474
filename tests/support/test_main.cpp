#include "core/log.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

// Every test binary runs offscreen in a pinned zone and locale: UTC, or the zone given as --tz=ZONE (CTest's
// list-valued ENVIRONMENT does not survive test discovery, so the zone travels as an argument). Log lines go to
// standard error, where CTest keeps them beside the failures; LogCapture swaps the sink for a while. Settings and
// data go to a folder of the process's own, so parallel tests never share Qt's settings file nor the rider's.
int main(int argc, char** argv)
{
    kestrovel::setLogSink(kestrovel::writeLogLineToStandardError);

    std::string zone = "UTC";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--tz=", 5) == 0)
            zone = argv[i] + 5;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;

    setenv("TZ", zone.c_str(), 1);
    tzset();
    setenv("LC_ALL", "C.UTF-8", 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir home;
    if (home.isValid()) {
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    }

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
