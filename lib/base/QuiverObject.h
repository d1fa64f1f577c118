#pragma once
#include <cstdint>

// Root of the library's object classes. Each construction takes the next
// value of a process-wide serial counter (not synchronised: library work
// runs on one thread).
class QuiverObject {
public:
    QuiverObject() : m_serial(++s_nextSerial) {}
    QuiverObject(const QuiverObject&) : m_serial(++s_nextSerial) {}
    QuiverObject& operator=(const QuiverObject&) { return *this; }
    virtual ~QuiverObject() = default;

    uint64_t serial() const { return m_serial; }

private:
    uint64_t m_serial;
    static uint64_t s_nextSerial;
};
