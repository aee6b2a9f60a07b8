#include "support/Files.h"

#include <glib.h>

#include "support/TestEnvironment.h"

namespace korvel::test {

std::string fileContents(const std::string& path) {
    gchar* data = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &data, &size, nullptr)) return "<missing>";
    std::string out(data, size);
    g_free(data);
    return out;
}

std::string freshDirectory(const std::string& prefix) {
    std::string pattern = tempRoot() + "/" + prefix + "-XXXXXX";
    return g_mkdtemp(pattern.data()) ? pattern : "";
}

}  // namespace korvel::test
