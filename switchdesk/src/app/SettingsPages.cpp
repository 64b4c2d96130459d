// The settings pages: general (video modes the switcher supports, down
// conversion), input labels (long and short names per input) and multiview
// (layout and the source of each window).
#include "SettingsPages.h"

#include "APIBstr.h"
#include "APIInput.h"
#include "APIMultiView.h"
#include "ComboMenus.h"
#include "Dialogs.h"
#include "GraphicsItems.h"
#include "ProgramFont.h"
#include "Settings.h"
#include "StyledControls.h"
#include "SwitcherInputComboBox.h"
#include "UiColours.h"
#include "VideoModeNames.h"
#include "util/VideoModes.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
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

void selectBlocked(QComboBox* list, int index)
{
    if (index < 0)
        return;
    const bool blocked = list->blockSignals(true);
    list->setCurrentIndex(index);
    list->blockSignals(blocked);
}

std::uint32_t currentMode(QComboBox* list) { return list->currentData().toUInt(); }

// Appends, in table order, every mode the switcher's support query accepts.
template <class Supports> void appendSupportedModes(QComboBox* list, Supports supports)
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

// Also used by the "Multi View" page.
StyledLabel* makeSectionHeader(const QString& text, QWidget* parent)
{
    auto* header = new StyledLabel(text, parent);
    header->setFixedHeight(25);
    header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFont(programFont(5, 1));
    QPalette p = header->palette();
    p.setColor(QPalette::WindowText, UiColours::textLight);
    header->setPalette(p);
    return header;
}

