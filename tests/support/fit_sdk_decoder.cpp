/*
 * Runs the decode script once for the whole list of files in a Node.js child process and parses
 * the JSON it prints on standard output.
 */
#include "fit_sdk_decoder.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace kestrovel::test {

nlohmann::json decodeWithFitSdk(const QStringList& files)
{
    const QString node = QStringLiteral(KESTROVEL_NODE);
    const QString sdk = QStringLiteral(KESTROVEL_FITSDK_DIR);
    // CMake's find_program leaves a value ending in NOTFOUND when it finds nothing, so a non-empty
    // path alone does not prove that Node.js is there.
    if (node.isEmpty() || node.endsWith(QStringLiteral("NOTFOUND")) || !QFileInfo::exists(sdk)) {
        ADD_FAILURE() << "Node.js or the FIT SDK is missing (" << sdk.toStdString() << "): run scripts/setup.sh";
        return nlohmann::json::array();
    }
    QProcess process;
    process.start(node, QStringList{QStringLiteral(KESTROVEL_FIT_DECODE_SCRIPT), sdk} + files);
    // A child process that reads files: no timers involved, and it ends by itself.
    if (!process.waitForFinished(120'000) || process.exitCode() != 0) {
        ADD_FAILURE() << "the decoder failed: " << process.readAllStandardError().toStdString();
        return nlohmann::json::array();
    }
    return nlohmann::json::parse(process.readAllStandardOutput().toStdString());
}

} // namespace kestrovel::test
