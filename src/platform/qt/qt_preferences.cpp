/*
 * Keeps preferences in a QSettings store that is opened anew for each call, so the class itself
 * holds no state. Writes call sync() before looking at the status, because setValue() alone need
 * not have reached the disk and a failed write would go unseen. Any status other than NoError
 * becomes a PlatformError.
 */
#include "platform/qt/qt_preferences.h"

#include <QFile>
#include <QSettings>

namespace cuevane {

namespace {
// QSettings can be neither copied nor moved; returning the temporary directly relies on C++17 copy
// elision.
QSettings openStore() { return QSettings(QStringLiteral("Cuevane"), QStringLiteral("Cuevane")); }

void checkStatus(const QSettings& s) {
    switch (s.status()) {
        case QSettings::NoError: return;
        case QSettings::AccessError: throw PlatformError("le fichier des préférences n'est pas accessible");
        case QSettings::FormatError: throw PlatformError("le fichier des préférences est mal formé");
    }
}

// Being [[noreturn]] lets getBool() end on this call without a return value.
[[noreturn]] void wrongType(const QString& key, const char* expected, const QVariant& v) {
    throw PlatformError(QStringLiteral("type '%1' is not a subtype of type '%2' (clé %3)")
                            .arg(QString::fromLatin1(v.typeName()), QString::fromLatin1(expected), key)
                            .toStdString());
}
}  // namespace

std::optional<bool> QtPreferences::getBool(const QString& key) const {
    QSettings s = openStore();
    // Checked before the lookup, so that an unreadable store is not taken for a missing key.
    checkStatus(s);
    if (!s.contains(key)) return std::nullopt;
    const QVariant v = s.value(key);
    // The native Linux format keeps booleans as the words true/false.
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    // Only these exact lower-case words pass: a stored "True" or "1" throws.
    if (v.typeId() == QMetaType::QString) {
        if (v.toString() == u"true") return true;
        if (v.toString() == u"false") return false;
    }
    wrongType(key, "bool", v);
}

std::optional<QString> QtPreferences::getString(const QString& key) const {
    QSettings s = openStore();
    checkStatus(s);
    if (!s.contains(key)) return std::nullopt;
    const QVariant v = s.value(key);
    if (v.typeId() != QMetaType::QString) wrongType(key, "String?", v);
    return v.toString();
}

void QtPreferences::setBool(const QString& key, bool value) {
    QSettings s = openStore();
    s.setValue(key, value);
    s.sync();
    checkStatus(s);
}

void QtPreferences::setString(const QString& key, const QString& value) {
    QSettings s = openStore();
    s.setValue(key, value);
    // Has to come before the permission change, which acts on the file on disk.
    s.sync();
    checkStatus(s);
    // The store holds the remote-control key: readable by its owner only.
    QFile::setPermissions(s.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void QtPreferences::remove(const QString& key) {
    QSettings s = openStore();
    // QSettings also drops the keys nested under this one, such as "a/b" for "a"; a missing key is
    // no error.
    s.remove(key);
    s.sync();
    checkStatus(s);
}

}  // namespace cuevane
