// The export dialog's window, its state machine over the worker's reports, and
// the about box.
#include "export_dialog.h"

#include "export_rules.h"
#include "preferences.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace kelvare {

namespace {

constexpr std::uint32_t kFirmwareTooOld = fourcc("cfif");
const char kTitleConnected[] = "OVIK Switcher Media Pool";
const char kTitleNotConnected[] = "No communication";

// The dialog's layout is given in dialog units of an 8-point face.
QRect du(int x, int y, int w, int h)
{
    auto px = [](int v) { return v * 3 / 2; };
    auto py = [](int v) { return v * 13 / 8; };
    return QRect(px(x), py(y), px(w), py(h));
}

QString fromU16(const std::u16string& s)
{
    return QString::fromUtf16(reinterpret_cast<const ushort*>(s.data()), int(s.size()));
}

std::u16string toU16(const QString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size()));
}

// The banner across the top of the dialog, drawn here.
QPixmap bannerPixmap(const QSize& size)
{
    QPixmap pm(size);
    QPainter p(&pm);
    QLinearGradient g(0, 0, size.width(), 0);
    g.setColorAt(0, QColor(24, 28, 36));
    g.setColorAt(1, QColor(58, 66, 82));
    p.fillRect(pm.rect(), g);
    p.setPen(QColor(236, 240, 245));
    QFont f = p.font();
    f.setPointSize(14);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect().adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("OVIK Switcher Media Pool"));
    return pm;
}

// Lets only digits, dots and editing keys through to the address field.
class AddressKeyFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            if (text.size() == 1 && text[0].isPrint() && !QStringLiteral(".0123456789").contains(text[0]))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

DialogState& dialogState()
{
    static DialogState state{kDefaultAddress};
    return state;
}

void resetDialogState() { dialogState() = DialogState{kDefaultAddress}; }

QWidget* hostWindow(const editorhost::PlatformData* platform)
{
    if (!platform || !platform->parentWindow)
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w == platform->parentWindow)
            return w;
    return nullptr;
}

void centreOver(QWidget* dialog, QWidget* parent)
{
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect area = parent ? parent->geometry() : avail;
    const QSize size = dialog->frameSize().isValid() && dialog->isVisible() ? dialog->frameSize() : dialog->size();
    // Shifted left by the title bar's button width, as the caption buttons
    // would otherwise pull the eye off centre.
    const int shift = dialog->style()->pixelMetric(QStyle::PM_TitleBarButtonSize);
    int x = area.x() + (area.width() - size.width()) / 2 - shift;
    int y = area.y() + (area.height() - size.height()) / 3;
    x = std::max(avail.left(), std::min(x, avail.right() + 1 - size.width()));
    y = std::max(avail.top(), std::min(y, avail.bottom() + 1 - size.height()));
    dialog->move(x, y);
}

// Posts the worker's wake-up to the dialog's thread.
class ExportDialog::Listener : public ExportControlListener {
public:
    explicit Listener(ExportDialog* dialog) : m_dialog(dialog) {}
    void notifyPending() override
    {
        ExportDialog* d = m_dialog;
        QMetaObject::invokeMethod(
            d,
            [d] {
                if (d->m_worker)
                    d->m_worker->deliverPending(d);
            },
            Qt::QueuedConnection);
    }

private:
    ExportDialog* m_dialog;
};

ExportDialog::ExportDialog(PluginGlobals* globals, QWidget* parent) : QDialog(parent), m_globals(globals)
{
    setObjectName(QStringLiteral("kelvareExportDialog"));
    setWindowTitle(QString::fromLatin1(kTitleNotConnected));
    setModal(true);
    buildControls();
    m_progressTimer.setInterval(500);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { onProgressTick(); });
    m_retry.setSingleShot(true);
    m_retry.setObjectName(QStringLiteral("retryTimer"));
    connect(&m_retry, &QTimer::timeout, this, [this] { requestConnect(); });
}

ExportDialog::~ExportDialog() { closeExportDialog(); }

