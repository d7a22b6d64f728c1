#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace cuevane {

// A request target as the server's log shows it: the value of every query parameter whose name, once
// decoded, is "key" in any case is replaced by "…" ("?k%65y=s3cret&x=1" gives "?k%65y=…&x=1"). The
// remote-control key may travel in the query and must never reach the log, whatever the route says of it.
std::string redactedTarget(std::string_view target);

// Free text that may quote a URL (a receiver's answer, Qt's error, a rule that did not read): every query
// value whose decoded name looks like a secret (key, token, secret, pass, pwd, auth, sign, session,
// credential, in any case and anywhere in the name) and the password of a URL's user info become "…".
QString redactedSecrets(const QString& text);
std::string redactedSecrets(std::string_view text);

}  // namespace cuevane
