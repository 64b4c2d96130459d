// The profile dialogs' widgets, their validation messages and the actions
// on the profile folder and the active profile.
#include "ProfileDialog.h"

#include "LayoutSettings.h"
#include "MessageBox.h"
#include "ScopeCanvas.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <boost/format.hpp>

#include <algorithm>

namespace {

// A numeric field of the pages: its buffer slot, how it is read and its range.
struct NumberField {
    int id;
    int slot;
    bool isSigned;
    int min, max;
};

// Validation order of the fields and check boxes (0 in `min`/`max` and
// slot < 0 marks a check box).
struct Step {
    int id;
    bool checkBox;
};

// The ranges are the ones a profile file is held to when it loads.
constexpr NumberField numberField(int id, int slot, bool isSigned, ProfileRange r)
{
    return {id, slot, isSigned, r.min, r.max};
}
const NumberField kFields[] = {
    numberField(1020, 2, true, kRgbLevelRange),     numberField(1022, 1, true, kRgbLevelRange),
    numberField(1027, 3, false, kAreaRange),        numberField(1025, 4, false, kDurationMsRange),
    numberField(1030, 8, true, kLumaLevelRange),    numberField(1032, 7, true, kLumaLevelRange),
    numberField(1036, 9, false, kAreaRange),        numberField(1034, 10, false, kDurationMsRange),
    numberField(1039, 14, true, kChromaLevelRange), numberField(1041, 13, true, kChromaLevelRange),
    numberField(1045, 15, false, kAreaRange),       numberField(1043, 16, false, kDurationMsRange),
    numberField(1048, 19, true, kAudioDbRange),     numberField(1052, 20, false, kDurationMsRange),
    numberField(1057, 23, true, kAudioDbRange),     numberField(1061, 24, false, kDurationMsRange),
};
// Under-level field, over-level field, and their slots, per gamut page.
struct LevelPair {
    int underId, overId, underSlot, overSlot;
};
const LevelPair kLevelPairs[] = {{1022, 1020, 1, 2}, {1032, 1030, 7, 8}, {1041, 1039, 13, 14}};

const std::pair<int, int> kChecks[] = {{1019, 0}, {1029, 6}, {1038, 12}, {1047, 18}, {1056, 22}};

const Step kOrder[] = {
    {1019, true}, {1020, false}, {1022, false}, {1027, false}, {1025, false},
    {1029, true}, {1030, false}, {1032, false}, {1036, false}, {1034, false},
    {1038, true}, {1039, false}, {1041, false}, {1045, false}, {1043, false},
    {1047, true}, {1048, false}, {1052, false}, {1056, true}, {1057, false}, {1061, false},
};

const NumberField* fieldRule(int id)
{
    for (const auto& f : kFields)
        if (f.id == id)
            return &f;
    return nullptr;
}

constexpr char kBuiltInName[] = "EBU-R103";
constexpr int kMaxDescription = 100;

QFont boldFont(const QWidget* w)
{
    QFont f = w->font();
    f.setBold(true);
    return f;
}

} // namespace

std::function<std::optional<std::string>(QWidget*)> ProfileDialog::newProfileNamePrompt =
    [](QWidget* parent) -> std::optional<std::string> {
    ProfileNewDialog d(parent);
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    return d.name();
};

// ---- ProfileNewDialog ----

ProfileNewDialog::ProfileNewDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("New Profile"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter new profile name")));
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("f1082"));
    m_field->setMaxLength(259);
    layout->addWidget(m_field);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::string ProfileNewDialog::name() const { return m_field->text().toStdString(); }

// ---- ProfileDialog ----

