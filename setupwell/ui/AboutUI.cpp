// The about box and the hidden trigger of the device information.
#include "ui/AboutUI.h"
#include "ui/Fonts.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

namespace {
// The constructor and setBuildYear both build the text here, so they differ only in the year. The
// year is put in after translation, which means a translated string has to keep its %1.
QString notice(const QString& lastYear)
{
    return AboutUI::tr("Copyright \u00A9 2009-%1 Vantrel OVIK.\nAll rights reserved.").arg(lastYear);
}
} // namespace

// There is no layout: the labels sit at fixed coordinates in a dialog of fixed size, so a longer
// text does not make room for itself. The version and year set here are placeholders until
// setVersion and setBuildYear replace them. The dialog is the parent of the labels and deletes
// them.
AboutUI::AboutUI(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("About"));
    setWindowTitle(tr("Setupwell"));
    setFixedSize(284, 176);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    label = new QLabel(tr("Setupwell"), this);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(2, 82, 281, 20);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(makeScaledFont(QStringLiteral("QMX Open Sans Bold"), 14, QFont::Bold, false));

    versionLabel = new QLabel(tr("Version 1.0 (1)"), this);
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    versionLabel->setGeometry(1, 107, 281, 20);
    versionLabel->setAlignment(Qt::AlignCenter);
    versionLabel->setFont(makeScaledFont(QStringLiteral("QMX Open Sans"), 10, QFont::Normal, false));

    copyrightLabel = new QLabel(notice(QStringLiteral("2015")), this);
    copyrightLabel->setObjectName(QStringLiteral("copyrightLabel"));
    copyrightLabel->setGeometry(1, 128, 281, 31);
    copyrightLabel->setAlignment(Qt::AlignCenter);
    copyrightLabel->setFont(makeScaledFont(QStringLiteral("QMX Open Sans"), 10, QFont::Normal, false));

    label_4 = new QLabel(this);
    label_4->setObjectName(QStringLiteral("label_4"));
    label_4->setGeometry(2, 4, 281, 81);
    label_4->setAlignment(Qt::AlignCenter);
    // The picture is fitted into 72 by 72 without distortion; one of 144 by 72 would become 72 by
    // 36 and be centred by the label.
    label_4->setPixmap(QPixmap(QStringLiteral(":/Icon")).scaled(72, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void AboutUI::setVersion(const QString& version) { versionLabel->setText(tr("Version %1").arg(version)); }

void AboutUI::setBuildYear(const QString& year) { copyrightLabel->setText(notice(year)); }

// Without a focus policy, neither a click nor the Tab key moves the focus here from the field
// being edited.
EasterEggWidget::EasterEggWidget(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

void EasterEggWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The comparison is for equality, not for a set flag, so Ctrl+Shift does not emit the signal.
    // The event is accepted in either case and does not travel on to the parent widget.
    if (event->modifiers() == Qt::ShiftModifier)
        Q_EMIT activated();
    event->accept();
}
