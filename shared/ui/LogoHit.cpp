/*
 * Shows a pointing hand and calls onClick, when set, on the press.
 */
#include "LogoHit.h"

LogoHit::LogoHit()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void LogoHit::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}
