/*
 * Lays out the pairing page and carries a connection from the button to the page's result. Taps
 * and scan actions go to the model, and its changed() signal leads back to showModel(), which
 * pushes the whole state into the widgets. connectDevices() takes the model's guard, waits for the
 * scan to end, builds and connects the trainer, then hands it to finish(). Since the page can
 * close during a wait, it tests isLive() after the scan has stopped and again after the connection
 * attempt.
 */
#include "ui/pairing/pairing_screen.h"

#include "trainer/trainer.h"
#include "trainer/trainer_factory.h"
#include "trainer/heart_rate_monitor.h"
#include "ui/kit/button.h"
#include "ui/kit/cached_scroll_bar.h"
#include "ui/kit/icon.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/progress_bar.h"
#include "ui/kit/title_bar.h"
#include "ui/pairing/device_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace kestrovel {

namespace {

constexpr int kConnectHeight = 52;
constexpr int kMargin = 16;

// The error colours behind the banner's icon and text.
class BannerFrame : public QWidget {
public:
    // The fill is worked out once, from the theme passed in: the error colour at 16% opacity, so
    // the page shows through.
    BannerFrame(const Theme& theme, QWidget* parent) : QWidget(parent), m_fill(withOpacity(theme.error, 0.16)) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), 12.0, 12.0);
    }

private:
    QColor m_fill;
};

// The scan action's two faces.
enum ScanActionLook { StopLook, RefreshLook };

} // namespace

PairingScreen::PairingScreen(BleCentral& central, const Clock& clock, Scheduler& scheduler, Theme theme,
                             QWidget* parent) :
    Page(parent),
    m_clock(clock),
    m_scheduler(scheduler),
    m_theme(std::move(theme)),
    m_model(new PairingModel(central, scheduler, this))
{
    // paintEvent() covers every pixel with the page background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TitleBar(*this, m_clock, m_scheduler, PairingModel::title(), m_theme);
    m_back = bar->backButton();
    m_scanAction = new Button(m_clock, m_scheduler,
                              Button::Options{.style = ButtonStyle::Text, .icon = buttonIcon(Icon::Refresh)}, m_theme);
    m_scanAction->setFocusPolicy(Qt::NoFocus);
    bar->addAction(m_scanAction);
    layout->addWidget(bar);

    // The bar's row is always there, so the list does not move when a scan starts or ends.
    auto* barRow = new QWidget(this);
    barRow->setFixedHeight(3);
    auto* barLayout = new QVBoxLayout(barRow);
    barLayout->setContentsMargins(0, 0, 0, 0);
    m_scanBar = new ProgressBar(m_clock, m_scheduler, {.height = 3}, m_theme, barRow);
    barLayout->addWidget(m_scanBar);
    layout->addWidget(barRow);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useCachedScrollBars(*scroll);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(8);
    column->addWidget(buildBanner(content));
    column->addWidget(sectionHeader(PairingModel::trainerHeader(), PairingModel::trainerSubtitle(), content));
    m_trainers = new DeviceList(Icon::Bike, m_theme, content);
    column->addWidget(m_trainers);
    column->addSpacing(16);
    column->addWidget(sectionHeader(PairingModel::bandHeader(), PairingModel::bandSubtitle(), content));
    m_bands = new DeviceList(Icon::Heart, m_theme, content);
    column->addWidget(m_bands);
    // Takes up the spare height when the lists are short, so the sections stay at the top.
    column->addStretch(1);
    scroll->setWidget(content);
    // The page paints its own background; setWidget() turns filling on.
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // The only stretch in the page's own layout: the list area takes the spare height and the
    // connect button stays in view below it.
    layout->addWidget(scroll, 1);

    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(kMargin, 8, kMargin, kMargin);
    m_connect = new Button(m_clock, m_scheduler,
                           Button::Options{.style = ButtonStyle::Filled,
                                           .text = PairingModel::connectText(false),
                                           .icon = buttonIcon(Icon::Link),
                                           .minimumHeight = kConnectHeight,
                                           .busyLook = BusyLook::RingBesideLabel},
                           m_theme, bottom);
    bottomLayout->addWidget(m_connect);
    layout->addWidget(bottom);

    connect(m_model, &PairingModel::changed, this, &PairingScreen::showModel);
    connect(m_trainers, &DeviceList::tapped, this,
            [this](const DiscoveredDevice& device) { m_model->tap(DeviceRole::Trainer, device); });
    connect(m_bands, &DeviceList::tapped, this,
            [this](const DiscoveredDevice& device) { m_model->tap(DeviceRole::Band, device); });
    connect(m_scanAction, &QAbstractButton::clicked, this, &PairingScreen::onScanAction);
    connect(m_connect, &QAbstractButton::clicked, this, &PairingScreen::connectChosen);
    // All widgets must exist and changed() must be connected by now: showModel() draws the idle
    // state, then open() starts a scan whose changes arrive through the signal.
    showModel();
    m_model->open();
}

PairingScreen::~PairingScreen() = default;

