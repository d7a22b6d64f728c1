// The router on any method and target ("METHOD target" per input), hosted files included.
#include "server/http_router.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace cuevane;

namespace {
const HttpRouter& router() {
    static const HttpRouter instance = [] {
        const auto dir = std::filesystem::temp_directory_path() / "cuevane-fuzz-router";
        std::filesystem::create_directories(dir / "hosted_images");
        std::ofstream(dir / "hosted_images" / "logo.png") << "PNG";
        std::ofstream(dir / "secret.txt") << "SECRET";
        return HttpRouter({std::make_shared<const std::string>("viewer"), std::make_shared<const std::string>("debug")},
                          StaticFiles((dir / "hosted_images").string()), [] { return std::string("{}"); });
    }();
    return instance;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto space = input.find(' ');
    HttpRequest request;
    request.method = space == std::string::npos ? "GET" : input.substr(0, space);
    request.target = space == std::string::npos ? input : input.substr(space + 1);
    const HttpResponse response = router().handle(request);
    if (response.status < 100 || response.status > 599) std::abort();
    // Nothing outside the hosted directory is ever served.
    if (!response.filePath.empty() && response.filePath.find("/hosted_images/") == std::string::npos) std::abort();
    return 0;
}
