// The field of a rate box, shared by the switcher page and the sidebar.
#pragma once

#include "StyledControls.h"

// The rate box's field: a duration in frames shown as "seconds:frames". A
// typed rate is reported but not shown: the field keeps the old rate until
// its owner answers with setFrames (normally once the switcher confirms).
class SwitcherControlRateEditLineEdit : public StyledLineEdit {
    Q_OBJECT
public:
    explicit SwitcherControlRateEditLineEdit(QWidget* parent = nullptr);
    int frames() const { return m_frames; }

Q_SIGNALS:
    void framesChanged(int frames);

public Q_SLOTS:
    void setFrames(int frames);
    void userSetFrames(int frames);

protected Q_SLOTS:
    virtual void onTextChanged();
    void onFrameRateChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showFrames();
    int m_frames = 1;
};
