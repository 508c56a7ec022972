// fuzz_ads_profile.cpp -- the simulated ad network's profile file (--ads-profile) through its reader.
#include "fuzz_support.h"
#include "platform/system/ads_sdk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = fuzz::TheScratch().path() / "profile.json";
    fuzz::WriteFile(file, data, size);
    br::AdsProfile profile;
    std::string error;
    if (!br::AdsProfile::Load(file, profile, error) && error.empty()) __builtin_trap();
    return 0;
}
