#pragma once

#include "ui/kit/page.h"
#include "ui/kit/theme.h"

class QLabel;

namespace kestrovel {

// Why the store could not be opened: the file it tried and the reason, as the database gave it.
struct StoreFailure {
    QString filePath;
    QString reason;

    bool operator==(const StoreFailure&) const = default;
};

struct StoreErrorTexts {
    static QString title();
    static QString explanation();
    static QString fileLine(const QString& filePath);
    static QString reasonLine(const QString& reason);
};

// The root screen when the store cannot be opened: a plain page that names the file and the reason and offers
// nothing else, so no ride is ever recorded that could not be saved. Both texts are shown literally.
class StoreErrorScreen final : public Page {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 520;

    explicit StoreErrorScreen(StoreFailure failure, Theme theme = {}, QWidget* parent = nullptr);

    const StoreFailure& failure() const { return m_failure; }
    QLabel* fileLabel() const { return m_file; }
    QLabel* reasonLabel() const { return m_reason; }

    bool allowsBack() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StoreFailure m_failure;
    Theme m_theme;
    QLabel* m_file;
    QLabel* m_reason;
};

} // namespace kestrovel
