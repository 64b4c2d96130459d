// The button mapping preferences: which external input each of the ten
// keyboard buttons selects, per switcher model, chosen from combo boxes
// filled by walking the switcher's external inputs in order.
#include "ButtonMappingPreferences.h"

#include "APIInput.h"
#include "Settings.h"
#include "SidebarButtons.h"
#include "StyledControls.h"

#include <QIcon>

namespace {

// Walks the external inputs in iterator order; `visit` returns true to stop.
// False when the iterator or a port type read fails.
template <class Visit> bool walkExternalInputs(IQMXSwitcher* switcher, Visit visit)
{
    if (!switcher)
        return false;
    COMPtr<IQMXSwitcherInputIterator> it;
    if (switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return false;
    int ordinal = 0;
    for (;;) {
        COMPtr<IQMXSwitcherInput> input;
        if (it->Next(input.releaseAndGetAddressOf()) != S_OK || !input)
            return true;
        std::int64_t portType = 0;
        if (input->GetInt(qmxInputPortType, &portType) < 0)
            return false;
        if (portType != static_cast<std::int64_t>(qmxPortTypeExternal))
            continue;
        if (visit(input.get(), ordinal++))
            return true;
    }
}

const SwitcherPixmap& cameraPixmap(int which)
{
    static const SwitcherPixmap pixmaps[3] = {SwitcherPixmap(QStringLiteral(":/Settings_Button_mapping_cam_default.png")),
                                              SwitcherPixmap(QStringLiteral(":/Settings_Button_mapping_cam_active.png")),
                                              SwitcherPixmap(QStringLiteral(":/Settings_Button_mapping_cam_hover.png"))};
    return pixmaps[which];
}

} // namespace

int externalInputOrdinal(IQMXSwitcher* switcher, IQMXSwitcherInput* input)
{
    int found = -1;
    const bool walked = walkExternalInputs(switcher, [&](IQMXSwitcherInput* candidate, int ordinal) {
        if (candidate != input)
            return false;
        found = ordinal;
        return true;
    });
    return walked ? found : -1;
}

COMPtr<IQMXSwitcherInput> externalInputAt(IQMXSwitcher* switcher, int ordinal)
{
    COMPtr<IQMXSwitcherInput> found;
    if (ordinal < 0)
        return found;
    const bool walked = walkExternalInputs(switcher, [&](IQMXSwitcherInput* candidate, int n) {
        if (n != ordinal)
            return false;
        found = COMPtr<IQMXSwitcherInput>(candidate);
        return true;
    });
    return walked ? found : COMPtr<IQMXSwitcherInput>();
}

SwitcherExternalInputComboBox::SwitcherExternalInputComboBox(QWidget* parent) : SwitcherComboBox(parent)
{
    setEditable(false);
    connect(this, QOverload<int>::of(&QComboBox::activated), this,
            &SwitcherExternalInputComboBox::onExternalInputSelected);
}

SwitcherExternalInputComboBox::~SwitcherExternalInputComboBox() { clearInputs(); }

void SwitcherExternalInputComboBox::clearInputs()
{
    for (APIInput* wrapper : qAsConst(m_entries))
        if (wrapper) {
            wrapper->setObject(nullptr);
            delete wrapper;
        }
    m_entries.clear();
    clear();
}

void SwitcherExternalInputComboBox::setSwitcher(IQMXSwitcher* switcher, int availabilityMask)
{
    clearInputs();
    if (switcher) {
        COMPtr<IQMXSwitcherInputIterator> it;
        if (switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) >= 0 && it) {
            const std::int64_t mask = static_cast<std::int64_t>(availabilityMask);
            for (;;) {
                COMPtr<IQMXSwitcherInput> input;
                if (it->Next(input.releaseAndGetAddressOf()) != S_OK || !input)
                    break;
                std::int64_t availability = 0, portType = 0;
                // A failed read leaves the list without its "(none)" row.
                if (input->GetInt(qmxInputAvailability, &availability) < 0
                    || input->GetInt(qmxInputPortType, &portType) < 0)
                    return;
                if (!(availability & mask) || portType != static_cast<std::int64_t>(qmxPortTypeExternal))
                    continue;
                auto* wrapper = new APIInput(this);
                wrapper->setObject(input.get());
                addItem(QIcon(), QString());
                m_entries.append(wrapper);
                connect(wrapper, &APIInput::longNameChanged, this, &SwitcherExternalInputComboBox::refreshInputNames);
            }
        }
    }
    m_entries.append(nullptr);
    addItem(tr("(none)"));
    refreshInputNames();
}

