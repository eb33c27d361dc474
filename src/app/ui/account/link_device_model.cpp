/*
 * Turns one DeviceLinking flow into the texts and signals a linking screen needs. start() and
 * retry() drive the flow, its notifications arrive in onFlowChanged(), and a listener then reads
 * the new state with view(). dispose() clears m_flow for good, after which the getters fall back
 * to defaults and the calls do nothing.
 */
#include "ui/account/link_device_model.h"

#include <QUrl>

namespace kestrovel {

LinkDeviceModel::LinkDeviceModel(Services services, const QString& linkingPage, QObject* parent) :
    QObject(parent),
    m_flow(new DeviceLinking(services.accounts, services.device, services.clock, services.scheduler, this)),
    m_address(withoutScheme(linkingPage))
{
    connect(m_flow, &Observable::changed, this, &LinkDeviceModel::onFlowChanged);
}

// Stops the flow even if nobody called dispose(); a second call returns at once.
LinkDeviceModel::~LinkDeviceModel()
{
    dispose();
}

QString LinkDeviceModel::title()
{
    return QStringLiteral("Entrar con el teléfono");
}

QString LinkDeviceModel::instructions()
{
    return QStringLiteral("Escaneá esto con el teléfono donde ya entraste a Kestrovel, y aprobá desde ahí.");
}

QString LinkDeviceModel::addressLine(const QString& address)
{
    return QStringLiteral("o entrá a ") + address + QStringLiteral(" y escribí");
}

QString LinkDeviceModel::countdownText(Micros remaining)
{
    // Truncates to whole seconds: 125.9 s gives "2:05" and 59.9 s gives "0:59". Anything below one
    // second, negative values included, takes the other text.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining).count();
    if (seconds < 1)
        return QStringLiteral("Venciendo…");
    return QStringLiteral("Vence en %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString LinkDeviceModel::expiredText()
{
    return QStringLiteral("El código venció. Los códigos duran poco a propósito: uno que quedó en pantalla no "
                          "debería seguir sirviendo.");
}

QString LinkDeviceModel::requestFailedText()
{
    return QStringLiteral("No se pudo pedir el código.");
}

QString LinkDeviceModel::retryText()
{
    return QStringLiteral("Pedir otro");
}

QString LinkDeviceModel::withoutScheme(const QString& page)
{
    const QUrl url(page);
    // A host with a port can also parse as a scheme, so "://" must really follow before anything
    // is cut.
    if (url.scheme().isEmpty() || !page.startsWith(url.scheme() + QStringLiteral("://")))
        return page;
    return page.mid(url.scheme().size() + 3);
}

void LinkDeviceModel::start()
{
    if (m_flow)
        m_flow->start();
}

void LinkDeviceModel::retry()
{
    // A disposed model reports Requesting, which also ends here.
    const LinkingStep current = step();
    if (m_flow && (current == LinkingStep::Expired || current == LinkingStep::Error))
        m_flow->start();
}

void LinkDeviceModel::dispose()
{
    if (!m_flow)
        return;
    DeviceLinking* flow = m_flow;
    // Cleared and disconnected before stop(), so a notification sent while stopping cannot come
    // back into this model.
    m_flow = nullptr;
    disconnect(flow, nullptr, this, nullptr);
    flow->stop();
    // The flow may be inside its own notification (an approval closing the screen): it goes once that returns.
    flow->deleteLater();
}

LinkingStep LinkDeviceModel::step() const
{
    return m_flow ? m_flow->step() : LinkingStep::Requesting;
}

Micros LinkDeviceModel::remaining() const
{
    return m_flow ? m_flow->remaining() : Micros{0};
}

LinkDeviceView LinkDeviceModel::view() const
{
    LinkDeviceView view;
    if (!m_flow)
        return view;
    view.step = m_flow->step();
    // Only the texts of the current step are filled; Requesting and Linked leave them all empty.
    switch (view.step) {
    case LinkingStep::Waiting:
        view.qrData = m_flow->verificationUrl().value_or(QString()).toUtf8();
        view.userCode = m_flow->userCode().value_or(QString());
        view.countdown = countdownText(m_flow->remaining());
        break;
    case LinkingStep::Expired:
        view.failure = expiredText();
        break;
    case LinkingStep::Error: {
        const auto& error = m_flow->error();
        // An absent or empty error text falls back to the general one, so the retry button never
        // stands without a reason.
        view.failure = error && !error->isEmpty() ? *error : requestFailedText();
        break;
    }
    case LinkingStep::Requesting:
    case LinkingStep::Linked:
        break;
    }
    return view;
}

void LinkDeviceModel::onFlowChanged()
{
    // Approval emits linked() alone, without changed(). A receiver may dispose of the model in its
    // handler, so nothing is read afterwards.
    if (step() == LinkingStep::Linked) {
        Q_EMIT linked();
        return;
    }
    Q_EMIT changed();
}

} // namespace kestrovel