void ExportDialog::buildControls()
{
    const QRect whole = du(0, 0, 315, 232);
    setFixedSize(whole.size());
    m_banner = new QLabel(this);
    m_banner->setGeometry(du(0, 0, 315, 41));
    m_banner->setPixmap(bannerPixmap(m_banner->size()));

    std::vector<QLabel*> captions;
    auto label = [this, &captions](const char* text, QRect r) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The dialog units were sized for another system font: a caption is
        // at least as tall as its text, about its centre line.
        const int need = l->sizeHint().height();
        if (need > r.height()) {
            const int centre = r.center().y();
            r.setTop(centre - need / 2);
            r.setHeight(need);
        }
        l->setGeometry(r);
        captions.push_back(l);
        return l;
    };
    label("Switcher IP Address:", du(35, 58, 69, 8));
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setGeometry(du(109, 56, 156, 14));
    label("Name:", du(43, 81, 61, 8));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setGeometry(du(109, 79, 156, 14));
    m_name->setMaxLength(255);
    label("Media Pool Location:", du(33, 103, 71, 8));
    m_stills = new QComboBox(this);
    m_stills->setObjectName(QStringLiteral("stills"));
    m_stills->setGeometry(du(109, 101, 155, 14));
    connect(m_stills, QOverload<int>::of(&QComboBox::activated), this,
            [this](int) { dialogState().stillIndex = m_stills->currentIndex(); });
    label("Colors:", du(32, 122, 71, 8));
    m_premultiply = new QCheckBox(QStringLiteral("Pre Multiply Alpha"), this);
    m_premultiply->setObjectName(QStringLiteral("premultiply"));
    m_premultiply->setGeometry(du(109, 120, 152, 13));
    connect(m_premultiply, &QCheckBox::clicked, this,
            [this] { dialogState().premultiply = m_premultiply->isChecked(); });
    label("After Export:", du(29, 139, 75, 8));
    const char* playerText[5] = {"Do Nothing", "Set to Media Player 1", "Set to Media Player 2",
                                 "Set to Media Player 3", "Set to Media Player 4"};
    const QRect playerRect[5] = {du(109, 139, 51, 10), du(109, 152, 131, 9), du(109, 165, 84, 10), du(109, 178, 84, 10),
                                 du(109, 191, 84, 10)};
    m_playerGroup = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        m_players[i] = new QRadioButton(QString::fromLatin1(playerText[i]), this);
        m_players[i]->setObjectName(QStringLiteral("player%1").arg(i));
        QRect r = playerRect[i];
        r.setWidth(std::max(r.width(), m_players[i]->sizeHint().width()));
        m_players[i]->setGeometry(r);
        m_playerGroup->addButton(m_players[i], i);
        connect(m_players[i], &QRadioButton::clicked, this, [this] {
            // The first checked button decides; none checked keeps the choice.
            for (int k = 0; k < 5; ++k)
                if (m_players[k]->isChecked()) {
                    dialogState().mediaPlayer = k;
                    return;
                }
        });
    }
    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setGeometry(du(12, 168, 60, 8));
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setGeometry(du(190, 206, 51, 14));
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, [this] { done(0); });
    m_export = new QPushButton(QStringLiteral("Export"), this);
    m_export->setObjectName(QStringLiteral("export"));
    m_export->setGeometry(du(253, 206, 52, 14));
    m_export->setDefault(true);
    connect(m_export, &QPushButton::clicked, this, [this] { onExport(); });
    fitCaptionColumn(captions);
}

void ExportDialog::fitCaptionColumn(const std::vector<QLabel*>& captions)
{
    // The captions end where the fields begin. When a caption's text needs
    // more room than the column has in the font this system uses, every
    // control right of the column moves right and the dialog grows.
    const int fieldX = du(109, 0, 0, 0).x();
    const int margin = du(6, 0, 0, 0).x();
    int widest = 0;
    for (QLabel* l : captions)
        widest = std::max(widest, l->sizeHint().width());
    const int shift = std::max(0, margin + widest + (fieldX - captions.front()->geometry().right() - 1) - fieldX);
    if (shift > 0) {
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w != m_banner && w != m_progress && w->x() >= fieldX - 1 &&
                std::find(captions.begin(), captions.end(), w) == captions.end())
                w->move(w->x() + shift, w->y());
        setFixedSize(width() + shift, height());
        m_banner->setGeometry(0, 0, width(), m_banner->height());
        m_banner->setPixmap(bannerPixmap(m_banner->size()));
    }
    for (QLabel* l : captions) {
        QRect r = l->geometry();
        r.translate(shift, 0);
        r.setLeft(std::min(r.left(), r.right() + 1 - l->sizeHint().width()));
        l->setGeometry(r);
    }
}