ProfileDialog::ProfileDialog(ScopeCanvas* canvas, ScopeEngine* engine, QWidget* parent)
    : QDialog(parent), m_canvas(canvas), m_engine(engine)
{
    setWindowTitle(QStringLiteral("Error Logging Profiles"));
    // Full-screen layouts need no frame refresh here: the window manager
    // redraws the owner when the dialog goes.
    m_wasFullScreen = canvas && canvas->layout() != kLayoutWindowed;
    auto* top = new QGridLayout(this);
    m_activeLabel = new QLabel(QStringLiteral("Active Profile:"));
    m_activeLabel->setFont(boldFont(this));
    m_activeLabel->setTextFormat(Qt::PlainText); // the name as typed, markup-like or not
    m_controls[1083] = m_activeLabel;
    top->addWidget(m_activeLabel, 0, 0, 1, 2);
    m_list = new QListWidget;
    m_list->setSortingEnabled(true);
    m_controls[1067] = m_list;
    top->addWidget(m_list, 1, 0);
    auto* listButtons = new QHBoxLayout;
    auto addButton = [this](QBoxLayout* l, int id, const char* text, void (ProfileDialog::*slot)()) {
        auto* b = new QPushButton(QString::fromLatin1(text));
        b->setAutoDefault(false);
        m_controls[id] = b;
        l->addWidget(b);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    addButton(listButtons, 1069, "+", &ProfileDialog::onAddProfile);
    addButton(listButtons, 1070, "-", &ProfileDialog::onDeleteProfile);
    addButton(listButtons, 1071, "Set Active", &ProfileDialog::onSetActive);
    top->addLayout(listButtons, 2, 0);
    m_tabs = new QTabWidget;
    top->addWidget(m_tabs, 1, 1, 2, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    addButton(bottom, 1066, "Revert", &ProfileDialog::onRevert);
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setAutoDefault(false);
    m_controls[1051] = save;
    bottom->addWidget(save);
    connect(save, &QPushButton::clicked, this, [this] { saveEditedProfile(); });
    addButton(bottom, 1059, "Close", &ProfileDialog::onClose);
    top->addLayout(bottom, 3, 0, 1, 2);
    buildPages();
    resize(720, 520);

    fillProfileList();
    m_loaded = m_engine->errorLogger().profile();
    selectProfileByName(m_loaded.name);
    showProfile(m_loaded.name);
    showActiveProfileName();
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int) {
        if (!m_selecting)
            onSelectionChange();
    });
}

ProfileDialog::~ProfileDialog() = default;

