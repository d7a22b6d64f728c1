// The import file: any bytes give an import or an error the panel can show.
#include "show/storage/export_import_service.h"

#include <stdexcept>

using namespace cuevane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const ImportResult result = ExportImportService::decodeImport(std::string(reinterpret_cast<const char*>(data), size));
        (void)ExportImportService::encodeExport(result.autoAdvance, result.timers, 0);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