bool ExportDialog::initialise()
{
    DialogState& st = dialogState();
    try {
        m_worker = ExportWorker::create();
    } catch (...) {
        m_worker = nullptr;
    }
    if (m_worker) {
        m_listener = std::make_unique<Listener>(this);
        m_worker->setListener(m_listener.get());
        m_worker->setExportRecord(m_globals ? m_globals->record : nullptr);
    } else {
        QMessageBox::critical(parentWidget() ? parentWidget() : this, QStringLiteral("Corrupt Installation Detected"),
                              QStringLiteral("Your Daduzovad installation is missing some components, please try "
                                             "re-installing the Vantrel OVIK Software."));
        closeExportDialog();
        return false;
    }

    Preferences prefs;
    prefs.stillIndex = 0;
    loadPreferences(prefs);
    m_preferencesLoaded = true;
    st.address = prefs.address;
    st.stillIndex = prefs.stillIndex;

    // Setting the text validates it and starts the first connection.
    connect(m_address, &QLineEdit::textChanged, this, [this](const QString& t) { onAddressChanged(t); });
    const QString stored = QString::fromStdString(st.address);
    m_address->setText(stored);
    // Typing stops at 15 characters, the longest address. A stored text that
    // is longer (edited by hand) stays whole, and so refused in red: cut to
    // 15 it was taken again and could read as another switcher's address
    // ("100.100.100.1009" connected to 100.100.100.100).
    m_address->setMaxLength(std::max(15, int(stored.size())));
    m_address->installEventFilter(new AddressKeyFilter(m_address));
    updateAddressColour();

    m_premultiply->setChecked(st.premultiply);
    m_players[std::clamp(st.mediaPlayer, 0, 4)]->setChecked(true);

    if (m_globals && m_globals->record)
        m_name->setText(QString::fromLocal8Bit(stillNameFromFileName(m_globals->record->filename).c_str()));
    centreOver(this, parentWidget());
    disableExportControls();
    return true;
}

void ExportDialog::onAddressChanged(const QString& text)
{
    DialogState& st = dialogState();
    const QString t = text.left(63);
    const bool valid = isValidAddress(t.toStdString());
    if (valid != st.addressValid) {
        st.addressValid = valid;
        updateAddressColour();
    }
    if (valid) {
        st.address = t.toStdString();
        st.pendingConnect = true;
        requestConnect();
    } else {
        st.pendingConnect = false;
        disableExportControls();
    }
}

void ExportDialog::updateAddressColour()
{
    QPalette pal = m_address->palette();
    pal.setColor(QPalette::Text, dialogState().addressValid ? QColor(0, 0, 0) : QColor(255, 0, 0));
    m_address->setPalette(pal);
    m_address->update();
}

void ExportDialog::requestConnect()
{
    DialogState& st = dialogState();
    if (!m_worker || !st.pendingConnect || st.connecting)
        return;
    st.pendingConnect = false;
    m_retry.stop();
    disableExportControls();
    m_worker->queueConnect(toU16(QString::fromStdString(st.address)));
    st.connecting = true;
}

void ExportDialog::scheduleRetry()
{
    m_retry.start(m_retryDelay);
    m_retryDelay = std::min(m_retryDelay * 2, kLongestRetryDelayMs);
}

void ExportDialog::setControlsEnabled(bool on)
{
    m_name->setEnabled(on);
    m_stills->setEnabled(on);
    m_premultiply->setEnabled(on);
    for (QRadioButton* b : m_players)
        b->setEnabled(on);
    m_export->setEnabled(on);
}

// The saved slot; the first one where the switcher has no such slot (one
// saved with a model of more stills, or edited by hand), so that an export
// always has a slot. The saved value stays until the user chooses or exports.
void ExportDialog::selectSavedStill()
{
    const int saved = dialogState().stillIndex;
    const int count = m_stills->count();
    m_stills->setCurrentIndex(saved >= 0 && saved < count ? saved : (count > 0 ? 0 : -1));
}

void ExportDialog::enableExportControls()
{
    selectSavedStill();
    m_address->setEnabled(true);
    setControlsEnabled(true);
    disableMissingPlayers();
    setWindowTitle(QString::fromLatin1(kTitleConnected));
    m_progress->clear();
}

void ExportDialog::disableExportControls()
{
    // The slots belong to the switcher last connected: without a connection
    // there is no list to show (the chosen index is kept for the next one).
    m_stills->clear();
    setControlsEnabled(false);
    m_address->setEnabled(true);
    m_progress->clear();
    setWindowTitle(QString::fromLatin1(kTitleNotConnected));
}

void ExportDialog::disableMissingPlayers()
{
    for (int k = std::max(m_playerCount, 0) + 1; k <= 4; ++k)
        m_players[k]->setEnabled(false);
}

void ExportDialog::fillStillList(int count)
{
    m_stills->clear();
    for (int i = 0; i < count; ++i)
        m_stills->addItem(QStringLiteral("%1. Empty").arg(i + 1));
}

