// The "Input Labels" settings page: each external input's connector, long
// name and short name, written to the switcher by the page's "Save".
#include "SettingsPages.h"

#include "APIBstr.h"
#include "APIInput.h"
#include "ComboMenus.h"
#include "Dialogs.h"
#include "StyledControls.h"
#include "SwitcherTextFields.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>

#include <algorithm>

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
    m_longName->setMaxByteLength(kInputLongNameBytes);
    box->addWidget(m_longName);
    m_shortName = new StyledLineEdit(this);
    m_shortName->setFixedSize(56, 25);
    m_shortName->setMaxLength(kInputShortNameChars);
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
    m_shortName->setMaxLength(kInputShortNameChars);
    m_longName->setMaxByteLength(kInputLongNameBytes);
    m_callback.reset();
    m_input = COMPtr<IQMXSwitcherInput>(input);
    if (!input)
        return;
    m_callback = QSharedPointer<APIInputCallback>::create(input, nullptr);
    connect(m_callback.data(), &APIInputCallback::longNameChanged, this,
            &SettingsInputWidget::updateLongNameFromSwitcher);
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

bool SettingsInputWidget::selectSwitchersConnector()
{
    if (!m_input || m_connectors->count() == 0)
        return false;
    std::int64_t current = 0;
    if (m_input->GetInt(qmxInputCurrentExternalPortType, &current) < 0)
        return false;
    const int index = m_connectors->findData(static_cast<int>(current));
    if (index < 0)
        return false;
    selectBlocked(m_connectors, index);
    return true;
}

void SettingsInputWidget::updateInputTypeFromSwitcher()
{
    if (selectSwitchersConnector())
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
    const bool changed = m_longName->text() != longName || m_shortName->text() != shortName ||
                         m_connectors->currentData().toLongLong() != current;
    if (changed != m_changed)
        setChanged(changed);
}

bool SettingsInputWidget::apply()
{
    if (!m_input)
        return true;
    bool written = true;
    if (m_changed) {
        written = m_input->SetInt(qmxInputCurrentExternalPortType, m_connectors->currentData().toLongLong()) >= 0;
        if (written) {
            QString longName;
            readString(qmxInputLongName, longName);
            if (m_longName->text() != longName) {
                ScopedBstr text(m_longName->text());
                written = m_input->SetString(qmxInputLongName, text.get()) >= 0;
            }
            ScopedBstr shortText(m_shortName->text());
            written = m_input->SetString(qmxInputShortName, shortText.get()) >= 0 && written;
            setChanged(false);
        }
    } else {
        setChanged(false);
    }
    // The row shows what the switcher now holds, so a write it refused or
    // kept without a report does not stay shown; a value that cannot be read
    // back leaves the typed one in place, and the flag says so.
    QString name;
    if (readString(qmxInputLongName, name))
        setTextBlocked(m_longName, name);
    if (readString(qmxInputShortName, name))
        setTextBlocked(m_shortName, name);
    selectSwitchersConnector();
    widgetContentsChanged();
    return written;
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
    m_switcher = COMPtr<IQMXSwitcher>(sw);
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
    bool written = true;
    for (SettingsInputWidget* row : qAsConst(m_rows))
        written = row->apply() && written;
    if (!written)
        tellIfConnectionEnded(m_switcher.get(), tr("The input labels were not saved", "warning dialog text"),
                              tr("The connection to the switcher ended before the new labels reached it.",
                                 "warning dialog text"));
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
