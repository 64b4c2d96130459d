// The parts dialog: before a profile is restored (and before a save that
// asks), the user chooses the parts of the switcher's state that take part.
// The boxes come from a fixed table; a node belongs to the box whose group
// caption and item name equal the node's.
#pragma once

#include "Dialogs.h"
#include "StyledControls.h"

#include <QLine>
#include <QList>
#include <QSharedPointer>
#include <QStringList>
#include <QVector>

class QLabel;
class ProfileNode;
class ProfileTree;

class ProfileCheckBox : public StyledCheckBox {
    Q_OBJECT
public:
    ProfileCheckBox(const QString& itemName, QWidget* parent);
    QList<ProfileNode*> nodes;
    QList<ProfileCheckBox*> slaves;
    QString itemName;

public Q_SLOTS:
    void onClicked(bool checked);
    void onSlaveClicked(bool checked);
};

class ProfileGroupBox : public QWidget {
    Q_OBJECT
public:
    ProfileGroupBox(const QString& groupName, bool framed, QWidget* parent);
    QString description;
    QString groupName;
    bool framed;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ProfileDialogItems : public SwitcherModalDialog {
    Q_OBJECT
public:
    explicit ProfileDialogItems(QWidget* parent);
    void showForTree(QSharedPointer<ProfileTree> tree, bool save);

    ProfileCheckBox* selectAll() const { return m_selectAll; }
    const QVector<ProfileCheckBox*>& checkBoxes() const { return m_checkBoxes; }
    ProfileCheckBox* checkBox(const QString& groupName, const QString& itemName) const;
    QPushButton* acceptButton() const { return m_accept; }
    // Shown before a restore of the media pool when media of the profile
    // have no file beside it: the pool is cleared, so they would be lost.
    QLabel* mediaWarning() const { return m_mediaWarning; }

public Q_SLOTS:
    void onButtonClicked(int id);
    void onCheckboxStateChange(int state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateMediaWarning();

    ProfileCheckBox* m_selectAll;
    QVector<ProfileGroupBox*> m_groupBoxes;
    QVector<ProfileCheckBox*> m_checkBoxes;
    QVector<QLine> m_separatorLines;
    QPushButton* m_accept;
    QLabel* m_mediaWarning;
    QStringList m_mediaWithoutFiles;
    bool m_save = false;
};
