// Hardware-interface and settings singletons of the platform stand-in.
#include <atomic>

#include "VexaHostControl.h"
#include "VexaPlatform.h"

namespace {

// Answers the library's hardware and settings queries from process-wide values that the host
// functions set. The two singletons hold no data of their own; their methods read the atomics, and
// GetInstance returns null while the matching presence flag is off. Settings can thus be missing
// in two ways: no manager, or a manager without static settings.
std::atomic<bool> g_hwPresent{true};
std::atomic<uint32_t> g_ostraVersion{7};
std::atomic<uint32_t> g_hwVersion{0x0206};

std::atomic<bool> g_settingsManagerPresent{true};
std::atomic<bool> g_haveStaticSettings{false};
std::atomic<float> g_minRegionRatio{0.0f};

Vexa::HwInterface g_hwInterface;
Vexa::SettingsManager g_settingsManager;

// Each reader gets its own copy so that a setter on another thread never tears it.
thread_local Vexa::StaticSettings t_settingsView{0.0f};

}  // namespace

namespace Vexa {

HwInterface* HwInterface::GetInstance() {
    return g_hwPresent.load(std::memory_order_relaxed) ? &g_hwInterface : nullptr;
}

uint32_t HwInterface::GetOstraVersion() const {
    return g_ostraVersion.load(std::memory_order_relaxed);
}

uint32_t HwInterface::GetHwVersion() const { return g_hwVersion.load(std::memory_order_relaxed); }

SettingsManager* SettingsManager::GetInstance(const char* /*name*/) {
    return g_settingsManagerPresent.load(std::memory_order_relaxed) ? &g_settingsManager
                                                                     : nullptr;
}

const StaticSettings* SettingsManager::GetStaticSettings() const {
    // The acquire pairs with the release in VexaHostSetMinRegionRatio, so a set flag guarantees a
    // stored ratio.
    if (!g_haveStaticSettings.load(std::memory_order_acquire)) {
        return nullptr;
    }
    t_settingsView.minRegionRatio = g_minRegionRatio.load(std::memory_order_relaxed);
    // The pointer belongs to the calling thread, and that thread's next call refreshes the value
    // behind it.
    return &t_settingsView;
}

}  // namespace Vexa

extern "C" {

void VexaHostSetMinRegionRatio(float ratio) {
    // The ratio must be stored before the flag, or a reader could find settings present with the
    // old ratio.
    g_minRegionRatio.store(ratio, std::memory_order_relaxed);
    g_haveStaticSettings.store(true, std::memory_order_release);
}

void VexaHostClearStaticSettings(void) {
    // A pointer handed out earlier stays readable and keeps its last ratio.
    g_haveStaticSettings.store(false, std::memory_order_release);
}

void VexaHostSetSettingsManagerPresent(int present) {
    g_settingsManagerPresent.store(present != 0, std::memory_order_relaxed);
}

// Versions are stored even when the interface is absent. The three stores are separate, so set
// them before other threads read.
void VexaHostSetHwInterface(int present, uint32_t ostraVersion, uint32_t hwVersion) {
    g_ostraVersion.store(ostraVersion, std::memory_order_relaxed);
    g_hwVersion.store(hwVersion, std::memory_order_relaxed);
    g_hwPresent.store(present != 0, std::memory_order_relaxed);
}

}  // extern "C"