SettingsPageGeneral::SettingsPageGeneral(QWidget* parent) : SettingsPage(parent)
{
    setFixedWidth(649);
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setVerticalSpacing(0);

    auto makeList = [this] {
        auto* list = new SwitcherComboBox(this);
        list->setFixedWidth(130);
        return list;
    };
    auto makeSet = [this](const QString& text) {
        auto* button = new StyledPushButton(text, this);
        button->setFixedWidth(112);
        return button;
    };
    auto gap = [this](int& row, int height) { m_grid->setRowMinimumHeight(row++, height); };

    int row = 0;
    addSectionStart(row, tr("Video", "video settings options"));
    gap(row, 9);
    addCaption(row, tr("Set Video Standard:", "video mode"));
    m_videoList = makeList();
    m_grid->addWidget(m_videoList, row, 1);
    m_videoSet = makeSet(tr("Set", "apply new setting"));
    m_videoSet->setEnabled(false);
    m_grid->addWidget(m_videoSet, row++, 2, Qt::AlignRight);
    gap(row, 9);
    m_multiViewLabel = addCaption(row, tr("Set Multi View Video Standard:", "MultiView"));
    m_multiViewList = makeList();
    m_grid->addWidget(m_multiViewList, row++, 1);
    gap(row, 9);
    m_downLabel = addCaption(row, QString());
    m_downList = makeList();
    m_downList->setEnabled(false);
    m_grid->addWidget(m_downList, row++, 1);
    addSectionEnd(row);

    addSectionStart(row, tr("Audio", "audio settings options"));
    gap(row, 10);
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

    addSectionStart(row, tr("Media Pool", "Settings dialog, media pool"));
    m_clipValidator = new SettingsIntValidator(this);
    auto makeClipBox = [this](StyledSlider*& slider, StyledLineEdit*& field) {
        auto* box = new QWidget(this);
        slider = new StyledSlider(Qt::Horizontal, box);
        slider->setGeometry(0, 0, 175, 25);
        field = new StyledLineEdit(box);
        field->setGeometry(slider->width() + 20, 0, 62, 25);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(m_clipValidator);
        box->setFixedSize(field->geometry().right() + 1, 25);
        return box;
    };
    gap(row, 9);
    m_clip1Label = addCaption(row, tr("Clip 1 length:", "Settings dialog, media pool"));
    m_grid->addWidget(makeClipBox(m_clip1Slider, m_clip1Field), row, 1);
    m_poolSet = makeSet(tr("Set", "Settings dialog, media pool"));
    m_poolSet->setEnabled(false);
    m_grid->addWidget(m_poolSet, row++, 2, Qt::AlignRight);
    gap(row, 9);
    m_clip2Label = addCaption(row, tr("Clip 2 length:", "Settings dialog, media pool"));
    m_grid->addWidget(makeClipBox(m_clip2Slider, m_clip2Field), row++, 1);
    gap(row, 10);
    m_poolInfo = new StyledLabel(this);
    m_poolInfo->setWordWrap(true);
    m_poolInfo->setFixedSize(275, 43);
    m_poolInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_grid->addWidget(m_poolInfo, row++, 1, Qt::AlignTop);
    addSectionEnd(row);

    addSectionStart(row, tr("Camera", "camera settings options"));
    gap(row, 10);
    addCaption(row, tr("Auxiliary for Camera Control Output:", "camera output setting"));
    m_auxList = makeList();
    m_grid->addWidget(m_auxList, row++, 1);
    addSectionEnd(row);
    m_grid->setRowStretch(row, 1);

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
        const bool twoMonitorModel = productCode(code)
                                     && (static_cast<std::uint32_t>(code) == qmxProductWendra2
                                         || static_cast<std::uint32_t>(code) == qmxProductLorvic2);
        m_audioLabel->setText(twoMonitorModel ? tr("Select Monitor Out as:", "audio settings")
                                              : tr("Select Audio Out as:", "audio settings"));
        COMPtr<IQMXSwitcherAudioMixer> mixer;
        if (sw->QueryInterface(IID_IQMXSwitcherAudioMixer, mixer.releaseAndGetVoidAddressOf()) >= 0 && mixer) {
            COMPtr<IQMXSwitcherAudioMonitorOutputIterator> it;
            if (mixer->CreateIterator(IID_IQMXSwitcherAudioMonitorOutputIterator, it.releaseAndGetVoidAddressOf()) >= 0
                && it) {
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
    if (m_downKind == 1)
        m_switcher.setMethodForDownConvertedSD(
            static_cast<QMXSwitcherDownConversionMethod>(m_downList->itemData(newIndex).toUInt()));
    else if (m_downKind == 2)
        applySetButtonRule();
}

void SettingsPageGeneral::applyVideoModeChange()
{
    IQMXSwitcher* sw = switcher();
    if (!sw)
        return;
    QMXSwitcherVideoMode switcherMode{};
    if (sw->GetVideoMode(&switcherMode) < 0)
        return;
    const auto core = static_cast<QMXSwitcherVideoMode>(currentMode(m_videoList));
    const bool videoChanges = core != switcherMode;
    QMXSwitcherVideoMode switcherMultiView{};
    if (sw->GetMultiViewVideoMode(core, &switcherMultiView) < 0)
        return;
    const auto multiView = static_cast<QMXSwitcherVideoMode>(currentMode(m_multiViewList));
    const bool multiViewChanges = multiView != switcherMultiView;
    bool downChanges = false;
    const auto down = static_cast<QMXSwitcherVideoMode>(currentMode(m_downList));
    if (m_downKind == 2) {
        QMXSwitcherVideoMode hdMode{};
        if (sw->GetDownConvertedHDVideoMode(core, &hdMode) < 0)
            return;
        downChanges = down != hdMode;
    }
    if (videoChanges) {
        PopupDialog popup(QLatin1String(kWarningIcon), tr("Change Video Standard?", "warning dialog text"),
                          tr("Changing video standard will erase the frames\nin the media pool. ", "warning dialog text"),
                          tr("Change", "dialog button"), tr("Cancel", "dialog button"));
        if (popup.exec() != QDialog::Accepted) {
            const int index = findData(m_videoList, switcherMode);
            if (index >= 0) {
                m_videoList->setCurrentIndex(index);
                m_videoSet->setEnabled(false);
            }
            fillMultiViewAndDownConversion();
            return;
        }
        if (!m_switcher.setVideoMode(core))
            return;
    }
    if (multiViewChanges && !m_switcher.setMultiViewVideoMode(core, multiView))
        return;
    if (downChanges)
        m_switcher.setDownConvertedHDVideoMode(core, down);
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

void SettingsPageGeneral::switcherMultiViewVideoModeChanged(QMXSwitcherVideoMode coreMode,
                                                            QMXSwitcherVideoMode newMode)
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
    if (m_monitor)
        m_monitor->SetMonitorEnable(id != 0 ? 1 : 0);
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
        m_poolSet->setEnabled(static_cast<std::uint32_t>(clip1) != counts[0]
                              || static_cast<std::uint32_t>(clip2) != counts[1]);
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
    m_clip1Slider->setRange(0, top);
    m_clip2Slider->setRange(0, top);
    m_clipValidator->setRange(0, top);
    m_poolInfo->setText(tr("The switcher has a maximum of %1 frames to share between the two clips").arg(count));
}

void SettingsPageGeneral::applyMediaPoolChanges()
{
    PopupDialog popup(QLatin1String(kWarningIcon),
                      tr("Changing the Media Pool split will erase all\nclip frames in the Media Pool",
                         "warning dialog text"),
                      tr("This cannot be undone.", "warning dialog text"), tr("Change", "dialog button"),
                      tr("Don't Change", "dialog button"));
    const bool accepted = popup.exec() == QDialog::Accepted;
    if (accepted && m_mediaPool) {
        const std::uint32_t counts[2] = {static_cast<std::uint32_t>(m_clip1Slider->value()),
                                         static_cast<std::uint32_t>(m_clip2Slider->value())};
        if (m_mediaPool->SetClipMaxFrameCounts(2, counts) >= 0)
            return;
    }
    if (!m_mediaPool)
        return;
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

// ---- Input Labels ----

namespace {

struct ConnectorType {
    int bit;
    const char* text;
};
const ConnectorType kConnectors[] = {
    {1, QT_TRANSLATE_NOOP("SettingsInputWidget", "SDI")},
    {2, QT_TRANSLATE_NOOP("SettingsInputWidget", "HDMI")},
    {4, QT_TRANSLATE_NOOP("SettingsInputWidget", "Component")},
    {8, QT_TRANSLATE_NOOP("SettingsInputWidget", "Composite")},
    {16, QT_TRANSLATE_NOOP("SettingsInputWidget", "S-Video")},
};

void setTextBlocked(QLineEdit* field, const QString& text)
{
    const bool blocked = field->blockSignals(true);
    field->setText(text);
    field->blockSignals(blocked);
}

} // namespace

SettingsInputWidget::SettingsInputWidget(int index, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(25);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    m_number = new StyledLabel(QStringLiteral("%1").arg(index + 1), this);
    m_number->setFixedSize(15, 25);
    box->addWidget(m_number, 0, Qt::AlignVCenter);
    box->addSpacing(-3);
    m_connectors = new SwitcherComboBox(this);
    m_connectors->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    box->addWidget(m_connectors);
    m_longName = new StyledLineEdit(this);
    m_longName->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    m_longName->setMaxByteLength(20);
    box->addWidget(m_longName);
    m_shortName = new StyledLineEdit(this);
    m_shortName->setFixedSize(56, 25);
    m_shortName->setMaxLength(4);
    m_shortName->setValidator(AsciiValidator::instance());
    box->addWidget(m_shortName);
    connect(m_connectors, QOverload<int>::of(&QComboBox::activated), this, &SettingsInputWidget::widgetContentsChanged);
    connect(m_longName, &QLineEdit::textChanged, this, &SettingsInputWidget::widgetContentsChanged);
    connect(m_shortName, &QLineEdit::textChanged, this, &SettingsInputWidget::widgetContentsChanged);
}

SettingsInputWidget::~SettingsInputWidget() = default;

void SettingsInputWidget::setChanged(bool changed)
{
    m_changed = changed;
    Q_EMIT valuesChanged();
}

bool SettingsInputWidget::readString(QMXSwitcherInputPropertyId id, QString& out) const
{
    ScopedBstr text;
    if (!m_input || m_input->GetString(id, text.receive()) < 0)
        return false;
    out = text.toQString();
    return true;
}

void SettingsInputWidget::setInput(IQMXSwitcherInput* input)
{
    const bool enable = input != nullptr;
    for (QWidget* w : {static_cast<QWidget*>(m_number), static_cast<QWidget*>(m_connectors),
                       static_cast<QWidget*>(m_longName), static_cast<QWidget*>(m_shortName)})
        w->setEnabled(enable);
    m_connectors->clear();
    m_longName->clear();
    m_shortName->clear();
    m_shortName->setMaxLength(4);
    m_longName->setMaxByteLength(20);
    m_callback.reset();
    m_input = COMPtr<IQMXSwitcherInput>(input);
    if (!input)
        return;
    m_callback = QSharedPointer<APIInputCallback>::create(input, nullptr);
    connect(m_callback.data(), &APIInputCallback::longNameChanged, this, &SettingsInputWidget::updateLongNameFromSwitcher);
    connect(m_callback.data(), &APIInputCallback::shortNameChanged, this,
            &SettingsInputWidget::updateShortNameFromSwitcher);
    connect(m_callback.data(), &APIInputCallback::availableInputPortTypesChanged, this,
            &SettingsInputWidget::availableInputTypesChanged);
    connect(m_callback.data(), &APIInputCallback::currentInputPortTypeChanged, this,
            &SettingsInputWidget::updateInputTypeFromSwitcher);
    m_callback->flush();
}

void SettingsInputWidget::availableInputTypesChanged(int availableTypes)
{
    m_connectors->clear();
    for (const ConnectorType& c : kConnectors)
        if (availableTypes & c.bit)
            m_connectors->addItem(tr(c.text), c.bit);
    m_connectors->setEnabled(m_connectors->count() > 1);
    updateInputTypeFromSwitcher();
}

void SettingsInputWidget::updateInputTypeFromSwitcher()
{
    if (!m_input || m_connectors->count() == 0)
        return;
    std::int64_t current = 0;
    if (m_input->GetInt(qmxInputCurrentExternalPortType, &current) < 0)
        return;
    const int index = m_connectors->findData(static_cast<int>(current));
    if (index < 0)
        return;
    selectBlocked(m_connectors, index);
    setChanged(false);
}

void SettingsInputWidget::updateLongNameFromSwitcher(QString name)
{
    setTextBlocked(m_longName, name);
    setChanged(false);
}

void SettingsInputWidget::updateShortNameFromSwitcher(QString name)
{
    setTextBlocked(m_shortName, name);
    setChanged(false);
}

void SettingsInputWidget::updateFromSwitcher()
{
    QString longName, shortName;
    if (!readString(qmxInputLongName, longName))
        longName.clear();
    updateLongNameFromSwitcher(longName);
    if (!readString(qmxInputShortName, shortName))
        shortName.clear();
    updateShortNameFromSwitcher(shortName);
    updateInputTypeFromSwitcher();
}

void SettingsInputWidget::widgetContentsChanged()
{
    if (!m_input)
        return;
    std::int64_t current = 0;
    if (m_input->GetInt(qmxInputCurrentExternalPortType, &current) < 0)
        return;
    QString longName, shortName;
    readString(qmxInputLongName, longName);
    readString(qmxInputShortName, shortName);
    const bool changed = m_longName->text() != longName || m_shortName->text() != shortName
                         || m_connectors->currentData().toLongLong() != current;
    if (changed != m_changed)
        setChanged(changed);
}

void SettingsInputWidget::apply()
{
    if (!m_input)
        return;
    if (m_changed) {
        if (m_input->SetInt(qmxInputCurrentExternalPortType, m_connectors->currentData().toLongLong()) >= 0) {
            QString longName;
            readString(qmxInputLongName, longName);
            if (m_longName->text() != longName) {
                ScopedBstr text(m_longName->text());
                m_input->SetString(qmxInputLongName, text.get());
            }
            ScopedBstr shortText(m_shortName->text());
            m_input->SetString(qmxInputShortName, shortText.get());
            setChanged(false);
        }
    } else {
        setChanged(false);
    }
    QString longName;
    readString(qmxInputLongName, longName);
    m_longName->setText(longName);
}

SettingsPageInputLabels::SettingsPageInputLabels(QWidget* parent) : SettingsPage(parent)
{
    setFixedWidth(649);
    for (int c = 0; c < 2; ++c) {
        const int x = c * 340;
        auto header = [this](const QString& text, int hx, int width) {
            auto* label = new StyledLabel(text, this);
            label->setFixedHeight(25);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            label->move(hx, 15);
            if (width > 0)
                label->setFixedWidth(width);
            return label;
        };
        m_inputHeaders[c] = header(tr("Input"), x + 22, 66);
        m_nameHeaders[c] = header(tr("Name"), x + 22 + 8, 0);
        header(tr("Label"), x + 255, 56);
        for (int i = 0; i < 10; ++i) {
            auto* row = new SettingsInputWidget(10 * c + i, this);
            row->setFixedWidth(309);
            row->move(x, 50 + 36 * i);
            row->setInput(nullptr);
            row->setEnabled(false);
            connect(row, &SettingsInputWidget::valuesChanged, this, &SettingsPageInputLabels::hasLocalChanges);
            m_rows.append(row);
        }
    }
}

void SettingsPageInputLabels::setSwitcher(IQMXSwitcher* sw)
{
    COMPtr<IQMXSwitcherInputIterator> it;
    if (sw && (sw->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it))
        return;
    for (SettingsInputWidget* row : qAsConst(m_rows))
        row->setInput(nullptr);
    int given = 0;
    if (it) {
        while (given < m_rows.size()) {
            COMPtr<IQMXSwitcherInput> input;
            if (it->Next(input.releaseAndGetAddressOf()) != S_OK || !input)
                break;
            std::int64_t portType = 0;
            if (input->GetInt(qmxInputPortType, &portType) < 0)
                return;
            if (portType == static_cast<std::int64_t>(qmxPortTypeExternal))
                m_rows[given++]->setInput(input.get());
        }
    }
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setEnabled(i < given);
    relayout();
}

void SettingsPageInputLabels::applyChanges()
{
    for (SettingsInputWidget* row : qAsConst(m_rows))
        row->apply();
}

void SettingsPageInputLabels::resetChanges()
{
    for (SettingsInputWidget* row : qAsConst(m_rows))
        row->updateFromSwitcher();
}

void SettingsPageInputLabels::hasLocalChanges()
{
    bool any = false;
    for (SettingsInputWidget* row : qAsConst(m_rows))
        any = any || row->isChanged();
    Q_EMIT enableDialogButtons(any);
}

void SettingsPageInputLabels::showEvent(QShowEvent* event)
{
    SettingsPage::showEvent(event);
    relayout();
}

void SettingsPageInputLabels::resizeEvent(QResizeEvent* event)
{
    SettingsPage::resizeEvent(event);
    relayout();
}

void SettingsPageInputLabels::relayout()
{
    int w = 0;
    for (SettingsInputWidget* row : qAsConst(m_rows))
        if (row->connectorList()->count() > 0)
            w = std::max(w, row->connectorList()->sizeHint().width());
    for (SettingsInputWidget* row : qAsConst(m_rows))
        row->connectorList()->setFixedWidth(w);
    for (int c = 0; c < 2; ++c)
        m_nameHeaders[c]->move(m_inputHeaders[c]->x() + w + 8, m_nameHeaders[c]->y());
}

// ---- Multi View ----

namespace {

struct LayoutButtonSpec {
    QMXSwitcherMultiViewLayout code;
    const char* name;
};
const LayoutButtonSpec kLayoutButtons[] = {{qmxMultiViewLayoutProgramTop, "top"},
                                           {qmxMultiViewLayoutProgramBottom, "bottom"},
                                           {qmxMultiViewLayoutProgramLeft, "left"},
                                           {qmxMultiViewLayoutProgramRight, "right"}};

struct CellPlace {
    int row, column, rowSpan, columnSpan;
};

} // namespace

LayoutButtons::LayoutButtons(QWidget* parent) : QWidget(parent)
{
    setFixedSize(211, 27);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (int k = 0; k < 4; ++k) {
        auto* button = new RadioButtonWithId(this);
        button->id = static_cast<int>(kLayoutButtons[k].code);
        button->setObjectName(QString::fromLatin1(kLayoutButtons[k].name));
        button->setFixedSize(40, 27);
        button->setFocusPolicy(Qt::NoFocus);
        button->move(57 * k, 0);
        const QString n = QString::fromLatin1(kLayoutButtons[k].name);
        button->setStyleSheet(
            QStringLiteral("::indicator { image: url(:/Settings_btn_layout_%1_default.png); }").arg(n)
            + QStringLiteral("::indicator::disabled { image: url(:/Settings_btn_layout_%1_push.png); }").arg(n)
            + QStringLiteral("::indicator:hover { image: url(:/Settings_btn_layout_%1_hover.png); }").arg(n)
            + QStringLiteral("::indicator:checked { image: url(:/Settings_btn_layout_%1_active.png); }").arg(n));
        m_group->addButton(button);
    }
}

LayoutButtons::~LayoutButtons() = default;

QAbstractButton* LayoutButtons::button(QMXSwitcherMultiViewLayout layout) const
{
    for (QAbstractButton* b : m_group->buttons())
        if (static_cast<RadioButtonWithId*>(b)->id == static_cast<int>(layout))
            return b;
    return nullptr;
}

void LayoutButtons::setMultiView(IQMXSwitcherMultiView* multiView)
{
    m_callback.reset();
    m_multiView.release();
    if (!multiView)
        return;
    m_multiView = COMPtr<IQMXSwitcherMultiView>(multiView);
    m_callback = QSharedPointer<APIMultiViewCallback>::create(multiView);
    connect(m_callback.data(), &APIMultiViewCallback::layoutChanged, this, &LayoutButtons::onLayoutChanged);
    for (QAbstractButton* b : m_group->buttons())
        connect(static_cast<RadioButtonWithId*>(b), &RadioButtonWithId::toggledOnId, this, &LayoutButtons::setLayout,
                Qt::UniqueConnection);
    m_callback->flush();
}

void LayoutButtons::setLayout(int id)
{
    if (m_multiView)
        m_multiView->SetLayout(static_cast<QMXSwitcherMultiViewLayout>(id));
}

void LayoutButtons::onLayoutChanged(QMXSwitcherMultiViewLayout id)
{
    QAbstractButton* b = button(id);
    if (!b)
        return;
    const bool blocked = b->blockSignals(true);
    b->click();
    b->blockSignals(blocked);
}

void LayoutCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(UiColours::overlayBackground);
    p.drawRoundedRect(rect(), 4, 4);
    p.setBrush(UiColours::footerBackground);
    p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 4, 4);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!m_icon.isNull())
        p.drawPixmap(m_iconPos, m_icon);
}

