#pragma once
#include <new>

// The numbers of the buffers handed to a pool's threads and not yet taken
// by one, oldest first: a ring of fixed size, used under the pool's lock.
// Each buffer waits at most once at a time, so a ring as large as the
// number of buffers never overflows.
class WaitingRing {
public:
    WaitingRing() = default;
    ~WaitingRing() { delete[] m_numbers; }
    WaitingRing(const WaitingRing&) = delete;
    WaitingRing& operator=(const WaitingRing&) = delete;

    // Room for capacity numbers; false when memory runs short.
    bool reserve(unsigned capacity) {
        m_numbers = new (std::nothrow) unsigned[capacity];
        m_capacity = m_numbers ? capacity : 0;
        return m_numbers != nullptr;
    }
    bool empty() const { return m_count == 0; }
    void push(unsigned number) { m_numbers[(m_first + m_count++) % m_capacity] = number; }
    // The oldest number; the ring must not be empty.
    unsigned pop() {
        const unsigned number = m_numbers[m_first];
        m_first = (m_first + 1) % m_capacity;
        --m_count;
        return number;
    }

private:
    unsigned* m_numbers = nullptr;
    unsigned m_capacity = 0;
    unsigned m_first = 0;
    unsigned m_count = 0;
};
