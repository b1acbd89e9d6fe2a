// Corrects two faults of the LV2 description (dsp.ttl) that the framework writes for each bundle:
//
// 1. Scale points of choice and switch parameters carry normalised values (step / (steps - 1)),
//    while the parameter's lv2:minimum and lv2:maximum are in plain units (0 .. steps - 1), so hosts
//    show the wrong label for most values. Each point is moved to minimum + value * (maximum - minimum).
// 2. The audio ports of a bus that is off by default are marked lv2:connectionOptional, yet the
//    wrapper enables every bus and reads every input port on each run: a host that leaves such a port
//    unconnected hands it a null pointer. The marking is removed, so hosts connect those ports.
//
// Usage: kivo-lv2-fix-metadata path/to/dsp.ttl (rewrites the file; running it twice changes nothing).
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::string fixedMarker = "# Scale points in plain values; every audio port required.\n";
const std::string optionalAudioPort = "\t\tlv2:portProperty lv2:connectionOptional ;\n";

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

// Rewrites the rdf:value entries of one parameter's description.
std::string fixScalePoints (const std::string& block)
{
    double minimum = 0.0, maximum = 0.0;
    if (block.find ("lv2:scalePoint") == std::string::npos || ! readNumberAfter (block, "lv2:minimum ", minimum)
        || ! readNumberAfter (block, "lv2:maximum ", maximum))
        return block;

    const std::string key = "rdf:value ";
    std::string result;
    std::size_t from = 0;
    for (auto at = block.find (key); at != std::string::npos; at = block.find (key, from))
    {
        const auto start = at + key.size();
        const auto end = block.find (' ', start);
        if (end == std::string::npos)
            break;
        const double normalised = std::stod (block.substr (start, end - start));
        result += block.substr (from, start - from) + formatNumber (minimum + normalised * (maximum - minimum));
        from = end;
    }
    return result + block.substr (from);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " dsp.ttl\n";
        return 2;
    }

    std::string text;
    {
        std::ifstream in (argv[1], std::ios::binary);
        if (! in)
        {
            std::cerr << "cannot read " << argv[1] << "\n";
            return 1;
        }
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }

    if (text.compare (0, fixedMarker.size(), fixedMarker) == 0)
        return 0;

    // Statements are separated by blank lines; each parameter is one statement.
    std::string fixed = fixedMarker;
    std::size_t from = 0;
    while (from < text.size())
    {
        auto end = text.find ("\n\n", from);
        end = end == std::string::npos ? text.size() : end + 2;
        fixed += fixScalePoints (text.substr (from, end - from));
        from = end;
    }

    for (auto at = fixed.find (optionalAudioPort); at != std::string::npos; at = fixed.find (optionalAudioPort, at))
        fixed.erase (at, optionalAudioPort.size());

    std::ofstream out (argv[1], std::ios::binary | std::ios::trunc);
    out << fixed;
    return out ? 0 : 1;
}
