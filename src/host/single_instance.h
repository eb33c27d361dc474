#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace kestrovel {

// One running app per data folder. The first start holds a lock file in the folder and listens on a local socket;
// a later start with the same folder finds the lock held, asks the running app to raise its window and should then
// leave with exit code 0. A lock left by a crashed process is taken over. Lives on the UI thread.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role {
        // This process holds the folder; raiseRequested() tells when another start wants the window shown.
        Primary,
        // Another process holds the folder; this one should quit.
        Secondary,
    };

    struct Options {
        // How long a later start waits for the running app to take its message.
        std::chrono::milliseconds contactTimeout{2000};
    };

    // Creates the folder when missing. Blocks for at most `contactTimeout` when the folder is held by another
    // process. When the lock cannot be taken for a reason other than another owner (a read-only folder, say), the
    // process runs as Primary without the lock rather than not at all.
    static std::unique_ptr<SingleInstance> acquire(const QString& folder, const Options& options);
    static std::unique_ptr<SingleInstance> acquire(const QString& folder) { return acquire(folder, Options{}); }

    ~SingleInstance() override;

    Role role() const { return m_role; }
    bool isPrimary() const { return m_role == Role::Primary; }
    // For a Secondary: whether the running app received the request to raise its window.
    bool raiseDelivered() const { return m_raiseDelivered; }

    // The local socket's name for a data folder: short whatever the folder's path (a socket path has a limit of
    // about a hundred bytes), the same for every spelling of one folder, different for different folders.
    static QString serverNameFor(const QString& folder);
    // The lock file inside the data folder.
    static QString lockFilePathFor(const QString& folder);

Q_SIGNALS:
    // The primary received a later start's request to show its window.
    void raiseRequested();

private:
    SingleInstance(Role role, const QString& folder);
    void listen(const QString& name);
    void takeConnection();
    void readMessage(QLocalSocket* socket);

    Role m_role;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
    bool m_raiseDelivered = false;
};

} // namespace kestrovel
