#pragma once

#include "core/observable.h"
#include "domain/cyclist_profile.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrovel {

class ProfileRepository;
class ProfileSync;
class Scheduler;

// What the profile sheet hands back once its fields pass.
struct ProfileForm {
    QString name;
    int ftp = 0;
    std::optional<double> weight;
    std::optional<quint32> kitColor;

    bool operator==(const ProfileForm&) const = default;
};

// The sheet's fields as typed.
struct ProfileSheetFields {
    QString name;
    QString ftp;
    QString weight;
    std::optional<quint32> kitColor;

    bool operator==(const ProfileSheetFields&) const = default;
};

// The sheet's fields filled from a profile, or the defaults for a new one.
ProfileSheetFields profileSheetFields(const std::optional<CyclistProfile>& profile);

// The sheet's verdict: the form when every field passes, else the message of each field that does not.
struct ProfileSheetCheck {
    std::optional<ProfileForm> form;
    std::optional<QString> nameError;
    std::optional<QString> ftpError;
    std::optional<QString> weightError;
};
ProfileSheetCheck checkProfileSheet(const ProfileSheetFields& fields);

// The texts of the profile screen's rows.
QString ftpRowText(int ftpWatts);
// "Sin cargar" without a weight; "72.5 kg · 3.45 W/kg", the watts per kilogram only above 0 kg.
QString weightRowText(const std::optional<double>& weightKg, int ftpWatts);

// The state and rules of the profile screen without any widget: the active profile, loading, and the edit that
// stores the sheet's form. Notifies after every change. Owned by the screen; its services outlive it.
class ProfileModel final : public Observable {
    Q_OBJECT
public:
    struct Services {
        ProfileRepository& profiles;
        ProfileSync& profileSync;
        Scheduler& scheduler;
    };

    static QString title() { return QStringLiteral("Mi perfil"); }
    static QString emptyText() { return QStringLiteral("Todavía no cargaste tus datos"); }
    static QString createText() { return QStringLiteral("Crear mi perfil"); }
    static QString editText() { return QStringLiteral("Editar"); }

    explicit ProfileModel(Services services, QObject* parent = nullptr);

    bool isLoading() const { return m_loading; }
    const std::optional<CyclistProfile>& profile() const { return m_profile; }

    QCoro::Task<> load();
    // Creates the first profile, or writes the form over the active profile as it is now, then loads again and
    // pushes (waiting on the push for at most SettingsModel::kPushWait). False when the store refused.
    QCoro::Task<bool> apply(ProfileForm form);

private:
    Services m_services;
    bool m_loading = true;
    std::optional<CyclistProfile> m_profile;
};

} // namespace kestrovel