PrevProgLayoutCell::PrevProgLayoutCell(const QString& caption, QWidget* parent) : LayoutCell(parent), m_caption(caption)
{
    m_icon = QPixmap(QStringLiteral(":/Settings_icon_tv_screen.png"));
    m_iconPos = QPoint(100, 57);
    setFixedSize(321, 201);
}

void PrevProgLayoutCell::paintEvent(QPaintEvent* event)
{
    LayoutCell::paintEvent(event);
    QPainter p(this);
    p.setPen(UiColours::captionGrey);
    p.drawText(QRect(QPoint(0, 135), QPoint(width() - 1, 160)), Qt::AlignCenter, m_caption);
}

InputLayoutCell::InputLayoutCell(int window, QWidget* parent) : LayoutCell(parent)
{
    m_icon = QPixmap(QStringLiteral(":/Settings_icon_camera_connect.png"));
    m_iconPos = QPoint(59, 20);
    m_list = new SwitcherInputComboBox(this);
    m_list->setId(window);
    m_list->setGeometry(11, 60, 136, 26);
}

SettingsMultiViewWindowLayout::SettingsMultiViewWindowLayout(QWidget* parent) : QWidget(parent)
{
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(5);
    m_cells << new PrevProgLayoutCell(tr("Preview", "preview video"), this)
            << new PrevProgLayoutCell(tr("Program", "program video"), this);
    for (int window = 2; window <= 9; ++window) {
        auto* cell = new InputLayoutCell(window, this);
        connect(cell->list(), QOverload<int, QMXSwitcherInputId>::of(&SwitcherInputComboBox::inputSelected), this,
                &SettingsMultiViewWindowLayout::setWindowInput);
        m_cells << cell;
    }
    onLayoutChanged(qmxMultiViewLayoutProgramTop);
}

