#include "Snapshot.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace kivo::render
{
namespace
{
constexpr int timerRunMs = 1000;

void writePng (const juce::Image& image, const juce::File& target)
{
    // Written beside the target and renamed, so that a failed run leaves no half-written picture.
    const auto temporary = target.getSiblingFile ("." + target.getFileName() + ".part");
    temporary.deleteFile();
    {
        juce::FileOutputStream out (temporary);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (image, out) || (out.flush(), out.getStatus().failed()))
        {
            temporary.deleteFile();
            throw RenderError ("cannot write snapshot " + target.getFullPathName());
        }
    }
    if (! temporary.moveFileTo (target))
    {
        temporary.deleteFile();
        throw RenderError ("cannot write snapshot " + target.getFullPathName());
    }
}
} // namespace

void takeSnapshot (juce::AudioProcessor& processor, const RenderOptions& options)
{
    if (! processor.hasEditor())
        throw RenderError ("this plug-in has no editor");

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        throw RenderError ("this plug-in has no editor");

    const auto designWidth = juce::jmax (1, editor->getWidth());
    const auto designHeight = juce::jmax (1, editor->getHeight());
    const auto width = options.uiWidth > 0 ? options.uiWidth : designWidth;
    const auto height = juce::jmax (1, juce::roundToInt ((double) width * designHeight / designWidth));
    if (width != editor->getWidth() || height != editor->getHeight())
        editor->setSize (width, height);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (timerRunMs);

    const auto scale = (float) juce::jmax (1, options.uiScale);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    editor.reset();

    if (! image.isValid())
        throw RenderError ("the editor could not be drawn");
    writePng (image, options.snapshot);
}
} // namespace kivo::render
