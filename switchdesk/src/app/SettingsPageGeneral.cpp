// The "General" settings page: the video modes the switcher supports and the
// multiview and down-conversion modes that go with them, the audio output,
// the split of the media pool between the clips, and the aux that shows the
// camera being controlled.
#include "SettingsPages.h"

#include "ComboMenus.h"
#include "Dialogs.h"
#include "GraphicsItems.h"
#include "Settings.h"
#include "StyledControls.h"
#include "UiColours.h"
#include "VideoModeNames.h"
#include "util/VideoModes.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QStackedWidget>

#include <algorithm>

namespace {

const char kWarningIcon[] = ":/Common_icon_warning_white.png";

int findData(QComboBox* list, std::uint32_t value)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->itemData(i).toUInt() == value)
            return i;
    return -1;
}

std::uint32_t currentMode(QComboBox* list) { return list->currentData().toUInt(); }

// Appends, in table order, every mode the switcher's support query accepts.
template <class Supports>
void appendSupportedModes(QComboBox* list, Supports supports)
{
    const QMX::Util::VideoModeInfo* table = QMX::Util::videoModeTable();
    for (std::size_t i = 0; i < QMX::Util::kVideoModeCount; ++i) {
        BOOL supported = 0;
        const auto mode = static_cast<QMXSwitcherVideoMode>(table[i].mode);
        if (supports(mode, &supported) >= 0 && supported)
            list->addItem(QString::fromLatin1(videoModeName(mode)), QVariant::fromValue<uint>(mode));
    }
}

} // namespace

SettingsPageGeneral::SettingsPageGeneral(QWidget* parent) : SettingsPage(parent)
{
    setFixedWidth(649);
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setVerticalSpacing(0);
    int row = 0;
    buildVideoSection(row);
    buildAudioSection(row);
    buildMediaPoolSection(row);
    buildCameraSection(row);
    m_grid->setRowStretch(row, 1);
    connectSwitcherReports();
    connectControls();
}

SwitcherComboBox* SettingsPageGeneral::makeList()
{
    auto* list = new SwitcherComboBox(this);
    list->setFixedWidth(130);
    return list;
}

StyledPushButton* SettingsPageGeneral::makeSetButton(const QString& text)
{
    auto* button = new StyledPushButton(text, this);
    button->setFixedWidth(112);
    button->setEnabled(false);
    return button;
}

void SettingsPageGeneral::addGap(int& row, int height) { m_grid->setRowMinimumHeight(row++, height); }

void SettingsPageGeneral::buildVideoSection(int& row)
{
    addSectionStart(row, tr("Video", "video settings options"));
    addGap(row, 9);
    addCaption(row, tr("Set Video Standard:", "video mode"));
    m_videoList = makeList();
    m_grid->addWidget(m_videoList, row, 1);
    m_videoSet = makeSetButton(tr("Set", "apply new setting"));
    m_grid->addWidget(m_videoSet, row++, 2, Qt::AlignRight);
    addGap(row, 9);
    m_multiViewLabel = addCaption(row, tr("Set Multi View Video Standard:", "MultiView"));
    m_multiViewList = makeList();
    m_grid->addWidget(m_multiViewList, row++, 1);
    addGap(row, 9);
    m_downLabel = addCaption(row, QString());
    m_downList = makeList();
    m_downList->setEnabled(false);
    m_grid->addWidget(m_downList, row++, 1);
    addSectionEnd(row);
}

