#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/kit/icon.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"
#include "ui/settings/profile_model.h"
#include "ui/settings/profile_page_services.h"
#include "ui/settings/profile_sheet.h"

#include <QAbstractButton>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QStackedWidget;

namespace kestrovel {

class Button;
class ProgressRing;

// One row of the profile: an icon, the value as its title and what it is below; a tap opens the sheet.
class ProfileRow final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;

    ProfileRow(Icon icon, const QString& label, Theme theme, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const { return text(); }
    QString label() const { return m_label; }
    QSize sizeHint() const override { return {240, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon m_icon;
    QString m_label;
    Theme m_theme;
};

// The rider's profile: name, FTP and weight with watts per kilogram, created or edited in a bottom sheet, then
// stored and pushed. The logic is ProfileModel's; this page renders it and runs the sheet.
class ProfileScreen final : public Page {
    Q_OBJECT
public:
    using Services = ProfilePageServices;

    explicit ProfileScreen(Services services, Theme theme = {}, QWidget* parent = nullptr);

    ProfileModel& model() { return *m_model; }
    // Opens the sheet, as every row and button does.
    void edit();
    // The sheet shown now, or null.
    ProfileSheet* openSheet() const { return m_sheet; }
    bool isEditing() const { return m_editing; }

    QLabel* emptyLabel() const { return m_empty; }
    Button* createButton() const { return m_create; }
    Button* editButton() const { return m_edit; }
    ProfileRow* nameRow() const { return m_nameRow; }
    ProfileRow* ftpRow() const { return m_ftpRow; }
    ProfileRow* weightRow() const { return m_weightRow; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showModel();
    QCoro::Task<> runEdit();

    Services m_services;
    Theme m_theme;
    ProfileModel* m_model;
    QStackedWidget* m_states = nullptr;
    QLabel* m_empty = nullptr;
    Button* m_create = nullptr;
    Button* m_edit = nullptr;
    ProfileRow* m_nameRow = nullptr;
    ProfileRow* m_ftpRow = nullptr;
    ProfileRow* m_weightRow = nullptr;
    QPointer<ProfileSheet> m_sheet;
    bool m_editing = false;
};

} // namespace kestrovel
