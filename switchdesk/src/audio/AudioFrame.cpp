// The audio mixer page: the style sheet for the strips, building one strip per
// audio input in the scrolling row, and starting level meters only while the
// page is on screen.
#include "AudioFrame.h"

#include "AudioMixerStrips.h"
#include "GraphicsItems.h"
#include "UiColours.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>

namespace {
// The looks of the strips' toggle buttons and fader handle, by object name.
const char* const kAudioStyle = R"(
QPushButton#LeftAudioToggleButton, QPushButton#RightAudioToggleButton, QPushButton#DefaultAudioToggleButton,
QPushButton#DimAudioToggleButton {
    color: #929292; background: #1f1f1f; border: 1px solid #111111; border-radius: 2px;
}
QPushButton#LeftAudioToggleButton:checked, QPushButton#RightAudioToggleButton:checked,
QPushButton#DefaultAudioToggleButton:checked { color: #ffffff; background: #eb6e00; }
QPushButton#DimAudioToggleButton:checked { color: #171717; background: #ead300; }
QPushButton:disabled { color: #4c4c4c; background: #222222; }
QPushButton#SoloAudioToggleButton {
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.4, stop:0 #3a3a3a, stop:1 #1f1f1f);
    border: 2px solid #111111; border-radius: 17px;
    image: none;
}
QPushButton#SoloAudioToggleButton:checked {
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.4, stop:0 #ffe97a, stop:1 #d9b800);
}
QPushButton#SoloAudioToggleButton:disabled { background: #222222; border-color: #1a1a1a; }
QSlider#VUFader::groove:vertical { background: transparent; width: 25px; }
QSlider#VUFader::handle:vertical {
    height: 34px; margin: 0 -1px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5a5a5a, stop:0.46 #3a3a3a, stop:0.5 #d0d0d0,
                                stop:0.54 #3a3a3a, stop:1 #2a2a2a);
    border: 1px solid #111111; border-radius: 3px;
}
QSlider#VUFader::handle:vertical:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5a5a5a, stop:0.46 #3a3a3a, stop:0.5 #eb6e00,
                                stop:0.54 #3a3a3a, stop:1 #2a2a2a);
}
QSlider#VUFader::add-page:vertical, QSlider#VUFader::sub-page:vertical { background: transparent; }
)";

void fillWith(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}
} // namespace

void MixerScrollArea::moveEvent(QMoveEvent* event)
{
    CustomScrollArea::moveEvent(event);
    Q_EMIT geometryChanged();
}

void MixerScrollArea::resizeEvent(QResizeEvent* event)
{
    CustomScrollArea::resizeEvent(event);
    Q_EMIT geometryChanged();
}

AudioFrame::AudioFrame(QWidget* parent)
    : QWidget(parent),
      m_mixer(this),
      m_scrollArea(new MixerScrollArea(this)),
      m_scrollBar(new CustomScrollBar(Qt::Horizontal, m_scrollArea)),
      m_leftShadow(new ShadowOverlay(ShadowOverlay::Left, this)),
      m_rightShadow(new ShadowOverlay(ShadowOverlay::Right, this)),
      m_stripRow(new QWidget),
      m_rowLayout(new QHBoxLayout(m_stripRow)),
      m_sideArea(new QWidget(this)),
      m_sideLayout(new QHBoxLayout(m_sideArea)),
      m_master(new MasterAudioMixer(m_sideArea))
{
    setStyleSheet(QLatin1String(kAudioStyle));
    setAttribute(Qt::WA_OpaquePaintEvent);
    fillWith(m_stripRow, UiColours::panelBackground);

    m_rowLayout->setContentsMargins(10, 13, 10, 14);
    m_rowLayout->setSpacing(10);
    m_rowLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_sideLayout->setContentsMargins(0, 0, 6, 0);
    m_sideLayout->setSpacing(12);
    m_master->setContentsMargins(0, 13, 0, 14);
    m_master->hide();

    m_scrollArea->setWidget(m_stripRow);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fillWith(m_scrollArea->viewport(), UiColours::panelBackground);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(m_scrollArea, 0, 1);
    grid->addWidget(m_sideArea, 0, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 10000);
    grid->setColumnStretch(3, 1);

    m_leftShadow->raise();
    m_rightShadow->raise();
    connect(m_scrollArea, &MixerScrollArea::geometryChanged, this, &AudioFrame::scrollAreaResized);
    connect(m_scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &AudioFrame::updateScrollAreaShadowDepth);
    connect(m_scrollArea->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            &AudioFrame::updateScrollAreaShadowDepth);
}