void ProfileDialog::buildPages()
{
    auto numberField = [this](int id) {
        // A field with step buttons that set the field's integer.
        auto* box = new QWidget;
        auto* l = new QHBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(1);
        auto* edit = new QLineEdit;
        edit->setObjectName(QStringLiteral("f%1").arg(id));
        edit->setMaximumWidth(70);
        m_controls[id] = edit;
        connect(edit, &QLineEdit::textEdited, this, &ProfileDialog::onProfileEdited);
        l->addWidget(edit);
        const NumberField* rule = fieldRule(id);
        for (int step : {1, -1}) {
            auto* b = new QToolButton;
            b->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
            b->setAutoRaise(true);
            connect(b, &QToolButton::clicked, this, [this, edit, rule, step] {
                if (!edit->isEnabled())
                    return;
                bool ok = false;
                int v = edit->text().toInt(&ok);
                v = std::clamp(ok ? v + step : rule->min, rule->min, rule->max);
                edit->setText(QString::number(v));
                onProfileEdited();
            });
            l->addWidget(b);
        }
        return box;
    };
    auto checkBox = [this](int id, const char* text) {
        auto* c = new QCheckBox(QString::fromLatin1(text));
        m_controls[id] = c;
        connect(c, &QCheckBox::clicked, this, &ProfileDialog::onProfileEdited);
        return c;
    };
    auto white = [](QWidget* page) {
        page->setAutoFillBackground(true);
        QPalette p = page->palette();
        p.setColor(QPalette::Window, Qt::white);
        page->setPalette(p);
    };

    auto* gamut = new QWidget;
    white(gamut);
    auto* g = new QGridLayout(gamut);
    struct Group {
        const char* title;
        int label, check, upper, lower, duration, area;
    } groups[] = {{"RGB", 1076, 1019, 1020, 1022, 1025, 1027},
                  {"Luma", 1077, 1029, 1030, 1032, 1034, 1036},
                  {"Chroma", 1078, 1038, 1039, 1041, 1043, 1045}};
    int row = 0;
    for (const auto& grp : groups) {
        auto* title = new QLabel(QString::fromLatin1(grp.title));
        title->setFont(boldFont(this));
        m_controls[grp.label] = title;
        g->addWidget(title, row, 0);
        g->addWidget(checkBox(grp.check, "Log Gamut Errors"), row, 1, 1, 3);
        ++row;
        g->addWidget(new QLabel(QStringLiteral("Upper limit")), row, 0);
        g->addWidget(numberField(grp.upper), row, 1);
        g->addWidget(new QLabel(QStringLiteral("IRE")), row, 2);
        g->addWidget(new QLabel(QStringLiteral("Lower limit")), row, 3);
        g->addWidget(numberField(grp.lower), row, 4);
        g->addWidget(new QLabel(QStringLiteral("IRE")), row, 5);
        ++row;
        g->addWidget(new QLabel(QStringLiteral("Min duration")), row, 0);
        g->addWidget(numberField(grp.duration), row, 1);
        g->addWidget(new QLabel(QStringLiteral("ms")), row, 2);
        g->addWidget(new QLabel(QStringLiteral("Area")), row, 3);
        g->addWidget(numberField(grp.area), row, 4);
        g->addWidget(new QLabel(QStringLiteral("%")), row, 5);
        ++row;
    }
    m_tabs->addTab(gamut, QStringLiteral("Gamut"));

    auto* audio = new QWidget;
    white(audio);
    auto* a = new QGridLayout(audio);
    struct AudioGroup {
        const char* title;
        int label, check;
        const char* levelText;
        int level, duration;
    } audioGroups[] = {{"Levels", 1079, 1047, "Max Level", 1048, 1052},
                       {"Silence", 1081, 1056, "Silence level", 1057, 1061}};
    row = 0;
    for (const auto& grp : audioGroups) {
        auto* title = new QLabel(QString::fromLatin1(grp.title));
        title->setFont(boldFont(this));
        m_controls[grp.label] = title;
        a->addWidget(title, row, 0);
        a->addWidget(checkBox(grp.check, "Log Audio Errors"), row, 1, 1, 2);
        ++row;
        a->addWidget(new QLabel(QString::fromLatin1(grp.levelText)), row, 0);
        a->addWidget(numberField(grp.level), row, 1);
        a->addWidget(new QLabel(QStringLiteral("dB")), row, 2);
        ++row;
        a->addWidget(new QLabel(QStringLiteral("Min duration")), row, 0);
        a->addWidget(numberField(grp.duration), row, 1);
        a->addWidget(new QLabel(QStringLiteral("ms")), row, 2);
        ++row;
    }
    a->setRowStretch(row, 1);
    m_tabs->addTab(audio, QStringLiteral("Audio"));

    auto* video = new QWidget;
    white(video);
    auto* v = new QVBoxLayout(video);
    auto* logFor = new QLabel(QStringLiteral("Log errors for"));
    logFor->setFont(boldFont(this));
    m_controls[1075] = logFor;
    v->addWidget(logFor);
    v->addWidget(checkBox(1024, "Video Signal Loss"));
    v->addWidget(checkBox(1065, "Video Format Change"));
    v->addStretch();
    m_tabs->addTab(video, QStringLiteral("Video"));

    auto* notes = new QWidget;
    white(notes);
    auto* n = new QVBoxLayout(notes);
    auto* description = new QLabel(QStringLiteral("Description"));
    description->setFont(boldFont(this));
    m_controls[1080] = description;
    n->addWidget(description);
    auto* text = new QLineEdit;
    m_controls[1050] = text;
    connect(text, &QLineEdit::textEdited, this, &ProfileDialog::onProfileEdited);
    n->addWidget(text);
    n->addStretch();
    m_tabs->addTab(notes, QStringLiteral("Notes"));
    m_tabs->setCurrentIndex(0);
}