void SettingsPageGeneral::buildAudioSection(int& row)
{
    addSectionStart(row, tr("Audio", "audio settings options"));
    addGap(row, 10);
    m_audioLabel = addCaption(row, QString());
    auto* audioBox = new QHBoxLayout;
    audioBox->setSpacing(30);
    m_programAudio = new StyledRadioButton(this);
    m_programAudio->setText(tr("Program Audio"));
    m_programAudio->setMinimumWidth(130);
    m_programAudio->id = 0;
    m_monitorAudio = new StyledRadioButton(this);
    m_monitorAudio->setText(tr("Monitor Audio"));
    m_monitorAudio->id = 1;
    audioBox->addWidget(m_programAudio);
    audioBox->addWidget(m_monitorAudio);
    audioBox->addStretch(1);
    m_grid->addLayout(audioBox, row++, 1, 1, 2, Qt::AlignVCenter);
    m_audioGroup = new QButtonGroup(this);
    m_audioGroup->setExclusive(true);
    m_audioGroup->addButton(m_programAudio, 0);
    m_audioGroup->addButton(m_monitorAudio, 1);
    addSectionEnd(row);
}

QWidget* SettingsPageGeneral::makeClipBox(StyledSlider*& slider, StyledLineEdit*& field)
{
    auto* box = new QWidget(this);
    slider = new StyledSlider(Qt::Horizontal, box);
    slider->setGeometry(0, 0, 175, 25);
    field = new StyledLineEdit(box);
    field->setGeometry(slider->width() + 20, 0, 62, 25);
    field->setAlignment(Qt::AlignCenter);
    field->setValidator(m_clipValidator);
    box->setFixedSize(field->geometry().right() + 1, 25);
    return box;
}

void SettingsPageGeneral::buildMediaPoolSection(int& row)
{
    addSectionStart(row, tr("Media Pool", "Settings dialog, media pool"));
    m_clipValidator = new SettingsIntValidator(this);
    addGap(row, 9);
    m_clip1Label = addCaption(row, tr("Clip 1 length:", "Settings dialog, media pool"));
    m_grid->addWidget(makeClipBox(m_clip1Slider, m_clip1Field), row, 1);
    m_poolSet = makeSetButton(tr("Set", "Settings dialog, media pool"));
    m_grid->addWidget(m_poolSet, row++, 2, Qt::AlignRight);
    addGap(row, 9);
    m_clip2Label = addCaption(row, tr("Clip 2 length:", "Settings dialog, media pool"));
    m_grid->addWidget(makeClipBox(m_clip2Slider, m_clip2Field), row++, 1);
    addGap(row, 10);
    m_poolInfo = new StyledLabel(this);
    m_poolInfo->setWordWrap(true);
    m_poolInfo->setFixedSize(275, 43);
    m_poolInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_grid->addWidget(m_poolInfo, row++, 1, Qt::AlignTop);
    addSectionEnd(row);
}

void SettingsPageGeneral::buildCameraSection(int& row)
{
    addSectionStart(row, tr("Camera", "camera settings options"));
    addGap(row, 10);
    addCaption(row, tr("Auxiliary for Camera Control Output:", "camera output setting"));
    m_auxList = makeList();
    m_grid->addWidget(m_auxList, row++, 1);
    addSectionEnd(row);
}

void SettingsPageGeneral::connectSwitcherReports()
{
    connect(&m_switcher, &APISwitcher::videoModeChanged, this, &SettingsPageGeneral::switcherVideoModeChanged);
    connect(&m_switcher, &APISwitcher::methodForDownConvertedSDChanged, this,
            &SettingsPageGeneral::switcherMethodForDownConvertedSDChanged);
    connect(&m_switcher, &APISwitcher::multiViewVideoModeChanged, this,
            &SettingsPageGeneral::switcherMultiViewVideoModeChanged);
    connect(&m_switcher, &APISwitcher::downConvertedHDVideoModeChanged, this,
            &SettingsPageGeneral::switcherDownConvertedHDVideoModeChanged);
    connect(&m_mediaPoolCallback, &APIMediaPoolCallback::clipFrameMaxCountsChanged, this,
            &SettingsPageGeneral::onClipFrameMaxCountsChanged);
    connect(&m_mediaPoolCallback, &APIMediaPoolCallback::frameTotalForClipChanged, this,
            &SettingsPageGeneral::onTotalClipFrameCountChanged);
    connect(Settings::instance(), &Settings::cameraPreviewOutputAuxChanged, this,
            &SettingsPageGeneral::updateCurrentAux);
}

