/*
 * Routes a call by channel name to a handler in one table shared by the whole process, so a
 * handler may be set before or after the MethodChannel that uses it is made.
 */
#include "platform/method_channel.h"
#include "core/support/json.h"

#include <QHash>

namespace cuevane {

namespace {
QHash<QString, MethodChannel::Handler>& handlers() {
    static QHash<QString, MethodChannel::Handler> h;
    return h;
}
}  // namespace

void MethodChannel::setHandler(const QString& channel, const Handler& handler) {
    // An empty handler removes the entry; if stored, it would make invokeMethod throw
    // std::bad_function_call instead of MissingPluginException.
    if (handler) handlers().insert(channel, handler);
    else handlers().remove(channel);
}

Json MethodChannel::invokeMethod(const QString& method, const Json& arguments) const {
    auto it = handlers().constFind(name_);
    if (it == handlers().constEnd())
        throw MissingPluginException(
            ("MissingPluginException(No implementation found for method " + method + " on channel " + name_ + ")").toStdString());
    return (*it)(method, arguments);
}

}  // namespace cuevane
