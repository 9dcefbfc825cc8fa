// The sign-in entries of the settings store.

#include "net/SignInSettings.h"

#include "base/SettingsStore.h"
#include "net/CertificateTrust.h"

#include <QRegularExpression>
#include <QSettings>

SignInSettings::SignInSettings() = default;

SignInSettings::SignInSettings(const QString &settingsFile)
    : m_settingsFile(settingsFile)
{
}

QString SignInSettings::tlsLoginsGroup()
{
    return QStringLiteral("TlsLogins");
}

QString SignInSettings::cleartextGroup()
{
    return QStringLiteral("CleartextPasswords");
}

QString SignInSettings::methodsGroup()
{
    return QStringLiteral("SignInMethods");
}

bool SignInSettings::flag(const QString &group, const QString &host, int port) const
{
    // Each read opens the store afresh, so it sees what any other instance has written; a missing
    // entry reads as false.
    const auto store = SettingsStore::open(m_settingsFile);
    return store->value(group + u'/' + CertificateTrust::serverKey(host, port)).toBool();
}

void SignInSettings::setFlag(const QString &group, const QString &host, int port)
{
    const auto store = SettingsStore::open(m_settingsFile);
    // The key is the group, a slash and the server key, for example the TlsLogins group with the
    // host:port key.
    store->setValue(group + u'/' + CertificateTrust::serverKey(host, port), true);
    // The flag is synced before the store is dropped, so a read that follows finds it.
    store->sync();
}

bool SignInSettings::loggedInOverTls(const QString &host, int port) const
{
    return flag(tlsLoginsGroup(), host, port);
}

void SignInSettings::rememberTlsLogin(const QString &host, int port)
{
    // Writing only when unset spares a store write on every later TLS login.
    if (!loggedInOverTls(host, port))
        setFlag(tlsLoginsGroup(), host, port);
}

bool SignInSettings::cleartextAllowed(const QString &host, int port) const
{
    return flag(cleartextGroup(), host, port);
}

void SignInSettings::allowCleartext(const QString &host, int port)
{
    setFlag(cleartextGroup(), host, port);
}

SignInSettings::ServerEntries SignInSettings::entriesFor(const QString &host, int port) const
{
    // One open serves both entries.
    const auto store = SettingsStore::open(m_settingsFile);
    const QString key = CertificateTrust::serverKey(host, port);
    // QSettings reads "a, b" as a list: join it back before splitting.
    const QString methods = store->value(methodsGroup() + u'/' + key).toStringList().join(u',');
    // Static, so the pattern is built once. "PLAIN, LOGIN" becomes ["PLAIN", "LOGIN"], joined to
    // "PLAIN,LOGIN" and split back. A missing entry gives an empty list.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return {store->value(tlsLoginsGroup() + u'/' + key).toBool(), methods.split(separators, Qt::SkipEmptyParts)};
}

QString SignInSettings::storeFileName() const
{
    // Opened with the same file as the reads, so the name shown is the file actually used.
    return SettingsStore::open(m_settingsFile)->fileName();
}