void ExportDialog::onExport()
{
    if (!m_worker)
        return;
    DialogState& st = dialogState();
    st.stillIndex = m_stills->currentIndex();
    m_address->setEnabled(false);
    setControlsEnabled(false);
    const QString name = m_name->text().left(255);
    m_progressTimer.start();
    // A document that cannot be read queues nothing, so no outcome will
    // come: it is told here and the export may be tried again.
    int refused = prepareFailed;
    if (!m_worker->queueExport(toU16(name), st.stillIndex, st.premultiply, st.mediaPlayer - 1, &refused)) {
        m_progressTimer.stop();
        QPointer<ExportDialog> self(this);
        showError(u"Error", errorText(refused));
        if (self && !m_closed)
            transferFinished(false);
    }
}

void ExportDialog::onProgressTick()
{
    DialogState& st = dialogState();
    st.progress = (st.progress + 1) % 3;
    m_progress->setText(QStringLiteral("Exporting") + QString(st.progress + 1, QLatin1Char('.')));
}

void ExportDialog::connectionChanged(bool connected, std::uint32_t reason, int stillCount, int playerCount)
{
    DialogState& st = dialogState();
    st.connecting = false;
    if (connected) {
        m_playerCount = playerCount;
        m_retryDelay = kFirstRetryDelayMs;
        fillStillList(stillCount);
        enableExportControls();
        requestConnect(); // an address typed meanwhile
        return;
    }
    const bool addressTypedMeanwhile = st.pendingConnect;
    if (reason == kFirmwareTooOld) {
        QMessageBox::critical(this, QStringLiteral("OVIK Switcher software update required"),
                              QStringLiteral("Please connect the switcher via USB and run the OVIK Switcher Utility"));
    } else {
        st.pendingConnect = true;
    }
    disableExportControls();
    if (reason == kFirmwareTooOld || addressTypedMeanwhile)
        requestConnect();
    else
        scheduleRetry(); // not at once: an address that fails at once would spin
}

void ExportDialog::transferFinished(bool success)
{
    m_progressTimer.stop();
    if (success) {
        QPointer<ExportDialog> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->close();
            },
            Qt::QueuedConnection);
    } else {
        enableExportControls();
    }
}

void ExportDialog::stillChanged(int index, bool valid, const std::u16string& name)
{
    if (index < 0 || index >= m_stills->count())
        return;
    m_stills->setItemText(index, valid ? QStringLiteral("%1. %2").arg(index + 1).arg(fromU16(name))
                                       : QStringLiteral("%1. Empty").arg(index + 1));
    selectSavedStill();
}

void ExportDialog::disconnected()
{
    disableExportControls();
    m_progressTimer.stop();
    dialogState().pendingConnect = true;
    scheduleRetry();
}

void ExportDialog::showError(const std::u16string& caption, const std::u16string& text)
{
    QMessageBox::critical(this, fromU16(caption), fromU16(text));
}

void ExportDialog::closeExportDialog()
{
    if (m_closed)
        return;
    m_closed = true;
    m_progressTimer.stop();
    m_retry.stop();
    DialogState& st = dialogState();
    // Before the stored values were read there is nothing of ours to keep.
    if (m_preferencesLoaded) {
        Preferences prefs;
        prefs.address = st.address;
        prefs.stillIndex = st.stillIndex;
        savePreferences(prefs);
    }
    if (m_worker) {
        m_worker->setExportRecord(nullptr);
        m_worker->setListener(nullptr);
        m_worker->release();
        m_worker = nullptr;
    }
    m_listener.reset();
    st.connecting = false;
    st.pendingConnect = false;
}

void ExportDialog::done(int)
{
    closeExportDialog();
    QDialog::done(0);
}

// ---- about box -------------------------------------------------------------

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("kelvareAboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(du(0, 0, 229, 54).size());
    auto* layout = new QVBoxLayout(this);
    auto line = [&](const QString& text, const char* name) {
        auto* l = new QLabel(text, this);
        l->setAlignment(Qt::AlignCenter);
        l->setObjectName(QString::fromLatin1(name));
        layout->addWidget(l);
    };
    line(QStringLiteral("OVIK Switcher Media Pool"), "title");
    line(QStringLiteral("Version 1.0"), "version");
    line(QStringLiteral("Copyright \u00A9 Vantrel Design. All rights reserved."), "legal");
    centreOver(this, parent);
}

void AboutBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        done(0);
    else
        QDialog::keyPressEvent(event);
}

void AboutBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        done(0);
    else
        QDialog::mousePressEvent(event);
}

} // namespace kelvare
