#pragma once

#include "core/clock.h"
#include "core/observable.h"
#include "domain/cyclist_profile.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrovel {

class ProfileRepository;
class ProfileSync;
class Scheduler;

// Sends the active profile in the background and answers once the push has ended or `limit` has passed, whichever
// comes first; the push goes on after a time-out and its failure stays silent. Nothing of the caller is touched
// after the wait, so the caller may be gone by then. `sync` must outlive the push.
QCoro::Task<> pushWithin(ProfileSync& sync, Scheduler& scheduler, Millis limit);

// The state and rules of the settings screen without any widget: the loaded profile, the form's texts, the kit
// colour and ride mode, the messages under the fields, loading and saving. Notifies after every change; the
// screen renders it. Owned by the screen; its services outlive it.
class SettingsModel final : public Observable {
    Q_OBJECT
public:
    static constexpr int kInitialFtp = 220;
    // How long a save waits on the push before the page closes anyway.
    static constexpr Millis kPushWait{6000};

    struct Services {
        ProfileRepository& profiles;
        ProfileSync& profileSync;
        Scheduler& scheduler;
    };

    enum class SaveOutcome { Saved, Invalid, NothingLoaded, Busy, Failed };

    static QString title() { return QStringLiteral("Configuración"); }
    static QString noProfileText() { return QStringLiteral("Primero creá tu perfil desde la pantalla de inicio."); }
    static QString saveText() { return QStringLiteral("Guardar"); }
    static QString savingText() { return QStringLiteral("Guardando…"); }
    static QString savedText() { return QStringLiteral("Guardado"); }
    static QString saveFailedText() { return QStringLiteral("No se pudo guardar."); }

    explicit SettingsModel(Services services, QObject* parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    const std::optional<CyclistProfile>& profile() const { return m_profile; }

    const QString& name() const { return m_name; }
    const QString& ftp() const { return m_ftp; }
    const QString& weight() const { return m_weight; }
    std::optional<quint32> kitColor() const { return m_kitColor; }
    bool focusMode() const { return m_focusMode; }
    void setName(const QString& text);
    void setFtp(const QString& text);
    void setWeight(const QString& text);
    void setKitColor(quint32 argb);
    void setFocusMode(bool on);

    const std::optional<QString>& nameError() const { return m_nameError; }
    const std::optional<QString>& ftpError() const { return m_ftpError; }
    const std::optional<QString>& weightError() const { return m_weightError; }

    // Reads the active profile and fills the form from it.
    QCoro::Task<> load();
    // Validates, stores the form over the profile as it is now in the store, then waits on the push for at most
    // kPushWait. Failed: the store refused, the form keeps what was typed.
    QCoro::Task<SaveOutcome> save();

    // The edit the form makes, or none while a field is invalid (the messages are set then).
    std::optional<ProfileEdit> validate();

private:
    void clearError(std::optional<QString>& error);
    Services m_services;
    bool m_loading = true;
    bool m_saving = false;
    std::optional<CyclistProfile> m_profile;
    QString m_name;
    QString m_ftp;
    QString m_weight;
    std::optional<quint32> m_kitColor;
    bool m_focusMode = false;
    std::optional<QString> m_nameError;
    std::optional<QString> m_ftpError;
    std::optional<QString> m_weightError;
};

} // namespace kestrovel
