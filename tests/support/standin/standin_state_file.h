#pragma once

#include <QObject>
#include <QString>

namespace kestrovel::standin {

class StandinService;

// Keeps a stand-in's state in a file across restarts: load() reads it once at start, and every change of the kept
// state is written at once, through a temporary file that replaces the old one, so a stand-in stopped at any moment
// leaves the previous state or the new one, never half a file. Lives on the service's thread; the service must
// outlive it.
class StandinStateFile final : public QObject {
    Q_OBJECT
public:
    StandinStateFile(StandinService& service, QString path, QObject* parent = nullptr);

    // A missing file is a fresh start. False, with errorString() telling why, when the file cannot be read or
    // holds no stand-in state; the service is then left as it was.
    bool load();
    // False, with errorString(), when the file could not be written.
    bool save();

    const QString& path() const { return m_path; }
    const QString& errorString() const { return m_error; }

private:
    void saveAfterChange();

    StandinService& m_service;
    QString m_path;
    QString m_error;
};

} // namespace kestrovel::standin
