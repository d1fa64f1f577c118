// The program's operator new and delete: the C run-time's malloc and free.
// The C++ run-time's own would bring its exception support (std::bad_alloc)
// into a program that is built without exceptions and throws nothing. A
// plain new that fails ends the program, as an uncaught bad_alloc would;
// new (std::nothrow) gives null, which its callers test.
#include <cstdlib>
#include <new>

namespace {
void* allocate(std::size_t n) noexcept { return std::malloc(n != 0 ? n : 1); }
void* allocateOrAbort(std::size_t n) {
    void* p = allocate(n);
    if (!p) std::abort();
    return p;
}
}  // namespace

void* operator new(std::size_t n) { return allocateOrAbort(n); }
void* operator new[](std::size_t n) { return allocateOrAbort(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
