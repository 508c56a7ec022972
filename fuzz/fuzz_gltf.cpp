// fuzz_gltf.cpp -- glTF files (text or binary, by the first byte) through the mesh loader. The
// file lies in a folder of its own, so that the buffers it names can reach only that folder.
#include "fuzz_support.h"
#include "platform/assets/mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (fuzz::Quiet(), true);
    (void)quiet;
    if (size < 1) return 0;
    const std::filesystem::path dir = fuzz::TheScratch().path() / "mesh";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / ((data[0] & 1) != 0 ? "in.glb" : "in.gltf");
    fuzz::WriteFile(file, data + 1, size - 1);
    std::string error;
    std::unique_ptr<br::Mesh> mesh = br::Mesh::LoadGltf(file, error);
    if (!mesh && error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
}
