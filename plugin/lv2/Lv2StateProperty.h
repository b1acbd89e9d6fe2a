#pragma once

#include <string>

// An LV2 preset stores its state as properties of the plug-in's own namespace, such as
// <plugin-uri>:Program (the program a built-in preset selects) or <plugin-uri>:StateString (the
// plug-in's saved state, which the framework's LV2 wrapper writes and reads). A property used in a
// description must itself be described, or lv2_validate reports "Use of undefined property" and
// "has no label". The rule: declare each such property once in every bundle whose Turtle uses it,
// as an rdf:Property and owl:DatatypeProperty with an rdfs:label and the XML Schema datatype of its
// literal as rdfs:range:
//
//     describeStateProperty (uri, "Program", "Program", "int", "The plug-in program the preset selects.")
//     describeStateProperty (uri, "StateString", "State", "string", "The plug-in's saved state.")
//
// The property's URI, and so what saved sessions hold, does not change. The fragment carries its
// own prefixes, so it can be appended to any Turtle file.
namespace kivo::lv2
{
inline std::string describeStateProperty (const std::string& pluginUri, const std::string& name, const std::string& label,
                                          const std::string& xsdType, const std::string& comment)
{
    return "@prefix owl:  <http://www.w3.org/2002/07/owl#> .\n"
           "@prefix rdf:  <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix xsd:  <http://www.w3.org/2001/XMLSchema#> .\n"
           "\n"
           "<"
           + pluginUri + ":" + name
           + ">\n"
             "\ta rdf:Property , owl:DatatypeProperty ;\n"
             "\trdfs:label \""
           + label
           + "\" ;\n"
             "\trdfs:comment \""
           + comment
           + "\" ;\n"
             "\trdfs:range xsd:"
           + xsdType + " .\n";
}
} // namespace kivo::lv2
