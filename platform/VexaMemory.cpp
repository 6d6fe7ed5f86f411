// Platform memory stand-in with allocation-failure injection for tests.
#include <atomic>
#include <cstdlib>
#include <new>

#include "VexaHostControl.h"
#include "VexaPlatform.h"

namespace {

// Serves the platform's allocation calls from the ordinary heap, counting them and failing a
// chosen one on request. VexaCalloc and the tagged operator new both ask allocationShouldFail
// first, so they share one countdown and one counter. Only VexaFree adds to the free count; memory
// released through delete does not show there.
std::atomic<uint32_t> g_failCountdown{0};
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_frees{0};

// True when this allocation is the one chosen to fail.
bool allocationShouldFail() {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    uint32_t left = g_failCountdown.load(std::memory_order_relaxed);
    while (left != 0) {
        // A failed exchange reloads the countdown, so two threads cannot claim the same step.
        // Starting from 2, the first allocation leaves 1 and succeeds, the second leaves 0 and
        // fails, and later ones succeed.
        if (g_failCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            return left == 1;
        }
    }
    return false;
}

}  // namespace

void* VexaCalloc(size_t size, int count, int /*tag*/, const char* /*file*/, int /*line*/) {
    if (allocationShouldFail()) {
        return nullptr;
    }
    // A count of zero or less is treated as one element.
    size_t n = count > 0 ? static_cast<size_t>(count) : 1U;
    return std::calloc(n, size);
}

void VexaFree(void* pointer, int /*tag*/, const char* /*file*/, int /*line*/) {
    if (pointer != nullptr) {
        g_frees.fetch_add(1, std::memory_order_relaxed);
    }
    std::free(pointer);
}

void* operator new(size_t size, int /*tag*/, int /*flags*/, const char* /*file*/,
                   int /*line*/) noexcept {
    if (allocationShouldFail()) {
        return nullptr;
    }
    // Null makes the new expression skip the constructor.
    return ::operator new(size, std::nothrow);
}

// Called by the compiler when a constructor throws inside a tagged new expression.
void operator delete(void* pointer, int /*tag*/, int /*flags*/, const char* /*file*/,
                     int /*line*/) noexcept {
    ::operator delete(pointer);
}

extern "C" {

void VexaHostFailAllocation(uint32_t n) { g_failCountdown.store(n, std::memory_order_relaxed); }

uint64_t VexaHostAllocationCount(void) { return g_allocations.load(std::memory_order_relaxed); }

uint64_t VexaHostFreeCount(void) { return g_frees.load(std::memory_order_relaxed); }

void VexaHostResetAllocationCounters(void) {
    g_allocations.store(0, std::memory_order_relaxed);
    g_frees.store(0, std::memory_order_relaxed);
}

}  // extern "C"
