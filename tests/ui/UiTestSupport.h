#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "shared/ui/ParameterHost.h"

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

#include <vector>

namespace uitest
{
// Puts a component's window on the desktop for as long as it lives (the framework gives accessibility
// handlers only to components in a window), unless it is there already. The test display has no
// window manager, whose missing window properties X reports as errors: they are ignored.
struct OnDesktop
{
    explicit OnDesktop (juce::Component& c) : top (*c.getTopLevelComponent()), added (! top.isOnDesktop())
    {
#if JUCE_LINUX
        using Handler = int (*) (void*, void*);
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
            if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });
#endif
        if (added)
            top.addToDesktop (0);
    }
    ~OnDesktop()
    {
        if (added)
            top.removeFromDesktop();
    }
    juce::Component& top;
    const bool added;
};

// The controls Tab reaches inside a focus container, in order, each as its accessibility handler
// reads it to a screen reader: "Title = value text" for sliders and choosers, "Title (on)" or
// "Title (off)" for switches. A control without a handler reads "<no handler>".
inline std::vector<juce::String> focusOrder (juce::Component& container)
{
    const OnDesktop window (container);
    std::vector<juce::String> read;
    juce::KeyboardFocusTraverser traverser;
    for (auto* c : traverser.getAllComponents (&container))
    {
        auto* handler = c->getAccessibilityHandler();
        if (handler == nullptr)
        {
            read.push_back ("<no handler>");
            continue;
        }
        auto text = handler->getTitle();
        const auto role = handler->getRole();
        if (role == juce::AccessibilityRole::slider || role == juce::AccessibilityRole::comboBox)
        {
            auto* value = handler->getValueInterface();
            text << " = " << (value != nullptr ? value->getCurrentValueAsString() : juce::String ("<no value>"));
        }
        else if (role == juce::AccessibilityRole::toggleButton)
        {
            text << (handler->getCurrentState().isChecked() ? " (on)" : " (off)");
        }
        read.push_back (text);
    }
    return read;
}

// A value typed into the control with a given accessibility title, and what the parameter with the
// given ID holds afterwards.
struct TypedCase
{
    const char* title;
    const char* id;
    const char* text;
    float value;
};

// The control Tab reaches in the container whose accessibility title is the given one.
inline juce::Component* focusableTitled (juce::Component& container, const juce::String& title)
{
    juce::KeyboardFocusTraverser traverser;
    for (auto* c : traverser.getAllComponents (&container))
        if (auto* handler = c->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == title)
            return c;
    return nullptr;
}

// Types text into the titled control as a screen reader or the text entry does; false when no
// control has that title.
inline bool typeInto (juce::Component& container, const juce::String& title, const juce::String& text)
{
    const OnDesktop window (container);
    auto* control = focusableTitled (container, title);
    if (control == nullptr || control->getAccessibilityHandler() == nullptr
        || control->getAccessibilityHandler()->getValueInterface() == nullptr)
        return false;
    control->getAccessibilityHandler()->getValueInterface()->setValueAsString (text);
    return true;
}

// A mouse event at a point in the component's own coordinates, as the framework would deliver it.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, bool dragged = false,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1,
                             dragged);
}

// A silent processor with a parameter tree for binding kit controls in tests.
struct ParameterHost : ::ParameterHost
{
    explicit ParameterHost (juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : ::ParameterHost ("TEST", std::move (layout)) {}
};

// Counts what a parameter reports to the host.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float v) override
    {
        ++changes;
        last = v;
    }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    int changes = 0, begins = 0, ends = 0;
    float last = -1.0f;
};
} // namespace uitest
