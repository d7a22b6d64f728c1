// The hosted-file resolver: whatever the name, the file it gives lies inside the directory.
#include "server/static_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace cuevane;

namespace {
const std::string& root() {
    static const std::string dir = [] {
        const auto base = std::filesystem::temp_directory_path() / "cuevane-fuzz-hosted";
        std::filesystem::create_directories(base / "hosted");
        std::ofstream(base / "hosted" / "a.png") << "A";
        std::ofstream(base / "outside.txt") << "OUT";
        return std::filesystem::canonical(base / "hosted").string();
    }();
    return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    (void)StaticFiles::percentDecode(name);
    (void)StaticFiles::mediaType(name);
    const StaticFiles files(root());
    if (const auto file = files.resolve(name)) {
        if (file->compare(0, root().size() + 1, root() + "/") != 0) std::abort();
    }
    return 0;
}
