#pragma once

#include "com/com.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QWidget>

// The audio mixer page: one strip per audio input, master and monitor.
class AudioFrame : public QWidget {
    Q_OBJECT
public:
    explicit AudioFrame(QWidget* parent = nullptr);
    ~AudioFrame() override;
    // Rebuilds the strips for the switcher's audio mixer; empties the page
    // for null.
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    com::Ref<IQMXSwitcher> m_switcher;
};