SettingsMultiViewWindowLayout::~SettingsMultiViewWindowLayout() = default;

SwitcherInputComboBox* SettingsMultiViewWindowLayout::windowList(int window) const
{
    if (window < 2 || window > 9)
        return nullptr;
    return static_cast<InputLayoutCell*>(m_cells[window])->list();
}

void SettingsMultiViewWindowLayout::setMultiView(IQMXSwitcher* switcher, IQMXSwitcherMultiView* multiView)
{
    m_callback.reset();
    m_multiView.release();
    if (!multiView)
        return;
    m_multiView = COMPtr<IQMXSwitcherMultiView>(multiView);
    m_callback = QSharedPointer<APIMultiViewCallback>::create(multiView);
    connect(m_callback.data(), &APIMultiViewCallback::windowChanged, this,
            &SettingsMultiViewWindowLayout::onWindowChanged);
    connect(m_callback.data(), &APIMultiViewCallback::layoutChanged, this,
            &SettingsMultiViewWindowLayout::onLayoutChanged);
    std::int32_t mask = 0;
    BOOL routable = 0;
    multiView->GetInputAvailabilityMask(&mask);
    multiView->CanRouteInputs(&routable);
    for (int window = 2; window <= 9; ++window) {
        windowList(window)->populate(switcher, mask);
        windowList(window)->setEnabled(routable != 0);
    }
    m_callback->flush();
}

