// Corrects the LV2 description that the framework writes into each bundle, so that hosts read the
// right values and Debian's lv2_validate finds nothing to report. URIs, port indices and symbols and
// the state format stay as written.
//
// dsp.ttl
// 1. Scale points of choice and switch parameters: older framework versions give them normalised
//    values (step / (steps - 1)) against lv2:minimum and lv2:maximum in plain units (0 .. steps - 1),
//    so hosts show the wrong label for most values. Such points move to minimum + value * (maximum -
//    minimum); points already on plain values are left alone.
// 2. lv2:portProperty applies to ports only, yet the framework marks choice and switch parameters
//    with lv2:enumeration and lv2:toggled. The marks go; the parameter's range says the same the way
//    LV2 allows: atom:Bool for a switch, atom:Int for a choice, whose scale points list its values.
// 3. doap:maintainer and doap:release belong to a doap:Project: the plug-in is declared one too. The
//    maintainer's foaf:mbox becomes a mailto: URI (a bare address reads as a file of the bundle).
// 4. The audio ports of a bus that is off by default are marked lv2:connectionOptional, yet the
//    wrapper enables every bus and reads every input port on each run: a host that leaves such a port
//    unconnected hands it a null pointer. The marking is removed, so hosts connect those ports.
// 5. The framework declares no unit: each parameter named in the units file (kivo-lv2-units writes
//    it from the value texts, see Lv2Units.h) gets its units:unit. The stored values stay as they are.
//
// ui.ttl
// 6. ui:noUserResize is a feature, not extension data; opts:interface is extension data, not a
//    feature. Each is removed from the list where it does not belong (both stay where they do).
//
// manifest.ttl
// 7. The built-in program's preset stores the program number under <plugin-uri>:Program; the
//    property is declared (see Lv2StateProperty.h).
//
// Usage: kivo-lv2-fix-metadata BUNDLE_DIRECTORY [UNITS_FILE]
// (rewrites the files; running it twice changes nothing). The units file has a line "<parameter ID>
// <unit>" per parameter with a unit, e.g. "level units:db"; naming a parameter the bundle does not
// describe is an error.
#include "Lv2StateProperty.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
bool readNumberAfter (const std::string& block, const std::string& key, double& value)
{
    const auto at = block.find (key);
    if (at == std::string::npos)
        return false;
    std::istringstream in (block.substr (at + key.size()));
    return static_cast<bool> (in >> value);
}

