#include "heap_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

// In a file of their own so that no caller inlines them: the compiler would
// then see free() meet a pointer from operator new and warn.

namespace {

std::atomic<std::int64_t> live{0};

// The size the allocator really gave, which is what the block costs.
void* taken(void* p) noexcept
{
    if (p) live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}

void given(void* p) noexcept
{
    if (!p) return;
    live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

void* alignedTake(std::size_t size, std::align_val_t align) noexcept
{
    const std::size_t a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment.
    return taken(std::aligned_alloc(a, (size + a - 1) / a * a));
}

}  // namespace

std::int64_t tramilo::bench::liveHeapBytes() { return live.load(std::memory_order_relaxed); }

void* operator new(std::size_t size)
{
    if (void* p = taken(std::malloc(size ? size : 1))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return taken(std::malloc(size ? size : 1)); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return taken(std::malloc(size ? size : 1)); }
void operator delete(void* p) noexcept { given(p); }
void operator delete[](void* p) noexcept { given(p); }
void operator delete(void* p, std::size_t) noexcept { given(p); }
void operator delete[](void* p, std::size_t) noexcept { given(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { given(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { given(p); }

void* operator new(std::size_t size, std::align_val_t align)
{
    if (void* p = alignedTake(size, align)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p, std::align_val_t) noexcept { given(p); }
void operator delete[](void* p, std::align_val_t) noexcept { given(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { given(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { given(p); }