void SwitcherExternalInputComboBox::setInput(QMXSwitcherInputId input)
{
    for (int row = 0; row < m_entries.size(); ++row) {
        QMXSwitcherInputId id = 0;
        if (m_entries[row] && m_entries[row]->getInputId(id) && id == input) {
            setCurrentIndex(row);
            return;
        }
    }
}

void SwitcherExternalInputComboBox::setInputNone()
{
    for (int row = 0; row < m_entries.size(); ++row)
        if (!m_entries[row] || !m_entries[row]->object()) {
            setCurrentIndex(row);
            return;
        }
}

void SwitcherExternalInputComboBox::onExternalInputSelected(int listIndex)
{
    if (listIndex < 0 || listIndex >= m_entries.size())
        return;
    APIInput* wrapper = m_entries[listIndex];
    if (!wrapper || !wrapper->object()) {
        Q_EMIT inputNoneSelected();
        Q_EMIT inputNoneSelected(m_id);
        return;
    }
    QMXSwitcherInputId id = 0;
    if (wrapper->getInputId(id))
        Q_EMIT inputSelected(m_id, id);
}

void SwitcherExternalInputComboBox::refreshInputNames()
{
    int k = 0;
    for (APIInput* wrapper : qAsConst(m_entries)) {
        QString name;
        if (!wrapper || !wrapper->getLongName(name))
            continue;
        if (k < count())
            setItemText(k, tr("Input %1: %2").arg(k + 1).arg(name));
        ++k;
    }
}

ButtonMappingPreferences::ButtonMappingPreferences(QWidget* dialog) : QObject(dialog)
{
    for (int i = 0; i < kRows; ++i) {
        const int x = i >= 10 ? 290 : 0;
        const int y = 236 + 27 * (i % 10);
        auto* label = new StyledLabel(tr("Button %1:").arg(i + 1), dialog);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setFixedHeight(21);
        label->setFixedWidth(65);
        label->move(33 + x, y);
        label->setEnabled(false);
        label->setVisible(i < 10);
        m_labels.append(label);

        auto* list = new SwitcherExternalInputComboBox(dialog);
        list->setId(i);
        list->setFixedHeight(21);
        list->setFixedWidth(164);
        list->move(100 + x, y);
        list->setEnabled(false);
        connect(list, &SwitcherExternalInputComboBox::inputSelected, this,
                &ButtonMappingPreferences::buttonInputSelected);
        connect(list, QOverload<int>::of(&SwitcherExternalInputComboBox::inputNoneSelected), this,
                &ButtonMappingPreferences::buttonInputNoneSelected);
        m_lists.append(list);

        auto* camera = new SidebarWidgetPixmapButton(dialog, cameraPixmap(0), false);
        camera->setPixmaps(cameraPixmap(0), SwitcherPixmap());
        camera->setCheckedPixmaps(cameraPixmap(1), SwitcherPixmap());
        camera->setHoverPixmap(cameraPixmap(2));
        camera->setCheckable(true);
        camera->setToggleOnClick(true);
        camera->move(269 + x, y);
        camera->setEnabled(false);
        camera->setVisible(i < 10);
        connect(camera, &QAbstractButton::clicked, this, &ButtonMappingPreferences::buttonCameraMappingPressed);
        m_cameras.append(camera);
    }
    m_defaults = new StyledPushButton(tr("Set Defaults", "preferences dialog button"), dialog);
    m_defaults->move(dialog->width() - m_defaults->sizeHint().width() - 32, 510);
    m_defaults->setEnabled(false);
    connect(m_defaults, &QAbstractButton::clicked, this, &ButtonMappingPreferences::resetToDefaults);
}

ButtonMappingPreferences::~ButtonMappingPreferences() = default;

bool ButtonMappingPreferences::productCode(qint32& code) const
{
    std::uint32_t raw = 0;
    if (!m_switcher.getProductId(raw))
        return false;
    code = static_cast<qint32>(raw);
    return true;
}

