#include "LogSearch.h"

#include "log/Logger.h"

namespace logsearch {
namespace {

template <typename Visit>
bool walk(const LogNode& e, const Visit& visit) {
    if (visit(e)) return true;
    if (e.kind() != LogNode::Context || !e.children()) return false;
    for (int i = 0; i < e.children()->count(); ++i)
        if (walk(*e.child(i), visit)) return true;
    return false;
}

const LogNode* findData(const Logger& log, const char* key) {
    const LogNode* found = nullptr;
    walk(*log.record().root(), [&](const LogNode& e) {
        if (e.kind() == LogNode::Data && e.name() && e.name()->equals(key)) found = &e;
        return found != nullptr;
    });
    return found;
}

}  // namespace

std::vector<std::string> errors(const Logger& log) {
    std::vector<std::string> out;
    walk(*log.record().root(), [&](const LogNode& e) {
        if (e.kind() == LogNode::Error && e.text()) out.push_back(e.text()->getString());
        return false;
    });
    return out;
}

std::string data(const Logger& log, const char* key) {
    const LogNode* e = findData(log, key);
    return e && e->text() ? e->text()->getString() : std::string();
}

bool hasData(const Logger& log, const char* key) { return findData(log, key) != nullptr; }

bool hasContext(const Logger& log, const char* name) {
    return walk(*log.record().root(), [&](const LogNode& e) {
        return e.kind() == LogNode::Context && e.name() && e.name()->equals(name);
    });
}

}  // namespace logsearch