void SettingsMultiViewWindowLayout::onLayoutChanged(QMXSwitcherMultiViewLayout id)
{
    while (m_grid->count() > 0)
        delete m_grid->takeAt(0);
    const CellPlace* big = nullptr;
    const QPoint* small = nullptr;
    static const CellPlace kTop[2] = {{0, 0, 2, 2}, {0, 2, 2, 2}};
    static const CellPlace kBottom[2] = {{2, 0, 2, 2}, {2, 2, 2, 2}};
    static const CellPlace kLeft[2] = {{0, 0, 2, 2}, {2, 0, 2, 2}};
    static const CellPlace kRight[2] = {{0, 2, 2, 2}, {2, 2, 2, 2}};
    // (row, column) of windows 2 to 9.
    static const QPoint kTopSmall[8] = {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};
    static const QPoint kBottomSmall[8] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}};
    static const QPoint kLeftSmall[8] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};
    static const QPoint kRightSmall[8] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}};
    switch (id) {
    case qmxMultiViewLayoutProgramTop: big = kTop; small = kTopSmall; break;
    case qmxMultiViewLayoutProgramBottom: big = kBottom; small = kBottomSmall; break;
    case qmxMultiViewLayoutProgramLeft: big = kLeft; small = kLeftSmall; break;
    case qmxMultiViewLayoutProgramRight: big = kRight; small = kRightSmall; break;
    default: return;
    }
    for (int i = 0; i < 2; ++i)
        m_grid->addWidget(m_cells[i], big[i].row, big[i].column, big[i].rowSpan, big[i].columnSpan);
    for (int i = 0; i < 8; ++i)
        m_grid->addWidget(m_cells[2 + i], small[i].x(), small[i].y(), 1, 1);
}