void ButtonMappingPreferences::setSwitcher(IQMXSwitcher* switcher)
{
    m_switcher.setObject(switcher);
    m_defaults->setEnabled(switcher != nullptr);
    if (QWidget* dialog = qobject_cast<QWidget*>(parent()))
        m_defaults->move(dialog->width() - m_defaults->sizeHint().width() - 32, 510);
    const int count = switcherMappableButtonCount(switcher);
    for (int i = 0; i < kRows; ++i) {
        m_lists[i]->clearInputs();
        m_lists[i]->setEnabled(i < count);
        if (i < count)
            m_lists[i]->setSwitcher(switcher, 1);
        m_labels[i]->setEnabled(i < count);
        if (count != 0)
            m_labels[i]->setVisible(i / 10 < count / 10);
        m_cameras[i]->setEnabled(i < count);
        m_cameras[i]->setChecked(false);
        m_cameras[i]->setVisible(count != 0 && i / 10 < count / 10);
    }
    load();
}

void ButtonMappingPreferences::load()
{
    qint32 code = 0;
    COMPtr<IQMXSwitcher> switcher = m_switcher.object();
    if (!switcher || !productCode(code))
        return;
    Settings* settings = Settings::instance();
    for (int i = 0; i < kRows; ++i) {
        if (!m_lists[i]->isEnabled())
            continue;
        COMPtr<IQMXSwitcherInput> input = externalInputAt(switcher.get(), settings->buttonExternalInput(code, i));
        if (input) {
            QMXSwitcherInputId id = 0;
            if (input->GetInputId(&id) < 0)
                return;
            m_lists[i]->setInput(id);
        } else {
            m_lists[i]->setInputNone();
        }
        m_cameras[i]->setChecked(settings->buttonCameraMapped(code, i));
    }
}

void ButtonMappingPreferences::snapshot()
{
    m_snapshot.clear();
    qint32 code = 0;
    if (!productCode(code))
        return;
    Settings* settings = Settings::instance();
    for (int i = 0; i < kRows; ++i)
        m_snapshot.append({settings->buttonExternalInput(code, i), settings->buttonCameraMapped(code, i)});
}

void ButtonMappingPreferences::restore()
{
    qint32 code = 0;
    if (!productCode(code))
        return;
    Settings* settings = Settings::instance();
    for (int i = 0; i < m_snapshot.size(); ++i) {
        settings->setButtonExternalInput(code, i, m_snapshot[i].first);
        settings->setButtonCameraMapped(code, i, m_snapshot[i].second);
    }
}

void ButtonMappingPreferences::buttonInputSelected(int buttonIndex, QMXSwitcherInputId inputId)
{
    COMPtr<IQMXSwitcher> switcher = m_switcher.object();
    if (!switcher)
        return;
    COMPtr<IQMXSwitcherInputIterator> it;
    if (switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return;
    COMPtr<IQMXSwitcherInput> input;
    if (it->GetById(inputId, input.releaseAndGetAddressOf()) < 0 || !input)
        return;
    const int ordinal = externalInputOrdinal(switcher.get(), input.get());
    qint32 code = 0;
    if (ordinal < 0 || !productCode(code))
        return;
    Settings::instance()->setButtonExternalInput(code, buttonIndex, ordinal);
}

void ButtonMappingPreferences::buttonInputNoneSelected(int buttonIndex)
{
    qint32 code = 0;
    if (productCode(code))
        Settings::instance()->setButtonExternalInput(code, buttonIndex, -1);
}

void ButtonMappingPreferences::buttonCameraMappingPressed(bool checked)
{
    const int b = m_cameras.indexOf(static_cast<SidebarWidgetPixmapButton*>(sender()));
    qint32 code = 0;
    if (b < 0 || !productCode(code))
        return;
    bool otherChecked = false;
    for (int i = 0; i < kRows; ++i)
        if (i != b && m_cameras[i]->isChecked())
            otherChecked = true;
    if (!otherChecked) {
        // The camera page needs at least one camera.
        m_cameras[b]->setChecked(true);
        return;
    }
    Settings::instance()->setButtonCameraMapped(code, b, checked);
}

void ButtonMappingPreferences::resetToDefaults()
{
    qint32 code = 0;
    if (productCode(code)) {
        Settings* settings = Settings::instance();
        for (int i = 0; i < kRows; ++i) {
            settings->setButtonExternalInput(code, i, i);
            settings->setButtonCameraMapped(code, i, true);
        }
    }
    if (m_switcher.object())
        load();
}
