// The keyboard shortcuts: a digit puts its mapped external input on preview,
// or on program while Ctrl is held (a lone Ctrl tap swaps the two for good);
// Shift reaches the second bank, Space cuts, Enter runs an auto transition.
#include "KeyboardShortcuts.h"

#include "Keyboard.h"
#include "ModalShortcutGuard.h"
#include "Settings.h"

KeyboardShortcuts* KeyboardShortcuts::instance()
{
    static KeyboardShortcuts* shortcuts = new KeyboardShortcuts;
    return shortcuts;
}

KeyboardShortcuts::KeyboardShortcuts() = default;

KeyboardShortcuts::~KeyboardShortcuts()
{
    setSwitcher(nullptr);
}

void KeyboardShortcuts::setSwitcher(IQMXSwitcher* switcher)
{
    m_externalInputs.clear();
    if (m_controlLock) {
        m_controlLock = false;
        Q_EMIT controlLockChanged(false);
    }
    m_switcher.setObject(switcher);
    if (!switcher)
        return;
    COMPtr<IQMXSwitcherInputIterator> it;
    if (switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return;
    for (;;) {
        COMPtr<IQMXSwitcherInput> input;
        if (it->Next(input.releaseAndGetAddressOf()) != S_OK || !input)
            break;
        std::int64_t portType = 0;
        if (input->GetInt(qmxInputPortType, &portType) < 0)
            break;
        if (portType == static_cast<std::int64_t>(qmxPortTypeExternal))
            m_externalInputs.append(input);
    }
}

void KeyboardShortcuts::onKeyPressed(int key, int meIndex)
{
    // The keys belong to a modal dialog while it is up; a Ctrl pressed then
    // starts no tap, nor does one held from before.
    if (ModalShortcutGuard::modalDialogUp()) {
        m_ctrlArmed = false;
        return;
    }
    if (m_ctrlArmed && key != QMXKeyCtrl)
        m_otherKeyWhileArmed = true;
    if (key == QMXKeyShift || !m_switcher.object() || meIndex < 0)
        return;
    if (key == QMXKeyCtrl) {
        m_ctrlArmed = true;
        m_otherKeyWhileArmed = false;
        return;
    }
    COMPtr<IQMXSwitcherMixEffectBlock> block;
    std::uint32_t productCode = 0;
    if (!m_switcher.getMixEffectBlock(meIndex, block.releaseAndGetAddressOf()) || !block
        || !m_switcher.getProductId(productCode))
        return;

    int button;
    if (key == QMXKeyDigit0)
        button = 9;
    else if (key > QMXKeyDigit0 && key <= QMXKeyDigit9)
        button = key - QMXKeyDigit0 - 1;
    else if (key == QMXKeySpace) {
        block->PerformCut();
        return;
    } else if (key == QMXKeyEnter) {
        block->PerformAutoTransition();
        return;
    } else
        return;

    Keyboard* keyboard = Keyboard::instance();
    const bool program = keyboard->isPressed(QMXKeyCtrl) != m_controlLock;
    if (keyboard->isPressed(QMXKeyShift))
        button += m_bankOffset;
    const int inputIndex = Settings::instance()->buttonExternalInput(static_cast<qint32>(productCode), button);
    if (inputIndex < 0 || inputIndex >= m_externalInputs.size())
        return;
    QMXSwitcherInputId id = 0;
    if (m_externalInputs[inputIndex]->GetInputId(&id) < 0)
        return;
    block->SetInt(program ? qmxMEProgramInput : qmxMEPreviewInput, id);
}

void KeyboardShortcuts::onKeyReleased(int key, int /*meIndex*/)
{
    if (key != QMXKeyCtrl || !m_ctrlArmed)
        return;
    // Let go over a dialog that came up meanwhile, Ctrl was the dialog's.
    if (ModalShortcutGuard::modalDialogUp()) {
        m_ctrlArmed = false;
        return;
    }
    // Any other key, shortcut or click anywhere in the program (not only the
    // keys this class acts on) makes Ctrl a modifier rather than a tap.
    if (!m_otherKeyWhileArmed && Keyboard::instance()->ctrlAlone()) {
        m_controlLock = !m_controlLock;
        Q_EMIT controlLockChanged(m_controlLock);
    }
    m_ctrlArmed = false;
}
