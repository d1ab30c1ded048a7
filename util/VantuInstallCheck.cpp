/*
 * Reads the central install settings from the registry, builds the context of the running process
 * from the real machine, and decides whether the program must end. ReadCentralInstallSettings
 * fills TCentralInstallSettings, DefaultCentralInstallContext supplies the values and callbacks,
 * and RunCentralInstallCheck walks its cases in a fixed order: account, exemption, refused folder,
 * then version. The helpers in the anonymous namespace back the context's callbacks
 * (userRunsProgram, startWithArguments) and the updater test (safeToRun).
 */
#include "util/VantuInstallCheck.h"

#include "platform/Registry.h"
#include "util/VantuProcess.h"
#include "util/VantuStrings.h"
#include "util/VantuSysInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace wexlo {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kProgramName = QStringLiteral("WEXLO");

// The settings' value names and where each goes.
struct SettingValue {
    const char16_t* name;
    QString TCentralInstallSettings::*field;
};

// Member pointers let ReadCentralInstallSettings fill the four plain text fields in one loop;
// "accounts" is read apart because it becomes a list.
const SettingValue kSettingValues[] = {
    {u"exemptwindow", &TCentralInstallSettings::ExemptWindowClass},
    {u"refusedpath", &TCentralInstallSettings::RefusedPathPrefix},
    {u"centralcopy", &TCentralInstallSettings::CentralCopyPath},
    {u"updater", &TCentralInstallSettings::UpdaterPath},
};

// Splits at every ";" or ",", trims each part with TrimCtl and upper-cases it, dropping parts left
// empty: "ann; Bob,,cy" gives ["ANN", "BOB", "CY"].
QStringList accountList(const QString& text) {
    QStringList accounts;
    static const QRegularExpression separators(QStringLiteral("[;,]"));
    for (const QString& part : text.split(separators)) {
        const QString name = TrimCtl(part).toUpper();
        if (!name.isEmpty())
            accounts.append(name);
    }
    return accounts;
}

// A program file that only this user or root can change; its folder is the updater's own
// concern.
bool safeToRun(const QString& path) {
    struct stat st {};
    // stat follows symbolic links, so a link is judged by the file it points to; a folder or any
    // other non-regular file is refused.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const bool trustedOwner = st.st_uid == 0 || st.st_uid == ::geteuid();
    // Owner root or this user, and neither the group nor the others have write permission: owner
    // root with mode 0755 passes, mode 0775 fails.
    return trustedOwner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// True when a process of this user runs the program named name (the file name of its
// executable); processes of other users cannot be looked at and never count.
bool userRunsProgram(const QString& name) {
    if (name.isEmpty())
        return false;
    const QDir proc(QStringLiteral("/proc"));
    const uid_t me = ::geteuid();
    // Every numeric folder of /proc is a process; other entries such as "self" or "sys" are
    // skipped by the digit test.
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.isEmpty() || !pid.front().isDigit())
            continue;
        struct stat st {};
        const QByteArray folder = QFile::encodeName(proc.filePath(pid));
        // The owner of /proc/<pid> is taken as the process's user; a process that vanished between
        // the listing and the stat fails the stat and is skipped.
        if (::stat(folder.constData(), &st) != 0 || st.st_uid != me)
            continue;
        const QString exe = QFileInfo(proc.filePath(pid) + QStringLiteral("/exe")).symLinkTarget();
        // Only the file-name part of the executable is compared, exactly and with letter case
        // counting, so any path to a program of that name counts.
        if (!exe.isEmpty() && QFileInfo(exe).fileName() == name)
            return true;
    }
    return false;
}

// The exit code filled by RunProcess is ignored; the result is RunProcess's own return value.
bool startWithArguments(const QString& program, const QStringList& arguments) {
    // Each argument quoted as the command-line splitter reads it back: exactly these arguments.
    QString command = QuoteWith(program, QLatin1Char('"'));
    for (const QString& argument : arguments)
        command += QLatin1Char(' ') + QuoteWith(argument, QLatin1Char('"'));
    int exitCode = 0;
    return RunProcess(command, exitCode);
}

} // namespace

TCentralInstallSettings ReadCentralInstallSettings(TRegistry& reg) {
    TCentralInstallSettings settings;
    // A key that cannot be opened leaves every field empty, and an empty account list makes
    // RunCentralInstallCheck return false at once.
    if (!reg.OpenKeyReadOnly(QString::fromUtf16(kCentralInstallKey)))
        return settings;
    settings.Accounts = accountList(reg.ReadString(QStringLiteral("accounts")).value_or(QString()));
    for (const SettingValue& v : kSettingValues)
        settings.*v.field = TrimCtl(reg.ReadString(QString::fromUtf16(v.name)).value_or(QString()));
    // The key is closed only on the path where it was opened.
    reg.CloseKey();
    return settings;
}