std::string formatNumber (double value)
{
    const auto rounded = std::round (value);
    char text[64];
    if (std::abs (value - rounded) < 1.0e-6)
        std::snprintf (text, sizeof (text), "%.0f", rounded);
    else
        std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

struct ValueSpan
{
    std::size_t start, end;
    double value;
};

// The rdf:value entries of one statement, in order.
std::vector<ValueSpan> findScaleValues (const std::string& block)
{
    const std::string key = "rdf:value ";
    std::vector<ValueSpan> values;
    for (auto at = block.find (key); at != std::string::npos; at = block.find (key, at + key.size()))
    {
        const auto start = at + key.size();
        const auto end = block.find_first_of (" ;\n", start);
        if (end == std::string::npos)
            break;
        values.push_back ({ start, end, std::strtod (block.substr (start, end - start).c_str(), nullptr) });
    }
    return values;
}

std::string fixScalePoints (const std::string& block)
{
    double minimum = 0.0, maximum = 0.0;
    if (! readNumberAfter (block, "lv2:minimum ", minimum) || ! readNumberAfter (block, "lv2:maximum ", maximum))
        return block;
    const auto values = findScaleValues (block);
    const auto steps = values.size();
    if (steps < 2 || (minimum == 0.0 && maximum == 1.0))
        return block;
    for (std::size_t k = 0; k < steps; ++k)
        if (std::abs (values[k].value - (double) k / (double) (steps - 1)) > 1.0e-6)
            return block; // not normalised: already on plain values

    std::string result;
    std::size_t from = 0;
    // Point k is the plain value of step k, taken from k itself: the generator prints the normalised
    // value with a few digits only, which for twelve steps would put "D" at 1.999998.
    for (std::size_t k = 0; k < steps; ++k)
    {
        const auto& v = values[k];
        result += block.substr (from, v.start - from)
                + formatNumber (minimum + (double) k / (double) (steps - 1) * (maximum - minimum));
        from = v.end;
    }
    return result + block.substr (from);
}

void replaceFirst (std::string& text, const std::string& what, const std::string& with)
{
    if (const auto at = text.find (what); at != std::string::npos)
        text.replace (at, what.size(), with);
}

std::string fixParameterKind (std::string block)
{
    const std::string key = "\tlv2:portProperty ";
    const auto at = block.find (key);
    if (at == std::string::npos)
        return block;
    const auto end = block.find ('\n', at);
    const auto marks = block.substr (at, end - at);
    block.erase (at, end == std::string::npos ? std::string::npos : end + 1 - at);
    if (marks.find ("lv2:toggled") != std::string::npos)
        replaceFirst (block, "rdfs:range atom:Float ;", "rdfs:range atom:Bool ;");
    else if (marks.find ("lv2:enumeration") != std::string::npos)
        replaceFirst (block, "rdfs:range atom:Float ;", "rdfs:range atom:Int ;");
    return block;
}

std::string fixPluginStatement (std::string block)
{
    if (block.find ("doap:Project") == std::string::npos)
    {
        static const std::regex type (R"((\n\ta lv2:\w+) ;)");
        block = std::regex_replace (block, type, "$1 , doap:Project ;", std::regex_constants::format_first_only);
    }
    static const std::regex bareMailbox (R"(foaf:mbox <(?!mailto:))");
    return std::regex_replace (block, bareMailbox, "foaf:mbox <mailto:");
}

using Units = std::map<std::string, std::string>; // parameter ID -> unit

// The parameter's unit, after its range, unless it has one.
std::string addUnit (std::string block, Units& units)
{
    if (block.compare (0, 5, "plug:") != 0)
        return block;
    const auto id = block.substr (5, block.find ('\n') - 5);
    const auto unit = units.find (id);
    if (unit == units.end())
        return block;
    const auto line = "\tunits:unit " + unit->second + " ;\n";
    units.erase (unit);
    const auto range = block.find ("\trdfs:range ");
    if (block.find ("\tunits:unit ") != std::string::npos || range == std::string::npos)
        return block;
    return block.insert (block.find ('\n', range) + 1, line);
}

std::string fixDescription (const std::string& text, Units& units)
{
    // Statements are separated by blank lines; each parameter is one statement.
    std::string fixed;
    std::size_t from = 0;
    while (from < text.size())
    {
        auto end = text.find ("\n\n", from);
        end = end == std::string::npos ? text.size() : end + 2;
        auto block = text.substr (from, end - from);
        if (block.find ("\ta lv2:Parameter ;") != std::string::npos)
            block = addUnit (fixParameterKind (fixScalePoints (block)), units);
        else if (block.compare (0, 1, "<") == 0 && block.find ("doap:maintainer") != std::string::npos)
            block = fixPluginStatement (block);
        fixed += block;
        from = end;
    }

    const std::string optionalAudioPort = "\t\tlv2:portProperty lv2:connectionOptional ;\n";
    for (auto at = fixed.find (optionalAudioPort); at != std::string::npos; at = fixed.find (optionalAudioPort, at))
        fixed.erase (at, optionalAudioPort.size());
    return fixed;
}

std::string trim (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t\n");
    return first == std::string::npos ? std::string() : s.substr (first, s.find_last_not_of (" \t\n") + 1 - first);
}

// Removes one object from the comma-separated object list of a predicate ("pred\n\t\ta ,\n\t\tb ;").
std::string removeFromList (std::string text, const std::string& predicate, const std::string& item)
{
    const auto at = text.find ("\t" + predicate + "\n");
    if (at == std::string::npos)
        return text;
    const auto start = at + predicate.size() + 1;
    const auto end = text.find_first_of (";.", start);
    if (end == std::string::npos)
        return text;

    std::vector<std::string> items;
    std::stringstream list (text.substr (start, end - start));
    bool found = false;
    for (std::string entry; std::getline (list, entry, ',');)
    {
        entry = trim (entry);
        if (entry == item)
            found = true;
        else if (! entry.empty())
            items.push_back (entry);
    }
    if (! found || items.empty())
        return text;

    std::string rebuilt = "\n";
    for (std::size_t i = 0; i < items.size(); ++i)
        rebuilt += "\t\t" + items[i] + (i + 1 < items.size() ? " ,\n" : " ");
    return text.replace (start, end - start, rebuilt);
}

std::string fixEditorDescription (const std::string& text)
{
    return removeFromList (removeFromList (text, "lv2:extensionData", "ui:noUserResize"), "lv2:optionalFeature",
                           "opts:interface");
}

std::string fixManifest (const std::string& text)
{
    std::smatch plugin;
    static const std::regex pluginStatement (R"(<([^>]+)>\s+a lv2:Plugin\b)");
    if (! std::regex_search (text, plugin, pluginStatement))
        return text;
    const auto uri = plugin[1].str();
    const auto property = "<" + uri + ":Program>";
    if (text.find (property) == std::string::npos || text.find (property + "\n\ta rdf:Property") != std::string::npos)
        return text;
    return text + (text.size() >= 2 && text.compare (text.size() - 2, 2, "\n\n") == 0 ? "" : "\n")
           + kivo::lv2::describeStateProperty (uri, "Program", "Program", "int",
                                               "The plug-in program that the preset selects.");
}

std::optional<std::string> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Writes through a temporary file, so a failure never leaves half a description behind.
bool writeFile (const std::string& path, const std::string& text)
{
    const auto temporary = path + ".tmp";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (! out.flush())
        {
            std::remove (temporary.c_str());
            return false;
        }
    }
    return std::rename (temporary.c_str(), path.c_str()) == 0;
}

