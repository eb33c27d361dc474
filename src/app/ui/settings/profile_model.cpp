/*
 * Carries the profile between the repository and the editors. Stored values become field texts,
 * checkProfileSheet turns typed texts into messages or a form, and apply stores a form, reloads
 * the model and then starts the push. load and apply are coroutines that can outlast the model, so
 * after a wait they check a QPointer before touching its members.
 */
#include "ui/settings/profile_model.h"

#include "core/log.h"
#include "data/profile_repository.h"
#include "ui/settings/profile_fields.h"
#include "ui/settings/settings_model.h"

#include <QPointer>

namespace kestrovel {

ProfileSheetFields profileSheetFields(const std::optional<CyclistProfile>& profile)
{
    if (!profile)
        return {.name = QString(), .ftp = QString::number(SettingsModel::kInitialFtp), .weight = QString()};
    return {
        .name = profile->name,
        .ftp = QString::number(profile->ftpWatts),
        .weight = profile->weightKg ? weightFieldText(*profile->weightKg) : QString(),
        .kitColor = profile->kitColor,
    };
}

ProfileSheetCheck checkProfileSheet(const ProfileSheetFields& fields)
{
    // Every field is checked before returning, so all the messages can appear together.
    const ProfileFieldTexts texts = sheetFieldTexts();
    ProfileSheetCheck check;
    check.nameError = nameError(fields.name, texts);
    const std::optional<int> ftp = readSheetFtp(fields.ftp);
    if (!ftp)
        check.ftpError = texts.badFtp;
    const WeightReading weight = readWeight(fields.weight);
    if (weight.kind == WeightReading::Kind::Invalid)
        check.weightError = badWeightText();
    if (check.nameError || check.ftpError || check.weightError)
        return check;
    // Reached only without errors, so `ftp` holds a number here. A blank weight is no error and
    // goes into the form as no value.
    check.form = ProfileForm{
        .name = fields.name.trimmed(),
        .ftp = *ftp,
        .weight = weight.kind == WeightReading::Kind::Number ? std::optional(weight.kg) : std::nullopt,
        .kitColor = fields.kitColor,
    };
    return check;
}

QString ftpRowText(int ftpWatts)
{
    return QString::number(ftpWatts) + QStringLiteral(" W");
}

QString weightRowText(const std::optional<double>& weightKg, int ftpWatts)
{
    if (!weightKg)
        return QStringLiteral("Sin cargar");
    QString text = QString::number(*weightKg, 'f', 1) + QStringLiteral(" kg");
    // Zero weight would divide by zero, so it shows the kilograms alone. 250 W at 72.5 kg gives
    // "72.5 kg · 3.45 W/kg".
    if (*weightKg > 0.0)
        text += QStringLiteral(" · ") + QString::number(ftpWatts / *weightKg, 'f', 2) + QStringLiteral(" W/kg");
    return text;
}

ProfileModel::ProfileModel(Services services, QObject* parent) : Observable(parent), m_services(services) { }

QCoro::Task<> ProfileModel::load()
{
    // Becomes null if the model is destroyed during the wait below.
    QPointer<ProfileModel> self = this;
    std::optional<CyclistProfile> profile;
    try {
        profile = co_await m_services.profiles.active();
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Profile screen: could not read the profile: ") + QString::fromUtf8(e.what()));
        // Once loading is over, a failed reload keeps the profile already held and notifies
        // nobody.
        if (self && m_loading) {
            m_loading = false;
            notifyListeners();
        }
        co_return;
    }
    if (!self)
        co_return;
    m_profile = std::move(profile);
    m_loading = false;
    notifyListeners();
}

QCoro::Task<bool> ProfileModel::apply(ProfileForm form)
{
    QPointer<ProfileModel> self = this;
    // Held apart from `this`: the store and the push go on when the page closes meanwhile.
    const Services services = m_services;
    try {
        std::optional<CyclistProfile> current = co_await services.profiles.active();
        if (!current) {
            NewProfile created{.name = form.name, .ftpWatts = form.ftp, .weightKg = form.weight};
            // The colour goes in by a second write, made over the profile that create returned.
            CyclistProfile stored = co_await services.profiles.create(std::move(created));
            if (form.kitColor) {
                CyclistProfile coloured = stored.copyWith(ProfileEdit{.kitColor = form.kitColor});
                co_await services.profiles.update(std::move(coloured));
            }
        } else {
            // Over the profile as it is now: birth date, focus mode and anything a sync brought stay.
            CyclistProfile updated = current->copyWith(ProfileEdit{
                .name = form.name,
                .ftpWatts = form.ftp,
                .weightKg = form.weight,
                .kitColor = form.kitColor,
            });
            co_await services.profiles.update(std::move(updated));
        }
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Profile screen: could not store the profile: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    // Reloading comes before the push, so an open page shows the stored profile without waiting
    // for the sync.
    if (self)
        co_await load();
    // Uses the local copy because the model may be gone by now. The true returned below means the
    // profile was stored; it does not report how the push went.
    co_await pushWithin(services.profileSync, services.scheduler, SettingsModel::kPushWait);
    co_return true;
}

} // namespace kestrovel
