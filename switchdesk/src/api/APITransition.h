// Wrappers of a block's transition choice and of each transition style's
// parameters.
#pragma once

#include "APICallback.h"

// Gives each SDK transition parameter object a QObject whose signals report its values. The
// classes share one shape: the constructor takes the SDK object, m_link ties it to the wrapper,
// handleNotify() turns an event into a signal, and flush() sends the current values on request.
// They do not derive from an SDK callback interface; that interface is just a template argument of
// m_link. To get starting values, connect to the signals first and then call flush(), since the
// constructors do not call it.
class APITransitionParametersCallback : public QObject {
    Q_OBJECT
public:
    APITransitionParametersCallback(IQMXSwitcherTransitionParameters* parameters, QObject* parent = nullptr);
    ~APITransitionParametersCallback() override;
    HRESULT handleNotify(QMXSwitcherTransitionParametersEventType eventType);

Q_SIGNALS:
    // Signals are passed to readEmit as member pointers together with a getter, so a parameter
    // type changed here has to keep matching what that getter yields.
    void styleChanged(QMXSwitcherTransitionStyle style);
    void nextStyleChanged(QMXSwitcherTransitionStyle style);
    void selectionChanged(QMXSwitcherTransitionSelection selection);
    void nextSelectionChanged(QMXSwitcherTransitionSelection selection);

public Q_SLOTS:
    void flush();

private:
    // The arguments are, in order, the SDK object, its callback interface and this class, whose
    // pointer the constructor passes to attach().
    APIPlainLink<IQMXSwitcherTransitionParameters, IQMXSwitcherTransitionParametersCallback,
                 APITransitionParametersCallback>
        m_link;
};

// The smallest of the wrappers: a mix has just its rate to report, so handleNotify() and flush()
// both come down to the same single read.
class APITransitionMixParametersCallback : public QObject {
    Q_OBJECT
public:
    APITransitionMixParametersCallback(IQMXSwitcherTransitionMixParameters* parameters, QObject* parent = nullptr);
    ~APITransitionMixParametersCallback() override;
    HRESULT handleNotify(QMXSwitcherTransitionMixParametersEventType eventType);

Q_SIGNALS:
    // A count of frames, not a time; its length in seconds depends on the video mode's frame rate.
    void rateChanged(int frames);

public Q_SLOTS:
    void flush();

private:
    APIPlainLink<IQMXSwitcherTransitionMixParameters, IQMXSwitcherTransitionMixParametersCallback,
                 APITransitionMixParametersCallback>
        m_link;
};

class APITransitionDipParametersCallback : public QObject {
    Q_OBJECT
public:
    APITransitionDipParametersCallback(IQMXSwitcherTransitionDipParameters* parameters, QObject* parent = nullptr);
    ~APITransitionDipParametersCallback() override;
    HRESULT handleNotify(QMXSwitcherTransitionDipParametersEventType eventType);

Q_SIGNALS:
    void rateChanged(int frames);
    // Carries the id of the source and not its name, so a receiver has to look up the text to
    // show.
    void dipInputChanged(QMXSwitcherInputId input);

public Q_SLOTS:
    void flush();

private:
    APIPlainLink<IQMXSwitcherTransitionDipParameters, IQMXSwitcherTransitionDipParametersCallback,
                 APITransitionDipParametersCallback>
        m_link;
};

class APITransitionWipeParametersCallback : public QObject {
    Q_OBJECT
public:
    APITransitionWipeParametersCallback(IQMXSwitcherTransitionWipeParameters* parameters, QObject* parent = nullptr);
    ~APITransitionWipeParametersCallback() override;
    HRESULT handleNotify(QMXSwitcherTransitionWipeParametersEventType eventType);

Q_SIGNALS:
    void rateChanged(int frames);
    void patternChanged(QMXSwitcherPatternStyle pattern);
    void borderSizeChanged(double size);
    void borderInputChanged(QMXSwitcherInputId input);
    void symmetryChanged(double symmetry);
    void softnessChanged(double softness);
    // The one signal of this class fed by two getters; it is sent when either offset changes, so a
    // receiver must not assume that both values are new.
    void offsetChanged(double hOffset, double vOffset);
    void reverseChanged(bool reverse);
    void flipFlopChanged(bool flipflop);

public Q_SLOTS:
    void flush();

private:
    // Shared by handleNotify() and flush(), which keeps the order of the two offsets in a single
    // place.
    void emitOffset();
    APIPlainLink<IQMXSwitcherTransitionWipeParameters, IQMXSwitcherTransitionWipeParametersCallback,
                 APITransitionWipeParametersCallback>
        m_link;
};

class APITransitionStingerParametersCallback : public QObject {
    Q_OBJECT
public:
    APITransitionStingerParametersCallback(IQMXSwitcherTransitionStingerParameters* parameters,
                                           QObject* parent = nullptr);
    ~APITransitionStingerParametersCallback() override;
    HRESULT handleNotify(QMXSwitcherTransitionStingerParametersEventType eventType);

Q_SIGNALS:
    // Declared for the palettes' common connections; a stinger has no rate
    // of its own, so it is never emitted.
    void rateChanged(int frames);
    // Says which source the stinger plays from; the enum type is registered in the constructor so
    // it can pass through queued connections.
    void sourceChanged(QMXSwitcherStingerTransitionSource source);
    void premultipliedChanged(bool premulti);
    void clipChanged(double clip);
    void gainChanged(double gain);
    void inverseChanged(bool inverse);
    void prerollChanged(int frames);
    // Reports the SDK's clip duration. Like preroll, trigger point and mix rate it is an int in
    // frames, so the compiler cannot tell these four apart if they are connected to the wrong
    // slot.
    void durationChanged(int frames);
    void triggerPointChanged(int frames);
    void mixRateChanged(int frames);

public Q_SLOTS:
    void flush();

private:
    APIPlainLink<IQMXSwitcherTransitionStingerParameters, IQMXSwitcherTransitionStingerParametersCallback,
                 APITransitionStingerParametersCallback>
        m_link;
};

// Covers both the movement (rates, style, direction) and the key (sources, clip, gain, inverse) of
// a DVE transition; all of it hangs on one SDK object and thus on one link.
class APITransitionDVEParametersCallback : public QObject {
    Q_OBJECT
public:
    APITransitionDVEParametersCallback(IQMXSwitcherTransitionDVEParameters* parameters, QObject* parent = nullptr);
    ~APITransitionDVEParametersCallback() override;
    HRESULT handleNotify(QMXSwitcherTransitionDVEParametersEventType eventType);

Q_SIGNALS:
    void rateChanged(int frames);
    void logoRateChanged(int frames);
    void reverseChanged(bool on);
    void flipFlopChanged(bool on);
    void styleChanged(QMXSwitcherDVETransitionStyle style);
    // Fill and cut are reported separately, so changing both sources gives two signals and a
    // moment in which a receiver holds one new and one old source.
    void fillSourceChanged(QMXSwitcherInputId input);
    void cutSourceChanged(QMXSwitcherInputId input);
    void keyEnabledChanged(bool on);
    void premultipliedEnabledChanged(bool on);
    void clipChanged(double clip);
    void gainChanged(double gain);
    void inverseChanged(bool inverse);

public Q_SLOTS:
    void flush();

private:
    // Declared last, after the signals it serves; the destructor detaches it explicitly and does
    // not leave that to member destruction.
    APIPlainLink<IQMXSwitcherTransitionDVEParameters, IQMXSwitcherTransitionDVEParametersCallback,
                 APITransitionDVEParametersCallback>
        m_link;
};