QWidget* ProfileDialog::control(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QLineEdit* ProfileDialog::field(int id) const { return qobject_cast<QLineEdit*>(control(id)); }
QCheckBox* ProfileDialog::checkBox(int id) const { return qobject_cast<QCheckBox*>(control(id)); }

void ProfileDialog::fillProfileList(int index)
{
    m_selecting = true;
    m_list->clear();
    std::vector<ProfileFileProblem> problems;
    for (const auto& name : ErrorProfile::getProfileList(&problems))
        m_list->addItem(QString::fromStdString(name));
    tellProfileProblems(problems);
    if (m_list->count() == 0)
        m_list->addItem(QString::fromStdString(m_engine->errorLogger().profile().name));
    if (index < 0)
        index = 0;
    m_list->setCurrentRow(std::min(index, m_list->count() - 1));
    m_selecting = false;
}

void ProfileDialog::tellProfileProblems(const std::vector<ProfileFileProblem>& problems)
{
    // Each file once while the dialog is open, not at every refill.
    std::string text;
    for (const ProfileFileProblem& p : problems) {
        if (!m_toldProblems.insert(p.file).second)
            continue;
        text += "\n" + p.file + ": " + (p.reason.empty() ? std::string("cannot be read") : p.reason);
        if (!p.keptAs.empty())
            text += " (kept as " + p.keptAs + ")";
    }
    // The list is filled while the dialog is built: the notice waits for
    // the dialog to be on the screen.
    if (!text.empty())
        noticeWhenShown(this, "These profile files are not listed; they are left on disk as they are:\n" + text,
                        "Loading Profiles");
}

int ProfileDialog::findProfileIndex(const std::string& name) const
{
    for (int i = 0; i < m_list->count(); ++i)
        if (ErrorProfile::sameProfileName(m_list->item(i)->text().toStdString(), name))
            return i;
    return -1;
}

bool ProfileDialog::selectProfileByName(const std::string& name)
{
    int i = findProfileIndex(name);
    m_selecting = true;
    if (i >= 0)
        m_list->setCurrentRow(i);
    else
        m_list->setCurrentRow(-1);
    m_selecting = false;
    return i >= 0;
}

std::string ProfileDialog::selectedProfileName() const
{
    auto* item = m_list->currentItem();
    return item ? item->text().toStdString() : std::string();
}

void ProfileDialog::setClean()
{
    control(1066)->setEnabled(false);
    control(1051)->setEnabled(false);
    m_dirty = false;
}

void ProfileDialog::showProfile(const std::string& name)
{
    std::string reason;
    if (!ErrorProfile::loadProfile(name, m_loaded, &reason) && !reason.empty())
        noticeWhenShown(this, "Profile " + name + " could not be loaded: " + reason, "Loading Profiles");
    profileToControls(m_loaded);
    setClean();
    updateReadOnlyState(name);
}

void ProfileDialog::profileToControls(const ErrorProfile& p)
{
    ProfileEditBuffer& b = m_buffer;
    b.name = p.name;
    b.description = p.description;
    auto put = [&b](int at, bool enabled, const PercentLimits& l) {
        b.values[at] = enabled ? 1 : 0;
        b.values[at + 1] = l.lower;
        b.values[at + 2] = l.upper;
        b.values[at + 3] = l.area;
        b.values[at + 4] = l.durationMs;
        b.values[at + 5] = l.sensitivity;
    };
    put(0, p.rgb.enabled, ErrorProfile::getRgbAsPercent(p));
    put(6, p.luma.enabled, ErrorProfile::getLumaAsPercent(p));
    put(12, p.chroma.enabled, ErrorProfile::getChromaAsPercent(p));
    auto putAudio = [&b](int at, bool enabled, const DbLimits& l) {
        b.values[at] = enabled ? 1 : 0;
        b.values[at + 1] = l.level;
        b.values[at + 2] = l.durationMs;
        b.values[at + 3] = l.sensitivity;
    };
    putAudio(18, p.audioLevel.enabled, ErrorProfile::getAudioLevelAsDb(p));
    putAudio(22, p.audioSilence.enabled, ErrorProfile::getAudioSilenceAsDb(p));
    b.signalLoss = p.signalLossEnabled;
    b.modeChange = p.modeChangeEnabled;
    for (const auto& f : kFields)
        field(f.id)->setText(QString::number(b.values[f.slot]));
    for (const auto& [id, slot] : kChecks)
        checkBox(id)->setChecked(b.values[slot] == 1 || b.values[slot] == 2);
    checkBox(1024)->setChecked(b.signalLoss);
    checkBox(1065)->setChecked(b.modeChange);
    field(1050)->setText(QString::fromStdString(b.description));
}

bool ProfileDialog::controlsToProfile(ErrorProfile& profile)
{
    ProfileEditBuffer& b = m_buffer;
    auto fail = [this](QWidget* w, const std::string& text) {
        for (int i = 0; i < m_tabs->count(); ++i)
            if (m_tabs->widget(i)->isAncestorOf(w))
                m_tabs->setCurrentIndex(i);
        w->setFocus();
        messageBox(this, text, "Data Input Error");
        return false;
    };
    for (const auto& step : kOrder) {
        if (step.checkBox) {
            for (const auto& [id, slot] : kChecks)
                if (id == step.id)
                    b.values[slot] = checkBox(id)->isChecked() ? 1 : 0;
            continue;
        }
        const NumberField* rule = fieldRule(step.id);
        QLineEdit* edit = field(step.id);
        bool ok = false;
        long long value = 0;
        if (rule->isSigned)
            value = edit->text().trimmed().toInt(&ok);
        else
            value = edit->text().trimmed().toUInt(&ok);
        if (!ok)
            return fail(edit, kProfileNumberMessage);
        if (value < rule->min || value > rule->max)
            return fail(edit, profileRangeMessage(value, {rule->min, rule->max}));
        b.values[rule->slot] = int(value);
    }
    // A profile whose under level is above its over level would flag every
    // frame; such a file does not load either.
    for (const LevelPair& pair : kLevelPairs)
        if (b.values[pair.underSlot] > b.values[pair.overSlot])
            return fail(field(pair.underId),
                        profileLevelOrderMessage(b.values[pair.underSlot], b.values[pair.overSlot]));
    b.signalLoss = checkBox(1024)->isChecked();
    b.modeChange = checkBox(1065)->isChecked();
    std::string description = field(1050)->text().toStdString();
    int length = field(1050)->text().size();
    if (length > kMaxDescription)
        return fail(field(1050), (boost::format("Description length of %d longer than maximum %d characters") %
                                  length % kMaxDescription).str());
    b.description = description;

    ErrorProfile p = ErrorProfile::makeBuiltIn();
    p.name = b.name;
    p.description = b.description;
    const int* v = b.values;
    ErrorProfile::setRgbFromPercent(p, v[1], v[2], v[3], v[4], v[5]);
    ErrorProfile::setLumaFromPercent(p, v[7], v[8], v[9], v[10], v[11]);
    ErrorProfile::setChromaFromPercent(p, v[13], v[14], v[15], v[16], v[17]);
    p.rgb.enabled = v[0] != 0;
    p.luma.enabled = v[6] != 0;
    p.chroma.enabled = v[12] != 0;
    p.audioLevel.enabled = v[18] != 0;
    p.audioLevel.level = dbfsToAmplitude(v[19]);
    p.audioLevel.minimumDuration = float(v[20]) / 1000.0f;
    p.audioLevel.sensitivity = float(v[21]) / 100.0f;
    p.audioSilence.enabled = v[22] != 0;
    p.audioSilence.level = dbfsToAmplitude(v[23]);
    p.audioSilence.minimumDuration = float(v[24]) / 1000.0f;
    p.audioSilence.sensitivity = float(v[25]) / 100.0f;
    p.signalLossEnabled = b.signalLoss;
    p.modeChangeEnabled = b.modeChange;
    profile = p;
    return true;
}

void ProfileDialog::updateReadOnlyState(const std::string& name)
{
    bool editable = !ErrorProfile::sameProfileName(name, kBuiltInName);
    control(1070)->setEnabled(editable);
    for (const auto& f : kFields)
        field(f.id)->setEnabled(editable);
    for (const auto& c : kChecks)
        checkBox(c.first)->setEnabled(editable);
    checkBox(1024)->setEnabled(editable);
    checkBox(1065)->setEnabled(editable);
    field(1050)->setEnabled(editable);
}

void ProfileDialog::showActiveProfileName()
{
    std::string name = m_engine->errorLogger().profile().name.substr(0, 99);
    m_activeLabel->setText(QString::fromStdString("Active Profile: " + name));
}

bool ProfileDialog::saveEditedProfile()
{
    std::string active = m_engine->errorLogger().profile().name;
    std::string selected = selectedProfileName();
    ErrorProfile edited;
    if (!controlsToProfile(edited))
        return false;
    try {
        ErrorProfile::saveProfile(edited);
    } catch (const std::exception& e) {
        messageBox(this, e.what(), "Saving Profile");
        return false;
    }
    m_loaded = edited;
    if (ErrorProfile::sameProfileName(selected, active)) {
        m_engine->errorLogger().setProfile(edited);
        setActiveProfileName(edited.name);
    }
    setClean();
    return true;
}

void ProfileDialog::onProfileEdited()
{
    control(1066)->setEnabled(true);
    control(1051)->setEnabled(true);
    m_dirty = true;
}

void ProfileDialog::onRevert()
{
    profileToControls(m_loaded);
    setClean();
}

bool ProfileDialog::offerToSave()
{
    if (!m_dirty)
        return true;
    int answer = messageBox(this, "Save changes to profile " + m_buffer.name + "?", "Save changes", BoxButtons::YesNo);
    if (answer == kBoxYes)
        return saveEditedProfile();
    return true;
}

void ProfileDialog::onSelectionChange()
{
    std::string selected = selectedProfileName();
    if (ErrorProfile::sameProfileName(selected, m_buffer.name))
        return;
    if (!offerToSave()) {
        selectProfileByName(m_buffer.name);
        return;
    }
    showProfile(selected);
}

void ProfileDialog::onClose()
{
    if (!offerToSave())
        return;
    done(QDialog::Rejected);
}

void ProfileDialog::onAddProfile()
{
    if (!offerToSave())
        return;
    auto name = newProfileNamePrompt ? newProfileNamePrompt(this) : std::nullopt;
    if (!name)
        return;
    // At most 259 characters; a cut never splits one.
    if (name->size() > 259) {
        std::size_t end = 259;
        while (end > 0 && (static_cast<unsigned char>((*name)[end]) & 0xC0) == 0x80)
            --end;
        name->resize(end);
    }
    if (name->empty()) {
        messageBox(this, "Empty profile name entered", "Add Profile");
        return;
    }
    if (findProfileIndex(*name) >= 0) {
        messageBox(this, "Profile " + *name + " already exists", "Add Profile");
        return;
    }
    // The name becomes a file name in the profile folder.
    if (const std::string problem = ErrorProfile::profileNameProblem(*name); !problem.empty()) {
        messageBox(this, "Profile name " + *name + " is not allowed: " + problem, "Add Profile");
        return;
    }
    // A file that does not load is not in the list, but the name is taken:
    // a new profile would write over it.
    if (std::string file = ErrorProfile::profileFileName(*name); !file.empty()) {
        messageBox(this,
                   "Profile " + *name + " already exists as " + file +
                       ", which cannot be loaded; the file is left as it is",
                   "Add Profile");
        return;
    }
    ErrorProfile p = ErrorProfile::makeBuiltIn();
    p.name = *name;
    p.description.clear();
    try {
        ErrorProfile::addProfile(p);
    } catch (const std::exception& e) {
        messageBox(this, e.what(), "Adding Profile");
        return;
    }
    fillProfileList();
    selectProfileByName(*name);
    showProfile(*name);
}

void ProfileDialog::onDeleteProfile()
{
    std::string name = selectedProfileName();
    if (ErrorProfile::sameProfileName(name, m_engine->errorLogger().profile().name)) {
        messageBox(this, "Cannot delete active profile", "Deleting active profile");
        return;
    }
    if (messageBox(this, "Delete profile " + name + "?", "Delete Profile", BoxButtons::OkCancel) != kBoxOk)
        return;
    int index = m_list->currentRow();
    try {
        ErrorProfile::deleteProfile(name);
    } catch (const std::exception& e) {
        messageBox(this, e.what(), "Deleting Profile");
        return;
    }
    fillProfileList(index);
    showProfile(selectedProfileName());
}

void ProfileDialog::onSetActive()
{
    ErrorProfile scratch = ErrorProfile::makeBuiltIn();
    std::string name = selectedProfileName(), reason;
    // A file that no longer loads would make the built-in limits active
    // under the wrong name; the active profile stays as it is.
    if (!ErrorProfile::loadProfile(name, scratch, &reason) && name != scratch.name) {
        messageBox(this,
                   "Profile " + name + " could not be loaded" + (reason.empty() ? std::string() : ": " + reason) +
                       "\nThe active profile is unchanged.",
                   "Set Active");
        return;
    }
    m_engine->errorLogger().setProfile(scratch);
    setActiveProfileName(scratch.name);
    showActiveProfileName();
}
