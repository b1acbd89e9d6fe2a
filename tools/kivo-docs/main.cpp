// kivo-docs: writes the user guide's generated parts from the code, or checks that they are current.
#include "DocsError.h"
#include "GeneratedBlocks.h"
#include "MarkedPage.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <map>

namespace
{
using namespace kivo::docs;

const char* const usage = R"(usage: kivo-docs --write DOCS_DIR [PAGE...]
       kivo-docs --check DOCS_DIR [PAGE...]
       kivo-docs --print NAME [DOCS_DIR]

Makes the generated parts of the user guide from the code: the tables of controls,
presets and buses and kivo-render's options. The pages are DOCS_DIR/*.md and any
further PAGE; a part sits between the lines
    <!-- BEGIN GENERATED name: written by scripts/docs.sh -->
    <!-- END GENERATED name -->
and the written notes of the control tables are DOCS_DIR/controls/<plugin>.txt.

  --write   rewrites the parts that differ (the pictures are made by scripts/docs.sh)
  --check   fails (status 1) when a part differs from the code or a page links to
            a file that does not exist; changes nothing
  --print   prints one part
)";

struct Page
{
    juce::File file;
    MarkedPage marked;
};

// Reads and parses every page before the caller touches the first one, so a missing file or a
// faulty marker on any page stops a --write run before anything has changed. The search of docsDir
// does not enter subfolders. Sorting makes the order of messages repeatable, and extra pages
// follow, resolved against the working directory rather than docsDir.
std::vector<Page> loadPages (const juce::File& docsDir, const juce::StringArray& extra)
{
    if (! docsDir.isDirectory())
        throw DocsError (docsDir.getFullPathName() + ": no such directory");

    auto files = docsDir.findChildFiles (juce::File::findFiles, false, "*.md");
    files.sort();
    for (const auto& path : extra)
        files.add (juce::File::getCurrentWorkingDirectory().getChildFile (path));

    std::vector<Page> pages;
    for (const auto& file : files)
    {
        if (! file.existsAsFile())
            throw DocsError (file.getFullPathName() + ": not found");
        pages.push_back ({ file, MarkedPage::parse (file.loadFileAsString(), file.getFullPathName()) });
    }
    return pages;
}

// Links are resolved from the folder of the page that holds them, after undoing URL escapes:
// "my%20page.md" looks for "my page.md". A link to an existing folder passes too.
juce::StringArray missingLinks (const Page& page)
{
    juce::StringArray missing;
    for (const auto& path : page.marked.localLinks())
        if (! page.file.getParentDirectory().getChildFile (juce::URL::removeEscapeChars (path)).exists())
            missing.add (page.file.getFullPathName() + ": links to '" + path + "', which does not exist");
    return missing;
}

// Returns the exit status: 0 for success, 1 when --check finds faults, 2 for wrong usage. Errors
// thrown as DocsError pass through to main, which turns them into status 1.
int run (const juce::StringArray& args)
{
    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
    {
        std::cout << usage;
        return args.isEmpty() ? 2 : 0;
    }

    const auto mode = args[0];
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // With any other number of arguments --print falls through to the usage error below.
    if (mode == "--print" && (args.size() == 2 || args.size() == 3))
    {
        const GeneratedBlocks blocks (cwd.getChildFile (args.size() == 3 ? args[2] : "docs"));
        std::cout << blocks.make (args[1]);
        return 0;
    }
    if ((mode != "--write" && mode != "--check") || args.size() < 2)
    {
        std::cerr << "kivo-docs: expected --write, --check or --print (see --help)\n";
        return 2;
    }

    const auto docsDir = cwd.getChildFile (args[1]);
    const GeneratedBlocks blocks (docsDir);
    std::map<juce::String, juce::String> made;
    // Each part is made once per run and then served from the map, however many pages hold it. If
    // making it throws, nothing is stored.
    const MarkedPage::Maker make = [&] (const juce::String& name)
    {
        auto found = made.find (name);
        if (found == made.end())
            found = made.emplace (name, blocks.make (name)).first;
        return found->second;
    };

    // The size check above guarantees at least two arguments, so the count here is zero or more.
    const auto pages = loadPages (docsDir, juce::StringArray (args.begin() + 2, args.size() - 2));
    juce::StringArray faults;
    int parts = 0;
    for (const auto& page : pages)
    {
        parts += page.marked.partNames().size();
        // Only --check adds to faults, so --write neither looks for missing links nor returns 1 at
        // the end.
        if (mode == "--write")
        {
            const auto text = page.marked.regenerated (make);
            // Pages already up to date are left alone, which keeps their modification times.
            if (text != page.file.loadFileAsString())
            {
                // Written beside the page and moved into place, so a failure leaves the page as it was.
                juce::TemporaryFile temp (page.file);
                // The flags ask for UTF-8 without a byte-order mark, and "\n" replaces JUCE's
                // default line ending of "\r\n". The move is tried only after the whole text has
                // been written.
                if (! temp.getFile().replaceWithText (text, false, false, "\n") || ! temp.overwriteTargetFileWithTemporary())
                    throw DocsError (page.file.getFullPathName() + ": cannot write");
                std::cout << "updated " << page.file.getFullPathName() << "\n";
            }
        }
        else
        {
            faults.addArray (page.marked.differences (make));
            faults.addArray (missingLinks (page));
        }
    }

    for (const auto& fault : faults)
        std::cerr << fault << "\n";
    if (! faults.isEmpty())
        return 1;
    // The number of parts covers all those on the pages, changed or not; the "updated" lines name
    // the files that were rewritten.
    std::cout << pages.size() << " pages, " << parts << " generated parts "
              << (mode == "--write" ? "written" : "up to date") << "\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Declared outside the try block so that JUCE stays initialised until everything run created
    // has been destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    try
    {
        return run (args);
    }
    catch (const DocsError& error)
    {
        std::cerr << "kivo-docs: " << error.what() << std::endl;
        return 1;
    }
}
