/*
 * Builds the log tree. LogNode::create allocates a node, the strings it owns, and a child array
 * for contexts only, and destroying a node deletes its children recursively. ErrorLog keeps a
 * stack of open contexts with the root at the bottom. add and push attach nodes under the top of
 * the stack, and pop closes it.
 */
#include "log/ErrorLog.h"

#include <new>

#include "text/StringBuffer.h"

LogNode* LogNode::create(Kind kind, const char* name, const char* text) {
    LogNode* entry = new (std::nothrow) LogNode(kind);
    if (!entry) return nullptr;
    bool ok = true;
    if (kind == Context) ok = (entry->m_children = new (std::nothrow) ExtPtrArray()) != nullptr;
    if (ok && name) ok = (entry->m_name = StringBuffer::createNew(name)) != nullptr;
    if (ok && text) ok = (entry->m_text = StringBuffer::createNew(text)) != nullptr;
    // A partly built node is freed by the destructor, which skips null members.
    if (!ok) {
        delete entry;
        return nullptr;
    }
    return entry;
}

LogNode::~LogNode() {
    if (m_children) {
        m_children->deleteAll();
        delete m_children;
    }
    delete m_name;
    delete m_text;
}

ErrorLog::ErrorLog() { reset(); }

ErrorLog::~ErrorLog() { delete root(); }

void ErrorLog::reset() {
    // Deleting the root frees the whole tree. If the new root cannot be made, the stack stays
    // empty.
    delete root();
    m_stack.clear();
    if (LogNode* root = LogNode::create(LogNode::Context, "QuiverLog", nullptr))
        m_stack.append(root);
}

void ErrorLog::add(LogNode* entry) {
    if (!entry) return;  // dropped: logging never fails its caller
    LogNode* parent = innermost();
    // A node that cannot be attached is deleted, so the caller never keeps ownership.
    if (!parent || !parent->children()->append(entry)) delete entry;
}

void ErrorLog::push(LogNode* context) {
    if (!context) return;
    LogNode* parent = innermost();
    if (!parent || !parent->children()->append(context)) {
        delete context;
        return;
    }
    m_stack.append(context);
}

void ErrorLog::pop() {
    // A count of 1 is the root alone, which stays open.
    if (m_stack.count() <= 1) return;
    m_stack.popLast();
    // A context that recorded nothing leaves no trace, except directly
    // under the root.
    if (m_stack.count() <= 1) return;
    // The context just closed was appended by push as the last child of the new innermost context,
    // so that last child is the one checked.
    ExtPtrArray* siblings = innermost()->children();
    auto* last = static_cast<LogNode*>(siblings->last());
    if (last && last->kind() == LogNode::Context && last->children()->count() == 0) {
        siblings->popLast();
        delete last;
    }
}
