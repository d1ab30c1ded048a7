// Shows the file manager on the display the environment names, to look at it (not a test), with
// a dozen made-up entries in a temporary folder. Usage:
//   dialogs_fTailManagerShow [page number] [selected row]
// OK and Cancel only close it; nothing of the user's own is read or written.
#include "dialogs/fTailManager.h"
#include "settings/uListManager.h"
#include "settings/uParamFiles.h"
#include "settings/uParamGlobal.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace wexlo;

namespace {

// Colour-coding definitions with three schemes, one section each holding a rule, so that the
// scheme boxes have names to list; entry 2 of the definitions uses the first of them.
const char kColours[] = "[apache]\nRuleName0=errors\nRuleScope0=line\n"
                        "[syslog]\nRuleName0=warnings\n[mail]\nRuleName0=bounces\n";

// Builds the text of the definitions file: the section header, the default keys (suffix "def"),
// then numbered keys for each row below.
QByteArray definitions() {
    QByteArray ini =
        "[\\Software\\Korvane\\KRVTail\\files]\n"
        "Pathdef=/var/log/syslog\nColorCodingdef=syslog\nSTOPColorCodingdef=- NONE -\n"
        "FontNamedef=DejaVu Sans Mono\nFontSizedef=9\nFontColordef=0\n"
        "AlertEMAILdef=ops@example.org\nAlertSoundFiledef=/usr/share/sounds/alert.wav\n";
    // Each row gives path, alias and level. Rows with no path and level 0 are named groups, and
    // the rows under them have level 1. The last two paths differ only at their end.
    const char* const entries[][3] = {
        {"", "Web servers", "0"},
        {"/var/log/apache2/access.log", "", "1"},
        {"/var/log/apache2/error.log", "Apache errors", "1"},
        {"/var/log/nginx/*.log|[0-9]+", "", "1"},
        {"", "System", "0"},
        {"/var/log/syslog", "", "1"},
        {"/var/log/kern.log", "Kernel", "1"},
        {"/var/log/auth.log", "", "1"},
        {"/var/log/dpkg.log", "Packages", "1"},
        {"", "Mail", "0"},
        {"/var/log/mail.log", "", "1"},
        {"/var/log/mail.err", "Mail errors", "1"},
        {"/srv/containers/payments-service/production/eu-west/instance-1.log", "", "0"},
        {"/srv/containers/payments-service/production/eu-west/instance-2.log", "", "0"},
    };
    // n gives each row its index as the key suffix. It is incremented as the index is taken, so it
    // is already one ahead when Enabled is chosen.
    int n = 0;
    for (const auto& e : entries) {
        const QByteArray i = QByteArray::number(n++);
        // Because n is already index + 1, n % 4 == 0 picks indexes 3, 7 and 11, which are written
        // "N"; every other row is written "O".
        ini += "Path" + i + "=" + e[0] + "\nAlias" + i + "=" + e[1] + "\nLevel" + i + "=" + e[2] +
               "\nEnabled" + i + "=" + (n % 4 == 0 ? "N" : "O") + "\n";
    }
    // Entry 2 gets its own window size, scheme, filter and alarm. Entry 6 gets a scheme name that
    // kColours does not list.
    ini += "WindowWidth2=800\nWindowHeight2=600\nColorCoding2=apache\nColorCoding6=Unknown\n"
           "Filter2=O\nFilterStr2=error|crit\nAlarm2=O\nAlarmStr2=segfault\n";
    return ini;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The temporary folder and the files in it last only while main runs.
    QTemporaryDir dir;
    // Writes the bytes to the named file in the folder and gives its full path.
    const auto write = [&dir](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    // The overrides must be set before LoadFromINI and before the dialog is built, so that both
    // read the temporary files.
    IniFileOverride = write(QStringLiteral("wexlo.ini"), definitions());
    ColorCodingIniOverride = write(QStringLiteral("wexlo_CC.ini"), kColours);

    TTailFileManager manager;
    manager.LoadFromINI();
    TTailRegParam params;
    // The dialog edits the manager's list in place.
    TFormTailManager dialog(manager.TailFileList, params);
    // This path is entry 2, so that entry is selected when the dialog opens.
    dialog.SetCurrentFn(QStringLiteral("/var/log/apache2/error.log"));
    dialog.show();
    // toInt gives 0 for text that is not a number, so a bad argument shows the first page.
    if (argc > 1)
        dialog.findChild<QTabWidget*>(QStringLiteral("RzPageControl1"))
            ->setCurrentIndex(QString::fromLocal8Bit(argv[1]).toInt());
    if (argc > 2)
        dialog.findChild<QListWidget*>(QStringLiteral("RzCheckList1"))
            ->setCurrentRow(QString::fromLocal8Bit(argv[2]).toInt());
    // Runs until the dialog, the only window, is closed.
    return app.exec();
}