AudioFrame::~AudioFrame()
{
    clearStrips();
    m_master->setAudioMixer(nullptr, nullptr, nullptr);
}

void AudioFrame::clearStrips()
{
    while (QLayoutItem* item = m_rowLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_sideLayout->removeWidget(m_master);
    m_master->hide();
    while (QLayoutItem* item = m_sideLayout->takeAt(0)) {
        if (item->widget() != m_master)
            delete item->widget();
        delete item;
    }
}

QList<InputAudioMixer*> AudioFrame::rowStrips() const
{
    ensureStrips();
    QList<InputAudioMixer*> out;
    for (int i = 0; i < m_rowLayout->count(); ++i)
        if (auto* s = qobject_cast<InputAudioMixer*>(m_rowLayout->itemAt(i)->widget()))
            out << s;
    return out;
}

QList<InputAudioMixer*> AudioFrame::sideStrips() const
{
    ensureStrips();
    QList<InputAudioMixer*> out;
    for (int i = 0; i < m_sideLayout->count(); ++i)
        if (auto* s = qobject_cast<InputAudioMixer*>(m_sideLayout->itemAt(i)->widget()))
            out << s;
    return out;
}

void AudioFrame::setSwitcher(IQMXSwitcher* switcher)
{
    m_pendingSwitcher = COMPtr<IQMXSwitcher>(switcher);
    m_stripsPending = true;
    if (!switcher || isVisible())
        ensureStrips();
}

void AudioFrame::ensureStrips() const
{
    if (!m_stripsPending)
        return;
    auto* self = const_cast<AudioFrame*>(this);
    self->m_stripsPending = false;
    const COMPtr<IQMXSwitcher> switcher = std::move(self->m_pendingSwitcher);
    self->buildStrips(switcher.get());
}

void AudioFrame::buildStrips(IQMXSwitcher* switcher)
{
    clearStrips();
    COMPtr<IQMXSwitcherAudioMixer> mixer;
    COMPtr<IQMXSwitcherAudioMonitorOutput> monitor;
    if (switcher) {
        COMPtr<IQMXSwitcherProductId> product;
        switcher->QueryInterface(IID_IQMXSwitcherProductId, product.releaseAndGetVoidAddressOf());
        switcher->QueryInterface(IID_IQMXSwitcherAudioMixer, mixer.releaseAndGetVoidAddressOf());
        COMPtr<IQMXSwitcherAudioInputIterator> inputs;
        if (mixer) {
            COMPtr<IQMXSwitcherAudioMonitorOutputIterator> monitors;
            if (mixer->CreateIterator(IID_IQMXSwitcherAudioMonitorOutputIterator,
                                      monitors.releaseAndGetVoidAddressOf()) >= 0 &&
                monitors && monitors->Next(monitor.releaseAndGetAddressOf()) != S_OK)
                monitor.release();
            if (mixer->CreateIterator(IID_IQMXSwitcherAudioInputIterator, inputs.releaseAndGetVoidAddressOf()) < 0)
                inputs.release();
        }
        if (mixer && inputs) {
            m_sideLayout->addWidget(new VLineWidget(m_sideArea));
            m_sideLayout->addWidget(m_master);
            m_master->show();
            int videoInputs = 0, mediaPlayers = 0, externalInputs = 0;
            bool walkedAll = true;
            COMPtr<IQMXSwitcherAudioInput> audioInput;
            while (inputs->Next(audioInput.releaseAndGetAddressOf()) == S_OK && audioInput) {
                QMXSwitcherAudioInputType type{};
                if (audioInput->GetType(&type) < 0) {
                    walkedAll = false;
                    break;
                }
                COMPtr<IQMXSwitcherInput> video;
                QString name;
                int index = 0;
                bool side = false;
                switch (type) {
                case qmxAudioInputTypeEmbeddedWithVideo:
                    index = videoInputs++;
                    audioInput->QueryInterface(IID_IQMXSwitcherInput, video.releaseAndGetVoidAddressOf());
                    break;
                case qmxAudioInputTypeMediaPlayer:
                    index = videoInputs + mediaPlayers;
                    ++mediaPlayers;
                    name = tr("MP %1").arg(mediaPlayers);
                    break;
                case qmxAudioInputTypeExternalAudio: {
                    index = externalInputs++;
                    side = true;
                    name = tr("EXT");
                    std::uint32_t code = 0;
                    if (product && product->GetProductId(&code) >= 0 && code != qmxFourCC("a1ru") &&
                        code != qmxFourCC("a2ru") && code != qmxFourCC("a3ru")) {
                        QMXSwitcherAudioExternalPortType port{};
                        if (audioInput->GetExternalPortType(&port) < 0)
                            port = QMXSwitcherAudioExternalPortType(32);
                        if (port == qmxAudioExternalPortXLR)
                            name = tr("XLR");
                        else if (port == qmxAudioExternalPortAESEBU)
                            name = tr("AES");
                        else if (port == qmxAudioExternalPortRCA)
                            name = tr("RCA");
                    }
                    break;
                }
                default: continue;
                }
                auto* strip = new InputAudioMixer(QString(), side ? m_sideArea : m_stripRow);
                if (side) {
                    strip->setContentsMargins(0, 13, 0, 14);
                    m_sideLayout->insertWidget(index + 1, strip);
                } else {
                    m_rowLayout->insertWidget(index, strip);
                }
                strip->setAudioInput(name, mixer.get(), video.get(), audioInput.get(), monitor.get());
            }
            if (walkedAll) {
                m_scrollArea->setMaximumWidth(stripsWidth());
                const int masterAt = m_sideLayout->indexOf(m_master);
                if (m_sideLayout->count() > 2)
                    m_sideLayout->insertWidget(
                        masterAt, new VLineWidget({UiColours::frameDark, UiColours::black}, m_sideArea));
                m_sideLayout->insertSpacing(m_sideLayout->indexOf(m_master), -6);
            }
        }
    }
    m_master->setAudioMixer(mixer.get(), monitor.get(), switcher);
    m_mixer.setObject(mixer.get());
    if (mixer)
        m_mixer.setAllLevelNotificationsEnable(isVisible());
}

int AudioFrame::stripsWidth() const
{
    ensureStrips();
    const QMargins m = m_rowLayout->contentsMargins();
    int width = m.left() + m.right();
    const int n = m_rowLayout->count();
    for (int i = 0; i < n; ++i)
        if (QWidget* w = m_rowLayout->itemAt(i)->widget())
            width += w->minimumWidth();
    if (n > 1)
        width += (n - 1) * m_rowLayout->spacing();
    return width;
}

void AudioFrame::setVisible(bool visible)
{
    if (visible)
        ensureStrips();
    QWidget::setVisible(visible);
    m_mixer.setAllLevelNotificationsEnable(visible);
}

void AudioFrame::scrollAreaResized()
{
    const QRect a = m_scrollArea->geometry();
    m_leftShadow->setGeometry(QRect(QPoint(a.x(), a.y()), QPoint(a.x() + 44, a.y() + a.height() - 1)));
    m_rightShadow->setGeometry(
        QRect(QPoint(a.x() + a.width() - 45, a.y()), QPoint(a.x() + a.width() - 1, a.y() + a.height() - 1)));
    updateScrollAreaShadowDepth();
}

void AudioFrame::updateScrollAreaShadowDepth()
{
    const QScrollBar* bar = m_scrollArea->horizontalScrollBar();
    const int v = bar->value(), m = bar->maximum();
    m_leftShadow->setDepth(std::min(v, 90) / 90.0);
    m_rightShadow->setDepth(std::min(m - v, 90) / 90.0);
}

void AudioFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), UiColours::panelBackground);
}
