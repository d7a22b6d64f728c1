#include "command_line.h"

#include <cstdio>
#include <cstring>

namespace {
void usage(std::FILE* out, const char* program) {
    (void)std::fprintf(out,
                       "Usage: %s [--version] [--help]\n"
                       "       %s --relay --broker HOTE[:PORT] --show NOM [--port 8080] [--data DOSSIER]\n"
                       "                [--tls] [--ca FICHIER] [--user NOM] [--viewers-per-address N]\n"
                       "                (mot de passe : CUEVANE_MQTT_PASSWORD ; --show + : toutes les salles, page /salles)\n"
                       "Cuevane, minuteur de spectacle : lance la console de l'opérateur, ou un relais sans fenêtre\n"
                       "qui suit un spectacle publié sur un broker MQTT et sert ses écrans.\n\n"
                       "  --version, -v  affiche la version et quitte\n"
                       "  --help, -h     affiche cette aide et quitte\n",
                       program, program);
}
}  // namespace

std::optional<int> handleCommandLine(int argc, char** argv) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "cuevane";
    if (const char* slash = std::strrchr(program, '/')) program = slash + 1;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (i == 1 && std::strcmp(a, "--relay") == 0) return std::nullopt;  // its options are its own
        if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-v") == 0) {
            std::printf("cuevane %s\n", CUEVANE_VERSION);
            return 0;
        }
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            usage(stdout, program);
            return 0;
        }
        // Options Qt itself reads (-platform, -style, …) are left to it; anything else is a mistake.
        static const char* const qtOptions[] = {"-platform",
                                                "-style",
                                                "-stylesheet",
                                                "-widgetcount",
                                                "-reverse",
                                                "-qmljsdebugger",
                                                "-session",
                                                "-display",
                                                "-geometry",
                                                "-name",
                                                "-title",
                                                "-visual",
                                                "-ncols",
                                                "-cmap",
                                                "-nograb",
                                                "-dograb",
                                                "-platformpluginpath",
                                                "-platformtheme",
                                                "-plugin",
                                                "-qwindowgeometry",
                                                "-qwindowicon",
                                                "-qwindowtitle",
                                                "-reverse"};
        bool known = false;
        for (const char* q : qtOptions) known = known || std::strcmp(a, q) == 0 || std::strncmp(a, q, std::strlen(q)) == 0;
        if (a[0] == '-' && !known) {
            (void)std::fprintf(stderr, "%s: option inconnue : %s\n", program, a);
            usage(stderr, program);
            return 2;
        }
    }
    return std::nullopt;
}
