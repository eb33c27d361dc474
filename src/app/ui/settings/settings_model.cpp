/*
 * Holds the settings form as text and moves it to and from the stored profile. load() fills the
 * form, the setters follow the user's edits, and save() runs validate(), writes the edit over the
 * current profile and then waits a limited time for the push. Each coroutine checks after its
 * waits that the model still exists before touching members, because the page may close meanwhile.
 */
#include "ui/settings/settings_model.h"

#include "backend/profile_sync.h"
#include "core/completion.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "data/profile_repository.h"
#include "ui/settings/profile_fields.h"

#include <QPointer>

namespace kestrovel {

namespace {

// `done` is taken by value, so this coroutine keeps its own handle when pushWithin() has already
// returned at the limit.
QCoro::Task<> pushThenComplete(ProfileSync& sync, Completion<bool> done)
{
    QPointer<ProfileSync> alive = &sync;
    try {
        co_await sync.push();
    } catch (...) {
        // push() never fails; nothing may escape a task nobody awaits.
    }
    // Reached after a failed push too, so the waiting side need not sit out the full limit.
    done.complete(bool(alive));
}

} // namespace

QCoro::Task<> pushWithin(ProfileSync& sync, Scheduler& scheduler, Millis limit)
{
    Completion<bool> done;
    // Started but not awaited: only the wait below is bound by the limit, while the push runs on
    // by itself.
    pushThenComplete(sync, done);
    co_await done.wait(scheduler, limit);
}

SettingsModel::SettingsModel(Services services, QObject* parent) :
    Observable(parent),
    m_services(services),
    m_ftp(QString::number(kInitialFtp))
{ }

void SettingsModel::setName(const QString& text)
{
    // No notification for the text itself, since it came from the field; listeners hear of it only
    // when a message is cleared.
    m_name = text;
    clearError(m_nameError);
}

void SettingsModel::setFtp(const QString& text)
{
    m_ftp = text;
    clearError(m_ftpError);
}

void SettingsModel::setWeight(const QString& text)
{
    m_weight = text;
    clearError(m_weightError);
}

void SettingsModel::clearError(std::optional<QString>& error)
{
    // An edit of the field answers its message; the next save checks it again.
    if (!error)
        return;
    error.reset();
    notifyListeners();
}

void SettingsModel::setKitColor(quint32 argb)
{
    if (m_kitColor == argb)
        return;
    m_kitColor = argb;
    notifyListeners();
}

void SettingsModel::setFocusMode(bool on)
{
    if (m_focusMode == on)
        return;
    m_focusMode = on;
    notifyListeners();
}

QCoro::Task<> SettingsModel::load()
{
    QPointer<SettingsModel> self = this;
    std::optional<CyclistProfile> profile;
    try {
        profile = co_await m_services.profiles.active();
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Settings: could not read the profile: ") + QString::fromUtf8(e.what()));
    }
    // After a failed read the code still goes on with an empty profile, so loading ends and the
    // screen shows its no-profile page.
    if (!self)
        co_return;
    m_profile = profile;
    m_name = profile ? profile->name : QString();
    m_ftp = QString::number(profile ? profile->ftpWatts : kInitialFtp);
    m_weight = profile && profile->weightKg ? weightFieldText(*profile->weightKg) : QString();
    m_kitColor = profile ? profile->kitColor : std::nullopt;
    m_focusMode = profile ? profile->focusMode : false;
    m_loading = false;
    notifyListeners();
}

// Checks all three fields before deciding, so one save attempt shows every message at once.
// Listeners are notified even when all pass, which removes old messages.
std::optional<ProfileEdit> SettingsModel::validate()
{
    const ProfileFieldTexts texts = settingsFieldTexts();
    m_nameError = kestrovel::nameError(m_name, texts);
    const std::optional<int> ftp = readSettingsFtp(m_ftp);
    m_ftpError = ftp ? std::nullopt : std::optional(texts.badFtp);
    const WeightReading weight = readWeight(m_weight);
    m_weightError = weight.kind == WeightReading::Kind::Invalid ? std::optional(badWeightText()) : std::nullopt;
    notifyListeners();
    if (m_nameError || m_ftpError || m_weightError)
        return std::nullopt;
    return ProfileEdit{
        .name = m_name.trimmed(),
        .ftpWatts = ftp,
        // Empty keeps the stored weight: it cannot be cleared here.
        .weightKg = weight.kind == WeightReading::Kind::Number ? std::optional(weight.kg) : std::nullopt,
        .kitColor = m_kitColor,
        .focusMode = m_focusMode,
    };
}

QCoro::Task<SettingsModel::SaveOutcome> SettingsModel::save()
{
    if (m_saving || m_loading)
        co_return SaveOutcome::Busy;
    if (!m_profile)
        co_return SaveOutcome::NothingLoaded;
    const std::optional<ProfileEdit> edit = validate();
    if (!edit)
        co_return SaveOutcome::Invalid;
    // There is no suspension between the check at the top and this line, so a second save() finds
    // the flag set and answers Busy.
    m_saving = true;
    notifyListeners();

    QPointer<SettingsModel> self = this;
    // Services are held apart from `this`: the store and the push go on when the page closes meanwhile.
    const Services services = m_services;
    // Copied because m_profile goes away with the model, while the store step may still need it.
    const CyclistProfile loaded = *m_profile;
    bool stored = false;
    try {
        // The form goes over the profile as it is now, so a sync that landed while the page was open stays.
        std::optional<CyclistProfile> current = co_await services.profiles.active();
        // If the active profile has another id, or there is none, the edit goes over the copy
        // loaded earlier, so it never lands on a different rider's profile.
        CyclistProfile updated = (current && current->id == loaded.id ? *current : loaded).copyWith(*edit);
        co_await services.profiles.update(updated);
        stored = true;
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Settings: could not store the profile: ") + QString::fromUtf8(e.what()));
    }
    if (!stored) {
        if (self) {
            m_saving = false;
            notifyListeners();
        }
        co_return SaveOutcome::Failed;
    }
    // Runs only after the local store has succeeded, and its result is not looked at: a slow or
    // failed push still counts as Saved.
    co_await pushWithin(services.profileSync, services.scheduler, kPushWait);
    if (self) {
        m_saving = false;
        notifyListeners();
    }
    co_return SaveOutcome::Saved;
}

} // namespace kestrovel
