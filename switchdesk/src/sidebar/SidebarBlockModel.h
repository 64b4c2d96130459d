// The model of one mix-effect block's palette, as a palette that switches
// between blocks uses it: it publishes its values on flush, and may let go of
// the switcher (its sinks) while another block is shown.
#pragma once

#include <QObject>

class SidebarBlockModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public Q_SLOTS:
    // Emits every value the palette shows.
    virtual void flush() = 0;
    // Takes hold of the switcher again, after detach.
    virtual void attach() {}
    virtual void detach() {}
};
