#pragma once

#include "base/ExtPtrArray.h"
#include "base/QuiverObject.h"

class StringBuffer;

// One node of the in-memory log record.
class LogNode : public QuiverObject {
public:
    enum Kind : char { Context = 'C', Data = 'T', Error = 'E', Info = 'I', Text = 'X' };

    // Null when memory runs out.
    static LogNode* create(Kind kind, const char* name, const char* text);
    ~LogNode() override;

    Kind kind() const { return m_kind; }
    const StringBuffer* name() const { return m_name; }
    const StringBuffer* text() const { return m_text; }
    ExtPtrArray* children() const { return m_children; }
    LogNode* child(int i) const { return static_cast<LogNode*>(m_children->itemAt(i)); }

private:
    LogNode(Kind kind) : m_kind(kind) {}

    ExtPtrArray* m_children = nullptr;
    Kind m_kind;
    StringBuffer* m_name = nullptr;
    StringBuffer* m_text = nullptr;
};

// The record: a stack of open contexts whose first element, the root
// "QuiverLog", owns the whole tree.
class ErrorLog {
public:
    ErrorLog();
    ~ErrorLog();
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    LogNode* root() const { return static_cast<LogNode*>(m_stack.itemAt(0)); }
    LogNode* innermost() const { return static_cast<LogNode*>(m_stack.last()); }
    int openCount() const { return m_stack.count(); }

    void add(LogNode* entry);     // as the last child of the innermost context
    void push(LogNode* context);  // add, then open it
    void pop();                   // closes the innermost context (never the root)
    void reset();                 // a new, empty record

private:
    ExtPtrArray m_stack;
};
