/*
 * Turns one percent-encoded path segment into a response that names a regular file under a fixed
 * directory. serve() asks resolve() for the file; resolve() decodes the name, rejects separators
 * and dot names, then compares canonical paths, so that a link is judged by where it ends. A
 * refusal at any of these steps gives the same 404. The response carries the file's path and size,
 * not its bytes.
 */
#include "server/static_files.h"

#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace cuevane {

namespace {
HttpResponse notFound() {
    HttpResponse r;
    r.status = 404;
    r.setHeader("Content-Type", "text/plain; charset=utf-8");
    r.body = std::make_shared<const std::string>("Not Found");
    return r;
}

// Gives the absolute path with links resolved, or an empty string when the path does not exist or
// cannot be resolved; resolve() tests for empty.
std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return {};
    return buffer;
}
}  // namespace

StaticFiles::StaticFiles(std::string directory) : directory_(std::move(directory)) {}

std::optional<std::string> StaticFiles::percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A sequence cut short is refused: for "%4", i + 2 equals the size of 2. The digit test
        // also keeps stoi from throwing on text such as "%zz".
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        // What a sequence decodes to is not decoded again: "%252F" gives "%2F", not a slash.
        i += 2;
    }
    return out;
}

std::optional<std::string> StaticFiles::resolve(const std::string& encodedName) const {
    const auto name = percentDecode(encodedName);
    if (!name || name->empty() || *name == "." || *name == "..") return std::nullopt;
    // Tested after decoding, so "%2F" is caught like "/". The explicit length of 3 puts the NUL in
    // the set; without it the literal would end before it.
    if (name->find_first_of(std::string("/\\\0", 3)) != std::string::npos) return std::nullopt;
    const std::string root = realPath(directory_);
    if (root.empty()) return std::nullopt;
    // The slash after the root counts in the comparison: with root /srv/media, a link ending in
    // /srv/media2/a.png must not pass as a child.
    const std::string file = realPath(directory_ + "/" + *name);
    // Links are followed only when they end inside the directory.
    if (file.empty() || file.compare(0, root.size() + 1, root + "/") != 0) return std::nullopt;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return file;
}

std::string StaticFiles::mediaType(const std::string& fileName) {
    // Works on a whole path too: "/a.b/file" gives the extension "b/file", which matches no entry
    // and falls to the default type.
    const auto dot = fileName.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::pair<const char*, const char*> types[] = {
        {"png", "image/png"},         {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
        {"webp", "image/webp"},       {"svg", "image/svg+xml"}, {"bmp", "image/bmp"},   {"ico", "image/x-icon"},
        {"avif", "image/avif"},       {"tif", "image/tiff"},    {"tiff", "image/tiff"}, {"heic", "image/heic"},
        {"json", "application/json"}, {"txt", "text/plain"},    {"html", "text/html"},  {"mp4", "video/mp4"},
        {"webm", "video/webm"},
    };
    for (const auto& [e, type] : types)
        if (ext == e) return type;
    return "application/octet-stream";
}

HttpResponse StaticFiles::serve(const std::string& encodedName) const {
    const auto file = resolve(encodedName);
    if (!file) return notFound();
    struct stat st {};
    // Needed for the size, and the file may have gone or changed since resolve() looked.
    if (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return notFound();
    HttpResponse r;
    r.setHeader("Content-Type", mediaType(*file));
    // Hosted files are media, never active content on the viewer's origin: no type guessing, no scripts.
    r.setHeader("X-Content-Type-Options", "nosniff");
    r.setHeader("Content-Security-Policy",
                "sandbox; default-src 'none'; img-src 'self' data:; media-src 'self'; style-src 'unsafe-inline'");
    r.filePath = *file;
    r.fileSize = static_cast<uint64_t>(st.st_size);
    return r;
}

}  // namespace cuevane