TCentralInstallSettings ReadCentralInstallSettings() {
    TRegistry reg(RegRootKey::LocalMachine);
    return ReadCentralInstallSettings(reg);
}

TCentralInstallContext DefaultCentralInstallContext() {
    TCentralInstallContext c;
    c.Account = CurrentUserName();
    c.ProgramPath = QCoreApplication::applicationFilePath();
    c.RunningVersion = FileVersionText(QString(), true, false);
    // The same FileVersionText call as for the running version, given the other file's path.
    c.VersionOf = [](const QString& file) { return FileVersionText(file, true, false); };
    c.ExemptWindowExists = userRunsProgram;
    c.StartProgram = startWithArguments;
    return c;
}

QString CentralInstallRefusedText() {
    return QStringLiteral("WEXLO ne peut être executé du réseau. Veuillez l'installer en local "
                          "et relancer la commande.");
}

QString CentralInstallUpdateText(const QString& runningVersion, const QString& centralVersion,
                                 const QString& centralCopyPath) {
    return QStringLiteral("You version [") + runningVersion + QStringLiteral("] of ") +
           kProgramName + QStringLiteral(" is not ") + QStringLiteral("up to date.") + kCrLf +
           kCrLf + kProgramName + QStringLiteral(" will be updated to version  [") +
           centralVersion + QStringLiteral("] from path ") + centralCopyPath + kCrLf + kCrLf +
           QStringLiteral("PLEASE WAIT UNTIL UPDATE OF ") + kProgramName;
}

bool PathIsInside(const QString& path, const QString& prefix) {
    if (prefix.isEmpty() || path.isEmpty())
        return false;
    // cleanPath is purely textual: "/mnt/share/" and "/mnt/share/./x/.." both become "/mnt/share",
    // but symbolic links are not resolved.
    const QString p = QDir::cleanPath(path);
    const QString folder = QDir::cleanPath(prefix);
    // "/" needs its own case because appending "/" would give "//", which no cleaned path starts
    // with.
    if (folder == QLatin1String("/"))
        return p.startsWith(QLatin1Char('/'));
    // The appended "/" keeps element boundaries: prefix "/mnt/sh" does not match "/mnt/share/x".
    return p == folder || p.startsWith(folder + QLatin1Char('/'));
}

bool RunCentralInstallCheck(const TCentralInstallSettings& settings,
                            const TCentralInstallContext& context) {
    const QString account = context.Account.toUpper();
    // The list holds upper-case names, so the account is upper-cased before the lookup.
    if (account.isEmpty() || !settings.Accounts.contains(account))
        return false;
    // The exemption applies only to the first configured account and only when the callback
    // exists.
    if (account == settings.Accounts.front() && !settings.ExemptWindowClass.isEmpty() &&
        context.ExemptWindowExists && context.ExemptWindowExists(settings.ExemptWindowClass))
        return false;
    // The refused folder is tested before any version check, so a copy inside it is never updated,
    // only refused; true is returned even when no ShowMessage is set.
    if (PathIsInside(context.ProgramPath, settings.RefusedPathPrefix)) {
        if (context.ShowMessage)
            context.ShowMessage(CentralInstallRefusedText());
        return true;
    }
    const QString& copy = settings.CentralCopyPath;
    const QString& updater = settings.UpdaterPath;
    // isFile follows symbolic links; a missing copy or an updater that fails safeToRun ends the
    // check without a message.
    if (copy.isEmpty() || updater.isEmpty() || !QFileInfo(copy).isFile() || !safeToRun(updater))
        return false;
    const QString centralVersion = context.VersionOf ? context.VersionOf(copy) : QString();
    // Without VersionOf the central version is empty, so an empty RunningVersion then counts as
    // equal and nothing happens.
    if (centralVersion == context.RunningVersion)
        return false;
    if (context.ShowMessage)
        context.ShowMessage(CentralInstallUpdateText(context.RunningVersion, centralVersion, copy));
    // The notice has already been shown when a missing StartProgram or a failed start gives false.
    return context.StartProgram &&
           context.StartProgram(updater, {QStringLiteral("?"), copy, context.ProgramPath});
}

} // namespace wexlo