void SettingsMultiViewWindowLayout::setWindowInput(int window, QMXSwitcherInputId inputId)
{
    if (m_multiView)
        m_multiView->SetWindowInput(static_cast<std::uint32_t>(window), inputId);
}

void SettingsMultiViewWindowLayout::onWindowChanged(uint32_t window, QMXSwitcherInputId inputId)
{
    if (SwitcherInputComboBox* list = windowList(static_cast<int>(window)))
        list->setInput(inputId);
}

SettingsPageMultiView::SettingsPageMultiView(QWidget* parent) : SettingsPage(parent)
{
    setFixedWidth(649);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    m_selectionHeader = makeSectionHeader(tr("Multi View Selection", "select multi view"), this);
    m_selectionHeader->move(0, 15);
    m_selectionHeader->hide();
    m_layoutHeader = makeSectionHeader(tr("Layout", "select layout"), this);
    m_layoutHeader->move(0, 15);
    m_cameraHeader = makeSectionHeader(tr("Camera Layout", "camera layout"), this);
    m_cameraHeader->move(0, 108);
    m_buttonStack = new QStackedWidget(this);
    m_buttonStack->setGeometry(0, 50, 211, 27);
    m_windowStack = new QStackedWidget(this);
    m_windowStack->setGeometry(1, 143, 647, 407);
    auto* line = new HLineWidget(UiColours::settingsLine, this);
    line->setGeometry(0, 92, 649, 1);
}