bool fixFile (const std::string& path, const std::function<std::string (const std::string&)>& fix, bool required)
{
    const auto text = readFile (path);
    if (! text)
    {
        if (required)
            std::cerr << "cannot read " << path << "\n";
        return ! required;
    }
    const auto fixed = fix (*text);
    if (fixed == *text)
        return true;
    if (! writeFile (path, fixed))
    {
        std::cerr << "cannot write " << path << "\n";
        return false;
    }
    return true;
}
} // namespace

// The units file's lines, "<parameter ID> <unit>"; nothing when the file cannot be read or a line is
// not of that form.
std::optional<Units> readUnits (const std::string& path)
{
    const auto text = readFile (path);
    if (! text)
    {
        std::cerr << "cannot read " << path << "\n";
        return std::nullopt;
    }
    Units units;
    std::istringstream lines (*text);
    for (std::string line; std::getline (lines, line);)
    {
        std::istringstream words (line);
        std::string id, unit, extra;
        if (! (words >> id))
            continue;
        if (! (words >> unit) || (words >> extra) || unit.compare (0, 6, "units:") != 0)
        {
            std::cerr << path << ": not \"<parameter ID> units:<unit>\": " << line << "\n";
            return std::nullopt;
        }
        units[id] = unit;
    }
    return units;
}

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " BUNDLE_DIRECTORY [UNITS_FILE]\n";
        return 2;
    }
    const std::string bundle = std::string (argv[1]) + "/";
    const auto units = argc == 3 ? readUnits (argv[2]) : std::optional<Units> (Units {});
    if (! units)
        return 1;
    if (const auto description = readFile (bundle + "dsp.ttl"))
    {
        // A unit for a parameter the bundle does not describe: the list and the plug-in have drifted apart.
        auto unused = *units;
        fixDescription (*description, unused);
        if (! unused.empty())
        {
            std::cerr << "units for parameters not in " << bundle << "dsp.ttl:";
            for (const auto& entry : unused)
                std::cerr << " " << entry.first;
            std::cerr << "\n";
            return 1;
        }
    }
    const bool ok = fixFile (bundle + "dsp.ttl", [&] (const std::string& text) { auto left = *units; return fixDescription (text, left); }, true)
                    && fixFile (bundle + "ui.ttl", fixEditorDescription, false) && fixFile (bundle + "manifest.ttl", fixManifest, true);
    return ok ? 0 : 1;
}