void SettingsPageGeneral::connectControls()
{
    connect(m_videoList, QOverload<int>::of(&QComboBox::activated), this,
            &SettingsPageGeneral::videoModeIndexActivated);
    connect(m_videoSet, &QAbstractButton::clicked, this, &SettingsPageGeneral::applyVideoModeChange);
    connect(m_downList, QOverload<int>::of(&QComboBox::activated), this,
            &SettingsPageGeneral::downConverterModeIndexActivated);
    connect(m_multiViewList, QOverload<int>::of(&QComboBox::activated), this,
            &SettingsPageGeneral::multiViewVideoModeIndexActivated);
    connect(m_programAudio, &RadioButtonWithId::toggledOnId, this, &SettingsPageGeneral::audioRadioButtonClicked);
    connect(m_monitorAudio, &RadioButtonWithId::toggledOnId, this, &SettingsPageGeneral::audioRadioButtonClicked);
    connect(m_poolSet, &QAbstractButton::clicked, this, &SettingsPageGeneral::applyMediaPoolChanges);
    connect(m_clip1Field, &QLineEdit::textChanged, this, &SettingsPageGeneral::clip1TextChanged);
    connect(m_clip2Field, &QLineEdit::textChanged, this, &SettingsPageGeneral::clip2TextChanged);
    connect(m_clip1Slider, &QSlider::valueChanged, this, &SettingsPageGeneral::clip1SliderChanged);
    connect(m_clip1Slider, &QSlider::sliderReleased, this, &SettingsPageGeneral::clip1SliderChanged);
    connect(m_clip2Slider, &QSlider::valueChanged, this, &SettingsPageGeneral::clip2SliderChanged);
    connect(m_clip2Slider, &QSlider::sliderReleased, this, &SettingsPageGeneral::clip2SliderChanged);
    connect(m_auxList, QOverload<int>::of(&QComboBox::activated), this, &SettingsPageGeneral::onAuxComboChanged);
}

SettingsPageGeneral::~SettingsPageGeneral()
{
    m_mediaPoolCallback.setObject(nullptr);
    m_monitorCallback.reset();
}