void SettingsPageMultiView::setSwitcher(IQMXSwitcher* sw)
{
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    while (m_buttonStack->count() > 0)
        delete m_buttonStack->widget(0);
    while (m_windowStack->count() > 0)
        delete m_windowStack->widget(0);

    COMPtr<IQMXSwitcherMultiViewIterator> it;
    const bool haveIterator =
        sw && sw->CreateIterator(IID_IQMXSwitcherMultiViewIterator, it.releaseAndGetVoidAddressOf()) >= 0 && it;
    if (sw && !haveIterator)
        return;
    if (haveIterator) {
        for (int k = 0;; ++k) {
            COMPtr<IQMXSwitcherMultiView> multiView;
            if (it->Next(multiView.releaseAndGetAddressOf()) != S_OK || !multiView)
                break;
            auto* radio = new StyledRadioButton(this);
            radio->setText(tr("Multi View %1").arg(k + 1));
            radio->id = k;
            radio->setGeometry(125 * k, 51, 110, 24);
            m_group->addButton(radio, k);
            connect(radio, &RadioButtonWithId::toggledOnId, this, &SettingsPageMultiView::multiViewButtonClicked);
            auto* buttons = new LayoutButtons;
            m_buttonStack->addWidget(buttons);
            buttons->setMultiView(multiView.get());
            auto* windows = new SettingsMultiViewWindowLayout;
            m_windowStack->addWidget(windows);
            windows->setMultiView(sw, multiView.get());
            windows->setGeometry(0, 0, 647, 407);
        }
    } else {
        auto* buttons = new LayoutButtons;
        buttons->setEnabled(false);
        m_buttonStack->addWidget(buttons);
        auto* windows = new SettingsMultiViewWindowLayout;
        windows->resize(647, 407);
        m_windowStack->addWidget(windows);
    }
    if (QAbstractButton* first = m_group->button(0))
        first->click();
    const bool several = m_group->buttons().size() > 1;
    m_selectionHeader->setVisible(several);
    for (QAbstractButton* b : m_group->buttons())
        b->setVisible(several);
    m_layoutHeader->move(several ? QPoint(441, 15) : QPoint(0, 15));
    m_buttonStack->move(several ? QPoint(438, 50) : QPoint(0, 50));
}

void SettingsPageMultiView::resetChanges()
{
    if (QAbstractButton* first = m_group->button(0))
        first->click();
}

void SettingsPageMultiView::multiViewButtonClicked(int id)
{
    m_buttonStack->setCurrentIndex(id);
    m_windowStack->setCurrentIndex(id);
}