QWidget* PairingScreen::buildBanner(QWidget* parent)
{
    m_banner = new BannerFrame(m_theme, parent);
    auto* row = new QHBoxLayout(m_banner);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(new IconWidget(Icon::Error, 20, m_theme.error, m_banner), 0, Qt::AlignTop);
    // The text may carry a device's name, which comes from the air.
    m_bannerText = wrappedLabel(QString(), m_theme.font(14), m_theme.onSurface, m_banner);
    row->addWidget(m_bannerText, 1);
    m_banner->hide();
    return m_banner;
}

QWidget* PairingScreen::sectionHeader(const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(4, 8, 4, 4);
    column->setSpacing(2);
    column->addWidget(plainLabel(title, m_theme.font(17, QFont::DemiBold), m_theme.onSurface, header));
    column->addWidget(plainLabel(subtitle, m_theme.font(13), m_theme.onSurfaceVariant, header));
    return header;
}

void PairingScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // WA_OpaquePaintEvent makes Qt skip erasing, so a gap left here would show stale pixels.
    painter.fillRect(rect(), m_theme.pageBackground);
}

void PairingScreen::onScanAction()
{
    if (m_model->isScanning())
        m_model->stopScan();
    else
        m_model->startScan();
}

void PairingScreen::showModel()
{
    if (!isLive())
        return;
    const PairingModel& model = *m_model;
    const bool scanning = model.isScanning();
    const bool connecting = model.isConnecting();

    m_scanAction->setEnabled(!connecting);
    // The stored look starts at -1, which matches neither face, so the first call sets icon,
    // tooltip and name. Later calls, such as those for newly found devices, skip them until
    // scanning flips.
    const int look = scanning ? StopLook : RefreshLook;
    if (look != m_scanActionLook) {
        m_scanActionLook = look;
        m_scanAction->setLeadingIcon(buttonIcon(scanning ? Icon::Stop : Icon::Refresh));
        m_scanAction->setToolTip(scanning ? PairingModel::stopScanTip() : PairingModel::scanAgainTip());
        // The button carries an icon and no text, so a screen reader needs this name.
        m_scanAction->setAccessibleName(m_scanAction->toolTip());
    }
    m_scanBar->setVisible(scanning);

    m_bannerText->setText(model.errorText());
    m_banner->setVisible(!model.errorText().isEmpty());

    const QString empty = PairingModel::emptyText(scanning);
    m_trainers->setDevices(model.devicesOf(DeviceRole::Trainer), model.chosenId(DeviceRole::Trainer), empty);
    m_bands->setDevices(model.devicesOf(DeviceRole::Band), model.chosenId(DeviceRole::Band), empty);
    m_trainers->setEnabled(!connecting);
    m_bands->setEnabled(!connecting);

    m_connect->setLabel(PairingModel::connectText(connecting));
    m_connect->setBusy(connecting);
    // False without a trainer, even when a band is chosen, and false while connecting.
    m_connect->setEnabled(model.canConnect());
}

void PairingScreen::connectChosen()
{
    // Dropping the task does not cancel the work: QCoro keeps the coroutine running until it ends.
    connectDevices();
}

QCoro::Task<> PairingScreen::connectDevices()
{
    // Also stops a second click: beginConnect() returns false while a connection runs. True means
    // that a trainer is chosen, so the dereference below is valid.
    if (!m_model->beginConnect())
        co_return;
    // The page may go at any await below; what the connection needs after it is held here.
    QPointer<PairingScreen> self = this;
    const DiscoveredDevice trainerDevice = *m_model->chosenTrainer();
    const std::optional<DiscoveredDevice> bandDevice = m_model->chosenBand();
    const Clock& clock = m_clock;
    Scheduler& scheduler = m_scheduler;

    // The scan has to end before the trainer is built and connected. If the page closes meanwhile,
    // no trainer exists yet, and returning leaves no link to undo.
    co_await m_model->stopScanning();
    if (!isLive(self))
        co_return;

    std::unique_ptr<Trainer> trainer = makeTrainer(trainerDevice, bandDevice, clock, scheduler);
    std::exception_ptr failure;
    try {
        // The trainer is held by the coroutine's frame, not by the page, so closing the page does
        // not destroy it in the middle of connecting.
        co_await trainer->connect();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Destroying the trainer ends the band with it; the banner only while the page is still shown.
        trainer.reset();
        // The page is reached through self from here on, since `this` may point to a deleted
        // object.
        if (isLive(self))
            self->m_model->connectFailed(failure);
        co_return;
    }
    // A page that has gone, or one already closing, would drop a result: nobody would own a live link then.
    if (!isLive(self)) {
        // Awaited so that the trainer outlives its disconnection; an error is swallowed, as no
        // page is left to show it.
        try {
            co_await trainer->disconnect();
        } catch (...) { }
        co_return;
    }
    // The guard ends before finish() passes ownership of the trainer to whoever awaits the page.
    // finish() stays last, because closing the page may take self with it.
    self->m_model->connectSucceeded();
    self->finish(std::move(trainer));
}

void PairingScreen::aboutToClose()
{
    // Shuts the model down at closing instead of waiting for its destructor, so the scan stops and
    // a late connection result no longer changes it.
    m_model->dispose();
}

} // namespace kestrovel