StyledLabel* SettingsPageGeneral::addCaption(int row, const QString& text)
{
    auto* caption = new StyledLabel(text, this);
    caption->setFixedHeight(25);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->addWidget(caption, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    return caption;
}

void SettingsPageGeneral::addSectionStart(int& row, const QString& header)
{
    m_grid->setRowMinimumHeight(row++, 15);
    m_grid->addWidget(makeSectionHeader(header, this), row++, 0, Qt::AlignLeft);
}

void SettingsPageGeneral::addSectionEnd(int& row)
{
    m_grid->setRowMinimumHeight(row++, 15);
    m_grid->addWidget(new HLineWidget(UiColours::settingsLine, this), row++, 0, 1, 3);
}

bool SettingsPageGeneral::productCode(qint32& code) const
{
    std::uint32_t raw = 0;
    if (!m_switcher.getProductId(raw))
        return false;
    code = static_cast<qint32>(raw);
    return true;
}

void SettingsPageGeneral::setSwitcher(IQMXSwitcher* sw)
{
    m_mediaPoolCallback.setObject(nullptr);
    m_mediaPool.release();
    m_monitorCallback.reset();
    m_monitor.release();

    m_videoList->clear();
    m_multiViewList->clear();
    fillDownConversion(nullptr);
    m_auxList->clear();

    m_switcher.setObject(sw);

    if (sw) {
        fillVideoList();
        fillMultiViewAndDownConversion();

        qint32 code = 0;
        const bool twoMonitorModel = productCode(code) && (static_cast<std::uint32_t>(code) == qmxProductWendra2 ||
                                                           static_cast<std::uint32_t>(code) == qmxProductLorvic2);
        m_audioLabel->setText(twoMonitorModel ? tr("Select Monitor Out as:", "audio settings")
                                              : tr("Select Audio Out as:", "audio settings"));
        COMPtr<IQMXSwitcherAudioMixer> mixer;
        if (sw->QueryInterface(IID_IQMXSwitcherAudioMixer, mixer.releaseAndGetVoidAddressOf()) >= 0 && mixer) {
            COMPtr<IQMXSwitcherAudioMonitorOutputIterator> it;
            if (mixer->CreateIterator(IID_IQMXSwitcherAudioMonitorOutputIterator, it.releaseAndGetVoidAddressOf()) >=
                    0 &&
                it) {
                COMPtr<IQMXSwitcherAudioMonitorOutput> output;
                if (it->Next(output.releaseAndGetAddressOf()) == S_OK && output)
                    m_monitor = output;
            }
        }
        if (m_monitor) {
            m_monitorCallback = QSharedPointer<APIAudioMonitorOutputCallback>::create(m_monitor.get(), nullptr);
            connect(m_monitorCallback.data(), &APIAudioMonitorOutputCallback::monitorEnabledChanged, this,
                    &SettingsPageGeneral::audioMonitorChanged);
            m_monitorCallback->flush();
        }
        if (sw->QueryInterface(IID_IQMXSwitcherMediaPool, m_mediaPool.releaseAndGetVoidAddressOf()) >= 0 && m_mediaPool)
            m_mediaPoolCallback.setObject(m_mediaPool.get());
        else
            m_mediaPool.release();
        fillAuxList();
    }
    const bool audio = m_monitor != nullptr;
    m_audioLabel->setEnabled(audio);
    m_programAudio->setEnabled(audio);
    m_monitorAudio->setEnabled(audio);

    m_switcher.flush();
    m_mediaPoolCallback.flush();
}

void SettingsPageGeneral::resetChanges()
{
    m_switcher.flush();
    m_mediaPoolCallback.flush();
}

void SettingsPageGeneral::fillVideoList()
{
    m_videoList->clear();
    IQMXSwitcher* sw = switcher();
    if (!sw)
        return;
    appendSupportedModes(m_videoList, [sw](QMXSwitcherVideoMode mode, BOOL* supported) {
        return sw->DoesSupportVideoMode(mode, supported);
    });
}

void SettingsPageGeneral::fillMultiViewAndDownConversion()
{
    m_multiViewList->clear();
    IQMXSwitcher* sw = switcher();
    if (sw) {
        const auto core = static_cast<QMXSwitcherVideoMode>(currentMode(m_videoList));
        QMXSwitcherVideoMode current{};
        const bool haveCurrent = sw->GetMultiViewVideoMode(core, &current) >= 0;
        appendSupportedModes(m_multiViewList, [sw, core](QMXSwitcherVideoMode mode, BOOL* supported) {
            return sw->DoesSupportMultiViewVideoMode(core, mode, supported);
        });
        if (haveCurrent)
            selectBlocked(m_multiViewList, findData(m_multiViewList, current));
        const bool several = m_multiViewList->count() > 1;
        m_multiViewList->setEnabled(several);
        m_multiViewLabel->setEnabled(several);
    }
    fillDownConversion(sw);
}

void SettingsPageGeneral::fillDownConversion(IQMXSwitcher* sw)
{
    int kind = 0;
    bool enable = false;
    if (sw && m_videoList->currentIndex() >= 0) {
        const auto core = static_cast<QMXSwitcherVideoMode>(currentMode(m_videoList));
        QMXSwitcherDownConversionMethod method{};
        QMXSwitcherVideoMode switcherMode{};
        QMXSwitcherVideoMode hdMode{};
        if (sw->GetMethodForDownConvertedSD(&method) >= 0 && sw->GetVideoMode(&switcherMode) >= 0) {
            if (m_downKind != 1) {
                m_downList->clear();
                m_downList->addItem(tr("Centre cut", "aspect ratio conversion"),
                                    QVariant::fromValue<uint>(qmxDownConversionMethodCentreCut));
                m_downList->addItem(tr("Letterbox", "aspect ratio conversion"),
                                    QVariant::fromValue<uint>(qmxDownConversionMethodLetterbox));
                m_downList->addItem(tr("Anamorphic", "aspect ratio conversion"),
                                    QVariant::fromValue<uint>(qmxDownConversionMethodAnamorphic));
            }
            kind = 1;
            selectBlocked(m_downList, findData(m_downList, method));
            enable = QMX::Util::videoModeInfo(switcherMode).hd != 0;
        } else if (sw->GetDownConvertedHDVideoMode(core, &hdMode) >= 0) {
            kind = 2;
            m_downList->clear();
            appendSupportedModes(m_downList, [sw, core](QMXSwitcherVideoMode mode, BOOL* supported) {
                return sw->DoesSupportDownConvertedHDVideoMode(core, mode, supported);
            });
            selectBlocked(m_downList, findData(m_downList, hdMode));
            enable = m_downList->count() > 1;
        }
    }
    m_downKind = kind;
    if (kind == 0)
        m_downList->clear();
    m_downLabel->setText(kind == 2 ? tr("Set Down Convert Video Standard:", "video conversion")
                                   : tr("Down Convert as:", "video conversion"));
    m_downLabel->setEnabled(enable);
    m_downList->setEnabled(enable);
}

void SettingsPageGeneral::applySetButtonRule()
{
    IQMXSwitcher* sw = switcher();
    if (!sw)
        return;
    const auto core = static_cast<QMXSwitcherVideoMode>(currentMode(m_videoList));
    const auto multiView = static_cast<QMXSwitcherVideoMode>(currentMode(m_multiViewList));
    QMXSwitcherVideoMode switcherMode{}, switcherMultiView{};
    if (sw->GetVideoMode(&switcherMode) < 0 || sw->GetMultiViewVideoMode(core, &switcherMultiView) < 0)
        return;
    bool differs = core != switcherMode || multiView != switcherMultiView;
    if (!differs && m_downKind == 2) {
        QMXSwitcherVideoMode hdMode{};
        if (sw->GetDownConvertedHDVideoMode(core, &hdMode) < 0)
            return;
        differs = currentMode(m_downList) != hdMode;
    }
    m_videoSet->setEnabled(differs);
}

void SettingsPageGeneral::videoModeIndexActivated(int)
{
    fillMultiViewAndDownConversion();
    applySetButtonRule();
}

void SettingsPageGeneral::multiViewVideoModeIndexActivated(int) { applySetButtonRule(); }

void SettingsPageGeneral::downConverterModeIndexActivated(int newIndex)
{
    if (m_downKind == 1) {
        m_switcher.setMethodForDownConvertedSD(
            static_cast<QMXSwitcherDownConversionMethod>(m_downList->itemData(newIndex).toUInt()));
        // The list shows the choice already: show the method the switcher kept.
        QMXSwitcherDownConversionMethod held{};
        if (IQMXSwitcher* sw = switcher(); sw && sw->GetMethodForDownConvertedSD(&held) >= 0)
            switcherMethodForDownConvertedSDChanged(held);
    } else if (m_downKind == 2) {
        applySetButtonRule();
    }
}

void SettingsPageGeneral::applyVideoModeChange()
{
    IQMXSwitcher* sw = switcher();
    if (!sw)
        return;
    // The switcher of the moment: the confirmation's event loop may have
    // seen it handed on.
    auto failed = [this] {
        tellIfConnectionEnded(switcher(), tr("The video standard was not changed", "warning dialog text"),
                              tr("The connection to the switcher ended before the change reached it.",
                                 "warning dialog text"));
    };
    QMXSwitcherVideoMode switcherMode{};
    if (sw->GetVideoMode(&switcherMode) < 0)
        return failed();
    const auto core = static_cast<QMXSwitcherVideoMode>(currentMode(m_videoList));
    const bool videoChanges = core != switcherMode;
    QMXSwitcherVideoMode switcherMultiView{};
    if (sw->GetMultiViewVideoMode(core, &switcherMultiView) < 0)
        return failed();
    const auto multiView = static_cast<QMXSwitcherVideoMode>(currentMode(m_multiViewList));
    const bool multiViewChanges = multiView != switcherMultiView;
    bool downChanges = false;
    const auto down = static_cast<QMXSwitcherVideoMode>(currentMode(m_downList));
    if (m_downKind == 2) {
        QMXSwitcherVideoMode hdMode{};
        if (sw->GetDownConvertedHDVideoMode(core, &hdMode) < 0)
            return failed();
        downChanges = down != hdMode;
    }
    if (videoChanges) {
        PopupDialog popup(
            QLatin1String(kWarningIcon), tr("Change Video Standard?", "warning dialog text"),
            tr("Changing video standard will erase the frames\nin the media pool. ", "warning dialog text"),
            tr("Change", "dialog button"), tr("Cancel", "dialog button"), this);
        if (popup.exec() != QDialog::Accepted) {
            const int index = findData(m_videoList, switcherMode);
            if (index >= 0) {
                m_videoList->setCurrentIndex(index);
                m_videoSet->setEnabled(false);
            }
            fillMultiViewAndDownConversion();
            return;
        }
    }
    bool written = !videoChanges || m_switcher.setVideoMode(core);
    written = written && (!multiViewChanges || m_switcher.setMultiViewVideoMode(core, multiView));
    written = written && (!downChanges || m_switcher.setDownConvertedHDVideoMode(core, down));
    // The lists show the choice already: a standard the switcher refused or
    // kept without a report brings no notice, so show the ones it holds.
    showSwitchersVideoModes();
    if (!written)
        failed();
}

void SettingsPageGeneral::showSwitchersVideoModes()
{
    QMXSwitcherVideoMode held{};
    if (IQMXSwitcher* sw = switcher(); sw && sw->GetVideoMode(&held) >= 0)
        switcherVideoModeChanged(held);
}

void SettingsPageGeneral::switcherVideoModeChanged(QMXSwitcherVideoMode newMode)
{
    const int index = findData(m_videoList, newMode);
    if (index >= 0) {
        selectBlocked(m_videoList, index);
        m_videoSet->setEnabled(false);
    }
    fillMultiViewAndDownConversion();
    applySetButtonRule();
}

void SettingsPageGeneral::switcherMultiViewVideoModeChanged(QMXSwitcherVideoMode coreMode, QMXSwitcherVideoMode newMode)
{
    if (coreMode != currentMode(m_videoList))
        return;
    selectBlocked(m_multiViewList, findData(m_multiViewList, newMode));
    applySetButtonRule();
}

void SettingsPageGeneral::switcherDownConvertedHDVideoModeChanged(QMXSwitcherVideoMode coreMode,
                                                                  QMXSwitcherVideoMode newMode)
{
    if (m_downKind != 2 || coreMode != currentMode(m_videoList))
        return;
    selectBlocked(m_downList, findData(m_downList, newMode));
    applySetButtonRule();
}

void SettingsPageGeneral::switcherMethodForDownConvertedSDChanged(QMXSwitcherDownConversionMethod newMethod)
{
    if (m_downKind == 1)
        selectBlocked(m_downList, findData(m_downList, newMethod));
}

void SettingsPageGeneral::audioRadioButtonClicked(int id)
{
    if (!m_monitor)
        return;
    m_monitor->SetMonitorEnable(id != 0 ? 1 : 0);
    // The button checked itself: show the output the switcher kept.
    if (m_monitorCallback)
        m_monitorCallback->flush();
}

void SettingsPageGeneral::audioMonitorChanged(bool enabled)
{
    // The buttons report their own toggles: block them so that following the
    // switcher never writes back to it.
    const bool blockedProgram = m_programAudio->blockSignals(true);
    const bool blockedMonitor = m_monitorAudio->blockSignals(true);
    (enabled ? m_monitorAudio : m_programAudio)->setChecked(true);
    m_programAudio->blockSignals(blockedProgram);
    m_monitorAudio->blockSignals(blockedMonitor);
}

void SettingsPageGeneral::splitClips(int a, int b)
{
    std::uint32_t totalRaw = 0;
    if (m_mediaPool && m_mediaPool->GetFrameTotalForClips(&totalRaw) < 0)
        totalRaw = 0;
    const int total = static_cast<int>(totalRaw);
    int c1 = a >= total ? total : a;
    int c2 = b >= total ? total : b;
    if (c1 < 0)
        c1 = total - c2;
    if (c2 < 0)
        c2 = total - c1;
    if (c1 < 0 || c2 < 0)
        return;
    const int clip1 = c1;
    const int clip2 = total - c1;

    QWidget* controls[] = {m_clip1Slider, m_clip2Slider, m_clip1Field, m_clip2Field};
    bool blocked[4];
    for (int i = 0; i < 4; ++i)
        blocked[i] = controls[i]->blockSignals(true);
    QString text1 = QString::number(clip1), text2 = QString::number(clip2);
    m_clipValidator->fixup(text1);
    m_clipValidator->fixup(text2);
    m_clip1Field->setText(text1);
    m_clip2Field->setText(text2);
    if (!m_clip1Slider->isSliderDown())
        m_clip1Slider->setValue(clip1);
    if (!m_clip2Slider->isSliderDown())
        m_clip2Slider->setValue(clip2);
    for (int i = 0; i < 4; ++i)
        controls[i]->blockSignals(blocked[i]);

    std::uint32_t counts[2] = {0, 0};
    if (m_mediaPool && m_mediaPool->GetClipMaxFrameCounts(2, counts) >= 0)
        m_poolSet->setEnabled(static_cast<std::uint32_t>(clip1) != counts[0] ||
                              static_cast<std::uint32_t>(clip2) != counts[1]);
}

void SettingsPageGeneral::clip1SliderChanged() { splitClips(m_clip1Slider->value(), -1); }

void SettingsPageGeneral::clip2SliderChanged() { splitClips(-1, m_clip2Slider->value()); }

void SettingsPageGeneral::clip1TextChanged() { splitClips(m_clip1Field->text().toInt(), -1); }

void SettingsPageGeneral::clip2TextChanged() { splitClips(-1, m_clip2Field->text().toInt()); }

void SettingsPageGeneral::onClipFrameMaxCountsChanged(QList<uint32_t> maxFrameCounts)
{
    if (maxFrameCounts.size() > 1)
        splitClips(static_cast<int>(maxFrameCounts[0]), static_cast<int>(maxFrameCounts[1]));
    m_poolSet->setEnabled(false);
}

void SettingsPageGeneral::onTotalClipFrameCountChanged(uint32_t count)
{
    const bool any = count != 0;
    for (QWidget* w : {static_cast<QWidget*>(m_clip1Slider), static_cast<QWidget*>(m_clip2Slider),
                       static_cast<QWidget*>(m_clip1Field), static_cast<QWidget*>(m_clip2Field),
                       static_cast<QWidget*>(m_clip1Label), static_cast<QWidget*>(m_clip2Label)})
        w->setEnabled(any);
    if (!any) {
        m_poolSet->setEnabled(false);
        m_poolInfo->clear();
        return;
    }
    const int top = static_cast<int>(count);
    bool changed = false;
    {
        // A narrower range clamps the sliders; that is the switcher's doing,
        // not a split of the user's, so their handlers must not run.
        const QSignalBlocker block1(m_clip1Slider), block2(m_clip2Slider);
        changed = m_clip1Slider->maximum() != top || m_clip2Slider->maximum() != top;
        m_clip1Slider->setRange(0, top);
        m_clip2Slider->setRange(0, top);
    }
    m_clipValidator->setRange(0, top);
    m_poolInfo->setText(tr("The switcher has a maximum of %1 frames to share between the two clips").arg(count));
    // A split shown in another range no longer fits, and one a narrower
    // range clamped stays clamped once it widens again: show the switcher's.
    std::uint32_t counts[2] = {0, 0};
    if (changed && m_mediaPool && m_mediaPool->GetClipMaxFrameCounts(2, counts) >= 0)
        onClipFrameMaxCountsChanged({counts[0], counts[1]});
}

void SettingsPageGeneral::applyMediaPoolChanges()
{
    PopupDialog popup(
        QLatin1String(kWarningIcon),
        tr("Changing the Media Pool split will erase all\nclip frames in the Media Pool", "warning dialog text"),
        tr("This cannot be undone.", "warning dialog text"), tr("Change", "dialog button"),
        tr("Don't Change", "dialog button"), this);
    const bool accepted = popup.exec() == QDialog::Accepted;
    if (accepted && m_mediaPool) {
        const std::uint32_t counts[2] = {static_cast<std::uint32_t>(m_clip1Slider->value()),
                                         static_cast<std::uint32_t>(m_clip2Slider->value())};
        if (m_mediaPool->SetClipMaxFrameCounts(2, counts) < 0)
            tellIfConnectionEnded(
                switcher(), tr("The Media Pool split was not changed", "warning dialog text"),
                tr("The connection to the switcher ended before the new split reached it.", "warning dialog text"));
    }
    if (!m_mediaPool)
        return;
    // The sliders show the split the switcher holds, so one it refused or
    // kept without a report does not stay shown.
    std::uint32_t counts[2] = {0, 0};
    if (m_mediaPool->GetClipMaxFrameCounts(2, counts) >= 0)
        onClipFrameMaxCountsChanged({counts[0], counts[1]});
}

void SettingsPageGeneral::fillAuxList()
{
    m_auxList->clear();
    IQMXSwitcher* sw = switcher();
    if (!sw)
        return;
    m_auxList->addItem(tr("None", "Auxiliary drop list in settings dialog"), -1);
    COMPtr<IQMXSwitcherInputIterator> it;
    if (sw->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) >= 0 && it) {
        int n = 0;
        for (;;) {
            COMPtr<IQMXSwitcherInput> input;
            if (it->Next(input.releaseAndGetAddressOf()) != S_OK || !input)
                break;
            COMPtr<IQMXSwitcherInputAux> aux;
            if (input->QueryInterface(IID_IQMXSwitcherInputAux, aux.releaseAndGetVoidAddressOf()) < 0 || !aux)
                continue;
            m_auxList->addItem(tr("Aux %1", "Auxiliary drop list in settings dialog").arg(n + 1), n);
            ++n;
        }
    }
    updateCurrentAux();
}

void SettingsPageGeneral::updateCurrentAux()
{
    qint32 code = 0;
    int index = 0;
    if (productCode(code)) {
        const int aux = Settings::instance()->cameraPreviewOutputAux(code);
        for (int i = 0; i < m_auxList->count(); ++i)
            if (m_auxList->itemData(i).toInt() == aux) {
                index = i;
                break;
            }
    }
    m_auxList->setCurrentIndex(m_auxList->count() ? index : -1);
}

void SettingsPageGeneral::onAuxComboChanged(int comboIndex)
{
    qint32 code = 0;
    if (productCode(code) && comboIndex >= 0)
        Settings::instance()->setCameraPreviewOutputAux(code, m_auxList->itemData(comboIndex).toInt());
}
