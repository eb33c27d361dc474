#include "standin_state_file.h"

#include "core/atomic_file.h"
#include "core/json_read.h"
#include "core/log.h"
#include "standin_service.h"

#include <QFile>

namespace kestrovel::standin {

StandinStateFile::StandinStateFile(StandinService& service, QString path, QObject* parent) :
    QObject(parent),
    m_service(service),
    m_path(std::move(path))
{
    connect(&m_service, &StandinService::keptStateChanged, this, &StandinStateFile::saveAfterChange);
}

bool StandinStateFile::load()
{
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    try {
        parseJsonObject(bytes);
        m_service.restoreKeptState(Json::parse(bytes.constBegin(), bytes.constEnd()));
    } catch (const std::exception& e) {
        m_error = QStringLiteral("%1 holds no stand-in state: %2").arg(m_path, QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

bool StandinStateFile::save()
{
    try {
        writeFileAtomically(m_path, QByteArray::fromStdString(m_service.keptState().dump(1)));
    } catch (const FileWriteError& e) {
        m_error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

void StandinStateFile::saveAfterChange()
{
    if (!save())
        logLine(QStringLiteral("Stand-in: the state was not saved: %1").arg(m_error));
}

} // namespace kestrovel::standin
