#pragma once

#include "backend/device_linking.h"
#include "core/clock.h"
#include "core/scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace kestrovel {

class AccountController;
class DeviceInfo;

// What the linking screen shows at one moment.
struct LinkDeviceView {
    LinkingStep step = LinkingStep::Requesting;
    // What the QR code carries: the verification address, empty when the service sent none.
    QByteArray qrData;
    QString userCode;
    QString countdown;
    // Expired or failed: the reason shown above the retry button.
    QString failure;

    bool operator==(const LinkDeviceView&) const = default;
};

// The logic of the linking screen: one DeviceLinking flow for this visit, its state as texts, and the retry.
// Notifies with changed() after every change of the flow and linked() once the phone has approved. Lives on the UI
// thread; everything passed in must outlive it.
class LinkDeviceModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        AccountController& accounts;
        const DeviceInfo& device;
        const Clock& clock;
        Scheduler& scheduler;
    };

    // `linkingPage` is the web page where the code can be typed instead (config::linkingPage()).
    LinkDeviceModel(Services services, const QString& linkingPage, QObject* parent = nullptr);
    ~LinkDeviceModel() override;

    // The screen's texts, in Spanish only.
    static QString title();
    static QString instructions();
    // "o entrá a <address> y escribí", above the user code.
    static QString addressLine(const QString& address);
    // "Vence en m:ss" in whole seconds, or "Venciendo…" under one second.
    static QString countdownText(Micros remaining);
    static QString expiredText();
    static QString requestFailedText();
    static QString retryText();
    // `page` without its scheme: what a rider types.
    static QString withoutScheme(const QString& page);

    // Asks for the first code; not awaited, the flow notifies.
    void start();
    // Asks for a new code after expiry or failure; nothing in any other step, so requests never overlap.
    void retry();
    // Ends the visit: no more requests, no more notifications, answers on their way change nothing.
    void dispose();
    bool isDisposed() const { return !m_flow; }

    LinkingStep step() const;
    Micros remaining() const;
    const QString& address() const { return m_address; }
    LinkDeviceView view() const;
    // The flow of this visit; null once disposed.
    DeviceLinking* flow() const { return m_flow; }

Q_SIGNALS:
    void changed();
    void linked();

private:
    void onFlowChanged();

    QPointer<DeviceLinking> m_flow;
    QString m_address;
};

} // namespace kestrovel
