#pragma once
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

// Options of a subcommand: "--name VALUE" pairs, "--flag" switches and the
// remaining positional arguments, in order. A one-letter name may also be
// given as "-n"; any other word with one dash (such as "-" for standard
// input) is positional.
class ToolArgs {
public:
    // False when an unknown option appears or a value is missing.
    bool parse(int argc, char** argv, std::initializer_list<const char*> valued,
               std::initializer_list<const char*> switches) {
        std::set<std::string> withValue(valued.begin(), valued.end()),
            flags(switches.begin(), switches.end());
        for (int i = 0; i < argc; ++i) {
            std::string a = argv[i];
            const bool longForm = a.size() > 2 && a.compare(0, 2, "--") == 0;
            const bool shortForm = a.size() == 2 && a[0] == '-' &&
                                   (withValue.count(a.substr(1)) || flags.count(a.substr(1)));
            if (longForm || shortForm) {
                std::string name = a.substr(longForm ? 2 : 1);
                if (flags.count(name)) {
                    m_values[name] = "";
                } else if (withValue.count(name) && i + 1 < argc) {
                    m_values[name] = argv[++i];
                } else {
                    return false;
                }
            } else {
                m_positional.push_back(argv[i]);
            }
        }
        return true;
    }

    bool has(const char* name) const { return m_values.count(name) != 0; }
    const char* value(const char* name) const {
        auto it = m_values.find(name);
        return it == m_values.end() ? nullptr : it->second.c_str();
    }
    const std::vector<const char*>& positional() const { return m_positional; }
    // The i-th positional argument, or null.
    const char* at(size_t i) const { return i < m_positional.size() ? m_positional[i] : nullptr; }

private:
    std::map<std::string, std::string> m_values;
    std::vector<const char*> m_positional;
};
