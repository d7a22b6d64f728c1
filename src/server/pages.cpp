/*
 * Each getter reads its page into a function-local static on first call, which C++ makes
 * thread-safe, and later calls share that same immutable string.
 */
#include "server/pages.h"

#include <QFile>

// Q_INIT_RESOURCE declares a function, so it must expand outside any namespace, hence this wrapper
// at global scope.
static void initWebResources() { Q_INIT_RESOURCE(web); }

namespace cuevane {

namespace {
std::shared_ptr<const std::string> load(const char* path) {
    initWebResources();
    QFile f(QString::fromLatin1(path));
    // A failed open yields an empty string, never null, which the caller's static then keeps.
    if (!f.open(QIODevice::ReadOnly)) return std::make_shared<const std::string>();
    return std::make_shared<const std::string>(f.readAll().toStdString());
}
}  // namespace

std::shared_ptr<const std::string> viewerPage() {
    static const auto page = load(":/web/viewer.html");
    return page;
}

std::shared_ptr<const std::string> debugPage() {
    static const auto page = load(":/web/debug.html");
    return page;
}

std::shared_ptr<const std::string> agendaPage() {
    static const auto page = load(":/web/agenda.html");
    return page;
}

std::shared_ptr<const std::string> clockPage() {
    static const auto page = load(":/web/clock.html");
    return page;
}

std::shared_ptr<const std::string> roomsPage() {
    static const auto page = load(":/web/salles.html");
    return page;
}

}  // namespace cuevane
