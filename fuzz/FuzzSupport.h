// Shared pieces of the fuzz targets: the log set-up, a byte reader that never runs dry, heap
// buffers fenced by guard zones, and the checks that abort on a broken invariant.
//
// Guard zones catch writes beyond an output in any build (the pattern is compared after
// each call); under AddressSanitizer they are also poisoned, so that a read or write into
// them stops at the faulting instruction instead of being found afterwards.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "VexaHostControl.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZANIQ_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZANIQ_FUZZ_ASAN)
#define ZANIQ_FUZZ_ASAN 1
#endif

#if defined(ZANIQ_FUZZ_ASAN)
#include <sanitizer/asan_interface.h>
#define ZANIQ_FUZZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZANIQ_FUZZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZANIQ_FUZZ_POISON(p, n) ((void)(p), (void)(n))
#define ZANIQ_FUZZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz invariant broken at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition)                             \
    do {                                                  \
        if (!(condition)) {                               \
            ::fuzz::fail(#condition, __FILE__, __LINE__); \
        }                                                 \
    } while (0)

// Every log level formatted (none printed) and every error traced, set once per process, so
// that fuzzed values pass through the messages too.
inline void enableAllLogsOnce() {
    static const bool enabled = [] {
        VexaHostEnableAllLogs(0);
        VexaHostSetTrace(~0ull, 1, ~0ull);
        return true;
    }();
    (void)enabled;
}

// Reads the fuzz input front to back; past the end every read yields zeros, so any input
// decodes to some case.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t remaining() const { return size_ - offset_; }

    void bytes(void* out, size_t n) {
        unsigned char* dst = static_cast<unsigned char*>(out);
        size_t take = n < remaining() ? n : remaining();
        if (take != 0) {
            std::memcpy(dst, data_ + offset_, take);
        }
        if (take < n) {
            std::memset(dst + take, 0, n - take);
        }
        offset_ += take;
    }
    uint8_t u8() {
        uint8_t v;
        bytes(&v, 1);
        return v;
    }
    uint16_t u16() {
        uint16_t v;
        bytes(&v, sizeof v);
        return v;
    }
    uint32_t u32() {
        uint32_t v;
        bytes(&v, sizeof v);
        return v;
    }
    int32_t i32() {
        int32_t v;
        bytes(&v, sizeof v);
        return v;
    }
    // Any bit pattern, NaNs and infinities included.
    float f32() {
        float v;
        bytes(&v, sizeof v);
        return v;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// A heap block [guard | payload | guard]. The payload is exactly the size asked for, so
// AddressSanitizer also sees reads that run past it; the guards hold a pattern that must
// survive every call.
class Guarded {
  public:
    static constexpr size_t kGuard = 64;

    explicit Guarded(size_t payloadBytes, uint8_t fill = 0)
        : size_(payloadBytes), block_(kGuard + payloadBytes + kGuard) {
        for (size_t i = 0; i < block_.size(); ++i) {
            block_[i] = patternAt(i);
        }
        std::memset(block_.data() + kGuard, fill, size_);
        poison();
    }
    ~Guarded() { unpoison(); }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    void* data() { return block_.data() + kGuard; }
    const void* data() const { return block_.data() + kGuard; }
    size_t size() const { return size_; }
    template <typename T>
    T* as() {
        return static_cast<T*>(data());
    }

    // Aborts when a guard byte changed; `what` names the buffer in the report.
    void checkGuards(const char* what) {
        unpoison();
        for (size_t i = 0; i < kGuard; ++i) {
            if (block_[i] != patternAt(i)) {
                report(what, "before", i);
            }
            size_t j = kGuard + size_ + i;
            if (block_[j] != patternAt(j)) {
                report(what, "after", i);
            }
        }
        poison();
    }

    std::vector<uint8_t> snapshot() const {
        const uint8_t* p = block_.data() + kGuard;
        return std::vector<uint8_t>(p, p + size_);
    }
    bool equals(const std::vector<uint8_t>& bytes) const {
        return bytes.size() == size_ &&
               (size_ == 0 || std::memcmp(block_.data() + kGuard, bytes.data(), size_) == 0);
    }

  private:
    static uint8_t patternAt(size_t i) { return static_cast<uint8_t>(0xA5u ^ (i * 29u)); }
    void poison() {
        ZANIQ_FUZZ_POISON(block_.data(), kGuard);
        ZANIQ_FUZZ_POISON(block_.data() + kGuard + size_, kGuard);
    }
    void unpoison() { ZANIQ_FUZZ_UNPOISON(block_.data(), block_.size()); }
    [[noreturn]] static void report(const char* what, const char* side, size_t offset) {
        std::fprintf(stderr, "guard zone %s %s written (byte %zu)\n", side, what, offset);
        std::fflush(stderr);
        std::abort();
    }

    size_t size_;
    std::vector<uint8_t> block_;
};

inline bool sameBits(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n) == 0;
}

// A float from one of a few useful classes, chosen by the input: the raw bits, a value
// inside [-limit, limit], or a worst case (zeros, denormals, infinities, NaN, FLT_MAX).
inline float hostileFloat(Reader& in, float limit) {
    uint8_t kind = in.u8();
    switch (kind % 8u) {
        case 0:
        case 1:
            return in.f32();
        case 2: {
            static const float kSpecials[] = {
                0.0f,    -0.0f,    1e-45f, -1e-45f, 1.17e-38f, INFINITY, -INFINITY, NAN,
                3.4e38f, -3.4e38f, 0.5f,   -0.5f,   4096.0f,   -4096.0f, 3072.0f,   -3072.0f};
            return kSpecials[in.u8() % (sizeof kSpecials / sizeof kSpecials[0])];
        }
        default:
            return static_cast<float>(in.i32()) * (limit / 2147483648.0f);
    }
}

}  // namespace fuzz
