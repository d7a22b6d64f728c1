#pragma once

// A message as a post with the show's key (or a stranger without it) sends it, for mosquitto_pub's -D.
#include "mqtt/show_seal.h"

#include <QList>
#include <QString>
#include <utility>

namespace cuevane::test {

inline QList<std::pair<QString, QString>> sealed(const QString& key, const QString& topic, const QByteArray& payload,
                                                 const QString& writer, uint64_t term, int64_t timeMs) {
    const auto bytes = key.isEmpty() ? std::optional<QByteArray>(QByteArray()) : ShowKey::parse(key);
    QList<std::pair<QString, QString>> out;
    for (const auto& [name, value] :
         sealMessage(bytes.value_or(QByteArray()), topic.toStdString(), payload.toStdString(), Seal{writer, term, timeMs}))
        out.append({QString::fromStdString(name), QString::fromStdString(value)});
    return out;
}

}  // namespace cuevane::test
